"""Converts the PEER AT2 record IELC180.AT2 into the solver's base record program/extern.th.

Usage: python3 -m example.make_extern [record.AT2 [extern.th]]   (at the top of the repository)
The AT2 layout, in the grammar of records/ (the reader that eqlin and DULM share; the cases of
records/tests/cases.tsv hold for both): four header lines, the fourth giving the count and the
interval, either as "NPTS=  4000, DT= .01000 SEC" (the commas and SEC optional) or as
"4000   0.0100   NPTS, DT"; then exactly NPTS samples in g, several to a line, separated by
blanks, tabs or commas. extern.th: a first record "NPTS DT", then one sample per line, in g,
CR LF line ends.
"""

import math
import os
import re
import sys

HEADER_LINES = 4
INT64_MAX = 2**63 - 1
_SEPARATORS = re.compile(r"[ \t\r,]+")
_NAMED_ITEMS = re.compile(r"=|[^ \t\r,=]+")
_NUMBER = re.compile(r"[+-]?(\d+\.?\d*|\.\d+)([eEdD][+-]?\d+)?")
_COUNT = re.compile(r"[+-]?\d+")


class RecordError(ValueError):
    """A record refused: `kind` and `line` as records::Failure names them, the text one line."""

    def __init__(self, kind: str, line: int, text: str):
        super().__init__(text)
        self.kind = kind
        self.line = line


def split_items(line: str) -> list[str]:
    return [item for item in _SEPARATORS.split(line) if item]


def parse_number(text: str) -> float | None:
    """A finite number as records::parse_number reads it (D exponents too), else None."""
    if not _NUMBER.fullmatch(text):
        return None
    value = float(text.replace("D", "E").replace("d", "E"))
    mantissa = re.split("[eEdD]", text)[0]
    # C++'s from_chars refuses what leaves the double range either way, 1e999 and 1e-999.
    if not math.isfinite(value) or (value == 0 and re.search("[1-9]", mantissa)):
        return None
    return value


def parse_count(text: str) -> int | None:
    if not _COUNT.fullmatch(text) or abs(int(text)) > INT64_MAX:
        return None
    return int(text)


def count_line(line: str) -> tuple[str, str] | None:
    """NPTS and DT as written, in the named or the trailing-words form, else None."""
    named = _NAMED_ITEMS.findall(line)
    if (
        len(named) in (6, 7)
        and named[0].upper() == "NPTS"
        and named[1] == "="
        and named[3].upper() == "DT"
        and named[4] == "="
        and (len(named) == 6 or named[6].upper() == "SEC")
    ):
        return named[2], named[5]
    items = split_items(line)
    if len(items) == 4 and items[2].upper() == "NPTS" and items[3].upper() == "DT":
        return items[0], items[1]
    return None


def read_at2_text(
    text: str, path: str = "record", header_lines: int = HEADER_LINES
) -> tuple[float, list[float]]:
    """The interval in s and the samples of an AT2 record's text; raises RecordError."""
    lines = text.split("\n")
    if lines[-1] == "":
        lines.pop()  # the line end of the last line
    if len(lines) < header_lines:
        raise RecordError(
            "header_cut", len(lines) + 1, f"{path}: fewer than {header_lines} header lines"
        )
    at = header_lines
    found = count_line(lines[at - 1])
    if not found:
        raise RecordError("no_count_line", at, f"{path}:{at}: no NPTS and DT in {lines[at - 1]!r}")
    npts, dt = parse_count(found[0]), parse_number(found[1])
    if npts is None:
        raise RecordError("bad_npts", at, f"{path}:{at}: NPTS is not a whole number: {found[0]!r}")
    if dt is None:
        raise RecordError("bad_dt", at, f"{path}:{at}: DT is not a finite number: {found[1]!r}")
    if npts < 1:
        raise RecordError("npts_below_one", at, f"{path}:{at}: NPTS must be at least 1: {npts}")
    if not dt > 0:
        raise RecordError("dt_not_positive", at, f"{path}:{at}: DT must be above 0: {dt:g}")
    samples: list[float] = []
    last_sample_line = at
    for number, line in enumerate(lines[at:], at + 1):
        for item in split_items(line):
            if len(samples) == npts:
                raise RecordError(
                    "too_many_samples", number, f"{path}:{number}: more samples than NPTS = {npts}"
                )
            value = parse_number(item)
            if value is None:
                raise RecordError("bad_sample", number, f"{path}:{number}: not a number: {item!r}")
            samples.append(value)
            last_sample_line = number
    if len(samples) < npts:
        raise RecordError(
            "too_few_samples",
            last_sample_line,
            f"{path}: {len(samples)} samples, the header announces {npts}",
        )
    return dt, samples


def read_at2(path: str) -> tuple[float, list[float]]:
    """The interval in s and the samples in g; raises ValueError naming the file and line."""
    with open(path, "rb") as record:
        data = record.read()
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        raise ValueError(f"{path}:{line}: not a text file (byte {error.start + 1})") from None
    return read_at2_text(text, path)


def write_extern(path: str, dt: float, samples: list[float]) -> None:
    with open(path, "w", newline="") as out:
        out.write(f"{len(samples)} {dt:g}\r\n")
        for value in samples:
            # Seven significant digits, as many as the record holds.
            out.write(f"{value:.6E}\r\n")


def main() -> int:
    here = os.path.dirname(os.path.abspath(__file__))
    source = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "motions", "IELC180.AT2")
    target = sys.argv[2] if len(sys.argv) > 2 else os.path.join(here, "program", "extern.th")
    try:
        dt, samples = read_at2(source)
    except (OSError, ValueError) as error:
        print(f"make_extern: {error}", file=sys.stderr)
        return 1
    write_extern(target, dt, samples)
    peak = max(samples, key=abs)
    print(f"wrote {target}: {len(samples)} samples, DT = {dt:g} s, peak {peak:.5f} g")
    return 0


if __name__ == "__main__":
    sys.exit(main())
