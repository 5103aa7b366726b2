"""The example's ten sites, read from sites.csv (one row per layer, then the rock base)."""

import csv
import os
from dataclasses import dataclass, field

SITES_CSV = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sites.csv")
SITE_COUNT = 10
MAX_LAYERS = 10  # the master sheet has ten column groups per site


@dataclass
class Stratum:
    soil: str
    thickness: float | None  # m; None for the base
    vs: float  # m/s
    density: float  # Mg/m3
    damping: float  # fraction of critical
    poisson: float

    @property
    def emod(self) -> int:
        """Young's modulus in kPa, 2 (1 + nu) rho Vs^2, to the whole kPa."""
        return round(2.0 * (1.0 + self.poisson) * self.density * self.vs ** 2)


@dataclass
class Site:
    number: int
    name: str
    layers: list[Stratum] = field(default_factory=list)
    base: Stratum | None = None

    @property
    def depth(self) -> float:
        return sum(layer.thickness for layer in self.layers)


def load_sites(path: str = SITES_CSV) -> list[Site]:
    """The sites in site order; raises ValueError naming the line on a bad table."""
    sites: dict[int, Site] = {}
    with open(path, newline="") as table:
        lines = (line for line in table if not line.startswith("#"))
        for row in csv.DictReader(lines):
            where = f"{path}: site {row['site']} layer {row['layer']}"
            number = int(row["site"])
            site = sites.setdefault(number, Site(number, row["name"]))
            is_base = row["layer"] == "base"
            stratum = Stratum(
                soil=row["soil"],
                thickness=None if is_base else float(row["thickness_m"]),
                vs=float(row["vs_m_s"]),
                density=float(row["density_Mg_m3"]),
                damping=float(row["damping"]),
                poisson=float(row["poisson"]),
            )
            if site.base is not None:
                raise ValueError(f"{where}: row after the base")
            if is_base:
                site.base = stratum
            elif int(row["layer"]) != len(site.layers) + 1:
                raise ValueError(f"{where}: layers must be numbered 1, 2, ... from the surface")
            else:
                site.layers.append(stratum)
    ordered = [sites[n] for n in sorted(sites)]
    if [s.number for s in ordered] != list(range(1, SITE_COUNT + 1)):
        raise ValueError(f"{path}: the sites must be numbered 1 to {SITE_COUNT}")
    for site in ordered:
        if site.base is None or not 1 <= len(site.layers) <= MAX_LAYERS:
            raise ValueError(f"{path}: site {site.number} needs 1 to {MAX_LAYERS} layers and a base")
    return ordered
