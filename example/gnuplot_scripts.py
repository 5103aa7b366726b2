"""What every picture of the report shares: the terminal, the colours, text quoted for gnuplot,
the CSV of the data beside each picture, and gnuplot run on the scripts."""

import csv
import os
import subprocess

TERMINAL = 'set terminal pngcairo size {w},{h} font "DejaVu Sans,10" noenhanced'
COLOURS = [
    "#1f77b4",
    "#ff7f0e",
    "#2ca02c",
    "#d62728",
    "#9467bd",
    "#8c564b",
    "#e377c2",
    "#7f7f7f",
    "#bcbd22",
    "#17becf",
]
# Every key lies in a margin, outside the axes, so that it covers no data: below the axes (the
# pictures of several panels side by side) or to their right.
KEY_BELOW = "set key bmargin center horizontal nobox height 2"
KEY_RIGHT = "set key rmargin top vertical box"
METHOD_COLOURS = {"linear": "#1f77b4", "equivalent-linear": "#d62728", "nonlinear": "#2ca02c"}


def gp_text(text: str) -> str:
    """Text for a double-quoted gnuplot string: the user's names may hold quotes."""
    return text.replace("\\", "\\\\").replace('"', '\\"')


def write_csv(path: str, header: list[str], columns: list[list]) -> None:
    """Columns of possibly different lengths; the shorter ones end in empty cells."""
    rows = max(len(c) for c in columns)
    # Column by column: the report writes some hundred thousand cells a site.
    texts = [
        [f"{v:.7g}" if isinstance(v, float) else v for v in c] + [""] * (rows - len(c))
        for c in columns
    ]
    with open(path, "w", newline="") as table:
        writer = csv.writer(table, lineterminator="\n")
        writer.writerow(header)
        writer.writerows(zip(*texts))


def run_gnuplot(out: str, scripts: dict[str, str]) -> None:
    """Runs the scripts at once, one gnuplot each; raises RuntimeError naming a failed one."""
    running = []
    for name, text in scripts.items():
        path = os.path.join(out, f"{name}.gp")
        with open(path, "w") as gp:
            gp.write(text)
        running.append(
            (
                name,
                subprocess.Popen(
                    ["gnuplot", f"{name}.gp"], cwd=out, stderr=subprocess.PIPE, text=True
                ),
            )
        )
    failures = []
    for name, process in running:
        _, errors = process.communicate()
        if process.returncode != 0:
            failures.append(f"{name}.gp: {errors.strip().splitlines()[-1:]}")
    if failures:
        raise RuntimeError("gnuplot failed on " + "; ".join(failures))
