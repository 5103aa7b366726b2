"""Reports the ten-site example after the seed chain and the eqlin jobs have run.

Usage: python3 -m example.report DRIVE_ROOT   (at the top of the repository)
Reads report/sites.csv and report/motions.csv (the inputs as run), the seed chain's files in
c/temp/site1..site10 (Tavro.inp, extern.th, TAVRO.OUT, TIME.OUT and, when present, DULMout.sp)
and report/base-record/DULMout.sp, and eqlin's results under eqlin/. Prints the seed chain's table
and one line per site of the suite's results, and writes into DRIVE_ROOT/report: table.csv (the
seed chain), summary.csv (the suite), the PNG pictures (through gnuplot), each with the CSV of
its data beside it, and index.html.
"""

import csv
import os
import sys
from dataclasses import dataclass

from .gnuplot_scripts import run_gnuplot
from .motion_pictures import motion_pictures
from .report_page import write_html
from .seed_pictures import seed_pictures
from .seed_results import SiteResult, format_table, read_site, write_table
from .site_pictures import site_pictures
from .sites import SITE_COUNT, InputError, Site, load_sites
from .solver_files import Spectrum, read_spectrum
from .suite_results import SuiteSite, read_suite, suite_line, write_summary


@dataclass
class Inputs:
    """Everything the report reads, read before anything is written."""

    sites: list[Site]
    motions: list[dict]  # the rows of motions.csv
    stems: list[str]  # the motions' file names without their ending, as eqlin names them
    results: list[SiteResult]  # the seed chain's
    base_spectrum: Spectrum | None
    suite: list[SuiteSite]

    @property
    def motion_label(self) -> str:
        first = self.motions[0]
        return f"{first['event']}, {first['file']} x {first['scale']}"


def read_inputs(root: str, out: str) -> Inputs:
    sites = load_sites(os.path.join(out, "sites.csv"))
    if len(sites) != SITE_COUNT:
        raise ValueError(f"{out}/sites.csv: {SITE_COUNT} sites expected")
    with open(os.path.join(out, "motions.csv"), newline="") as table:
        motions = list(csv.DictReader(table))
    results = [read_site(root, s.number, s.name) for s in sites]
    base_spectrum = None
    base_sp = os.path.join(out, "base-record", "DULMout.sp")
    if os.path.exists(base_sp):
        base_spectrum = read_spectrum(base_sp)
    stems = [os.path.splitext(m["file"])[0] for m in motions]
    return Inputs(sites, motions, stems, results, base_spectrum, read_suite(root, sites, stems))


def draw_pictures(out: str, inputs: Inputs) -> tuple[list[str], list[str]]:
    """Every picture with its data; returns the seed chain's pictures and all of them."""
    scripts = {}
    seed_pics, scripts["seed-chain"] = seed_pictures(
        out, inputs.results, inputs.base_spectrum, inputs.motion_label
    )
    pictures = list(seed_pics)
    pics, scripts["motions"] = motion_pictures(out, inputs.suite, inputs.motions)
    pictures += pics
    for s in inputs.suite:
        pics, scripts[f"site{s.site.number}"] = site_pictures(out, s, inputs.stems)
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
    print(format_table(inputs.results))
    print(
        "Linear, equivalent-linear and nonlinear, median over the suite of "
        f"{len(inputs.motions)} motions:"
    )
    for s in inputs.suite:
        print(suite_line(s))
    write_table(os.path.join(out, "table.csv"), inputs.results)
    write_summary(os.path.join(out, "summary.csv"), inputs.suite)
    try:
        seed_pics, pictures = draw_pictures(out, inputs)
    except (OSError, RuntimeError) as error:
        print(f"report: {error}", file=sys.stderr)
        return 1
    index = write_html(
        out,
        inputs.sites,
        inputs.suite,
        inputs.motions,
        inputs.results,
        seed_pics,
        inputs.motion_label,
    )
    print(f"Report: {index} ({len(pictures)} pictures beside it)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
