"""What every report is checked for, whatever its table of sites: the words a client must not
meet, the last section with the programs and checksums, the keys of the pictures outside their
axes, and the statistics recomputed apart from the report's own code."""

import bisect
import csv
import hashlib
import math
import os
import re

# Words of the toolchain's inside: the programs of the frequency-domain chain, their files and
# folders. They may stand in the last section only, which names the programs.
INTERNAL_WORDS = [
    "Tavro",
    "Darnivo",
    "Rodeda",
    "DULM",
    "eqlin",
    "c/temp",
    "c:\\temp",
    "seed chain",
    "seed-chain",
    "extern.th",
    "histor2",
    "darnivo.xls",
    "IBASE",
    "drive root",
    ".bat",
]
LAST_SECTION = '<section id="how-computed">'
# A key in a margin lies outside the axes.
KEY_OUTSIDE = {"bmargin", "tmargin", "lmargin", "rmargin", "outside", "below", "above"}


def internal_words(text: str) -> list[str]:
    """The internal words in a text, compared without regard to letter case."""
    lowered = text.lower()
    return [word for word in INTERNAL_WORDS if word.lower() in lowered]


def client_text(page_text: str) -> str:
    """The page up to its last section."""
    assert LAST_SECTION in page_text, "no section on how this was computed"
    return page_text.split(LAST_SECTION)[0]


def keys_over_data(script: str) -> list[str]:
    """The plot commands of a gnuplot script that draw a key inside their axes: the key is on
    and inside (gnuplot's default) unless a margin or 'outside' placed it, or it is off."""
    state, found = "inside", []
    for line in script.splitlines():
        words = line.split()
        if words[:2] == ["set", "key"]:
            state = "off" if "off" in words else "outside" if KEY_OUTSIDE & set(words) else "inside"
        elif words[:2] == ["unset", "key"]:
            state = "off"
        elif words[:1] == ["plot"] and state == "inside" and re.search(r'\btitle "', line):
            found.append(line[:80])
    return found


def geometric_mean(values: list[float]) -> float:
    if min(values) == 0:
        return 0.0
    return math.exp(sum(math.log(v) for v in values) / len(values))


def log_log(periods: list[float], values: list[float], period: float) -> float:
    """The value at a period: its own row, or straight on log-log axes between the two rows
    around it."""
    k = bisect.bisect_left(periods, period - 1e-12)
    if math.isclose(periods[k], period, rel_tol=1e-9):
        return values[k]
    slope = math.log(values[k] / values[k - 1]) / math.log(periods[k] / periods[k - 1])
    return values[k - 1] * (period / periods[k - 1]) ** slope


def sha256(path: str) -> str:
    with open(path, "rb") as data:
        return hashlib.sha256(data.read()).hexdigest()


def read_csv(path: str) -> list[dict]:
    with open(path, newline="") as table:
        return list(csv.DictReader(table))


def job_results(root: str, site: int, method: str, stem: str) -> str:
    return os.path.join(root, "eqlin", f"site{site}", method, stem, f"site{site}.out", stem)


def linear_limit(row: dict) -> float | None:
    """Where a sublayer's G/Gmax falls to 0.9, from its row of eqlin's layers.csv: the
    hyperbola's reference strain and curvature (Darendeli 2001: 0.919; Menq 2003:
    0.86 + 0.1 log10 of the mean stress in atmospheres); None for a linear layer."""
    if row["model"] not in ("darendeli", "menq"):
        return None
    stress = float(row["stress_mean_kpa"])
    a = 0.919 if row["model"] == "darendeli" else 0.86 + 0.1 * math.log10(stress / 101.325)
    return float(row["reference_strain_pct"]) * (1 / 9) ** (1 / a)
