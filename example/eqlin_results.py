"""Reads what eqlin wrote for the example's jobs and forms the statistics over the motion suite.

A job is one site, one analysis method and one motion: its results are in
DRIVE_ROOT/eqlin/siteN/METHOD/STEM/siteN.out/ (summary.csv) and .../siteN.out/STEM/ (the
per-motion files; for the nonlinear method also loops.csv, the stress-strain history of some
sublayers). The median over the suite is the median of a lognormal distribution, estimated as
the geometric mean exp(mean ln x), as eqlin's suite.csv gives it; the spread is the standard
deviation of the natural logarithms (n - 1 in the denominator), so the band of +-1 sigma is
median * exp(+-sigma).
"""

import csv
import math
import os
from dataclasses import dataclass


class Columns(dict):
    """The columns of one results file by name; a missing one is an error naming the file."""

    def __init__(self, path: str, names: list[str]):
        super().__init__((name, []) for name in names)
        self.path = path

    def __missing__(self, name: str):
        raise ValueError(f"{self.path}: no column {name}")


def read_columns(path: str) -> dict[str, list]:
    """The columns of a CSV file with a header line, numbers as floats, other cells as text."""
    try:
        with open(path, newline="") as table:
            rows = list(csv.reader(table))
    except OSError as error:
        raise ValueError(f"{path}: {error.strerror or error}") from None
    if not rows:
        raise ValueError(f"{path}: empty")
    header, body = rows[0], rows[1:]
    columns = Columns(path, header)
    for number, row in enumerate(body, 2):
        if len(row) != len(header):
            raise ValueError(
                f"{path}, line {number}: {len(row)} cells, the header has {len(header)}"
            )
        for name, cell in zip(header, row):
            try:
                columns[name].append(float(cell))
            except ValueError:
                columns[name].append(cell)
    return columns


@dataclass
class Analysis:
    """One site, one method, one motion."""

    motion: str
    scale: float
    pga_input: float
    pga_surface: float
    iterations: int  # nonlinear: the most equilibrium iterations any time step took
    converged: bool
    layers: dict[str, list]
    profile: dict[str, list]
    spectra: dict[str, list]
    transfer: dict[str, list]
    last_change: float  # the larger of the modulus and damping changes of the last iteration
    results: str = ""  # the motion's folder of results

    def loop(self, layer: int) -> tuple[list[float], list[float]]:
        """The strain (%) and stress (kPa) history of a sublayer (its number in layers.csv)
        from the nonlinear method's loops.csv; empty lists when the file does not hold it."""
        return read_loop(os.path.join(self.results, "loops.csv"), layer)


def job_folder(root: str, site: int, method: str, stem: str) -> str:
    return os.path.join(root, "eqlin", f"site{site}", method, stem)


def read_analysis(root: str, site: int, method: str, stem: str) -> Analysis:
    out = os.path.join(job_folder(root, site, method, stem), f"site{site}.out")
    summary = read_columns(os.path.join(out, "summary.csv"))
    if summary.get("motion") != [stem]:
        raise ValueError(f"{out}/summary.csv: one row for motion {stem} expected")
    results = os.path.join(out, stem)
    changes = []
    # A linear analysis does not iterate: its table has the header line only. The nonlinear
    # method iterates within each time step and writes no such table.
    if method != "nonlinear":
        iterations = read_columns(os.path.join(results, "iterations.csv"))
        changes = [
            max(m, d)
            for m, d in zip(iterations["max_change_modulus"], iterations["max_change_damping"])
        ]
    return Analysis(
        motion=stem,
        scale=summary["scale"][0],
        pga_input=summary["pga_input_g"][0],
        pga_surface=summary["pga_surface_g"][0],
        iterations=int(summary["iterations"][0]),
        converged=summary["converged"][0] == "true",
        layers=read_columns(os.path.join(results, "layers.csv")),
        profile=read_columns(os.path.join(results, "profile.csv")),
        spectra=read_columns(os.path.join(results, "spectra.csv")),
        transfer=read_columns(os.path.join(results, "transfer.csv")),
        last_change=changes[-1] if changes else 0.0,
        results=results,
    )


def read_loop(path: str, layer: int) -> tuple[list[float], list[float]]:
    """The strain and stress columns of one sublayer of a loops.csv
    (time_s,layer,strain_pct,stress_kpa), in time order."""
    strains, stresses = [], []
    try:
        with open(path, newline="") as table:
            rows = csv.reader(table)
            header = next(rows, None)
            if header is None:
                raise ValueError(f"{path}: empty")
            try:
                at = [header.index(c) for c in ("layer", "strain_pct", "stress_kpa")]
            except ValueError:
                raise ValueError(
                    f"{path}: the header is not time_s,layer,strain_pct,stress_kpa"
                ) from None
            wanted = str(layer)
            for number, row in enumerate(rows, 2):
                # The file holds several sublayers, each a whole record: only one is read.
                if len(row) > at[0] and row[at[0]] == wanted:
                    try:
                        strains.append(float(row[at[1]]))
                        stresses.append(float(row[at[2]]))
                    except (ValueError, IndexError):
                        raise ValueError(f"{path}, line {number}: not a number") from None
    except OSError as error:
        raise ValueError(f"{path}: {error.strerror or error}") from None
    return strains, stresses


def median(values: list[float]) -> float:
    """The median of a lognormal distribution fitted to the values, exp(mean ln x): their
    geometric mean. A zero among them (a strain at the surface) gives 0, an infinity (a resonance
    above the frequency grid) infinity."""
    if not values:
        raise ValueError("median of no values")
    if min(values) < 0:
        raise ValueError(f"median of a negative value, {min(values)}")
    if min(values) == 0:
        return 0.0
    if max(values) == math.inf:
        return math.inf
    return math.exp(sum(math.log(v) for v in values) / len(values))


def log_std(values: list[float]) -> float:
    """The standard deviation of the natural logarithms (0 for fewer than two values)."""
    if len(values) < 2 or min(values) <= 0:
        return 0.0
    logs = [math.log(v) for v in values]
    mean = sum(logs) / len(logs)
    return math.sqrt(sum((x - mean) ** 2 for x in logs) / (len(logs) - 1))


def columnwise(series: list[list[float]], statistic) -> list[float]:
    """The statistic of the k-th values of every series, for every k."""
    return [statistic(list(values)) for values in zip(*series)]


def largest_median(tables: list[dict[str, list]], column: str) -> tuple[int, float]:
    """The row (0-based) of the largest median of a column over tables of the same rows (the
    layers.csv of a site's motions), and that median."""
    medians = columnwise([t[column] for t in tables], median)
    k = max(range(len(medians)), key=medians.__getitem__)
    return k, medians[k]


def first_resonance(amp: list[float]) -> int | None:
    """The index of the first local maximum of |TF| inside the grid, or None when |TF| still
    rises at the end of the grid. Past any initial fall, the end of the first rise; on a flat top
    (a printed |TF| has few digits) the middle of the top."""
    k = 0
    while k + 1 < len(amp) and amp[k + 1] <= amp[k]:
        k += 1
    while k + 1 < len(amp) and amp[k + 1] >= amp[k]:
        k += 1
    if k + 1 >= len(amp) or k == 0:
        return None
    start = k
    while start > 0 and amp[start - 1] == amp[k]:
        start -= 1
    return (start + k) // 2
