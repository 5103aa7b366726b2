"""The report's sentences on the methods: which analyses did not converge, which method's range
each site's strains fall in, where the linear results lie outside their range, and what the
suite median is."""

from .layer_curves import LinearRange
from .make_toml import MAX_EQUILIBRIUM_ITERATIONS, MAX_ITERATIONS, METHODS, TOLERANCE
from .suite_results import LINEAR_STRAIN_PCT, VALID_STRAIN_PCT, SuiteSite

MEDIAN_TEXT = (
    "Median means the suite median throughout this report, the median of a lognormal "
    "distribution estimated as the geometric mean over the motions, exp(mean ln x); sigma is the "
    "standard deviation of ln x, and the shaded bands are median times exp(+-sigma)."
)


def listing(items: list[str]) -> str:
    """a, b and c"""
    return items[0] if len(items) == 1 else ", ".join(items[:-1]) + " and " + items[-1]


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


def linear_limits(suite: list[SuiteSite]) -> tuple[float, float] | None:
    """The smallest and largest strain at which a sublayer's G/Gmax falls to 0.9, over the
    sites; None when no layer has a curve."""
    limits = [c.linear_limit_pct for s in suite for c in s.curves if c.linear_limit_pct]
    return (min(limits), max(limits)) if limits else None


def linear_limit_text(suite: list[SuiteSite]) -> str:
    """Which limit of the linear range the report takes."""
    limits = linear_limits(suite)
    if not limits:
        return f"here {LINEAR_STRAIN_PCT:g} % itself, since no layer has a curve"
    return (
        "here the strain at which each sublayer's own G/Gmax curve, at its mean effective "
        f"stress, falls to 0.9: {limits[0]:.2g} to {limits[1]:.2g} % for these curves, and "
        f"{LINEAR_STRAIN_PCT:g} % for a column of linear layers only"
    )


def method_ranges_text(suite: list[SuiteSite]) -> str:
    """The guide and which sites' strains fall in each method's range."""
    parts = []
    for method in METHODS:
        numbers = [str(s.site.number) for s in suite if s.strain_range() == method]
        if numbers:
            parts.append(f"{method}, site{'s' if len(numbers) > 1 else ''} {listing(numbers)}")
    return (
        "By the field's usual guide, the linear answer holds below about "
        f"{LINEAR_STRAIN_PCT:g} % peak strain ({linear_limit_text(suite)}), the "
        f"equivalent-linear one up to about {VALID_STRAIN_PCT:g} % effective strain, and "
        "beyond, the nonlinear analysis is the one to use. Peak strain is that of the nonlinear "
        "analyses, effective strain that of the equivalent-linear ones (the suite median of "
        f"each sublayer). The strains fall in the range of: {'; '.join(parts)}."
    )


def limit_text(s: SuiteSite, limit: LinearRange) -> str:
    """The strain against its limit, naming the sublayer and its curve."""
    if limit.sublayer is None:
        return (
            f"{limit.strain_pct:.3g} %, against the usual {limit.limit_pct:g} % (no layer "
            "has a curve)"
        )
    c = limit.sublayer
    return (
        f"{limit.strain_pct:.3g} % at {c.top + c.thickness / 2:.1f} m in the "
        f"{s.site.layers[c.layer].soil}, against {limit.limit_pct:.2g} %, where that "
        f"sublayer's G/Gmax curve at {c.stress_kpa:.0f} kPa mean effective stress falls to 0.9"
    )


def range_text(s: SuiteSite) -> str:
    """Which method's range the site's strains fall in, with the strains that decide it."""
    peak, peak_at = s.largest_peak_strain()
    effective, effective_at = s.largest_strain()
    peak_text = f"{peak:.3g} % at {peak_at:.1f} m"
    effective_text = f"{effective:.3g} % at {effective_at:.1f} m"
    limit = s.linear_range()
    method = s.strain_range()
    if method == "nonlinear":
        return (
            f"The strains fall in the nonlinear analysis' range: the largest effective "
            f"strain, {effective_text}, passes {VALID_STRAIN_PCT:g} % (largest peak strain "
            f"{peak_text}, nonlinear). Read the nonlinear answer."
        )
    if method == "linear":
        return (
            f"The strains fall in the linear range: the largest peak strain is {peak_text} "
            f"(nonlinear), and the closest any sublayer comes to its limit is "
            f"{limit_text(s, limit)}. The linear answer holds."
        )
    return (
        f"The strains fall in the equivalent-linear method's range: the peak strain passes the "
        f"linear range, {limit_text(s, limit)} (largest peak strain {peak_text}, nonlinear), "
        f"and the largest effective strain, {effective_text}, stays within "
        f"{VALID_STRAIN_PCT:g} %. The equivalent-linear answer holds."
    )


def linear_caveat(s: SuiteSite) -> str | None:
    """The caveat on a site's linear results at this shaking, or None within the range."""
    limit = s.linear_range()
    if not limit.passed:
        return None
    return (
        "Linear results at this shaking lie outside the linear range: the peak strain (suite "
        f"median of the nonlinear analyses) reaches {limit_text(s, limit)}. Read the linear "
        "surface motion, spectra and amplification as the small-strain reference, not as this "
        "site's answer."
    )


def linear_caveat_text(suite: list[SuiteSite]) -> str:
    """The summary's sentence on the linear results."""
    marked = [str(s.site.number) for s in suite if linear_caveat(s)]
    if not marked:
        return (
            "At every site the peak strains stay within the linear range "
            f"({linear_limit_text(suite)}): the linear results hold."
        )
    return (
        f"Caveat on the linear results at site{'s' if len(marked) > 1 else ''} "
        f"{listing(marked)}: at this shaking their peak strains pass the linear range "
        f"({linear_limit_text(suite)}), so their linear columns are the small-strain "
        "reference, not the answer; each site's section names the sublayer."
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
