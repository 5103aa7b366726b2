"""Converts the PEER AT2 record IELC180.AT2 into the solver's base record program/extern.th.

Usage: python3 -m example.make_extern [record.AT2 [extern.th]]   (at the top of the repository)
The AT2 layout: four header lines, the fourth giving the count and the interval, either as
"NPTS=  4000, DT= .01000 SEC" or as "4000   0.0100   NPTS, DT"; then the samples in g, several
to a line. extern.th: a first record "NPTS DT", then one sample per line, in g, CR LF line ends.
"""

import os
import re
import sys

HEADER_LINES = 4


def read_at2(path: str) -> tuple[float, list[float]]:
    """The interval in s and the samples in g; raises ValueError naming the file and line."""
    with open(path, "rb") as record:
        data = record.read()
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError as error:
        line = data.count(b"\n", 0, error.start) + 1
        raise ValueError(f"{path}:{line}: not a text file (byte {error.start + 1})") from None
    lines = text.splitlines()
    if len(lines) < HEADER_LINES:
        raise ValueError(f"{path}: fewer than {HEADER_LINES} header lines")
    count_line = lines[HEADER_LINES - 1]
    named = re.search(r"NPTS\s*=\s*(\d+)\s*,\s*DT\s*=\s*([-+.\dEe]+)", count_line, re.I)
    plain = re.match(r"\s*(\d+)\s+([-+.\dEe]+)\s+NPTS\s*,\s*DT", count_line, re.I)
    found = named or plain
    if not found:
        raise ValueError(f"{path}:{HEADER_LINES}: no NPTS and DT in {count_line!r}")
    npts, dt = int(found.group(1)), float(found.group(2))
    samples = []
    for number, line in enumerate(lines[HEADER_LINES:], HEADER_LINES + 1):
        for text in line.split():
            try:
                samples.append(float(text))
            except ValueError:
                raise ValueError(f"{path}:{number}: not a number: {text!r}") from None
    if len(samples) < npts:
        raise ValueError(f"{path}: {len(samples)} samples, the header announces {npts}")
    return dt, samples[:npts]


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
