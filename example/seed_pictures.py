"""The pictures of the ten-site frequency-domain chain: |TF| of the ten sites and their surface
spectra beside the first motion's; one gnuplot script draws them. (Each site's surface history
is in its section's history picture.) The titles describe what the chain computes, not its
programs."""

from .gnuplot_scripts import COLOURS, KEY_RIGHT, TERMINAL, gp_text, write_csv
from .seed_results import SiteResult
from .solver_files import Spectrum


def seed_pictures(
    out: str, results: list[SiteResult], base_spectrum: Spectrum | None, motion_label: str
) -> tuple[list[str], str]:
    """The chain's CSV files and its gnuplot script; returns the pictures and the script."""
    motion_label = gp_text(motion_label)
    s = [
        TERMINAL.format(w=1200, h=600),
        'set datafile separator ","',
        "set grid",
        KEY_RIGHT,
    ]
    s += tf_picture(out, results)
    pictures = ["tf.png"]
    if base_spectrum and all(r.spectrum for r in results):
        s += spectra_picture(out, results, base_spectrum, motion_label)
        pictures.append("spectra.png")
    return pictures, "\n".join(s) + "\n"


def key_title(r: SiteResult) -> str:
    return f'title "{r.number} {gp_text(r.name)}"'


def tf_picture(out: str, results: list[SiteResult]) -> list[str]:
    """|TF| of every site on a log frequency axis, each first resonance marked."""
    hz = results[0].tf.hz
    resonant = [r for r in results if r.f1_index is not None]
    write_csv(
        f"{out}/tf.csv",
        ["frequency_hz"]
        + [f"tf_abs_site{r.number}" for r in results]
        + ["first_resonance_hz", "first_resonance_tf_abs"],
        [hz]
        + [r.tf.amp for r in results]
        + [[r.tf.hz[r.f1_index] for r in resonant], [r.tf.amp[r.f1_index] for r in resonant]],
    )
    s = [
        'set output "tf.png"',
        'set title "Frequency-domain linear solution: transfer function |TF| (surface / input)"',
        'set xlabel "frequency (Hz)"',
        'set ylabel "|TF|"',
        "set logscale x",
        f"set xrange [0.1:{hz[-1]:g}]",
        f"set yrange [0:{1.1 * max(max(r.tf.amp) for r in results):.1f}]",
    ]
    n = len(results)
    s.append(
        "plot "
        + ", ".join(
            [
                f'"tf.csv" skip 1 using 1:{i + 2} with lines lw 2 lc rgb "{COLOURS[i % 10]}" '
                + key_title(r)
                for i, r in enumerate(results)
            ]
            + [
                f'"tf.csv" skip 1 using {n + 2}:{n + 3} with points pt 7 ps 1.2 lc rgb "black" '
                'title "first resonance"'
            ]
        )
    )
    return s + ["unset logscale x", "set autoscale x"]


def spectra_picture(
    out: str, results: list[SiteResult], base_spectrum: Spectrum, motion_label: str
) -> list[str]:
    """DULM's surface spectra of every site and the base record's, thick."""
    write_csv(
        f"{out}/spectra.csv",
        ["period_s"] + [f"psa_g_site{r.number}" for r in results] + ["psa_g_base"],
        [base_spectrum.period] + [r.spectrum.psa for r in results] + [base_spectrum.psa],
    )
    s = [
        'set output "spectra.png"',
        'set title "Frequency-domain linear solution: pseudo-acceleration response spectra, '
        f'5 % damping; input {motion_label}"',
        'set xlabel "period (s)"',
        'set ylabel "PSA (g)"',
        "set xrange [0:*]",
        "set yrange [0:*]",
    ]
    n = len(results)
    s.append(
        "plot "
        + ", ".join(
            [
                f'"spectra.csv" skip 1 using 1:{i + 2} with lines lw 1.5 '
                f'lc rgb "{COLOURS[i % 10]}" ' + key_title(r)
                for i, r in enumerate(results)
            ]
            + [
                f'"spectra.csv" skip 1 using 1:{n + 2} with lines lw 3 lc rgb "black" '
                'title "input (the first motion)"'
            ]
        )
    )
    return s
