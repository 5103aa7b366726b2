"""The sites of a run, read from sites.csv (one row per layer, then the rock base): the bundled
table holds ten, a user's may hold one or hundreds, numbered 1 to N.

Every fault of the table is an InputError whose text is one line naming the file, the row (the
line of the file, counting comments) and the column. The limits of the ten-site frequency-domain
chain (the workbook's ten layers a site, the solver's moduli and boundary names) hold only for a
table of exactly ten sites, the only one that chain runs.
"""

import csv
import math
import os
import re
import struct
from dataclasses import dataclass, field

SITES_CSV = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sites.csv")
SITE_COUNT = 10  # the workbook of the frequency-domain chain holds exactly ten sites
MAX_LAYERS = 10  # the master sheet has ten column groups per site
MODELS = ("darendeli", "menq", "linear")
BASES = ("elastic", "rigid")
COLUMNS = [
    "site",
    "name",
    "layer",
    "soil",
    "thickness_m",
    "vs_m_s",
    "density_Mg_m3",
    "damping",
    "poisson",
    "model",
    "plasticity_index",
    "ocr",
    "uniformity_coefficient",
    "d50_mm",
    "water_table_m",
    "base",
]
# The parameters each curve model reads; the others must stay empty on its rows.
MODEL_PARAMETERS = {
    "darendeli": ("plasticity_index", "ocr"),
    "menq": ("uniformity_coefficient", "d50_mm"),
    "linear": (),
}
GRAVITY_H = os.path.join(os.path.dirname(SITES_CSV), "..", "records", "gravity.h")


def standard_gravity() -> float:
    """m/s2 in one g, read from records/gravity.h: one value for eqlin, DULM and the example."""
    with open(GRAVITY_H, encoding="ascii") as header:
        return float(re.search(r"standard_gravity = ([0-9.]+);", header.read()).group(1))


G = standard_gravity()  # m/s2: unit weight in kN/m3 = density in Mg/m3 * G
MAX_DAMPING = 0.5  # eqlin refuses a damping ratio from 0.5 up
# The seed chain's solver reads single-precision numbers and names the file of every layer
# boundary by its depth in whole hundredths of a metre, a 32-bit integer.
FLOAT_MAX = 3.4028234663852886e38
MAX_HUNDREDTHS = 2**31 - 1
# The spreadsheet exports that are not this table's form, by the separator of their header line.
FOREIGN_SEPARATORS = {";": "';' (a spreadsheet's export with decimal commas?)", "\t": "tabs"}


class InputError(ValueError):
    """One line: file, row, column and what is wrong."""

    def __init__(self, path: str, row: int | None, column: str | None, what: str):
        where = [path] + ([f"row {row}"] if row else []) + ([f"column {column}"] if column else [])
        super().__init__(f"{', '.join(where)}: {what}")


@dataclass
class Stratum:
    soil: str
    thickness: float | None  # m; None for the base
    vs: float  # m/s
    density: float  # Mg/m3
    damping: float  # fraction of critical
    poisson: float
    model: str = "linear"  # the curve model of a layer; unused for the base
    parameters: dict[str, float] = field(default_factory=dict)

    @property
    def emod(self) -> int:
        """Young's modulus in kPa, 2 (1 + nu) rho Vs^2, to the whole kPa."""
        return round(2.0 * (1.0 + self.poisson) * self.density * self.vs**2)

    @property
    def unit_weight(self) -> float:
        """kN/m3."""
        return self.density * G


@dataclass
class Site:
    number: int
    name: str
    layers: list[Stratum] = field(default_factory=list)
    base: Stratum | None = None
    water_table: float | None = None  # m below the surface; None: no water in the column
    base_type: str = "elastic"

    @property
    def depth(self) -> float:
        return sum(layer.thickness for layer in self.layers)

    @property
    def vs30(self) -> float:
        """30 m over the shear-wave travel time through the top 30 m (the rock below the column)."""
        time, top = 0.0, 0.0
        for layer in self.layers:
            h = min(layer.thickness, max(0.0, 30.0 - top))
            time += h / layer.vs
            top += layer.thickness
        if top < 30.0:
            time += (30.0 - top) / self.base.vs
        return 30.0 / time

    @property
    def period(self) -> float:
        """The site period 4 H / Vs,avg = four times the travel time through the column, s."""
        return 4.0 * sum(layer.thickness / layer.vs for layer in self.layers)


def number_cell(path: str, row: int, column: str, text: str, positive: bool = True) -> float:
    try:
        value = float(text)
    except ValueError:
        if re.fullmatch(r"[+-]?[0-9]*,[0-9]+", text):
            raise InputError(
                path, row, column, f"{text!r} is not a number: give {text.replace(',', '.')}"
            ) from None
        raise InputError(path, row, column, f"{text!r} is not a number") from None
    if not math.isfinite(value):
        raise InputError(path, row, column, f"{text} is not a finite number")
    if (positive and value <= 0) or value < 0:
        bound = "above" if positive else "at least"
        raise InputError(path, row, column, f"{text} must be {bound} 0")
    return value


def read_text(path: str) -> str:
    """The whole file as text; raises InputError when it cannot be read or is not UTF-8."""
    try:
        with open(path, "rb") as source:
            data = source.read()
    except OSError as error:
        raise InputError(path, None, None, error.strerror or str(error)) from None
    try:
        return data.decode("utf-8-sig")  # a spreadsheet's "CSV UTF-8" starts with a BOM
    except UnicodeDecodeError as error:
        line_start = data.rfind(b"\n", 0, error.start) + 1
        row = data.count(b"\n", 0, error.start) + 1
        column = data.count(b",", line_start, error.start) + 1
        raise InputError(path, row, str(column), "not UTF-8 text") from None


def foreign_separator(path: str, row: int, line: str) -> None:
    """Raises InputError when the line is one cell that another separator would split."""
    cells = next(csv.reader([line]))
    for separator, what in FOREIGN_SEPARATORS.items():
        if len(cells) == 1 and separator in line:
            raise InputError(
                path,
                row,
                "1",
                f"the cells are separated by {what}: give a comma-separated table with "
                "decimal points (a spreadsheet's Text CSV with ',' between cells)",
            )


def empty_row(line: str) -> bool:
    """A row of blank cells, as a spreadsheet writes its empty rows."""
    return not any(cell.strip() for cell in next(csv.reader([line])))


def unclosed_quote(line: str) -> bool:
    """Whether a quoted cell runs on past the end of the line, as the csv module reads it: a
    quote that starts a cell opens it, a doubled quote inside stands for one, a lone one ends
    it."""
    state = "start"
    for char in line:
        if state == "quoted":
            state = "quote" if char == '"' else "quoted"
        elif state == "quote" and char == '"':
            state = "quoted"
        elif char == ",":
            state = "start"
        elif state == "start" and char == '"':
            state = "quoted"
        else:
            state = "plain"
    return state == "quoted"


def read_rows(path: str, expected: list[str]) -> list[tuple[int, dict]]:
    """(line number, row) for every data row; raises InputError on a missing column. Empty
    lines, comment lines and rows of empty cells (a spreadsheet's empty rows) are skipped."""
    lines = read_text(path).splitlines()
    numbered = [
        (n, line) for n, line in enumerate(lines, 1) if line.strip() and not line.startswith("#")
    ]
    names: list[str] = []
    for n, line in numbered:
        if unclosed_quote(line):
            cells = next(csv.reader([line]))
            column = names[len(cells) - 1] if len(cells) <= len(names) else str(len(cells))
            raise InputError(
                path,
                n,
                column,
                "a quoted cell runs on past the end of the line: a cell must not hold a line "
                "break",
            )
        if not names and not empty_row(line):
            names = next(csv.reader([line]))
    numbered = [(n, line) for n, line in numbered if not empty_row(line)]
    if not numbered:
        raise InputError(path, None, None, "no header line")
    header_row, header = numbered[0]
    names = next(csv.reader([header]))
    for column in expected:
        if column not in names:
            foreign_separator(path, header_row, header)
            raise InputError(path, header_row, column, "missing from the header line")
    rows = []
    for n, line in numbered[1:]:
        cells = next(csv.reader([line]))
        if len(cells) < len(names):
            foreign_separator(path, n, line)
            raise InputError(
                path,
                n,
                names[len(cells)],
                f"missing: {len(cells)} cells, the header line has {len(names)}",
            )
        if len(cells) > len(names):
            raise InputError(
                path,
                n,
                str(len(names) + 1),
                f"{len(cells)} cells, the header line has {len(names)}",
            )
        rows.append((n, dict(zip(names, (cell.strip() for cell in cells)))))
    return rows


def single(value: float) -> float:
    """The value as a single-precision number, the solver's REAL."""
    return struct.unpack("f", struct.pack("f", value))[0]


def check_modulus(path: str, row: int, cells: dict, stratum: Stratum) -> None:
    """Young's modulus goes to the solver in whole kPa, which must read as a nonzero REAL."""
    try:
        emod = stratum.emod
    except OverflowError:  # Vs^2 beyond a double
        emod = math.inf
    if not 1 <= emod <= FLOAT_MAX:
        raise InputError(
            path,
            row,
            "vs_m_s",
            f"{cells['vs_m_s']}: Young's modulus 2 (1 + poisson) density Vs^2 is "
            f"{emod:.6g} kPa, and the seed chain's solver takes 1 to {FLOAT_MAX:.6g}",
        )


def check_boundary(path: str, row: int, text: str, above: list[Stratum], thickness: float) -> None:
    """The solver adds the thicknesses in single precision and names each boundary's file by the
    depth in whole hundredths (cut, not rounded): a layer whose bottom has the name of its top
    stops it. above: the site's layers over this one."""
    top = 0.0
    for layer in above:
        top = single(top + single(layer.thickness))
    if top + thickness > MAX_HUNDREDTHS / 100:
        raise InputError(
            path,
            row,
            "thickness_m",
            f"{text}: the column would reach {top + thickness:g} m; the seed chain's solver "
            f"names its boundary files by depths of at most {MAX_HUNDREDTHS / 100:.2f} m",
        )
    bottom = single(top + single(thickness))
    if math.trunc(top * 100) == math.trunc(bottom * 100):
        name = f"P{math.trunc(top * 100):6d}.OUT"
        raise InputError(
            path,
            row,
            "thickness_m",
            f"{text} is too thin for the seed chain: its solver names the file of each layer "
            f"boundary by the depth in whole hundredths of a metre, and this layer's top and "
            f"bottom would both be '{name}'",
        )


def seed_chain_runs(sites: list[Site]) -> bool:
    """Whether the ten-site frequency-domain chain runs on these sites: its workbook holds
    exactly ten."""
    return len(sites) == SITE_COUNT


def check_seed_chain(path: str, rows: list[tuple[int, dict, Site, Stratum]]) -> None:
    """The chain's own limits, row by row in the order of the table: the workbook's ten layers a
    site, the solver's moduli and its boundary files' names."""
    above: dict[int, list[Stratum]] = {}
    for n, cells, site, stratum in rows:
        layers = above.setdefault(site.number, [])
        if stratum.thickness is not None and len(layers) == MAX_LAYERS:
            raise InputError(
                path,
                n,
                "layer",
                f"site {site.number} has more than the {MAX_LAYERS} layers the workbook of the "
                f"ten-site chain holds",
            )
        check_modulus(path, n, cells, stratum)
        if stratum.thickness is not None:
            check_boundary(path, n, cells["thickness_m"], layers, stratum.thickness)
            layers.append(stratum)


def load_sites(path: str = SITES_CSV) -> list[Site]:
    """The sites in site order; raises InputError naming the file, row and column."""
    sites: dict[int, Site] = {}
    strata: list[tuple[int, dict, Site, Stratum]] = []  # every row, for the chain's limits
    last_row = 0
    for n, row in read_rows(path, COLUMNS):
        last_row = n
        try:
            number = int(row["site"])
        except ValueError:
            raise InputError(path, n, "site", f"{row['site']!r} is not a site number") from None
        site = sites.setdefault(number, Site(number, row["name"]))
        if site.base is not None:
            raise InputError(path, n, "layer", f"a row of site {number} after its base")
        is_base = row["layer"] == "base"
        if not is_base and row["layer"] != str(len(site.layers) + 1):
            raise InputError(
                path,
                n,
                "layer",
                f"{row['layer']!r}: the layers of site {number} are "
                "numbered 1, 2, ... from the surface, then 'base'",
            )
        values = {
            c: number_cell(path, n, c, row[c], positive=c != "damping")
            for c in ("vs_m_s", "density_Mg_m3", "damping", "poisson")
        }
        if not values["poisson"] < 0.5:
            raise InputError(path, n, "poisson", f"{row['poisson']} must be below 0.5")
        if not values["damping"] < MAX_DAMPING:
            percent = (
                f" (a fraction of critical: {row['damping']} % is {values['damping'] / 100:g})"
                if values["damping"] >= 1
                else " (a fraction of critical)"
            )
            raise InputError(
                path, n, "damping", f"{row['damping']} must be below {MAX_DAMPING:g}{percent}"
            )
        stratum = Stratum(
            soil=row["soil"],
            thickness=None,
            vs=values["vs_m_s"],
            density=values["density_Mg_m3"],
            damping=values["damping"],
            poisson=values["poisson"],
        )
        strata.append((n, row, site, stratum))
        if is_base:
            for c in (
                ("thickness_m", "model") + MODEL_PARAMETERS["darendeli"] + MODEL_PARAMETERS["menq"]
            ):
                if row[c]:
                    raise InputError(path, n, c, "must be empty on the base row")
            if row["base"] not in BASES:
                raise InputError(path, n, "base", f"{row['base']!r}: give elastic or rigid")
            site.base_type = row["base"]
            if row["water_table_m"]:
                site.water_table = number_cell(
                    path, n, "water_table_m", row["water_table_m"], positive=False
                )
            site.base = stratum
            continue
        stratum.thickness = number_cell(path, n, "thickness_m", row["thickness_m"])
        for c in ("water_table_m", "base"):
            if row[c]:
                raise InputError(path, n, c, "belongs on the site's base row")
        if row["model"] not in MODELS:
            raise InputError(path, n, "model", f"{row['model']!r}: give one of {', '.join(MODELS)}")
        stratum.model = row["model"]
        for c in MODEL_PARAMETERS["darendeli"] + MODEL_PARAMETERS["menq"]:
            if c in MODEL_PARAMETERS[stratum.model]:
                if not row[c]:
                    raise InputError(path, n, c, f"the {stratum.model} model needs a value")
                stratum.parameters[c] = number_cell(
                    path, n, c, row[c], positive=c != "plasticity_index"
                )
            elif row[c]:
                raise InputError(path, n, c, f"must be empty for the {stratum.model} model")
        site.layers.append(stratum)
    ordered = [sites[n] for n in sorted(sites)]
    if not ordered:
        raise InputError(path, None, None, "no site: the table has a header line only")
    numbers = [s.number for s in ordered]
    if numbers != list(range(1, len(ordered) + 1)):
        missing = next(k for k in range(1, len(ordered) + 1) if k not in sites)
        raise InputError(
            path,
            last_row,
            "site",
            f"{len(ordered)} sites numbered {numbers[0]} to {numbers[-1]}, without site "
            f"{missing}: number the sites 1 to {len(ordered)}",
        )
    for site in ordered:
        if site.base is None or not site.layers:
            raise InputError(
                path,
                last_row,
                "layer",
                f"site {site.number} needs at least one layer and then a base row",
            )
    if seed_chain_runs(ordered):
        check_seed_chain(path, strata)
    return ordered
