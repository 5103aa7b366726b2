"""The motions section's picture: the spectra of the motions as scaled."""

from .gnuplot_scripts import COLOURS, KEY_RIGHT, TERMINAL, gp_text, write_csv
from .suite_results import DAMPING_PCT, SuiteSite


def motion_pictures(out: str, suite: list[SuiteSite], motions: list[dict]) -> tuple[list[str], str]:
    """The spectra of the motions as scaled (eqlin's input spectra of site 1, linear)."""
    runs = suite[0].runs["linear"]
    write_csv(
        f"{out}/motions-spectra.csv",
        ["period_s"] + [f"psa_g_{a.motion}" for a in runs],
        [runs[0].spectra["period_s"]] + [a.spectra["input_psa_g"] for a in runs],
    )
    g = [
        TERMINAL.format(w=1300, h=600),
        'set datafile separator ","',
        "set grid",
        'set output "motions-spectra.png"',
        "set logscale x",
        "set xrange [0.01:10]",
        "set yrange [0:*]",
        'set xlabel "period (s)"',
        'set ylabel "PSA (g)"',
        KEY_RIGHT,
        'set title "The motions as scaled: pseudo-acceleration spectra, '
        f'{DAMPING_PCT:g} % damping"',
    ]
    g.append(
        "plot "
        + ", ".join(
            f'"motions-spectra.csv" skip 1 using 1:{k + 2} with lines lw 2 '
            f'lc rgb "{COLOURS[k % 10]}" title "{gp_text(m["file"])} x {m["scale"]}"'
            for k, m in enumerate(motions)
        )
    )
    return ["motions-spectra.png"], "\n".join(g) + "\n"
