"""Readers for the files of one site folder: the site model, the base record and the solver's
results. Each raises ValueError naming the file and line when a file is not as expected."""

import math
import os
import re
from dataclasses import dataclass


def find_file(folder: str, name: str) -> str:
    """The file `name` in `folder`, compared without regard to letter case as the programs do."""
    exact = os.path.join(folder, name)
    if os.path.exists(exact):
        return exact
    for entry in sorted(os.listdir(folder)):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    raise ValueError(f"{exact}: missing")


class FreeFormatReader:
    """Reads records the way the solver does for the files this example writes: values separated
    by blanks, tabs or commas; lines without values are skipped while values are sought; a record
    ends its line. (Null values, slashes and repeat counts are not used here and are refused.)"""

    def __init__(self, path: str):
        self.path = path
        with open(path, newline="") as text:
            self.lines = text.read().replace("\r\n", "\n").split("\n")
        self.next_line = 0

    def record(self, count: int) -> tuple[list[str], int]:
        """`count` value texts and the (1-based) line on which the record began taking values."""
        values: list[str] = []
        first = None
        while len(values) < count:
            if self.next_line >= len(self.lines):
                raise ValueError(f"{self.path}: end of file while reading a record of {count}")
            line = self.lines[self.next_line]
            self.next_line += 1
            if "/" in line or "*" in line:
                raise ValueError(f"{self.path}:{self.next_line}: slash or repeat count not handled")
            found = [v for v in re.split(r"[ \t]*,[ \t]*|[ \t]+", line.strip(" \t")) if v]
            if found and first is None:
                first = self.next_line
            values += found
        return values[:count], first or self.next_line

    def skip_line(self) -> None:
        self.next_line += 1

    def integers(self, count: int) -> tuple[list[int], int]:
        texts, line = self.record(count)
        try:
            return [int(t) for t in texts], line
        except ValueError:
            raise ValueError(f"{self.path}:{line}: an integer expected in {texts}") from None

    def reals(self, count: int) -> tuple[list[float], int]:
        texts, line = self.record(count)
        try:
            return [float(t.replace("D", "E").replace("d", "e")) for t in texts], line
        except ValueError:
            raise ValueError(f"{self.path}:{line}: a number expected in {texts}") from None


@dataclass
class Stratum:
    thk: float | None
    emod: float
    rho: float
    damp: float
    pois: float

    @property
    def vs(self) -> float:
        return math.sqrt(self.emod / (2.0 * (1.0 + self.pois)) / self.rho)


@dataclass
class SiteModel:
    layers: list[Stratum]
    ibase: int
    base: Stratum
    base_line: int  # the line of Tavro.inp that holds the base record
    nfreq: int
    igen: int
    ith: int
    scale: float
    nfft: int
    tmin: float

    @property
    def depth(self) -> float:
        return sum(layer.thk for layer in self.layers)


def read_site_model(path: str) -> SiteModel:
    reader = FreeFormatReader(path)
    (nl,), _ = reader.integers(1)
    layers = []
    for _ in range(nl):
        values, _ = reader.reals(5)
        layers.append(Stratum(*values))
    texts, base_line = reader.record(5)
    try:
        ibase, base = int(texts[0]), Stratum(None, *(float(t) for t in texts[1:]))
    except ValueError:
        raise ValueError(f"{path}:{base_line}: IBASE EMOD RHO DAMP POIS expected") from None
    (nfreq,), _ = reader.integers(1)
    if nfreq > 0:
        reader.reals(nfreq)
    else:
        reader.skip_line()
    (igen,), _ = reader.integers(1)  # then OMEGA0, DOMEGA, NSTEP on the same record
    (ith,), _ = reader.integers(1)
    scale, nfft, tmin = 1.0, 0, 0.0
    if ith == 1:
        (scale, nfft_real, tmin), _ = reader.reals(3)
        nfft = int(nfft_real)
    return SiteModel(layers, ibase, base, base_line, nfreq, igen, ith, scale, nfft, tmin)


@dataclass
class TransferFunction:
    hz: list[float]
    re: list[float]
    im: list[float]
    amp: list[float]


def read_tavro_out(path: str) -> TransferFunction:
    """TAVRO.OUT: index (1-6), circular frequency (7-17), Re (19-29), Im (30-40), |TF| (43-53)."""
    tf = TransferFunction([], [], [], [])
    with open(path, newline="") as text:
        for number, line in enumerate(text, 1):
            line = line.rstrip("\r\n")
            try:
                if len(line) != 53 or int(line[0:6]) != number:
                    raise ValueError
                tf.hz.append(float(line[6:17]) / (2.0 * math.pi))
                tf.re.append(float(line[18:29]))
                tf.im.append(float(line[29:40]))
                tf.amp.append(float(line[42:53]))
            except ValueError:
                raise ValueError(f"{path}:{number}: not a TAVRO.OUT record: {line!r}") from None
    if not tf.hz:
        raise ValueError(f"{path}: no records")
    return tf


@dataclass
class History:
    dt: float
    samples: list[float]

    @property
    def peak(self) -> float:
        return max(abs(v) for v in self.samples)

    @property
    def peak_time(self) -> float:
        return self.dt * max(range(len(self.samples)), key=lambda k: abs(self.samples[k]))


def read_time_out(path: str) -> tuple[History, int]:
    """TIME.OUT: the transform-length search records (one and two items), the header
    NPTS DT NFFT (three items), then one sample per record. Returns the history and NFFT."""
    with open(path, newline="") as text:
        lines = text.read().replace("\r\n", "\n").split("\n")
    for number, line in enumerate(lines, 1):
        items = line.split()
        if len(items) == 3:
            break
        if len(items) not in (1, 2):
            raise ValueError(f"{path}:{number}: a search record or the header expected")
    else:
        raise ValueError(f"{path}: no header record NPTS DT NFFT")
    try:
        npts, dt, nfft = int(items[0]), float(items[1]), int(items[2])
        samples = [float(lines[number + k]) for k in range(npts)]
    except (ValueError, IndexError):
        raise ValueError(f"{path}: fewer than the {items[0]} samples announced on line {number}")
    return History(dt, samples), nfft


def read_base_record(path: str, scale: float) -> History:
    """extern.th: NPTS DT, then one sample per line (its first value), scaled as the solver does."""
    reader = FreeFormatReader(path)
    (npts_text, dt_text), _ = reader.record(2)
    samples = [scale * reader.reals(1)[0][0] for _ in range(int(npts_text))]
    return History(float(dt_text), samples)


@dataclass
class Spectrum:
    period: list[float]
    sd: list[float]
    psv: list[float]
    psa: list[float]


def read_spectrum(path: str) -> Spectrum:
    """DULMout.sp: a first line starting with '#', then period SD PSV PSA per line."""
    spectrum = Spectrum([], [], [], [])
    with open(path) as text:
        for number, line in enumerate(text, 1):
            if number == 1 and line.startswith("#") or not line.strip():
                continue
            try:
                period, sd, psv, psa = (float(v) for v in line.split())
            except ValueError:
                raise ValueError(f"{path}:{number}: period SD PSV PSA expected") from None
            for column, value in zip(spectrum.__dict__.values(), (period, sd, psv, psa)):
                column.append(value)
    if not spectrum.period:
        raise ValueError(f"{path}: no spectrum lines")
    return spectrum
