"""Runs the ten-site example the way the end-to-end tests do: example/run.sh in a temporary
drive root on the built programs, with the user's own tables where a test edits copies of them.

The test files run as `python3 -m example.tests.NAME_test BUILD_DIR` at the top; main() runs
a file's tests.
"""

import csv
import os
import subprocess
import sys
import unittest

from ..motions import load_motions

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.dirname(HERE)

BUILD = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else ""
NPTS, DT = 4000, 0.01  # the base record IELC180.AT2
MOTIONS = load_motions()
METHODS = ("linear", "equivalent-linear", "nonlinear")


def run_example(
    root: str, build: str, timeout: str = "120", **settings
) -> subprocess.CompletedProcess:
    """run.sh; settings: more of its environment (LORVANE_EXAMPLE_SITES=...)."""
    env = dict(
        os.environ,
        LORVANE_EXAMPLE_ROOT=root,
        LORVANE_BUILD_DIR=build,
        LORVANE_EXAMPLE_TIMEOUT=timeout,
        **settings,
    )
    return subprocess.run(
        [os.path.join(EXAMPLE, "run.sh")], env=env, capture_output=True, text=True, timeout=600
    )


def edit_table(source: str, target: str, edit) -> None:
    """Copies a CSV table with its comment lines; edit(rows) changes the list of data rows
    (dicts) in place."""
    with open(source, newline="") as table:
        lines = table.read().splitlines()
    comments = [line for line in lines if line.startswith("#")]
    rows = list(csv.DictReader(line for line in lines if not line.startswith("#")))
    header = list(rows[0].keys())
    edit(rows)
    with open(target, "w", newline="") as table:
        table.write("".join(line + "\n" for line in comments))
        writer = csv.DictWriter(table, header, lineterminator="\n", extrasaction="ignore")
        writer.writeheader()
        writer.writerows(rows)


def main() -> None:
    if not BUILD:
        sys.exit(f"usage: {sys.argv[0]} BUILD_DIR")
    unittest.main(argv=[sys.argv[0], "-v"])
