"""Has the nonlinear jobs record the stress-strain history of their site's sublayer of largest
strain, the one whose loops the report shows.

Usage: python3 -m example.loop_jobs DRIVE_ROOT   (at the top of the repository)
After the eqlin jobs under DRIVE_ROOT/eqlin have run. A site's sublayer of largest strain is the
one of the largest median peak strain of its nonlinear analyses; eqlin's loops.csv holds each
motion's own. Every nonlinear job whose loops.csv lacks the site's gets that sublayer's mid-depth
as [output] loops in its analysis file, and is listed in eqlin/loop-jobs.txt (its line of
jobs.txt) to be run again; the site's eqlin/siteN-nonlinear.toml gets the same [output] table.
Prints how many jobs are listed. Exit status 1, with one line on standard error, when a result
cannot be read.
"""

import os
import sys

from .eqlin_results import job_folder, largest_median, read_columns
from .make_toml import SUITE_FILES, loops_section
from .sites import InputError, load_sites


def holds_layer(path: str, layer: int) -> bool:
    """Whether a loops.csv (time_s,layer,strain_pct,stress_kpa) holds rows of the sublayer."""
    wanted = str(layer)
    try:
        with open(path) as table:
            next(table, None)
            return any(line.split(",", 2)[1:2] == [wanted] for line in table)
    except OSError as error:
        raise ValueError(f"{path}: {error.strerror or error}") from None


def with_loops(path: str, depth: float) -> None:
    """Rewrites an analysis file with [output] loops = [depth] at its end (in place of an
    [output] table written there before)."""
    with open(path) as toml:
        text = toml.read()
    at = text.find("\n[output]\n")
    with open(path, "w") as toml:
        toml.write((text if at < 0 else text[: at + 1]) + loops_section([depth]))


def loop_jobs(root: str) -> list[str]:
    """Marks the jobs to run again; returns their lines of jobs.txt."""
    eqlin = os.path.join(root, "eqlin")
    with open(os.path.join(eqlin, "jobs.txt")) as listing:
        lines = [line.rstrip("\n") for line in listing if line.strip()]
    jobs: dict[int, list[tuple[str, str, str]]] = {}  # by site: (line, toml, stem)
    for line in lines:
        folder, toml, motion = line.split(" ")
        site, method, stem = folder.split("/")
        if method == "nonlinear":
            jobs.setdefault(int(site[4:]), []).append((line, toml, stem))
    again = []
    for site in load_sites(os.path.join(root, "report", "sites.csv")):
        runs = jobs.get(site.number, [])
        if not runs:
            continue
        outs = [
            os.path.join(
                job_folder(root, site.number, "nonlinear", stem),
                os.path.splitext(toml)[0] + ".out",
                stem,
            )
            for _, toml, stem in runs
        ]
        tables = [read_columns(os.path.join(out, "layers.csv")) for out in outs]
        k, _ = largest_median(tables, "strain_max_pct")
        layer = int(tables[0]["layer"][k])
        depth = tables[0]["top_m"][k] + 0.5 * tables[0]["thickness_m"][k]
        with_loops(os.path.join(eqlin, SUITE_FILES["nonlinear"].format(site.number)), depth)
        for (line, toml, stem), out in zip(runs, outs):
            if not holds_layer(os.path.join(out, "loops.csv"), layer):
                with_loops(
                    os.path.join(job_folder(root, site.number, "nonlinear", stem), toml), depth
                )
                again.append(line)
    with open(os.path.join(eqlin, "loop-jobs.txt"), "w") as listing:
        listing.write("".join(line + "\n" for line in again))
    return again


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        again = loop_jobs(os.path.abspath(sys.argv[1]))
    except (OSError, ValueError, InputError) as error:
        print(f"loop_jobs: {error}", file=sys.stderr)
        return 1
    print(len(again))
    return 0


if __name__ == "__main__":
    sys.exit(main())
