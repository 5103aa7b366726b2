"""Reports a run after its analyses: eqlin's for every site and motion, and, for a table of
exactly ten sites, the ten-site frequency-domain chain's.

Usage: python3 -m example.report DRIVE_ROOT   (at the top of the repository)
Reads report/sites.csv and report/motions.csv (the inputs as run), report/inputs.csv and
programs.csv (what the run was computed from and with), eqlin's results under eqlin/ and, when
the chain ran, its files in c/temp/site1..site10 (Tavro.inp, extern.th, TAVRO.OUT, TIME.OUT and,
when present, DULMout.sp) and report/base-record/DULMout.sp. Prints the chain's table and one
line per site of the suite's results, and writes into DRIVE_ROOT/report: summary.csv (the suite),
amplification.csv (the design periods' factors), table.csv (the chain), the PNG pictures
(through gnuplot), each with the CSV of its data beside it, and index.html.
"""

import csv
import os
import sys
from dataclasses import dataclass

from .amplification import write_amplification
from .gnuplot_scripts import run_gnuplot
from .make_extern import read_at2
from .make_toml import METHODS
from .motion_pictures import motion_pictures
from .report_page import write_html
from .seed_pictures import seed_pictures
from .seed_results import SiteResult, format_table, read_site, write_table
from .site_pictures import FirstMotion, site_pictures
from .sites import InputError, Site, load_sites, seed_chain_runs
from .solver_files import History, Spectrum, read_spectrum
from .suite_results import SuiteSite, read_suite, suite_line, write_summary


@dataclass
class Inputs:
    """Everything the report reads, read before anything is written."""

    sites: list[Site]
    motions: list[dict]  # the rows of motions.csv
    stems: list[str]  # the motions' file names without their ending, as eqlin names them
    results: list[SiteResult]  # the frequency-domain chain's; none when it did not run
    base_spectrum: Spectrum | None
    suite: list[SuiteSite]
    first: FirstMotion

    @property
    def motion_label(self) -> str:
        first = self.motions[0]
        return f"{first['event']}, {first['file']} x {first['scale']}"


def read_inputs(root: str, out: str) -> Inputs:
    sites = load_sites(os.path.join(out, "sites.csv"))
    chain = seed_chain_runs(sites)
    with open(os.path.join(out, "motions.csv"), newline="") as table:
        motions = list(csv.DictReader(table))
    if not motions:
        raise ValueError(f"{out}/motions.csv: no motion")
    results = [read_site(root, s.number, s.name) for s in sites] if chain else []
    base_spectrum = None
    base_sp = os.path.join(out, "base-record", "DULMout.sp")
    if chain and os.path.exists(base_sp):
        base_spectrum = read_spectrum(base_sp)
    stems = [os.path.splitext(m["file"])[0] for m in motions]
    dt, samples = read_at2(os.path.join(root, "motions", motions[0]["file"]))
    scale = float(motions[0]["scale"])
    first = FirstMotion(
        f"{motions[0]['event']}, {motions[0]['file']} x {motions[0]['scale']}",
        History(dt, [scale * v for v in samples]),
        {r.number: r.surface for r in results},
    )
    suite = read_suite(root, sites, stems, chain)
    return Inputs(sites, motions, stems, results, base_spectrum, suite, first)


def draw_pictures(out: str, inputs: Inputs) -> tuple[list[str], list[str]]:
    """Every picture with its data; returns the chain's pictures and all of them."""
    scripts = {}
    seed_pics = []
    if inputs.results:
        seed_pics, scripts["frequency-domain"] = seed_pictures(
            out, inputs.results, inputs.base_spectrum, inputs.motion_label
        )
    pictures = list(seed_pics)
    pics, scripts["motions"] = motion_pictures(out, inputs.suite, inputs.motions)
    pictures += pics
    for s in inputs.suite:
        pics, scripts[f"site{s.site.number}"] = site_pictures(out, s, inputs.stems, inputs.first)
        pictures += pics
    run_gnuplot(out, scripts)
    return seed_pics, pictures


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[1])
    out = os.path.join(root, "report")
    os.makedirs(out, exist_ok=True)
    try:
        inputs = read_inputs(root, out)
    except (OSError, ValueError, InputError) as error:
        print(f"report: {error}", file=sys.stderr)
        return 1
    if inputs.results:
        print(format_table(inputs.results))
    print(
        "Linear, equivalent-linear and nonlinear, suite median (geometric mean) over the "
        f"{len(inputs.motions)} motions:"
    )
    for s in inputs.suite:
        print(suite_line(s))
    if inputs.results:
        write_table(os.path.join(out, "table.csv"), inputs.results)
    write_summary(os.path.join(out, "summary.csv"), inputs.suite)
    try:
        write_amplification(os.path.join(out, "amplification.csv"), inputs.suite, METHODS)
        seed_pics, pictures = draw_pictures(out, inputs)
        index = write_html(
            out,
            inputs.sites,
            inputs.suite,
            inputs.motions,
            inputs.results,
            seed_pics,
            inputs.motion_label,
        )
    except (OSError, RuntimeError, ValueError) as error:
        print(f"report: {error}", file=sys.stderr)
        return 1
    print(f"Report: {index} ({len(pictures)} pictures beside it)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
