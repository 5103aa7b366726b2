"""The seed chain's results, Tavro with the first motion in each site folder: read from the
solver's files, printed as a table and written to table.csv."""

import csv
import os
from dataclasses import dataclass

from .eqlin_results import first_resonance
from .solver_files import (
    History,
    SiteModel,
    Spectrum,
    TransferFunction,
    find_file,
    read_base_record,
    read_site_model,
    read_spectrum,
    read_tavro_out,
    read_time_out,
)

TABLE_COLUMNS = [
    "site",
    "name",
    "layers",
    "depth_m",
    "f1_hz",
    "tf_at_f1",
    "peak_base_g",
    "peak_surface_g",
    "ratio",
]


@dataclass
class SiteResult:
    number: int
    name: str
    model: SiteModel
    tf: TransferFunction
    base: History
    surface: History
    spectrum: Spectrum | None
    f1_index: int | None  # 0-based record of TAVRO.OUT at the first resonance; None: above

    @property
    def row(self) -> list:
        if self.f1_index is None:
            f1, tf1 = f"above {self.tf.hz[-1]:.3g}", ""
        else:
            f1, tf1 = self.tf.hz[self.f1_index], self.tf.amp[self.f1_index]
        return [
            self.number,
            self.name,
            len(self.model.layers),
            self.model.depth,
            f1,
            tf1,
            self.base.peak,
            self.surface.peak,
            self.surface.peak / self.base.peak,
        ]


def read_site(root: str, number: int, name: str) -> SiteResult:
    folder = os.path.join(root, "c", "temp", f"site{number}")
    model = read_site_model(find_file(folder, "Tavro.inp"))
    tf = read_tavro_out(find_file(folder, "TAVRO.OUT"))
    surface, _ = read_time_out(find_file(folder, "TIME.OUT"))
    base = read_base_record(find_file(folder, "extern.th"), model.scale)
    spectrum = None
    try:
        spectrum = read_spectrum(find_file(folder, "DULMout.sp"))
    except ValueError as missing:
        if "missing" not in str(missing):
            raise
    return SiteResult(number, name, model, tf, base, surface, spectrum, first_resonance(tf.amp))


def format_table(results: list[SiteResult]) -> str:
    lines = [
        f"{'site':>4}  {'':22}{'layers':>6} {'depth':>7} {'first resonance':>16}"
        f" {'peak acceleration (g)':>22} {'':>6}",
        f"{'':4}  {'':22}{'':6} {'m':>7} {'Hz':>8} {'|TF|':>7} {'base':>10} {'surface':>11}"
        f" {'ratio':>6}",
    ]
    for r in results:
        _, name, layers, depth, f1, tf1, base, surface, ratio = r.row
        resonance = f"{f1:>16}" if r.f1_index is None else f"{f1:>8.2f} {tf1:>7.2f}"
        lines.append(
            f"{r.number:>4}  {name:22.22}{layers:>6} {depth:>7.1f} {resonance}"
            f" {base:>10.3f} {surface:>11.3f} {ratio:>6.2f}"
        )
    return "\n".join(lines)


def write_table(path: str, results: list[SiteResult]) -> None:
    with open(path, "w", newline="") as table:
        writer = csv.writer(table, lineterminator="\n")
        writer.writerow(TABLE_COLUMNS)
        writer.writerows(r.row for r in results)
