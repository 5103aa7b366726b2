"""The example's motion suite, read from motions/motions.csv and the AT2 files it lists.

Every fault is an InputError whose text is one line naming the file, the row and the column.
npts, dt_s and pga_g may be left empty (they are then read from the file); when given, they must
agree with the file. The column basis (why the motion is in the suite) may be left out.
"""

import math
import os
from dataclasses import dataclass

from .make_extern import read_at2
from .sites import InputError, number_cell, read_rows

MOTIONS_CSV = os.path.join(os.path.dirname(os.path.abspath(__file__)), "motions", "motions.csv")
# The first motion drives the seed chain, whose spectrum step reads at most this many samples
# (the first number of line 3 of DULM.inp, as Rodeda writes it).
SEED_CHAIN_MAX_SAMPLES = 12000
COLUMNS = [
    "file",
    "source",
    "event",
    "magnitude",
    "distance_km",
    "npts",
    "dt_s",
    "target",
    "scale",
    "pga_g",
]
OPTIONAL_COLUMNS = ["basis"]  # why the motion was chosen, for the report


@dataclass
class Motion:
    path: str  # the AT2 file
    row: dict  # the cells of motions.csv, as written or filled in from the file
    magnitude: float | None
    scale: float
    dt: float
    samples: list[float]  # in g, unscaled

    @property
    def file(self) -> str:
        return os.path.basename(self.path)

    @property
    def stem(self) -> str:
        return os.path.splitext(self.file)[0]

    @property
    def pga(self) -> float:
        """Peak acceleration as scaled, g."""
        return self.scale * max(abs(v) for v in self.samples)


def load_motions(path: str = MOTIONS_CSV, seed_chain: bool = True) -> list[Motion]:
    """The suite in the order of the table; raises InputError naming the file, row and column.
    seed_chain: whether the first motion also drives the ten-site frequency-domain chain, which
    limits its length."""
    folder = os.path.dirname(os.path.abspath(path))
    motions, stems = [], {}
    for n, row in read_rows(path, COLUMNS):
        if not row["file"]:
            raise InputError(path, n, "file", "empty")
        if os.path.basename(row["file"]) != row["file"] or "\\" in row["file"]:
            # Every step names a motion's copy and its jobs by the file name alone.
            raise InputError(
                path,
                n,
                "file",
                f"{row['file']}: give the file's name alone; the motion files lie in the folder "
                "of this table",
            )
        record = os.path.join(folder, row["file"])
        if not os.path.isfile(record):
            raise InputError(path, n, "file", f"no motion file {record}")
        stem = os.path.splitext(os.path.basename(record))[0]
        if stem.lower() in stems:
            raise InputError(
                path,
                n,
                "file",
                f"{row['file']}: the name {stem} is used on row {stems[stem.lower()]} already",
            )
        stems[stem.lower()] = n
        if not stem.replace("-", "").replace("_", "").replace(".", "").isalnum():
            raise InputError(
                path,
                n,
                "file",
                f"{row['file']}: use letters, digits, '-', '_' and '.' in motion file names",
            )
        try:
            dt, samples = read_at2(record)
        except (OSError, ValueError) as error:
            raise InputError(path, n, "file", str(error)) from None
        magnitude = (
            number_cell(path, n, "magnitude", row["magnitude"]) if row["magnitude"] else None
        )
        scale = number_cell(path, n, "scale", row["scale"])
        motion = Motion(record, dict(row), magnitude, scale, dt, samples)
        for column in OPTIONAL_COLUMNS:
            motion.row.setdefault(column, "")
        for column, value, text in (
            ("npts", len(samples), f"{len(samples)}"),
            ("dt_s", dt, f"{dt:g}"),
            ("pga_g", motion.pga, f"{motion.pga:.4f}"),
        ):
            if not row[column]:
                motion.row[column] = text
                continue
            given = number_cell(path, n, column, row[column])
            # pga_g is written to four decimals
            if not math.isclose(
                given, value, rel_tol=1e-9, abs_tol=5.01e-5 if column == "pga_g" else 0.0
            ):
                raise InputError(
                    path,
                    n,
                    column,
                    f"{row[column]}, but {row['file']} holds {text}"
                    + (" as scaled" if column == "pga_g" else ""),
                )
        if seed_chain and not motions and len(samples) > SEED_CHAIN_MAX_SAMPLES:
            raise InputError(
                path,
                n,
                "npts" if row["npts"] else "file",
                f"{row['file']} holds {len(samples)} samples; the first motion drives "
                f"the seed chain, whose spectra take at most {SEED_CHAIN_MAX_SAMPLES}",
            )
        motions.append(motion)
    if not motions:
        raise InputError(path, None, None, "lists no motion")
    return motions
