"""The report's page, index.html: the summary over the sites, the motions, one section a site and
the seed chain's results, with their pictures beside the page. No script, no network."""

import html
import os

from .make_toml import (
    COMPLEX_MODULUS,
    MAX_EQUILIBRIUM_ITERATIONS,
    MAX_ITERATIONS,
    METHODS,
    STRAIN_RATIO,
    TIME_STEP,
    TOLERANCE,
    UNLOAD_RELOAD,
    VISCOUS_DAMPING,
)
from .seed_results import SiteResult
from .sites import Site
from .suite_results import (
    DAMPING_PCT,
    LINEAR_STRAIN_PCT,
    SUMMARY_COLUMNS,
    VALID_STRAIN_PCT,
    SuiteSite,
)

COMPLEX_MODULUS_FORMS = {
    "dormieux": "G* = G (sqrt(1 - 4 D^2) + 2 i D)",
    "seed": "G* = G (1 + 2 i D)",
    "kramer": "G* = G (1 - D^2 + 2 i D)",
    "tavro": "the solver's own form",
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
]
SEED_HEAD = [
    "site",
    "name",
    "layers",
    "depth to base (m)",
    "first resonance (Hz)",
    "|TF| there (-)",
    "peak base (g)",
    "peak surface (g)",
    "surface / base (-)",
]
SITE_PICTURES = [
    ("profile", "Vs and damping against depth"),
    ("depth", "peak strain, stress and acceleration against depth"),
    ("spectra", "response spectra"),
    ("ratio", "spectral ratio"),
    ("tf", "transfer functions"),
    ("loops", "stress-strain loops at the sublayer of largest strain"),
    ("accel", "seed chain: base and surface acceleration"),
]


def write_html(
    out: str,
    sites: list[Site],
    suite: list[SuiteSite],
    motions: list[dict],
    results: list[SiteResult],
    seed_pics: list[str],
    motion_label: str,
) -> str:
    page = "\n".join(
        [
            head(len(motions)),
            convention_paragraph(sites, len(motions)),
            summary_section(suite),
            motions_section(motions),
            sites_section(suite),
            seed_section(results, seed_pics, motion_label),
            "</body></html>\n",
        ]
    )
    path = os.path.join(out, "index.html")
    with open(path, "w") as index:
        index.write(page)
    return path


def html_table(head: list[str], rows: list[list[str]], css: str = "") -> str:
    cells = "\n".join(
        "<tr>" + "".join(f"<td>{html.escape(str(v))}</td>" for v in row) + "</tr>" for row in rows
    )
    return (
        f'<table{css}><thead><tr>{"".join(f"<th>{html.escape(h)}</th>" for h in head)}'
        f"</tr></thead>\n<tbody>\n{cells}\n</tbody></table>"
    )


def listing(items: list[str]) -> str:
    """a, b and c"""
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " and " + items[-1]


def head(count: int) -> str:
    return f"""<!DOCTYPE html>
<html lang="en"><head><meta charset="utf-8"><title>Ten-site example</title>
<style>body {{ font-family: sans-serif; margin: 2em; }}
table {{ border-collapse: collapse; margin: 1em 0; }}
td, th {{ border: 1px solid #999; padding: 0.2em 0.6em; text-align: right; }}
td:nth-child(2) {{ text-align: left; }} img {{ max-width: 100%; vertical-align: top; }}</style>
</head><body>
<h1>Site response of ten sites to a suite of {count} motions: linear, equivalent-linear and
nonlinear</h1>"""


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


def convention_paragraph(sites: list[Site], count: int) -> str:
    """What was run: the input convention, the spectral damping, the complex modulus, the
    settings of the nonlinear analysis and the statistics over the suite."""
    bases = html.escape(convention(sites))
    unload = {
        "mrdf": "Masing's curves reduced to follow each layer's damping curve (MRDF, "
        "Phillips and Hashash 2009)",
        "masing": "Masing's rules",
    }[UNLOAD_RELOAD]
    viscous = {
        "rayleigh": "as Rayleigh damping matched at the column's first small-strain mode "
        "and five times its frequency",
        "none": 'left out (viscous_damping = "none")',
    }[VISCOUS_DAMPING]
    return f"""<p class="convention">Input convention: {bases}. Response spectra at
{DAMPING_PCT:g} % damping. Complex modulus {html.escape(COMPLEX_MODULUS_FORMS[COMPLEX_MODULUS])}
(eqlin's complex_modulus = "{COMPLEX_MODULUS}"). Medians are
over the {count} motions of the suite (the middle value); the shaded bands are the median times
exp(&plusmn;&sigma;), &sigma; the standard deviation of the natural logarithms.
Equivalent-linear: effective strain {STRAIN_RATIO:g} of the peak strain, tolerance
{TOLERANCE:g}, at most {MAX_ITERATIONS} iterations. Nonlinear (in the time domain): steps of at
most {TIME_STEP:g} s (the record's interval divided evenly), each layer's curve model as its
backbone, unload and reload by {html.escape(unload)}, the small-strain damping
{html.escape(viscous)}, the linear layers elastic with their damping; at most
{MAX_EQUILIBRIUM_ITERATIONS} equilibrium iterations in a step.</p>"""


def summary_section(suite: list[SuiteSite]) -> str:
    rows = []
    for s in suite:
        row = s.row()
        rows.append(
            [row[key] if fmt is None else fmt.format(row[key]) for key, _, fmt in SUMMARY_COLUMNS]
        )
    summary = html_table([label for _, label, _ in SUMMARY_COLUMNS], rows, ' class="summary"')
    return f"""<section id="summary"><h2>Summary</h2>
{summary}
<p class="unconverged">{html.escape(unconverged_text(suite))}</p>
<p class="unconverged-nonlinear">{html.escape(unconverged_nonlinear_text(suite))}</p>
<p class="strain-range">{html.escape(strain_range_text(suite))}</p>
<p class="method-ranges">{html.escape(method_ranges_text(suite))}</p>
<p>The first resonance is the first local maximum of |TF| inside the computed frequency grid;
"above N Hz" means |TF| still rises where the grid ends. Vs30 counts the rock below a column
shallower than 30 m; the site period is four times the shear-wave travel time through the
column.</p></section>"""


def unconverged_text(suite: list[SuiteSite]) -> str:
    """Which site and motion did not converge, with the change of the last iteration."""
    found = [(s, s.unconverged()) for s in suite if s.unconverged()]
    if not found:
        return (
            f"Every equivalent-linear analysis converged within {MAX_ITERATIONS} iterations "
            f"(tolerance {TOLERANCE:g})."
        )
    count = sum(len(runs) for _, runs in found)
    parts = [
        f"site {s.site.number} with "
        + listing([f"{a.motion} (change {a.last_change:.3f})" for a in runs])
        for s, runs in found
    ]
    return (
        f"Not converged within {MAX_ITERATIONS} iterations (tolerance {TOLERANCE:g}), "
        f"{count} of the {sum(len(s.runs['equivalent-linear']) for s in suite)} "
        f"equivalent-linear analyses: {'; '.join(parts)}. Their results are those of the "
        "last iteration, and they count in the medians."
    )


def strain_range_text(suite: list[SuiteSite]) -> str:
    """The sites whose largest effective strain lies beyond the method's range."""
    beyond = [s for s in suite if s.largest_strain()[0] > VALID_STRAIN_PCT]
    if not beyond:
        return (
            f"No median effective strain exceeds {VALID_STRAIN_PCT:g} %, the range in which "
            "the equivalent-linear method holds."
        )
    sites = listing([f"{s.site.number} ({s.largest_strain()[0]:.3g} %)" for s in beyond])
    return (
        f"The largest effective strain exceeds {VALID_STRAIN_PCT:g} % at site"
        f"{'s' if len(beyond) > 1 else ''} {sites}: beyond that the equivalent-linear method "
        "no longer holds, and the nonlinear analysis is the one to read."
    )


def unconverged_nonlinear_text(suite: list[SuiteSite]) -> str:
    """Which site and motion had a time step without equilibrium in the nonlinear analysis."""
    found = [(s, s.unconverged("nonlinear")) for s in suite if s.unconverged("nonlinear")]
    if not found:
        return (
            "Every time step of every nonlinear analysis reached equilibrium within "
            f"{MAX_EQUILIBRIUM_ITERATIONS} iterations."
        )
    count = sum(len(runs) for _, runs in found)
    parts = [f"site {s.site.number}: " + listing([a.motion for a in runs]) for s, runs in found]
    return (
        f"A time step did not reach equilibrium within {MAX_EQUILIBRIUM_ITERATIONS} "
        f"iterations in {count} of the {sum(len(s.runs['nonlinear']) for s in suite)} "
        f"nonlinear analyses ({'; '.join(parts)}). Their results are written all the same, "
        "and they count in the medians."
    )


RANGE_GUIDE = (
    f"By the field's usual guide, the linear answer holds below about "
    f"{LINEAR_STRAIN_PCT:g} % peak strain, the equivalent-linear one up to about "
    f"{VALID_STRAIN_PCT:g} % effective strain, and beyond, the nonlinear analysis is "
    "the one to use."
)


def method_ranges_text(suite: list[SuiteSite]) -> str:
    """The guide and which sites' strains fall in each method's range."""
    parts = []
    for method in METHODS:
        numbers = [str(s.site.number) for s in suite if s.strain_range() == method]
        if numbers:
            parts.append(f"{method}, site{'s' if len(numbers) > 1 else ''} {listing(numbers)}")
    return (
        f"{RANGE_GUIDE} Peak strain is that of the nonlinear analyses, effective strain that "
        "of the equivalent-linear ones (the largest of each median profile). The strains "
        f"fall in the range of: {'; '.join(parts)}."
    )


def range_text(s: SuiteSite) -> str:
    """Which method's range the site's strains fall in, with the strains that decide it."""
    peak, peak_at = s.largest_peak_strain()
    effective, effective_at = s.largest_strain()
    peak_text = f"{peak:.3g} % at {peak_at:.1f} m"
    effective_text = f"{effective:.3g} % at {effective_at:.1f} m"
    method = s.strain_range()
    if method == "nonlinear":
        return (
            f"The strains fall in the nonlinear analysis' range: the largest effective "
            f"strain, {effective_text}, passes {VALID_STRAIN_PCT:g} % (largest peak strain "
            f"{peak_text}, nonlinear). Read the nonlinear answer."
        )
    if method == "linear":
        return (
            f"The strains fall in the linear range: the largest peak strain, {peak_text} "
            f"(nonlinear), stays below {LINEAR_STRAIN_PCT:g} %. The linear answer holds."
        )
    return (
        f"The strains fall in the equivalent-linear method's range: the largest peak strain, "
        f"{peak_text} (nonlinear), passes {LINEAR_STRAIN_PCT:g} %, and the largest "
        f"effective strain, {effective_text}, stays within {VALID_STRAIN_PCT:g} %. The "
        "equivalent-linear answer holds."
    )


def motions_section(motions: list[dict]) -> str:
    table = html_table(
        [label for _, label in MOTION_COLUMNS],
        [[m[key] for key, _ in MOTION_COLUMNS] for m in motions],
        ' class="motions"',
    )
    return f"""<section id="motions"><h2>Motions</h2>
{table}
<img src="motions-spectra.png" alt="spectra of the motions as scaled"></section>"""


LOOPS_TEXT = (
    "The depth profiles, spectra, spectral ratios and transfer functions show the three "
    "analyses side by side. The stress-strain loops are those of each site's sublayer of the "
    "largest median peak strain of the nonlinear analyses, a panel per motion: the nonlinear "
    "analysis' own stress against strain through the whole record, and for the linear and "
    "equivalent-linear analyses the loop of a harmonic strain of their own peak strain in that "
    "sublayer, with their modulus and damping there (small-strain for the linear analysis, "
    "strain-compatible for the equivalent-linear one); its tips lie at the peak stress each "
    "reports. For the nonlinear analysis the transfer function is the ratio of the surface and "
    "input Fourier amplitudes, Konno-Ohmachi smoothed."
)


def sites_section(suite: list[SuiteSite]) -> str:
    return (
        '<section id="sites"><h2>The sites</h2>\n'
        f'<p class="pictures">{html.escape(LOOPS_TEXT)}</p>\n'
        + "\n".join(site_section(s) for s in suite)
        + "</section>"
    )


def site_section(s: SuiteSite) -> str:
    """The site's layers and water, the notes on its answers, and its pictures."""
    n = s.site.number
    soils = "; ".join(
        [
            f"{layer.thickness:g} m {layer.soil} (Vs {layer.vs:g} m/s, {layer.model})"
            for layer in s.site.layers
        ]
        + [f"base: {s.site.base.soil} (Vs {s.site.base.vs:g} m/s, {s.site.base_type})"]
    )
    water = (
        "no water in the column"
        if s.site.water_table is None
        else f"water table {s.site.water_table:g} m below the surface"
    )
    note = f'\n<p class="method-range">{html.escape(range_text(s))}</p>' + "".join(
        f'\n<p class="note">{html.escape(text)}</p>' for text in site_notes(s)
    )
    images = "\n".join(
        f'<img src="{kind}-site{n}.png" alt="site {n}: {alt}">' for kind, alt in SITE_PICTURES
    )
    return (
        f'<section id="site{n}"><h3>Site {n}: {html.escape(s.site.name)}</h3>\n'
        f"<p>{html.escape(soils)}; {water}.</p>{note}\n{images}</section>"
    )


def site_notes(s: SuiteSite) -> list[str]:
    """Where the site's answers are to be read with care."""
    notes = []
    strain, at = s.largest_strain()
    if strain > VALID_STRAIN_PCT:
        notes.append(
            f"Largest effective strain {strain:.3g} % at {at:.1f} m: beyond "
            f"{VALID_STRAIN_PCT:g} %, where the equivalent-linear method no longer "
            "holds."
        )
    if s.unconverged():
        notes.append(
            f"Not converged within {MAX_ITERATIONS} iterations: "
            + listing([f"{a.motion} (change {a.last_change:.3f})" for a in s.unconverged()])
            + "."
        )
    if s.unconverged("nonlinear"):
        notes.append(
            f"Nonlinear: a time step did not reach equilibrium within "
            f"{MAX_EQUILIBRIUM_ITERATIONS} iterations with "
            + listing([a.motion for a in s.unconverged("nonlinear")])
            + "."
        )
    return notes


def seed_table(results: list[SiteResult]) -> str:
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
    return html_table(SEED_HEAD, rows, ' class="seed"')


def seed_section(results: list[SiteResult], seed_pics: list[str], motion_label: str) -> str:
    pictures = "\n".join(
        f'<img src="{p}" alt="seed chain: {p[:-4]}">'
        for p in seed_pics
        if not p.startswith("accel-")
    )
    return f"""<section id="seed-chain">
<h2>Seed chain: Tavro with the first motion ({html.escape(motion_label)})</h2>
<p>Computed by Tavro in each site folder c/temp/site1 to site10, from the workbook darnivo.xls
through Darnivo, with the linear properties of sites.csv; the spectra by DULM through Rodeda's
DULM.inp. The base record is the rock-outcrop motion on an elastic base (IBASE 1), the motion
at the bottom of the column on a rigid one; |TF| is the surface motion over it.</p>
{seed_table(results)}
{pictures}</section>"""
