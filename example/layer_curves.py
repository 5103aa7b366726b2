"""The modulus-reduction and damping curves each layer was analysed with, and its mean effective
stress: read from eqlin's layers.csv (stress_mean_kpa, reference_strain_pct, dmin_pct) where it
has them, else computed from the inputs as eqlin computes them; and the strain at which a
layer's G/Gmax falls to 0.9, where its linear range ends.

The curves are the modified hyperbola G/Gmax = 1 / (1 + (gamma / gamma_r)^a) with the damping
D = b (G/Gmax)^0.1 D_Masing + Dmin (Darendeli 2001, whose form Menq 2003 shares):
  Darendeli (2001): gamma_r = (0.0352 + 0.0010 PI OCR^0.3246) (sigma'm / pa)^0.3483 %, a = 0.919,
    Dmin = (0.8005 + 0.0129 PI OCR^-0.1069) (sigma'm / pa)^-0.2889 (1 + 0.2919 ln f) %;
  Menq (2003): gamma_r = 0.12 Cu^-0.6 (sigma'm / pa)^(0.5 Cu^-0.15) %,
    a = 0.86 + 0.1 log10(sigma'm / pa), Dmin = 0.55 Cu^0.1 D50^-0.3 (sigma'm / pa)^-0.08 %;
  b = 0.6329 - 0.0057 ln N (Darendeli 2001), and D_Masing of the hyperbola of curvature a as
  Phillips and Hashash (2009) fit it to that of curvature 1 (Darendeli 2001, eq. 9.1),
with eqlin's defaults: pa = 101.325 kPa, f = 1 Hz, N = 10 cycles, and the mean effective stress
at a sublayer's mid-depth (1 + 2 K0) / 3 sigma'v, K0 = 0.5, water 9.81 kN/m3.
"""

import math
from dataclasses import dataclass

from .sites import Site, Stratum

ATMOSPHERE_KPA = 101.325
WATER_UNIT_WEIGHT = 9.81  # kN/m3, eqlin's
K0 = 0.5  # eqlin's default coefficient of earth pressure at rest
LOADING_FREQUENCY_HZ = 1.0
CYCLES = 10.0
DARENDELI_CURVATURE = 0.919
LINEAR_MODULUS_RATIO = 0.9  # the linear range ends where G/Gmax falls to this
# Without a curve (a column of linear layers only), the field's usual limit of the linear range.
TYPICAL_LINEAR_STRAIN_PCT = 0.01


@dataclass
class SublayerCurve:
    """One computed sublayer: the input layer it lies in and its curve's parameters."""

    row: int  # 0-based row of layers.csv
    layer: int  # 0-based input layer
    top: float  # m
    thickness: float  # m
    model: str
    stress_kpa: float | None  # mean effective stress; None for a linear layer
    reference_strain_pct: float | None
    curvature: float | None
    dmin_pct: float | None
    from_results: bool  # read from eqlin's layers.csv, not computed here

    @property
    def linear_limit_pct(self) -> float | None:
        """The strain at which G/Gmax falls to 0.9; None without a curve."""
        if self.reference_strain_pct is None:
            return None
        return linear_limit_pct(self.reference_strain_pct, self.curvature)


def linear_limit_pct(reference_strain_pct: float, curvature: float) -> float:
    """The strain at which the hyperbola's G/Gmax falls to 0.9: gamma_r (1/0.9 - 1)^(1/a)."""
    return reference_strain_pct * (1 / LINEAR_MODULUS_RATIO - 1) ** (1 / curvature)


def modulus_ratio(strain_pct: float, reference_strain_pct: float, curvature: float) -> float:
    if strain_pct <= 0:
        return 1.0
    return 1 / (1 + (strain_pct / reference_strain_pct) ** curvature)


def masing_damping_pct(strain_pct: float, reference_strain_pct: float, curvature: float) -> float:
    """The Masing damping of the hyperbola (Darendeli 2001, eq. 9.1, with the polynomial in the
    curvature of Phillips and Hashash 2009)."""
    if strain_pct <= 0:
        return 0.0
    x = strain_pct / reference_strain_pct
    if x < 1e-3:  # the closed form loses its digits; its series, to x^7
        t = sum((-x) ** (k - 2) / k for k in range(3, 10))
        excess = t + x * (0.5 + t)
    else:
        excess = (1 + x) * (x - math.log1p(x)) / (x * x) - 0.5
    ma1 = 100 / math.pi * 4 * excess
    a = curvature
    c1 = -1.1143 * a * a + 1.8618 * a + 0.2523
    c2 = 0.0805 * a * a - 0.0710 * a - 0.0095
    c3 = -0.0005 * a * a + 0.0002 * a + 0.0003
    return c1 * ma1 + c2 * ma1**2 + c3 * ma1**3


def damping_pct(strain_pct: float, curve: SublayerCurve) -> float:
    """D = b (G/Gmax)^0.1 D_Masing + Dmin, b = 0.6329 - 0.0057 ln N (Darendeli 2001)."""
    gr, a = curve.reference_strain_pct, curve.curvature
    scaling = 0.6329 - 0.0057 * math.log(CYCLES)
    ratio = modulus_ratio(strain_pct, gr, a)
    return scaling * ratio**0.1 * masing_damping_pct(strain_pct, gr, a) + curve.dmin_pct


def mean_stress_kpa(site: Site, depth: float) -> float:
    """(1 + 2 K0) / 3 times the vertical effective stress at a depth, with the unit weights
    eqlin reads (density times g, to six decimals) and hydrostatic water below the table."""
    vertical, top = 0.0, 0.0
    for layer in site.layers:
        if top >= depth:
            break
        vertical += round(layer.unit_weight, 6) * (min(depth, top + layer.thickness) - top)
        top += layer.thickness
    water = site.water_table
    pore = WATER_UNIT_WEIGHT * (depth - water) if water is not None and depth > water else 0.0
    return (1 + 2 * K0) / 3 * (vertical - pore)


def curve_parameters(layer: Stratum, stress_kpa: float) -> tuple[float, float, float]:
    """(gamma_r in %, curvature, Dmin in %) of a darendeli or menq layer at a mean stress."""
    p = stress_kpa / ATMOSPHERE_KPA
    if layer.model == "darendeli":
        pi, ocr = layer.parameters["plasticity_index"], layer.parameters["ocr"]
        gr = (0.0352 + 0.0010 * pi * ocr**0.3246) * p**0.3483
        dmin = (
            (0.8005 + 0.0129 * pi * ocr**-0.1069)
            * p**-0.2889
            * (1 + 0.2919 * math.log(LOADING_FREQUENCY_HZ))
        )
        return gr, DARENDELI_CURVATURE, dmin
    cu, d50 = layer.parameters["uniformity_coefficient"], layer.parameters["d50_mm"]
    gr = 0.12 * cu**-0.6 * p ** (0.5 * cu**-0.15)
    return gr, 0.86 + 0.1 * math.log10(p), 0.55 * cu**0.1 * d50**-0.3 * p**-0.08


def curvature_of(layer: Stratum, stress_kpa: float) -> float:
    return curve_parameters(layer, stress_kpa)[1]


def layer_of(site: Site, depth: float) -> int:
    """The 0-based input layer at a depth inside the column."""
    top = 0.0
    for k, layer in enumerate(site.layers):
        if depth < top + layer.thickness:
            return k
        top += layer.thickness
    return len(site.layers) - 1


def number_or_none(cell) -> float | None:
    return cell if isinstance(cell, float) else None


def sublayer_curves(site: Site, layers: dict[str, list]) -> list[SublayerCurve]:
    """Every sublayer of a frequency-domain layers.csv with its curve: eqlin's columns where the
    file has them filled in, else computed from the inputs."""
    curves = []
    for row in range(len(layers["top_m"])):
        top, h = layers["top_m"][row], layers["thickness_m"][row]
        k = layer_of(site, top + h / 2)
        layer = site.layers[k]
        if layer.model == "linear":
            curves.append(SublayerCurve(row, k, top, h, "linear", None, None, None, None, False))
            continue
        given = [
            number_or_none(layers.get(c, [""] * (row + 1))[row])
            for c in ("stress_mean_kpa", "reference_strain_pct", "dmin_pct")
        ]
        if all(v is not None for v in given):
            stress, gr, dmin = given
            a = curvature_of(layer, stress)
            from_results = True
        else:
            stress = mean_stress_kpa(site, top + h / 2)
            gr, a, dmin = curve_parameters(layer, stress)
            from_results = False
        curves.append(SublayerCurve(row, k, top, h, layer.model, stress, gr, a, dmin, from_results))
    return curves


def mid_depth_curve(site: Site, curves: list[SublayerCurve], k: int) -> SublayerCurve:
    """The sublayer of input layer k that holds its mid-depth (the last one above it when the
    mid-depth is a boundary)."""
    top = sum(layer.thickness for layer in site.layers[:k])
    middle = top + site.layers[k].thickness / 2
    own = [c for c in curves if c.layer == k]
    holding = [c for c in own if c.top <= middle <= c.top + c.thickness]
    return holding[0] if holding else own[len(own) // 2]


@dataclass
class LinearRange:
    """Where a column's strains stand against the end of their linear range: the sublayer whose
    strain comes closest to its own limit or passes it the most (None for a column of linear
    layers, held to the usual 0.01 %), its strain and that limit."""

    sublayer: SublayerCurve | None
    strain_pct: float
    limit_pct: float

    @property
    def passed(self) -> bool:
        return self.strain_pct > self.limit_pct


def linear_range(curves: list[SublayerCurve], strains_pct: list[float]) -> LinearRange:
    """strains_pct: a strain of every sublayer (rows of layers.csv)."""
    with_curves = [c for c in curves if c.reference_strain_pct is not None]
    if not with_curves:
        return LinearRange(None, max(strains_pct, default=0.0), TYPICAL_LINEAR_STRAIN_PCT)
    worst = max(with_curves, key=lambda c: strains_pct[c.row] / c.linear_limit_pct)
    return LinearRange(worst, strains_pct[worst.row], worst.linear_limit_pct)
