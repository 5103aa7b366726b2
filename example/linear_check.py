"""The one linear answer: the frequency-domain chain's surface PGA for the first motion beside
eqlin's linear analysis of the same motion with the same damping and complex modulus (the
like-for-like pair), then eqlin's linear analysis of that motion as the report runs it (each
curve's small-strain damping) and the suite median of the linear analyses. Written to
linear-answer.csv and shown as the page's section on the linear answer."""

import csv
import html
from dataclasses import dataclass

from .html_tables import html_table
from .seed_results import SiteResult
from .suite_results import SuiteSite

HEAD = [
    "site",
    "name",
    "frequency-domain linear solution, first motion (g)",
    "linear analysis, same motion, same damping and complex modulus (g)",
    "difference (%)",
    "linear analysis, same motion, the curves' small-strain damping (g)",
    "linear analysis, suite median (g)",
]


@dataclass
class LinearPair:
    site: int
    name: str
    chain_g: float  # the chain's peak surface acceleration
    same_g: float  # eqlin, like for like
    report_g: float  # eqlin's linear analysis of the first motion as the report runs it
    suite_g: float  # the suite median of eqlin's linear analyses

    @property
    def difference_pct(self) -> float:
        return 100 * (self.same_g / self.chain_g - 1)

    @property
    def cells(self) -> list[str]:
        return [
            str(self.site),
            self.name,
            f"{self.chain_g:.3f}",
            f"{self.same_g:.3f}",
            f"{self.difference_pct:+.4f}",
            f"{self.report_g:.3f}",
            f"{self.suite_g:.3f}",
        ]


def linear_pairs(suite: list[SuiteSite], results: list[SiteResult]) -> list[LinearPair]:
    return [
        LinearPair(
            s.site.number,
            s.site.name,
            r.surface.peak,
            s.chain_check.pga_surface,
            s.runs["linear"][0].pga_surface,
            s.pga("linear"),
        )
        for s, r in zip(suite, results)
    ]


def write_pairs(path: str, pairs: list[LinearPair]) -> None:
    with open(path, "w", newline="") as table:
        writer = csv.writer(table, lineterminator="\n")
        writer.writerow(
            ["site", "name", "chain_g", "same_damping_g", "difference_pct", "linear_g", "suite_g"]
        )
        for p in pairs:
            writer.writerow(
                [p.site, p.name]
                + [f"{v:.6g}" for v in (p.chain_g, p.same_g, p.difference_pct)]
                + [f"{v:.6g}" for v in (p.report_g, p.suite_g)]
            )


def skipped_text(site_count: int) -> str:
    return (
        "The independent frequency-domain linear solution of the first motion runs only for a "
        f"table of exactly ten sites, and this one has {site_count} "
        f"site{'s' if site_count != 1 else ''}, so it was not run; every other analysis of "
        "this report ran for every site."
    )


def linear_answer_section(
    suite: list[SuiteSite], results: list[SiteResult], motion_label: str, count: int
) -> str:
    """The section; with no results of the chain, the one sentence saying it was not run."""
    if not results:
        return (
            '<section id="linear-answer"><h2>The linear answer</h2>\n'
            f'<p class="chain-skipped">{html.escape(skipped_text(len(suite)))}</p></section>'
        )
    pairs = linear_pairs(suite, results)
    worst = max(abs(p.difference_pct) for p in pairs)
    bases = {s.site.base_type for s in suite}
    base = {
        frozenset({"elastic"}): "elastic base: the input is the outcrop motion",
        frozenset({"rigid"}): "rigid base: the input is the motion at the top of the base",
    }.get(
        frozenset(bases),
        "the input the outcrop motion on an elastic base, the motion at "
        "the top of the base on a rigid one",
    )
    dmin = [c.dmin_pct for s in suite for c in s.curves if c.dmin_pct is not None]
    tabled = [
        100 * layer.damping for s in suite for layer in s.site.layers if layer.model != "linear"
    ]
    differs = (
        "in its damping, each layer's small-strain damping Dmin of its curve "
        f"({min(dmin):.2g} to {max(dmin):.2g} % for these soils) in place of the table's "
        f"{min(tabled):.2g} to {max(tabled):.2g} %, and in its complex modulus"
        if dmin
        else "only in its complex modulus"
    )
    text = (
        "The first motion of the suite is also run through an independent frequency-domain "
        f"linear solution ({base}), with the damping column of the table in every layer and "
        "its complex modulus G (1 + 2 i D) in the wave number and G sqrt(1 + 2 i D) in the "
        "layer matrices. The linear analysis of the same motion with the same damping and "
        "complex modulus gives the same peak surface acceleration within "
        f"{worst:.2g} % at every site: the two are one answer. The report's linear analysis "
        f"differs from it {differs}, G (sqrt(1 - 4 D^2) + 2 i D); the last column is not a "
        f"result for the first motion but the suite median over the {count} motions."
    )
    return f"""<section id="linear-answer"><h2>The linear answer: one motion, then the suite</h2>
<p class="linear-answer">{html.escape(text)} First motion: {html.escape(motion_label)}.</p>
{html_table(HEAD, [p.cells for p in pairs], "linear-answer")}</section>"""
