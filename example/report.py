#!/usr/bin/python3
"""Reports the ten-site example after the solver batch and the spectrum step have run.

Usage: example/report.py DRIVE_ROOT
Reads c/temp/site1..site10 under the drive root (Tavro.inp, extern.th, TAVRO.OUT, TIME.OUT and,
when present, DULMout.sp) and report/base-record/DULMout.sp; prints the table of results and
writes into DRIVE_ROOT/report: table.csv, the PNG pictures (through gnuplot) and index.html.
"""

import csv
import html
import os
import subprocess
import sys
from dataclasses import dataclass

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sites import SITE_COUNT, load_sites  # noqa: E402
from solver_files import (History, SiteModel, Spectrum, TransferFunction, find_file,  # noqa: E402
                          read_base_record, read_site_model, read_spectrum, read_tavro_out,
                          read_time_out)

TABLE_COLUMNS = ["site", "name", "layers", "depth_m", "f1_hz", "tf_at_f1", "peak_base_g",
                 "peak_surface_g", "ratio"]


@dataclass
class SiteResult:
    number: int
    name: str
    model: SiteModel
    tf: TransferFunction
    base: History
    surface: History
    spectrum: Spectrum | None
    f1_index: int  # 0-based record of TAVRO.OUT at the first resonance

    @property
    def row(self) -> list:
        return [self.number, self.name, len(self.model.layers), self.model.depth,
                self.tf.hz[self.f1_index], self.tf.amp[self.f1_index], self.base.peak,
                self.surface.peak, self.surface.peak / self.base.peak]


def first_resonance(amp: list[float]) -> int:
    """The record of the first peak of |TF|: past any initial fall, the end of the first rise;
    on a flat top (|TF| has three digits) the middle of the top."""
    k = 0
    while k + 1 < len(amp) and amp[k + 1] <= amp[k]:
        k += 1
    while k + 1 < len(amp) and amp[k + 1] >= amp[k]:
        k += 1
    start = k
    while start > 0 and amp[start - 1] == amp[k]:
        start -= 1
    return (start + k) // 2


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
    lines = [f"{'site':>4}  {'':22}{'layers':>6} {'depth':>7} {'first resonance':>16}"
             f" {'peak acceleration (g)':>22} {'':>6}",
             f"{'':4}  {'':22}{'':6} {'m':>7} {'Hz':>8} {'|TF|':>7} {'base':>10} {'surface':>11}"
             f" {'ratio':>6}"]
    for r in results:
        _, name, layers, depth, f1, tf1, base, surface, ratio = r.row
        lines.append(f"{r.number:>4}  {name:22.22}{layers:>6} {depth:>7.1f} {f1:>8.2f} {tf1:>7.2f}"
                     f" {base:>10.3f} {surface:>11.3f} {ratio:>6.2f}")
    return "\n".join(lines)


def write_columns(path: str, columns: list[list[float]]) -> None:
    with open(path, "w") as data:
        for values in zip(*columns):
            data.write(" ".join(f"{v:.7g}" for v in values) + "\n")


def profile_points(model: SiteModel) -> tuple[list[float], list[float]]:
    """Vs against depth as a staircase, the base drawn a quarter of the depth below its top."""
    vs, depth, top = [], [], 0.0
    for layer in model.layers:
        vs += [layer.vs, layer.vs]
        depth += [top, top + layer.thk]
        top += layer.thk
    vs += [model.base.vs, model.base.vs]
    depth += [top, top * 1.25]
    return vs, depth


def gnuplot_script(results: list[SiteResult], base_spectrum: Spectrum | None) -> str:
    colours = ["#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd", "#8c564b", "#e377c2",
               "#7f7f7f", "#bcbd22", "#17becf"]
    s = ['set terminal pngcairo size 960,600 font "DejaVu Sans,11" noenhanced',
         "set grid", "set key inside right top box opaque"]
    s += ['set output "tf.png"', 'set title "Transfer function |TF| (surface / rock outcrop)"',
          'set xlabel "frequency (Hz)"', 'set ylabel "|TF|"', "set logscale x",
          "set xrange [0.1:50]",
          # Room above the curves for the key.
          f"set yrange [0:{1.6 * max(max(r.tf.amp) for r in results):.1f}]"]
    s.append("plot " + ", ".join(
        [f'"data/tf-site{r.number}.dat" using 1:2 with lines lw 2 lc rgb "{colours[i]}" '
         f'title "{r.number} {r.name}"' for i, r in enumerate(results)]
        + ['"data/first-resonances.dat" using 1:2 with points pt 7 ps 1.2 lc rgb "black" '
           'title "first resonance"']))
    s += ["unset logscale x", "set autoscale x"]
    if base_spectrum and all(r.spectrum for r in results):
        s += ['set output "spectra.png"',
              'set title "Pseudo-acceleration response spectra, 5 % damping"',
              'set xlabel "period (s)"', 'set ylabel "PSA (g)"', "set xrange [0:*]",
              "set yrange [0:*]"]
        s.append("plot " + ", ".join(
            [f'"data/spectrum-site{r.number}.dat" using 1:4 with lines lw 1.5 '
             f'lc rgb "{colours[i]}" title "{r.number} {r.name}"' for i, r in enumerate(results)]
            + ['"data/spectrum-base.dat" using 1:4 with lines lw 3 lc rgb "black" '
               'title "base record (El Centro 1940, 180)"']))
    s += ["unset key", "set size ratio 0", "set autoscale"]
    for r in results:
        layers = f"{len(r.model.layers)} layer" + ("s" if len(r.model.layers) > 1 else "")
        limit = 1.1 * max(r.base.peak, r.surface.peak)
        s += [f'set output "accel-site{r.number}.png"', "set multiplot layout 2,1",
              f"set yrange [{-limit:.4f}:{limit:.4f}]", "set xrange [0:*]",
              'set xlabel "time (s)"', 'set ylabel "acceleration (g)"',
              f'set title "Site {r.number} {r.name}: base record (rock outcrop), '
              f'peak {r.base.peak:.3f} g"',
              f'plot "data/base-site{r.number}.dat" using 1:2 with lines lc rgb "#555555"',
              f'set title "Site {r.number}: ground surface, peak {r.surface.peak:.3f} g"',
              f'plot "data/surface-site{r.number}.dat" using 1:2 with lines lc rgb "#d62728"',
              "unset multiplot"]
        s += [f'set output "profile-site{r.number}.png"',
              "set terminal pngcairo size 480,600", "set yrange [*:*] reverse",
              f"set xrange [0:{1.1 * max(profile_points(r.model)[0]):.0f}]",
              'set xlabel "shear-wave velocity Vs (m/s)"',
              'set ylabel "depth (m)"',
              f'set title "Site {r.number} {r.name}: {layers} over rock"',
              f'set arrow 1 from graph 0, first {r.model.depth} to graph 1, first {r.model.depth}'
              ' nohead dt 2 lc rgb "#555555"',
              f'set label 1 "rock base, Vs {r.model.base.vs:.0f} m/s" at graph 0.04, first '
              f'{r.model.depth * 1.12:.3f}',
              f'plot "data/profile-site{r.number}.dat" using 1:2 with lines lw 3 lc rgb "#1f77b4"',
              "unset arrow 1", "unset label 1",
              "set yrange [*:*] noreverse", "set terminal pngcairo size 960,600"]
    return "\n".join(s) + "\n"


def write_pictures(out: str, results: list[SiteResult], base_spectrum: Spectrum | None) -> list[str]:
    data = os.path.join(out, "data")
    os.makedirs(data, exist_ok=True)
    for r in results:
        write_columns(f"{data}/tf-site{r.number}.dat", [r.tf.hz, r.tf.amp])
        for kind, history in (("base", r.base), ("surface", r.surface)):
            times = [k * history.dt for k in range(len(history.samples))]
            write_columns(f"{data}/{kind}-site{r.number}.dat", [times, history.samples])
        write_columns(f"{data}/profile-site{r.number}.dat", list(profile_points(r.model)))
        if r.spectrum:
            write_columns(f"{data}/spectrum-site{r.number}.dat", list(r.spectrum.__dict__.values()))
    write_columns(f"{data}/first-resonances.dat",
                  [[r.tf.hz[r.f1_index] for r in results], [r.tf.amp[r.f1_index] for r in results]])
    if base_spectrum:
        write_columns(f"{data}/spectrum-base.dat", list(base_spectrum.__dict__.values()))
    script = os.path.join(out, "pictures.gp")
    with open(script, "w") as gp:
        gp.write(gnuplot_script(results, base_spectrum))
    subprocess.run(["gnuplot", "pictures.gp"], cwd=out, check=True)
    pictures = ["tf.png"]
    if base_spectrum and all(r.spectrum for r in results):
        pictures.append("spectra.png")
    for r in results:
        pictures += [f"accel-site{r.number}.png", f"profile-site{r.number}.png"]
    return pictures


def write_html(out: str, results: list[SiteResult], pictures: list[str],
               soils: dict[int, str]) -> str:
    head = ["site", "name", "layers", "depth to base (m)", "first resonance (Hz)", "|TF| there",
            "peak base (g)", "peak surface (g)", "surface / base"]
    formats = ["{}", "{}", "{}", "{:.1f}", "{:.2f}", "{:.2f}", "{:.3f}", "{:.3f}", "{:.2f}"]
    rows = "\n".join("<tr>" + "".join(f"<td>{html.escape(f.format(v))}</td>"
                                      for f, v in zip(formats, r.row)) + "</tr>" for r in results)
    spectra = ('<h2>Response spectra</h2><img src="spectra.png" alt="spectra">'
               if "spectra.png" in pictures else
               "<p>No spectrum program was built, so the spectra are left out.</p>")
    sites = "\n".join(
        f'<h3>Site {r.number}: {html.escape(r.name)}</h3>\n'
        f'<p>{html.escape(soils.get(r.number, ""))}</p>\n'
        f'<img src="accel-site{r.number}.png" alt="accelerations of site {r.number}">\n'
        f'<img src="profile-site{r.number}.png" alt="Vs profile of site {r.number}">'
        for r in results)
    page = f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Ten-site example</title>
<style>body {{ font-family: sans-serif; margin: 2em; }} table {{ border-collapse: collapse; }}
td, th {{ border: 1px solid #999; padding: 0.2em 0.6em; text-align: right; }}
td:nth-child(2) {{ text-align: left; }} img {{ max-width: 100%; vertical-align: top; }}</style>
</head><body>
<h1>Linear site response of ten sites to the 1940 El Centro record (180 component)</h1>
<p>Computed by Tavro in each site folder c/temp/site1 to site10, from the workbook darnivo.xls
through Darnivo. The base record is the rock-outcrop motion; |TF| is the surface motion over it.</p>
<table><tr>{''.join(f'<th>{h}</th>' for h in head)}</tr>
{rows}
</table>
<h2>Transfer functions</h2><img src="tf.png" alt="transfer functions">
{spectra}
<h2>The sites</h2>
{sites}
</body></html>
"""
    path = os.path.join(out, "index.html")
    with open(path, "w") as index:
        index.write(page)
    return path


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = os.path.abspath(sys.argv[1])
    out = os.path.join(root, "report")
    os.makedirs(out, exist_ok=True)
    try:
        sites = load_sites()
        names = {site.number: site.name for site in sites}
        soils = {site.number: "; ".join(
            [f"{layer.thickness:g} m {layer.soil} (Vs {layer.vs:g} m/s)" for layer in site.layers]
            + [f"base: {site.base.soil} (Vs {site.base.vs:g} m/s)"]) for site in sites}
        results = [read_site(root, n, names[n]) for n in range(1, SITE_COUNT + 1)]
        base_spectrum = None
        base_sp = os.path.join(out, "base-record", "DULMout.sp")
        if os.path.exists(base_sp):
            base_spectrum = read_spectrum(base_sp)
    except (OSError, ValueError) as error:
        print(f"report: {error}", file=sys.stderr)
        return 1
    print(format_table(results))
    with open(os.path.join(out, "table.csv"), "w", newline="") as table:
        writer = csv.writer(table)
        writer.writerow(TABLE_COLUMNS)
        writer.writerows(r.row for r in results)
    try:
        pictures = write_pictures(out, results, base_spectrum)
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"report: gnuplot failed: {error}", file=sys.stderr)
        return 1
    index = write_html(out, results, pictures, soils)
    print(f"Report: {index} ({len(pictures)} pictures beside it)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
