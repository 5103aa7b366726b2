"""The report's page, index.html, as a client reads it: the summary over the sites, the linear
answer, the motions, one section a site, the frequency-domain linear solution of the first
motion (when it ran) and, last, how this was computed. No script, no network. The programs are
named in the last section only."""

import html
import os

from .html_tables import html_table
from .linear_check import linear_answer_section, linear_pairs, write_pairs
from .make_toml import (
    CHAIN_CHECK,
    CHAIN_COMPLEX_MODULUS,
    COMPLEX_MODULUS,
    MAX_EQUILIBRIUM_ITERATIONS,
    MAX_ITERATIONS,
    SPECTRAL_DAMPING,
    STRAIN_RATIO,
    TIME_STEP,
    TOLERANCE,
    UNLOAD_RELOAD,
    VISCOUS_DAMPING,
)
from .method_texts import (
    MEDIAN_TEXT,
    linear_caveat_text,
    method_ranges_text,
    strain_range_text,
    unconverged_nonlinear_text,
    unconverged_text,
)
from .provenance import computed_section
from .seed_results import SiteResult
from .site_section import site_section
from .sites import Site
from .suite_results import DAMPING_PCT, SUMMARY_COLUMNS, SuiteSite

COMPLEX_MODULUS_FORMS = {
    "dormieux": "G* = G (sqrt(1 - 4 D^2) + 2 i D)",
    "seed": "G* = G (1 + 2 i D)",
    "kramer": "G* = G (1 - D^2 + 2 i D)",
    "tavro": "G (1 + 2 i D) in the wave number, G sqrt(1 + 2 i D) in the layer matrices",
}
MOTION_COLUMNS = [
    ("file", "file"),
    ("source", "source"),
    ("event", "event"),
    ("magnitude", "magnitude (Mw)"),
    ("distance_km", "distance (km)"),
    ("npts", "NPTS"),
    ("dt_s", "DT (s)"),
    ("target", "target"),
    ("scale", "scale (-)"),
    ("pga_g", "PGA as scaled (g)"),
    ("basis", "selection basis"),
]
FREQUENCY_DOMAIN_HEAD = [
    "site",
    "name",
    "layers",
    "depth to base (m)",
    "first resonance (Hz)",
    "|TF| there (-)",
    "peak input (g)",
    "peak surface (g)",
    "surface / input (-)",
]


def write_html(
    out: str,
    sites: list[Site],
    suite: list[SuiteSite],
    motions: list[dict],
    results: list[SiteResult],
    frequency_domain_pics: list[str],
    motion_label: str,
) -> str:
    """index.html; results and its pictures: the frequency-domain chain's, empty when it did not
    run."""
    if results:
        write_pairs(os.path.join(out, "linear-answer.csv"), linear_pairs(suite, results))
    page = "\n".join(
        [
            head(len(sites), len(motions)),
            convention_paragraph(sites),
            summary_section(suite),
            linear_answer_section(suite, results, motion_label, len(motions)),
            motions_section(motions),
            sites_section(suite),
            frequency_domain_section(results, frequency_domain_pics, motion_label),
            computed_section(out, settings(suite, bool(results))),
            "</body></html>\n",
        ]
    )
    path = os.path.join(out, "index.html")
    with open(path, "w") as index:
        index.write(page)
    return path


def head(sites: int, motions: int) -> str:
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Site response report</title>
<style>body {{ font-family: sans-serif; margin: 2em; }}
table {{ border-collapse: collapse; margin: 1em 0; }}
td, th {{ border: 1px solid #999; padding: 0.2em 0.6em; text-align: right; }}
td:nth-child(2) {{ text-align: left; }} img {{ max-width: 100%; vertical-align: top; }}</style>
</head><body>
<h1>Site response of {sites} site{'s' if sites != 1 else ''} to a suite of {motions}
motion{'s' if motions != 1 else ''}: linear, equivalent-linear and nonlinear</h1>"""


def convention(sites: list[Site]) -> str:
    elastic = [s.number for s in sites if s.base_type == "elastic"]
    rigid = [s.number for s in sites if s.base_type == "rigid"]
    parts = []
    if elastic:
        parts.append(
            "for the sites on an elastic base (" + ", ".join(map(str, elastic)) + ") "
            "each motion is the outcrop motion at the top of the elastic base"
        )
    if rigid:
        parts.append(
            "for the sites on a rigid base (" + ", ".join(map(str, rigid)) + ") it is "
            "the motion within, at the top of the rigid base"
        )
    return "; ".join(parts)


def convention_paragraph(sites: list[Site]) -> str:
    """What was run: the input convention, the spectral damping, the complex modulus and the
    settings of the equivalent-linear and nonlinear analyses."""
    bases = html.escape(convention(sites))
    unload = {
        "mrdf": "Masing's curves reduced to follow each layer's damping curve (MRDF, "
        "Phillips and Hashash 2009)",
        "masing": "Masing's rules",
    }[UNLOAD_RELOAD]
    viscous = {
        "rayleigh": "as Rayleigh damping matched at the column's first small-strain mode "
        "and five times its frequency",
        "none": "left out",
    }[VISCOUS_DAMPING]
    return f"""<p class="convention">Input convention: {bases}. Response spectra at
{DAMPING_PCT:g} % damping. Complex modulus {html.escape(COMPLEX_MODULUS_FORMS[COMPLEX_MODULUS])}.
Linear: each layer's small-strain modulus and the small-strain damping Dmin of its curve (a
layer without a curve keeps the damping of the table). Equivalent-linear: effective strain
{STRAIN_RATIO:g} of the peak strain, tolerance {TOLERANCE:g}, at most {MAX_ITERATIONS}
iterations. Nonlinear (in the time domain): steps of at most {TIME_STEP:g} s (the record's
interval divided evenly), each layer's curve model as its backbone, unload and reload by
{html.escape(unload)}, the small-strain damping {html.escape(viscous)}, the linear layers elastic
with their damping; at most {MAX_EQUILIBRIUM_ITERATIONS} equilibrium iterations in a step.</p>"""


def summary_section(suite: list[SuiteSite]) -> str:
    rows = []
    for s in suite:
        row = s.row()
        rows.append(
            [row[key] if fmt is None else fmt.format(row[key]) for key, _, fmt in SUMMARY_COLUMNS]
        )
    summary = html_table([label for _, label, _ in SUMMARY_COLUMNS], rows, "summary")
    return f"""<section id="summary"><h2>Summary</h2>
{summary}
<p class="median-definition">{html.escape(MEDIAN_TEXT)}</p>
<p class="linear-caveat">{html.escape(linear_caveat_text(suite))}</p>
<p class="unconverged">{html.escape(unconverged_text(suite))}</p>
<p class="unconverged-nonlinear">{html.escape(unconverged_nonlinear_text(suite))}</p>
<p class="strain-range">{html.escape(strain_range_text(suite))}</p>
<p class="method-ranges">{html.escape(method_ranges_text(suite))}</p>
<p>The first resonance is the first local maximum of |TF| inside the computed frequency grid;
"above N Hz" means |TF| still rises where the grid ends. Vs30 counts the rock below a column
shallower than 30 m; the site period is four times the shear-wave travel time through the
column.</p></section>"""


def motions_section(motions: list[dict]) -> str:
    table = html_table(
        [label for _, label in MOTION_COLUMNS],
        [[m.get(key, "") for key, _ in MOTION_COLUMNS] for m in motions],
        "motions",
    )
    return f"""<section id="motions"><h2>Motions</h2>
{table}
<img src="motions-spectra.png" alt="spectra of the motions as scaled"></section>"""


PICTURES_TEXT = (
    "The depth profiles, spectra, spectral ratios and transfer functions show the three "
    "analyses side by side; the strains of the depth profiles are those of the summary table, "
    "each sublayer's at its mid-depth. The curves are each layer's G/Gmax and damping against "
    "strain with the points the equivalent-linear analyses reached. The stress-strain loops "
    "are those of each site's sublayer of the largest median peak strain of the nonlinear "
    "analyses, a panel per motion: the nonlinear analysis' own stress against strain through "
    "the whole record, and for the linear and equivalent-linear analyses the loop of a "
    "harmonic strain of their own peak strain in that sublayer, with their modulus and damping "
    "there (small-strain for the linear analysis, strain-compatible for the equivalent-linear "
    "one); its tips lie at the peak stress each reports. For the nonlinear analysis the "
    "transfer function is the ratio of the surface and input Fourier amplitudes, Konno-Ohmachi "
    "smoothed. The histories are the first motion's, at the surface, for every method run."
)


def sites_section(suite: list[SuiteSite]) -> str:
    return (
        '<section id="sites"><h2>The sites</h2>\n'
        f'<p class="pictures">{html.escape(PICTURES_TEXT)}</p>\n'
        + "\n".join(site_section(s) for s in suite)
        + "</section>"
    )


def frequency_domain_table(results: list[SiteResult]) -> str:
    rows = []
    for r in results:
        number, name, layers, depth, f1, tf1, base, surface, ratio = r.row
        rows.append(
            [
                number,
                name,
                layers,
                f"{depth:.1f}",
                f"{f1} Hz" if r.f1_index is None else f"{f1:.2f}",
                "" if r.f1_index is None else f"{tf1:.2f}",
                f"{base:.3f}",
                f"{surface:.3f}",
                f"{ratio:.2f}",
            ]
        )
    return html_table(FREQUENCY_DOMAIN_HEAD, rows, "frequency-domain")


def frequency_domain_section(results: list[SiteResult], pictures: list[str], label: str) -> str:
    """The independent frequency-domain linear solution of the first motion; nothing when it did
    not run (the section on the linear answer says so)."""
    if not results:
        return ""
    images = "\n".join(
        f'<img src="{p}" alt="frequency-domain linear solution: {p[:-4]}">' for p in pictures
    )
    return f"""<section id="frequency-domain">
<h2>Frequency-domain linear solution of the first motion ({html.escape(label)})</h2>
<p>Each site computed in the frequency domain with the small-strain properties of the table of
sites and the damping of its damping column, for the first motion; the spectra of its surface
motions at 5 % damping. The input is the outcrop motion on an elastic base, the motion at the
bottom of the column on a rigid one; |TF| is the surface motion over it.</p>
{frequency_domain_table(results)}
{images}</section>"""


def settings(suite: list[SuiteSite], chain: bool) -> list[str]:
    """The How-this-was-computed list: the programs' own settings and files."""
    given = all(c.from_results for s in suite for c in s.curves if c.reference_strain_pct)
    items = [
        "eqlin's analysis files (eqlin/siteN.toml and siteN-nonlinear.toml in the run's "
        f"folder, one job a site, method and motion in eqlin/siteN/METHOD/MOTION/): "
        f'complex_modulus = "{COMPLEX_MODULUS}", strain_ratio = {STRAIN_RATIO:g}, '
        f"tolerance = {TOLERANCE:g}, max_iterations = {MAX_ITERATIONS}, spectral_damping = "
        f"{SPECTRAL_DAMPING:g}; nonlinear: time_step = {TIME_STEP:g}, viscous_damping = "
        f'"{VISCOUS_DAMPING}", unload_reload = "{UNLOAD_RELOAD}", max_equilibrium_iterations = '
        f"{MAX_EQUILIBRIUM_ITERATIONS}.",
        "The curves, mean stresses, reference strains and Dmin of the layers: "
        + (
            "eqlin's layers.csv (stress_mean_kpa, reference_strain_pct, dmin_pct)."
            if given
            else "computed by the report from the inputs with eqlin's formulas and defaults "
            "(its layers.csv lacks the columns)."
        ),
        "Suite medians: exp(mean ln x) over the motions, as eqlin's suite.csv gives them.",
    ]
    if chain:
        items += [
            "The frequency-domain linear solution: the workbook darnivo.xls written from the "
            "table of sites, Darnivo writing each site's Tavro.inp from it and starting "
            "Tavro.bat, which runs Tavro in the ten site folders with the first motion as "
            "extern.th; the spectra by DULM from DULM.inp as the Rodeda form writes it (periods "
            "0.01 to 4 s, 5 % damping).",
            'Its like-for-like linear analysis: eqlin with every layer of model "linear" at the '
            f'damping of the table and complex_modulus = "{CHAIN_COMPLEX_MODULUS}" (the '
            f"solver's own form), for the first motion (eqlin/siteN/{CHAIN_CHECK}/).",
        ]
    return items
