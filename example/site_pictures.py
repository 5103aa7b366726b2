"""The pictures of one site's section, drawn from the suite's results: the profile, the depth
profiles of peak values, the response spectra, the spectral ratio, |TF| and the stress-strain
loops. One gnuplot script draws the six in that order."""

import math

from .eqlin_results import columnwise, log_std, median
from .gnuplot_scripts import METHOD_COLOURS, TERMINAL, gp_text, write_csv
from .make_toml import COMPLEX_MODULUS, METHODS
from .suite_results import DAMPING_PCT, SuiteSite

# The real part of G* / G for a damping ratio D, by eqlin's complex_modulus name.
REAL_PART = {
    "dormieux": lambda d: math.sqrt(1 - 4 * d * d),
    "seed": lambda d: 1.0,
    "kramer": lambda d: 1 - d * d,
}
ELLIPSE_POINTS = 73  # every 5 degrees, the first point repeated at the end


def site_pictures(out: str, s: SuiteSite, motions: list[str]) -> tuple[list[str], str]:
    """The six pictures of one site's section, their CSV files and their gnuplot script."""
    g = [
        TERMINAL.format(w=1200, h=520),
        'set datafile separator ","',
        "set grid",
        "set style fill transparent solid 0.2 noborder",
    ]
    pictures = []
    for kind, draw in (
        ("profile", profile_picture),
        ("depth", depth_picture),
        ("spectra", spectra_picture),
        ("ratio", ratio_picture),
        ("tf", tf_picture),
        ("loops", loops_picture),
    ):
        picture = f"{kind}-site{s.site.number}"
        g += draw(out, picture, s, motions)
        pictures.append(f"{picture}.png")
    return pictures, "\n".join(g) + "\n"


def title(s: SuiteSite) -> str:
    return gp_text(f"Site {s.site.number} {s.site.name}")


def staircase(
    tops: list[float],
    thicknesses: list[float],
    values: list[float],
    below: float | None,
    depth: float,
) -> tuple[list[float], list[float]]:
    """Depths and values of a layered profile drawn as steps; below: the half-space's value."""
    zs, vs = [], []
    for top, h, v in zip(tops, thicknesses, values):
        zs += [top, top + h]
        vs += [v, v]
    if below is not None:
        zs += [depth, depth * 1.2]
        vs += [below, below]
    return zs, vs


def band(values: list[list[float]]) -> tuple[list[float], list[float], list[float]]:
    """Median, median * exp(-sigma), median * exp(+sigma), column by column."""
    mid = columnwise(values, median)
    sigma = columnwise(values, log_std)
    return (
        mid,
        [m * math.exp(-s) for m, s in zip(mid, sigma)],
        [m * math.exp(s) for m, s in zip(mid, sigma)],
    )


def suite_columns(
    label: str, motions: list[str], values: list[list[float]]
) -> tuple[list[str], list[list[float]]]:
    """One column per motion, then the median and the +-1 sigma band: headings and columns."""
    header = [f"{label}_{m}" for m in motions] + [
        f"{label}_median",
        f"{label}_minus_sigma",
        f"{label}_plus_sigma",
    ]
    return header, values + list(band(values))


def band_plot(picture: str, median_column: int, colour: str, key: str) -> str:
    """The shaded +-1 sigma band, whose two columns follow the median's."""
    return (
        f'"{picture}.csv" skip 1 using 1:{median_column + 1}:{median_column + 2} '
        f'with filledcurves lc rgb "{colour}" title "{key}"'
    )


def median_plot(median_column: int, colour: str, key: str) -> str:
    return f'"" skip 1 using 1:{median_column} with lines lw 3 lc rgb "{colour}" title "{key}"'


def profile_picture(out: str, picture: str, s: SuiteSite, motions: list[str]) -> list[str]:
    """Vs and damping against depth, small-strain and strain-compatible (drawn over it, thinner,
    so that it shows where the two agree)."""
    layers = s.runs["linear"][0].layers
    tops, hs = layers["top_m"], layers["thickness_m"]
    base, depth = s.site.base, s.site.depth
    columns, header = [], []
    for label, values, below in (
        ("vs_small_strain_m_s", layers["vs_initial_m_s"], base.vs),
        (
            "vs_strain_compatible_m_s",
            s.stat("equivalent-linear", "layers", "vs_final_m_s"),
            base.vs,
        ),
        ("damping_small_strain_pct", s.stat("linear", "layers", "damping_pct"), 100 * base.damping),
        (
            "damping_strain_compatible_pct",
            s.stat("equivalent-linear", "layers", "damping_pct"),
            100 * base.damping,
        ),
    ):
        zs, vs = staircase(tops, hs, values, below, depth)
        if not columns:
            columns.append(zs)
            header.append("depth_m")
        columns.append(vs)
        header.append(label)
    write_csv(f"{out}/{picture}.csv", header, columns)
    name = title(s)
    return [
        f'set output "{picture}.png"',
        "set multiplot layout 1,2",
        "set yrange [*:*] reverse",
        'set ylabel "depth (m)"',
        "set key bottom left box opaque",
        f"set arrow 1 from graph 0, first {depth} to graph 1, first {depth} nohead dt 2",
        'set xlabel "shear-wave velocity Vs (m/s)"',
        "set xrange [0:*]",
        f'set title "{name}: Vs (median over the suite)"',
        f'plot "{picture}.csv" skip 1 using 3:1 with lines lw 3 lc rgb "#d62728" '
        'title "strain-compatible", "" skip 1 using 2:1 with lines lw 1.5 lc rgb "#1f77b4" '
        'title "small-strain"',
        'set xlabel "damping ratio (%)"',
        f'set title "{name}: damping (median over the suite)"',
        f'plot "{picture}.csv" skip 1 using 5:1 with lines lw 3 lc rgb "#d62728" '
        'title "strain-compatible", "" skip 1 using 4:1 with lines lw 1.5 lc rgb "#1f77b4" '
        'title "small-strain"',
        "unset multiplot",
        "unset arrow 1",
        "set yrange [*:*] noreverse",
        "set autoscale",
    ]


def depth_picture(out: str, picture: str, s: SuiteSite, motions: list[str]) -> list[str]:
    """Depth profiles of peak strain, stress and acceleration, median over the suite."""
    quantities = [
        ("strain_max_pct", "peak shear strain (%)"),
        ("stress_max_kpa", "peak shear stress (kPa)"),
        ("pga_g", "peak acceleration (g)"),
    ]
    header, columns = ["depth_m"], [s.runs["linear"][0].profile["depth_m"]]
    for column, _ in quantities:
        for method in METHODS:
            header.append(f"{column}_{method.replace('-', '_')}")
            columns.append(s.stat(method, "profile", column))
    write_csv(f"{out}/{picture}.csv", header, columns)
    g = [
        TERMINAL.format(w=1200, h=520),
        f'set output "{picture}.png"',
        "set multiplot layout 1,3",
        "set yrange [*:*] reverse",
        'set ylabel "depth (m)"',
        "set key bottom right box opaque",
        "set xrange [0:*]",
    ]
    for q, (column, label) in enumerate(quantities):
        lines = [
            f'"{picture}.csv" skip 1 using {2 + len(METHODS) * q + i}:1 with linespoints '
            f'pt 7 ps 0.5 lw 2 lc rgb "{METHOD_COLOURS[method]}" title "{method}"'
            for i, method in enumerate(METHODS)
        ]
        g += [
            f'set xlabel "{label}"',
            f'set title "{title(s)}: {label.split(" (")[0]}, median"',
            "plot " + ", ".join(lines),
        ]
    return g + ["unset multiplot", "set yrange [*:*] noreverse", "set autoscale"]


def spectra_picture(out: str, picture: str, s: SuiteSite, motions: list[str]) -> list[str]:
    """Response spectra in four panels: the input and the surface of each method."""
    lin = s.runs["linear"]
    panels = [("input", "input_psa_g", lin)] + [(m, "surface_psa_g", s.runs[m]) for m in METHODS]
    header, columns = ["period_s"], [lin[0].spectra["period_s"]]
    for label, column, runs in panels:
        more_header, more_columns = suite_columns(label, motions, [a.spectra[column] for a in runs])
        header += more_header
        columns += more_columns
    write_csv(f"{out}/{picture}.csv", header, columns)
    top = 1.05 * max(max(c) for c in columns[1:])
    g = [
        TERMINAL.format(w=1800, h=520),
        f'set output "{picture}.png"',
        f"set multiplot layout 1,{len(panels)}",
        "set logscale x",
        "set xrange [0.01:10]",
        f"set yrange [0:{top:.4g}]",
        'set xlabel "period (s)"',
        'set ylabel "PSA (g)"',
        "set key top right box opaque",
    ]
    width = len(motions) + 3
    for p, (label, _, _) in enumerate(panels):
        first = 2 + p * width
        colour = {"input": "#333333"}.get(label, METHOD_COLOURS.get(label))
        lines = [band_plot(picture, first + len(motions), colour, "+-1 sigma")]
        lines += [
            f'"" skip 1 using 1:{first + k} with lines lw 0.7 lc rgb "#999999" '
            + ('title "each motion"' if k == 0 else "notitle")
            for k in range(len(motions))
        ]
        lines.append(median_plot(first + len(motions), colour, "median"))
        where = "input (the motions as scaled)" if label == "input" else f"surface, {label}"
        g += [
            f'set title "{title(s)}: {where}, {DAMPING_PCT:g} % damping"',
            "plot " + ", ".join(lines),
        ]
    return g + ["unset multiplot", "unset logscale x", "set autoscale"]


def ratio_picture(out: str, picture: str, s: SuiteSite, motions: list[str]) -> list[str]:
    """The spectral ratio surface / input of the three analyses, median and band."""
    header, columns = ["period_s"], [s.runs["linear"][0].spectra["period_s"]]
    for method in METHODS:
        more_header, more_columns = suite_columns(
            f"ratio_{method.replace('-', '_')}",
            motions,
            [a.spectra["ratio"] for a in s.runs[method]],
        )
        header += more_header
        columns += more_columns
    write_csv(f"{out}/{picture}.csv", header, columns)
    g = [
        TERMINAL.format(w=960, h=520),
        f'set output "{picture}.png"',
        "set logscale x",
        "set xrange [0.01:10]",
        "set yrange [0:*]",
        'set xlabel "period (s)"',
        'set ylabel "PSA surface / PSA input"',
        "set key top right box opaque",
        f'set title "{title(s)}: spectral ratio surface / input, median over the suite"',
    ]
    lines = []
    for i, method in enumerate(METHODS):
        mid = 2 + i * (len(motions) + 3) + len(motions)
        colour = METHOD_COLOURS[method]
        lines += [
            band_plot(picture, mid, colour, f"{method} +-1 sigma"),
            median_plot(mid, colour, f"{method}, median"),
        ]
    return g + ["plot " + ", ".join(lines), "unset logscale x", "set autoscale"]


# The nonlinear method has no transfer function: its transfer.csv is the ratio of the surface and
# input Fourier amplitudes, smoothed.
TF_KEYS = {"nonlinear": "nonlinear (Fourier amplitude ratio, Konno-Ohmachi smoothed)"}


def tf_picture(out: str, picture: str, s: SuiteSite, motions: list[str]) -> list[str]:
    """|TF| of the three analyses for each motion, on the spectral ratio's 960 x 520 terminal."""
    lin = s.runs["linear"]
    header, columns, methods = [], [], []
    for method in METHODS:
        for a in s.runs[method]:
            header += [
                f"frequency_hz_{method.replace('-', '_')}_{a.motion}",
                f"tf_abs_{method.replace('-', '_')}_{a.motion}",
            ]
            columns += [a.transfer["frequency_hz"], a.transfer["tf_abs"]]
            methods.append(method)
    write_csv(f"{out}/{picture}.csv", header, columns)
    top = max(max(a.transfer["frequency_hz"]) for a in lin)
    g = [
        f'set output "{picture}.png"',
        "set logscale x",
        f"set xrange [0.1:{top:g}]",
        "set yrange [0:*]",
        'set xlabel "frequency (Hz)"',
        'set ylabel "|TF|"',
        "set key top right box opaque",
        f'set title "{title(s)}: |TF| surface / input, each motion"',
    ]
    lines = []
    for k, method in enumerate(methods):
        first_of_method = k == 0 or methods[k - 1] != method
        lines.append(
            f'"{picture}.csv" skip 1 using {2 * k + 1}:{2 * k + 2} with lines '
            f'lw {2.5 if method == "linear" else 1} lc rgb "{METHOD_COLOURS[method]}" '
            + (f'title "{TF_KEYS.get(method, method)}"' if first_of_method else "notitle")
        )
    return g + ["plot " + ", ".join(lines), "unset logscale x", "set autoscale"]


def harmonic_loop(
    strain_pct: float, stress_kpa: float, damping: float
) -> tuple[list[float], list[float]]:
    """The stress-strain loop of a linear analysis' layer under a harmonic strain of its peak
    strain, gamma = gamma_a sin t: tau = G gamma_a (Re(G*/G) sin t + 2 D cos t), with G the
    secant modulus stress_kpa / strain_pct (eqlin's peak stress of such a layer is G gamma_a)."""
    if strain_pct <= 0:
        return [0.0] * ELLIPSE_POINTS, [0.0] * ELLIPSE_POINTS
    real = REAL_PART[COMPLEX_MODULUS](damping)
    angles = [2 * math.pi * k / (ELLIPSE_POINTS - 1) for k in range(ELLIPSE_POINTS - 1)]
    strain = [strain_pct * math.sin(t) for t in angles]
    stress = [stress_kpa * (real * math.sin(t) + 2 * damping * math.cos(t)) for t in angles]
    return strain + strain[:1], stress + stress[:1]  # closed


def loops_picture(out: str, picture: str, s: SuiteSite, motions: list[str]) -> list[str]:
    """Shear stress against strain at the sublayer of the site's largest strain, a panel per
    motion: the nonlinear history, and for the linear and equivalent-linear analyses the loop of
    their modulus and damping at their own peak strain there."""
    k = s.loop_layer()
    layers = s.runs["nonlinear"][0].layers
    number = int(layers["layer"][k])
    header, columns, panels = [], [], []
    for i, motion in enumerate(motions):
        plotted = []
        for method in METHODS:  # the nonlinear history last, drawn over the others
            a = s.runs[method][i]
            if method == "nonlinear":
                strain, stress = a.loop(number)
            else:
                strain, stress = harmonic_loop(
                    a.layers["strain_max_pct"][k],
                    a.layers["stress_max_kpa"][k],
                    a.layers["damping_pct"][k] / 100,
                )
            name = method.replace("-", "_")
            header += [f"strain_pct_{name}_{motion}", f"stress_kpa_{name}_{motion}"]
            columns += [strain, stress]
            if strain:
                plotted.append((len(columns) - 1, method))
        panels.append(plotted)
    write_csv(f"{out}/{picture}.csv", header, columns)
    per_row = min(4, len(motions))
    rows = -(-len(motions) // per_row)
    top, h = layers["top_m"][k], layers["thickness_m"][k]
    g = [
        TERMINAL.format(w=420 * per_row, h=40 + 380 * rows),
        f'set output "{picture}.png"',
        f'set multiplot layout {rows},{per_row} title "{title(s)}: stress against strain in '
        f"sublayer {number}, {top:.1f} to {top + h:.1f} m ({gp_text(s.soil_at(top + h / 2))}), "
        'of the largest median peak strain, nonlinear"',
        'set xlabel "shear strain (%)"',
        'set ylabel "shear stress (kPa)"',
        "set key top left box opaque",
        "set xzeroaxis",
        "set yzeroaxis",
        "set xtics rotate by -30",
    ]  # the small strains of stiff sites have long tick labels
    for i, (motion, plotted) in enumerate(zip(motions, panels)):
        lines = [
            f'"{picture}.csv" skip 1 using {column}:{column + 1} with lines '
            f'lw {1 if method == "nonlinear" else 2} lc rgb "{METHOD_COLOURS[method]}" '
            f'title "{method}"'
            for column, method in plotted
        ]
        # A loops.csv without the sublayer: eqlin was not asked for it (loop_jobs.py asks).
        missing = "" if plotted[-1][1] == "nonlinear" else " (no nonlinear loop recorded here)"
        g += [f'set title "{gp_text(motion)}{missing}"', "plot " + ", ".join(lines)]
        if i == 0:
            g.append("unset key")  # one key, in the first panel
    return g + [
        "unset multiplot",
        "unset xzeroaxis",
        "unset yzeroaxis",
        "set xtics norotate",
        "set key",
        "set autoscale",
    ]
