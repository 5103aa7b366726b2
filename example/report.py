#!/usr/bin/python3
"""Reports the ten-site example after the seed chain and the eqlin jobs have run.

Usage: example/report.py DRIVE_ROOT
Reads report/sites.csv and report/motions.csv (the inputs as run), the seed chain's files in
c/temp/site1..site10 (Tavro.inp, extern.th, TAVRO.OUT, TIME.OUT and, when present, DULMout.sp)
and report/base-record/DULMout.sp, and eqlin's results under eqlin/. Prints the seed chain's table
and one line per site of the suite's results, and writes into DRIVE_ROOT/report: table.csv (the
seed chain), summary.csv (the suite), the PNG pictures (through gnuplot), each with the CSV of
its data beside it, and index.html.
"""

import csv
import html
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gnuplot_scripts import run_gnuplot  # noqa: E402
from make_toml import COMPLEX_MODULUS, MAX_ITERATIONS, STRAIN_RATIO, TOLERANCE  # noqa: E402
from motion_pictures import motion_pictures  # noqa: E402
from seed_pictures import seed_pictures  # noqa: E402
from seed_results import SiteResult, format_table, read_site, write_table  # noqa: E402
from site_pictures import site_pictures  # noqa: E402
from sites import SITE_COUNT, InputError, Site, load_sites  # noqa: E402
from solver_files import read_spectrum  # noqa: E402
from suite_results import (DAMPING_PCT, SUMMARY_COLUMNS, VALID_STRAIN_PCT,  # noqa: E402
                           SuiteSite, read_suite, suite_line, write_summary)

COMPLEX_MODULUS_FORMS = {"dormieux": "G* = G (sqrt(1 - 4 D^2) + 2 i D)",
                         "seed": "G* = G (1 + 2 i D)", "kramer": "G* = G (1 - D^2 + 2 i D)",
                         "tavro": "the solver's own form"}


def listing(items: list[str]) -> str:
    """a, b and c"""
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " and " + items[-1]


def unconverged_text(suite: list[SuiteSite]) -> str:
    """Which site and motion did not converge, with the change of the last iteration."""
    found = [(s, s.unconverged()) for s in suite if s.unconverged()]
    if not found:
        return (f"Every equivalent-linear analysis converged within {MAX_ITERATIONS} iterations "
                f"(tolerance {TOLERANCE:g}).")
    count = sum(len(runs) for _, runs in found)
    parts = [f"site {s.site.number} with " + listing([f"{a.motion} (change {a.last_change:.3f})"
                                                      for a in runs]) for s, runs in found]
    return (f"Not converged within {MAX_ITERATIONS} iterations (tolerance {TOLERANCE:g}), "
            f"{count} of the {sum(len(s.runs['equivalent-linear']) for s in suite)} "
            f"equivalent-linear analyses: {'; '.join(parts)}. Their results are those of the "
            "last iteration, and they count in the medians.")


def strain_range_text(suite: list[SuiteSite]) -> str:
    """The sites whose largest effective strain lies beyond the method's range."""
    beyond = [s for s in suite if s.largest_strain()[0] > VALID_STRAIN_PCT]
    if not beyond:
        return (f"No median effective strain exceeds {VALID_STRAIN_PCT:g} %, the range in which "
                "the equivalent-linear method holds.")
    sites = listing([f"{s.site.number} ({s.largest_strain()[0]:.3g} %)" for s in beyond])
    return (f"The largest effective strain exceeds {VALID_STRAIN_PCT:g} % at site"
            f"{'s' if len(beyond) > 1 else ''} {sites}: beyond that the equivalent-linear method "
            "no longer holds, so read those answers as rough estimates.")


# --- The page ------------------------------------------------------------------------------------

def html_table(head: list[str], rows: list[list[str]], css: str = "") -> str:
    cells = "\n".join("<tr>" + "".join(f"<td>{html.escape(str(v))}</td>" for v in row) + "</tr>"
                      for row in rows)
    return (f'<table{css}><thead><tr>{"".join(f"<th>{html.escape(h)}</th>" for h in head)}'
            f"</tr></thead>\n<tbody>\n{cells}\n</tbody></table>")


def convention(sites: list[Site]) -> str:
    elastic = [s.number for s in sites if s.base_type == "elastic"]
    rigid = [s.number for s in sites if s.base_type == "rigid"]
    parts = []
    if elastic:
        parts.append("for the sites on an elastic base (" + ", ".join(map(str, elastic)) + ") "
                     "each motion is the outcrop motion at the top of the elastic base")
    if rigid:
        parts.append("for the sites on a rigid base (" + ", ".join(map(str, rigid)) + ") it is "
                     "the motion within, at the top of the rigid base")
    return "; ".join(parts)


def write_html(out: str, sites: list[Site], suite: list[SuiteSite], motions: list[dict],
               results: list[SiteResult], seed_pics: list[str], motion_label: str) -> str:
    summary_rows = []
    for s in suite:
        row = s.row()
        summary_rows.append([row[key] if fmt is None else fmt.format(row[key])
                             for key, _, fmt in SUMMARY_COLUMNS])
    summary = html_table([label for _, label, _ in SUMMARY_COLUMNS], summary_rows,
                         ' class="summary"')
    motion_head = ["file", "source", "event", "magnitude (Mw)", "distance (km)", "NPTS",
                   "DT (s)", "target", "scale (-)", "PGA as scaled (g)"]
    keys = ["file", "source", "event", "magnitude", "distance_km", "npts", "dt_s", "target",
            "scale", "pga_g"]
    motions_table = html_table(motion_head, [[m[k] for k in keys] for m in motions],
                               ' class="motions"')
    seed_head = ["site", "name", "layers", "depth to base (m)", "first resonance (Hz)",
                 "|TF| there (-)", "peak base (g)", "peak surface (g)", "surface / base (-)"]
    seed_rows = []
    for r in results:
        number, name, layers, depth, f1, tf1, base, surface, ratio = r.row
        seed_rows.append([number, name, layers, f"{depth:.1f}",
                          f"{f1} Hz" if r.f1_index is None else f"{f1:.2f}",
                          "" if r.f1_index is None else f"{tf1:.2f}", f"{base:.3f}",
                          f"{surface:.3f}", f"{ratio:.2f}"])
    seed_table = html_table(seed_head, seed_rows, ' class="seed"')
    sections = []
    for s, r in zip(suite, results):
        n = s.site.number
        soils = "; ".join([f"{layer.thickness:g} m {layer.soil} (Vs {layer.vs:g} m/s, "
                           f"{layer.model})" for layer in s.site.layers]
                          + [f"base: {s.site.base.soil} (Vs {s.site.base.vs:g} m/s, "
                             f"{s.site.base_type})"])
        water = ("no water in the column" if s.site.water_table is None
                 else f"water table {s.site.water_table:g} m below the surface")
        notes = []
        strain, at = s.largest_strain()
        if strain > VALID_STRAIN_PCT:
            notes.append(f"Largest effective strain {strain:.3g} % at {at:.1f} m: beyond "
                         f"{VALID_STRAIN_PCT:g} %, where the equivalent-linear method no longer "
                         "holds.")
        if s.unconverged():
            notes.append(f"Not converged within {MAX_ITERATIONS} iterations: "
                         + listing([f"{a.motion} (change {a.last_change:.3f})"
                                    for a in s.unconverged()]) + ".")
        note = "".join(f'\n<p class="note">{html.escape(n)}</p>' for n in notes)
        pictures = [(f"profile-site{n}.png", "Vs and damping against depth"),
                    (f"depth-site{n}.png", "peak strain, stress and acceleration against depth"),
                    (f"spectra-site{n}.png", "response spectra"),
                    (f"ratio-site{n}.png", "spectral ratio"),
                    (f"tf-site{n}.png", "transfer functions"),
                    (f"accel-site{n}.png", "seed chain: base and surface acceleration")]
        images = "\n".join(f'<img src="{p}" alt="site {n}: {alt}">' for p, alt in pictures)
        sections.append(f'<section id="site{n}"><h3>Site {n}: {html.escape(s.site.name)}</h3>\n'
                        f"<p>{html.escape(soils)}; {water}.</p>{note}\n{images}</section>")
    seed_pictures_html = "\n".join(f'<img src="{p}" alt="seed chain: {p[:-4]}">'
                                   for p in seed_pics if not p.startswith("accel-"))
    count = len(motions)
    page = f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Ten-site example</title>
<style>body {{ font-family: sans-serif; margin: 2em; }}
table {{ border-collapse: collapse; margin: 1em 0; }}
td, th {{ border: 1px solid #999; padding: 0.2em 0.6em; text-align: right; }}
td:nth-child(2) {{ text-align: left; }} img {{ max-width: 100%; vertical-align: top; }}</style>
</head><body>
<h1>Site response of ten sites to a suite of {count} motions: linear and equivalent-linear</h1>
<p class="convention">Input convention: {html.escape(convention(sites))}. Response spectra at
{DAMPING_PCT:g} % damping. Complex modulus {html.escape(COMPLEX_MODULUS_FORMS[COMPLEX_MODULUS])}
(eqlin's complex_modulus = "{COMPLEX_MODULUS}"). Medians are
over the {count} motions of the suite (the middle value); the shaded bands are the median times
exp(&plusmn;&sigma;), &sigma; the standard deviation of the natural logarithms.
Equivalent-linear: effective strain {STRAIN_RATIO:g} of the peak strain, tolerance
{TOLERANCE:g}, at most {MAX_ITERATIONS} iterations.</p>
<section id="summary"><h2>Summary</h2>
{summary}
<p class="unconverged">{html.escape(unconverged_text(suite))}</p>
<p class="strain-range">{html.escape(strain_range_text(suite))}</p>
<p>The first resonance is the first local maximum of |TF| inside the computed frequency grid;
"above N Hz" means |TF| still rises where the grid ends. Vs30 counts the rock below a column
shallower than 30 m; the site period is four times the shear-wave travel time through the
column.</p></section>
<section id="motions"><h2>Motions</h2>
{motions_table}
<img src="motions-spectra.png" alt="spectra of the motions as scaled"></section>
<section id="sites"><h2>The sites</h2>
{chr(10).join(sections)}</section>
<section id="seed-chain">
<h2>Seed chain: Tavro with the first motion ({html.escape(motion_label)})</h2>
<p>Computed by Tavro in each site folder c/temp/site1 to site10, from the workbook darnivo.xls
through Darnivo, with the linear properties of sites.csv; the spectra by DULM through Rodeda's
DULM.inp. The base record is the rock-outcrop motion on an elastic base (IBASE 1), the motion
at the bottom of the column on a rigid one; |TF| is the surface motion over it.</p>
{seed_table}
{seed_pictures_html}</section>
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
        sites = load_sites(os.path.join(out, "sites.csv"))
        if len(sites) != SITE_COUNT:
            raise ValueError(f"{out}/sites.csv: {SITE_COUNT} sites expected")
        with open(os.path.join(out, "motions.csv"), newline="") as table:
            motions = list(csv.DictReader(table))
        stems = [os.path.splitext(m["file"])[0] for m in motions]
        first = motions[0]
        motion_label = f"{first['event']}, {first['file']} x {first['scale']}"
        results = [read_site(root, s.number, s.name) for s in sites]
        base_spectrum = None
        base_sp = os.path.join(out, "base-record", "DULMout.sp")
        if os.path.exists(base_sp):
            base_spectrum = read_spectrum(base_sp)
        suite = read_suite(root, sites, stems)
    except (OSError, ValueError, InputError) as error:
        print(f"report: {error}", file=sys.stderr)
        return 1
    print(format_table(results))
    print("Linear and equivalent-linear, median over the suite of "
          f"{len(motions)} motions:")
    for s in suite:
        print(suite_line(s))
    write_table(os.path.join(out, "table.csv"), results)
    write_summary(os.path.join(out, "summary.csv"), suite)
    try:
        scripts = {}
        seed_pics, scripts["seed-chain"] = seed_pictures(out, results, base_spectrum,
                                                         motion_label)
        pictures = list(seed_pics)
        pics, scripts["motions"] = motion_pictures(out, suite, motions)
        pictures += pics
        for s in suite:
            pics, scripts[f"site{s.site.number}"] = site_pictures(out, s, stems)
            pictures += pics
        run_gnuplot(out, scripts)
    except (OSError, RuntimeError) as error:
        print(f"report: {error}", file=sys.stderr)
        return 1
    index = write_html(out, sites, suite, motions, results, seed_pics, motion_label)
    print(f"Report: {index} ({len(pictures)} pictures beside it)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
