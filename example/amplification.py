"""Amplification factors at the design periods: the surface PSA over the input PSA, the suite
median of each motion's ratio, per site and method; written to amplification.csv and shown as a
table in each site's section."""

import bisect
import csv
import math

from .eqlin_results import median

# The periods of the design spectra the factors are read at, s (0.01 s stands for the PGA).
DESIGN_PERIODS = (0.01, 0.1, 0.2, 0.3, 0.5, 1.0, 2.0, 3.0)
SAME_PERIOD = 1e-9  # relative: a row of spectra.csv at the design period itself


def at_period(periods: list[float], values: list[float], period: float) -> float:
    """The value at a period: the row of that period when the table has one, else interpolated
    linearly in log period and log value between the rows around it (a spectrum is straight
    there on log-log axes). ValueError outside the table."""
    k = bisect.bisect_left(periods, period * (1 - SAME_PERIOD))
    if k < len(periods) and abs(periods[k] - period) <= SAME_PERIOD * period:
        return values[k]
    if k == 0 or k == len(periods):
        raise ValueError(
            f"{period:g} s lies outside the spectra's periods {periods[0]:g} to {periods[-1]:g} s"
        )
    p0, p1, v0, v1 = periods[k - 1], periods[k], values[k - 1], values[k]
    if v0 <= 0 or v1 <= 0:  # no logarithm: linear in log period
        return v0 + (v1 - v0) * math.log(period / p0) / math.log(p1 / p0)
    t = math.log(period / p0) / math.log(p1 / p0)
    return math.exp(math.log(v0) + t * (math.log(v1) - math.log(v0)))


def factors(runs: list) -> list[float]:
    """The suite median of surface / input PSA at each design period, over a method's analyses
    (eqlin_results.Analysis)."""
    return [
        median(
            [
                at_period(a.spectra["period_s"], a.spectra["surface_psa_g"], period)
                / at_period(a.spectra["period_s"], a.spectra["input_psa_g"], period)
                for a in runs
            ]
        )
        for period in DESIGN_PERIODS
    ]


def write_amplification(path: str, suite: list, methods: tuple[str, ...]) -> None:
    """amplification.csv: a row per site and method, a column per design period."""
    with open(path, "w", newline="") as table:
        writer = csv.writer(table, lineterminator="\n")
        writer.writerow(["site", "method"] + [f"af_{p:g}s" for p in DESIGN_PERIODS])
        for s in suite:
            for method in methods:
                writer.writerow(
                    [s.site.number, method] + [f"{f:.6g}" for f in factors(s.runs[method])]
                )
