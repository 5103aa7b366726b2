"""The suite's results, eqlin linear and equivalent-linear for every site and motion: the
medians of one site, its line on the console and its row of summary.csv."""

import csv
from dataclasses import dataclass

from eqlin_results import METHODS, Analysis, columnwise, first_resonance, median, read_analysis
from make_toml import SPECTRAL_DAMPING
from sites import Site

SUMMARY_COLUMNS = [
    ("site", "site", "{}"), ("name", "name", "{}"), ("vs30_m_s", "Vs30 (m/s)", "{:.0f}"),
    ("site_period_s", "site period 4H/Vs (s)", "{:.2f}"),
    ("f1_linear_hz", "first resonance, linear (Hz)", None),
    ("f1_eqlin_hz", "first resonance, equivalent-linear, median (Hz)", None),
    ("pga_input_g", "PGA input, median (g)", "{:.3f}"),
    ("pga_linear_g", "PGA surface, linear, median (g)", "{:.3f}"),
    ("pga_eqlin_g", "PGA surface, equivalent-linear, median (g)", "{:.3f}"),
    ("strain_eff_max_pct", "largest effective strain, median (%)", "{:.3g}"),
    ("strain_eff_depth_m", "at depth (m)", "{:.1f}"),
    ("iterations_max", "iterations, most (-)", "{}"),
    ("converged", "converged (motions)", "{}"),
]
DAMPING_PCT = 100 * SPECTRAL_DAMPING
# Above about 1 % shear strain the equivalent-linear answer is no longer a sound estimate.
VALID_STRAIN_PCT = 1.0


@dataclass
class SuiteSite:
    site: Site
    runs: dict[str, list[Analysis]]  # by method, in the order of the suite

    def stat(self, method: str, part: str, column: str, statistic=median) -> list[float]:
        return columnwise([getattr(a, part)[column] for a in self.runs[method]], statistic)

    def pga(self, method: str) -> float:
        return median([a.pga_surface for a in self.runs[method]])

    def resonance(self, method: str) -> tuple[float | None, float]:
        """The median first resonance in Hz (None: above the grid) and the grid's end."""
        found = []
        top = min(a.transfer["frequency_hz"][-1] for a in self.runs[method])
        for a in self.runs[method]:
            k = first_resonance(a.transfer["tf_abs"])
            found.append(float("inf") if k is None else a.transfer["frequency_hz"][k])
        f1 = median(found)
        return (None if f1 == float("inf") else f1), top

    def largest_strain(self) -> tuple[float, float]:
        """The largest median effective strain of the equivalent-linear runs (%) and its depth."""
        strains = self.stat("equivalent-linear", "layers", "strain_eff_pct")
        k = max(range(len(strains)), key=strains.__getitem__)
        layers = self.runs["equivalent-linear"][0].layers
        return strains[k], layers["top_m"][k] + 0.5 * layers["thickness_m"][k]

    def unconverged(self) -> list[Analysis]:
        """The equivalent-linear analyses that stopped at the iteration limit."""
        return [a for a in self.runs["equivalent-linear"] if not a.converged]

    def row(self) -> dict:
        site = self.site
        cells = {"site": site.number, "name": site.name, "vs30_m_s": site.vs30,
                 "site_period_s": site.period}
        for method, key in (("linear", "f1_linear_hz"), ("equivalent-linear", "f1_eqlin_hz")):
            f1, top = self.resonance(method)
            cells[key] = f"above {top:.3g} Hz" if f1 is None else f"{f1:.2f}"
        cells["pga_input_g"] = median([a.pga_input for a in self.runs["linear"]])
        cells["pga_linear_g"] = self.pga("linear")
        cells["pga_eqlin_g"] = self.pga("equivalent-linear")
        cells["strain_eff_max_pct"], cells["strain_eff_depth_m"] = self.largest_strain()
        eql = self.runs["equivalent-linear"]
        cells["iterations_max"] = max(a.iterations for a in eql)
        cells["converged"] = f"{sum(a.converged for a in eql)} of {len(eql)}"
        return cells


def read_suite(root: str, sites: list[Site], stems: list[str]) -> list[SuiteSite]:
    """Every site's analyses by method, each over the motions named by stems."""
    return [SuiteSite(s, {m: [read_analysis(root, s.number, m, stem) for stem in stems]
                          for m in METHODS}) for s in sites]


def suite_line(s: SuiteSite) -> str:
    row = s.row()
    return (f"  site {row['site']:>2} {row['name'][:22]:22}  Vs30 {row['vs30_m_s']:4.0f} m/s,"
            f" site period {row['site_period_s']:.2f} s, surface PGA {row['pga_linear_g']:.3f} g"
            f" linear, {row['pga_eqlin_g']:.3f} g equivalent-linear; largest effective strain"
            f" {row['strain_eff_max_pct']:.3g} % at {row['strain_eff_depth_m']:.1f} m")


def write_summary(path: str, suite: list[SuiteSite]) -> None:
    with open(path, "w", newline="") as table:
        writer = csv.writer(table, lineterminator="\n")
        writer.writerow([key for key, _, _ in SUMMARY_COLUMNS])
        for s in suite:
            row = s.row()
            writer.writerow([f"{v:.6g}" if isinstance(v, float) else v
                             for v in (row[key] for key, _, _ in SUMMARY_COLUMNS)])
