"""Writes the example's stochastic motions into motions/ and the motions.csv that lists the suite.

Run with Debian's Python, which has python3-numpy:  /usr/bin/python3 -m example.make_motions

Each motion is a stochastic point-source simulation after Boore (2003): Gaussian white noise,
shaped by the Saragoni-Hart window of the ground-motion duration, transformed, normalised to unit
mean-square amplitude, multiplied by the Fourier amplitude spectrum of the point source at the
given moment magnitude and hypocentral distance, and transformed back. The spectrum:

  A(f) = C M0 (2 pi f)^2 / (1 + (f / fc)^2)          Brune's omega-squared source
         * G(R) exp(-pi f R / (Q(f) beta))            geometric spreading and anelastic attenuation
         * exp(-pi kappa0 f)                          the near-surface loss of high frequencies
  C = R_theta_phi V F / (4 pi rho beta^3 R0),  fc = 4.906e6 beta (delta_sigma / M0)^(1/3),
  M0 = 10^(1.5 M + 16.05) dyne-cm

with the parameters PARAMETERS below for an active crustal region (western North America, as
Boore (2003) lists them): no amplification by near-surface layers is applied, because the
example puts the motion at the top of its rock base. The seeds are fixed, so the same files come
out on every run. Every motion is then scaled to the target PGA of the suite; the El Centro
record keeps its recorded amplitude (scale 1), as the seed chain uses it.

References:
  Boore, D. M. (2003). Simulation of ground motion using the stochastic method. Pure and Applied
    Geophysics 160, 635-676.
  Brune, J. N. (1970). Tectonic stress and the spectra of seismic shear waves from earthquakes.
    J. Geophys. Res. 75, 4997-5009.
  Raoof, M., Herrmann, R. B., Malagnini, L. (1999). Attenuation and excitation of
    three-component ground motion in southern California. Bull. Seism. Soc. Am. 89, 888-902.
  Boore, D. M., Joyner, W. B. (1997). Site amplifications for generic rock sites. Bull. Seism.
    Soc. Am. 87, 327-341 (kappa0 = 0.04 s).
  Saragoni, G. R., Hart, G. C. (1974). Simulation of artificial earthquakes. Earthquake Eng.
    Struct. Dyn. 2, 249-267.
"""

import csv
import os
import sys

import numpy as np

from .make_extern import read_at2
from .motions import COLUMNS, OPTIONAL_COLUMNS

HERE = os.path.dirname(os.path.abspath(__file__))

PARAMETERS = {
    "stress_drop_bar": 70.0,  # Brune stress parameter
    "beta_km_s": 3.5,  # shear-wave velocity at the source
    "rho_g_cm3": 2.8,  # density at the source
    "radiation": 0.55,  # average S-wave radiation pattern
    "partition": 1 / np.sqrt(2.0),  # into two horizontal components
    "free_surface": 2.0,
    "q0": 180.0,
    "q_exponent": 0.45,  # Q(f) = 180 f^0.45 (Raoof et al. 1999)
    "spreading_crossover_km": 40.0,  # 1/R to 40 km, then 1/sqrt(R)
    "kappa0_s": 0.04,
    "duration_per_km_s": 0.05,  # path duration; the source duration is 1 / fc
    "window_epsilon": 0.2,
    "window_eta": 0.05,  # Saragoni-Hart window shape
}
DT = 0.01  # s
NPTS = 4000
TARGET_PGA_G = 0.30
G_CM_S2 = 980.665

# The simulated motions: file stem, moment magnitude, hypocentral distance in km, seed.
SCENARIOS = [
    ("SIM-M60-R10", 6.0, 10.0, 2026001),
    ("SIM-M65-R15", 6.5, 15.0, 2026002),
    ("SIM-M65-R30", 6.5, 30.0, 2026003),
    ("SIM-M70-R20", 7.0, 20.0, 2026004),
    ("SIM-M70-R40", 7.0, 40.0, 2026005),
    ("SIM-M75-R30", 7.5, 30.0, 2026006),
]
RECORDED = {
    "file": "IELC180.AT2",
    "source": "recorded (PEER, public domain; see IELC180-note.md)",
    "event": "1940 Imperial Valley, El Centro 180",
    "magnitude": 6.95,
    "distance_km": 6.1,
    "target": "as recorded",
    "scale": 1.0,
    "basis": "recorded near-fault benchmark (M 6.95 at 6.1 km), kept at its recorded amplitude",
}
# Why the simulations are in the suite, for the report's table of motions.
SCENARIO_BASIS = (
    "scenario spanning the suite's magnitudes and distances (M 6 to 7.5 at 10 to 40 km), "
    f"scaled to the common PGA of {TARGET_PGA_G:.2f} g"
)


def corner_frequency(m0: float) -> float:
    p = PARAMETERS
    return 4.906e6 * p["beta_km_s"] * (p["stress_drop_bar"] / m0) ** (1.0 / 3.0)


def fourier_amplitude(f: np.ndarray, magnitude: float, distance: float) -> np.ndarray:
    """The acceleration Fourier amplitude spectrum in cm/s at frequencies f (Hz)."""
    p = PARAMETERS
    m0 = 10 ** (1.5 * magnitude + 16.05)
    fc = corner_frequency(m0)
    c = (
        p["radiation"]
        * p["partition"]
        * p["free_surface"]
        / (4 * np.pi * p["rho_g_cm3"] * p["beta_km_s"] ** 3)
        * 1e-20
    )
    source = c * m0 * (2 * np.pi * f) ** 2 / (1 + (f / fc) ** 2)
    r0 = p["spreading_crossover_km"]
    spreading = 1 / distance if distance <= r0 else 1 / r0 * np.sqrt(r0 / distance)
    q = p["q0"] * np.maximum(f, 1e-3) ** p["q_exponent"]
    path = spreading * np.exp(-np.pi * f * distance / (q * p["beta_km_s"]))
    return source * path * np.exp(-np.pi * p["kappa0_s"] * f)


def saragoni_hart(t: np.ndarray, duration: float) -> np.ndarray:
    """Boore's (2003) form of the window, peaking at eps * tn and at eta of its peak at tn."""
    eps, eta = PARAMETERS["window_epsilon"], PARAMETERS["window_eta"]
    tn = 2.0 * duration
    b = -eps * np.log(eta) / (1 + eps * (np.log(eps) - 1))
    c = b / eps
    a = (np.e / eps) ** b
    x = t / tn
    return np.where(t <= tn, a * x**b * np.exp(-c * x), 0.0)


def simulate(magnitude: float, distance: float, seed: int) -> np.ndarray:
    """The acceleration history in g, NPTS samples at DT."""
    m0 = 10 ** (1.5 * magnitude + 16.05)
    duration = 1 / corner_frequency(m0) + PARAMETERS["duration_per_km_s"] * distance
    t = np.arange(NPTS) * DT
    noise = np.random.default_rng(seed).standard_normal(NPTS)
    shaped = np.fft.rfft(noise * saragoni_hart(t, duration))
    shaped /= np.sqrt(np.mean(np.abs(shaped) ** 2))
    f = np.fft.rfftfreq(NPTS, DT)
    accel = np.fft.irfft(shaped * fourier_amplitude(f, magnitude, distance), NPTS) / DT
    return accel / G_CM_S2


def write_at2(path: str, title: str, samples: np.ndarray) -> None:
    with open(path, "w", newline="") as out:
        out.write(f"{title}\r\n")
        out.write("Stochastic point-source simulation (Boore 2003), written by make_motions.py\r\n")
        out.write("ACCELERATION TIME HISTORY IN UNITS OF G\r\n")
        out.write(f"NPTS= {len(samples):5d}, DT= {DT:.5f} SEC\r\n")
        for start in range(0, len(samples), 5):
            out.write("".join(f"{v:15.7E}" for v in samples[start : start + 5]) + "\r\n")


def main() -> int:
    motions = os.path.join(HERE, "motions")
    os.makedirs(motions, exist_ok=True)
    rows = [dict(RECORDED)]
    for stem, magnitude, distance, seed in SCENARIOS:
        samples = simulate(magnitude, distance, seed)
        path = os.path.join(motions, f"{stem}.AT2")
        write_at2(path, f"{stem}: M {magnitude:g} at {distance:g} km, seed {seed}", samples)
        _, written = read_at2(path)  # the scale comes from the samples as the file holds them
        peak = max(abs(v) for v in written)
        rows.append(
            {
                "file": f"{stem}.AT2",
                "source": f"simulated, seed {seed}",
                "event": f"scenario M {magnitude:g} at {distance:g} km",
                "magnitude": magnitude,
                "distance_km": distance,
                "target": f"PGA {TARGET_PGA_G:.2f} g",
                "scale": round(TARGET_PGA_G / peak, 4),
                "basis": SCENARIO_BASIS,
            }
        )
        print(f"wrote {path}: PGA {peak:.4f} g as simulated, scale {rows[-1]['scale']}")
    with open(os.path.join(motions, "motions.csv"), "w", newline="") as table:
        table.write(
            "# The motion suite: every file lies beside this table; the first motion also "
            "drives the seed chain.\n# Units: distance in km (hypocentral for the "
            "simulations, closest to the rupture for the record), DT in s, PGA in g as "
            "scaled.\n# npts, dt_s and pga_g may be left empty: they are read from the "
            "file; basis says why a motion is in the suite. See README.md.\n"
        )
        writer = csv.writer(table, lineterminator="\n")
        writer.writerow(COLUMNS + OPTIONAL_COLUMNS)
        for row in rows:
            dt, samples = read_at2(os.path.join(motions, row["file"]))
            pga = row["scale"] * max(abs(v) for v in samples)
            writer.writerow(
                [
                    row["file"],
                    row["source"],
                    row["event"],
                    row["magnitude"],
                    row["distance_km"],
                    len(samples),
                    f"{dt:g}",
                    row["target"],
                    f"{row['scale']:g}",
                    f"{pga:.4f}",
                    row["basis"],
                ]
            )
    print(f"wrote {os.path.join(motions, 'motions.csv')}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
