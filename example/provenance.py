"""What a report was computed from and with: the input files with their SHA-256 checksums, the
programs with their versions and the date, kept in DRIVE_ROOT/report/inputs.csv and
programs.csv, and shown as the report's last section.

Usage: python3 -m example.provenance DRIVE_ROOT BUILD_DIR EQLIN   (at the top; run.sh does it)
writes report/programs.csv: eqlin's own version line (`eqlin --version`; without one, the
project's version and source commit of the build), and, when the ten-site frequency-domain chain
ran, its programs with the version and commit of the build.
"""

import csv
import datetime
import hashlib
import html
import os
import re
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INPUT_COLUMNS = ["role", "file", "sha256"]
PROGRAM_COLUMNS = ["program", "what", "version"]
# The chain's programs, named here only: the report's other sections speak of what they compute.
CHAIN_PROGRAMS = [
    ("Darnivo", "writes the site model files from the workbook of the sites"),
    ("Tavro", "the frequency-domain linear solution"),
    ("DULM", "the response spectra of its surface motions, from the input the Rodeda form writes"),
]


def sha256(path: str) -> str:
    digest = hashlib.sha256()
    with open(path, "rb") as data:
        for block in iter(lambda: data.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def write_inputs(path: str, sites_csv: str, motions_csv: str, motions: list) -> None:
    """The input files as given (absolute paths) with their checksums."""
    rows = [("sites", sites_csv), ("motions", motions_csv)]
    rows += [("motion record", m.path) for m in motions]
    with open(path, "w", newline="") as table:
        writer = csv.writer(table, lineterminator="\n")
        writer.writerow(INPUT_COLUMNS)
        for role, file in rows:
            writer.writerow([role, os.path.abspath(file), sha256(file)])


def source_commit(top: str = TOP) -> str | None:
    """The commit the source tree stands at, read from its .git files (no git is run); None
    where there is no such tree."""
    git = os.path.join(top, ".git")
    try:
        if os.path.isfile(git):  # a work tree: "gitdir: PATH"
            with open(git) as link:
                git = os.path.join(top, link.read().split(":", 1)[1].strip())
        with open(os.path.join(git, "HEAD")) as head:
            text = head.read().strip()
        if not text.startswith("ref:"):
            return text if re.fullmatch(r"[0-9a-f]{40}", text) else None
        ref = text[4:].strip()
        loose = os.path.join(git, ref)
        if os.path.isfile(loose):
            with open(loose) as target:
                return target.read().strip() or None
        with open(os.path.join(git, "packed-refs")) as packed:
            for line in packed:
                parts = line.split()
                if len(parts) == 2 and parts[1] == ref:
                    return parts[0]
    except (OSError, IndexError):
        return None
    return None


def build_version(build: str) -> str:
    """The project's name and version recorded by the build, with the source commit."""
    version = "version unknown"
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as cache:
            found = dict(
                re.findall(r"^CMAKE_PROJECT_(NAME|VERSION):STATIC=(.*)$", cache.read(), re.M)
            )
        if found.get("VERSION"):
            version = f"{found.get('NAME', 'project')} {found['VERSION']}"
    except OSError:
        pass
    commit = source_commit()
    return version + (f", source commit {commit}" if commit else "")


def program_version(command: list[str]) -> str | None:
    """The first line a program prints for its version, or None when it gives none."""
    try:
        done = subprocess.run(command, capture_output=True, text=True, timeout=20)
    except (OSError, subprocess.TimeoutExpired):
        return None
    line = (done.stdout.strip().splitlines() or [""])[0]
    return line if done.returncode == 0 and line else None


def write_programs(root: str, build: str, eqlin: str) -> None:
    chain = os.path.isfile(os.path.join(root, "motions", "first.txt"))
    built = build_version(build)
    rows = [
        (
            "eqlin",
            "linear, equivalent-linear and nonlinear site response",
            program_version([eqlin, "--version"]) or f"eqlin of the build: {built}",
        )
    ]
    if chain:
        rows += [(name, what, built) for name, what in CHAIN_PROGRAMS]
    rows.append(("gnuplot", "the pictures", program_version(["gnuplot", "--version"]) or "?"))
    rows.append(("Python", "the tables and this page", sys.version.split()[0]))
    rows.append(("date", "computed", datetime.datetime.now(datetime.timezone.utc).isoformat()))
    with open(os.path.join(root, "report", "programs.csv"), "w", newline="") as table:
        writer = csv.writer(table, lineterminator="\n")
        writer.writerow(PROGRAM_COLUMNS)
        writer.writerows(rows)


def read_table(path: str, columns: list[str]) -> list[dict]:
    """The rows of inputs.csv or programs.csv; none when the run did not write it."""
    if not os.path.exists(path):
        return []
    with open(path, newline="") as table:
        rows = list(csv.DictReader(table))
    if rows and list(rows[0]) != columns:
        raise ValueError(f"{path}: the header is not {','.join(columns)}")
    return rows


def computed_section(out: str, settings: list[str]) -> str:
    """The page's last section: the programs and versions, the date, the settings that name the
    programs' own keys, and the input files with their checksums."""
    programs = read_table(os.path.join(out, "programs.csv"), PROGRAM_COLUMNS)
    inputs = read_table(os.path.join(out, "inputs.csv"), INPUT_COLUMNS)
    dated = [p["version"] for p in programs if p["program"] == "date"]
    when = dated[0] if dated else datetime.datetime.now(datetime.timezone.utc).isoformat()
    program_rows = "\n".join(
        f"<tr><td>{html.escape(p['program'])}</td><td>{html.escape(p['what'])}</td>"
        f"<td>{html.escape(p['version'])}</td></tr>"
        for p in programs
        if p["program"] != "date"
    )
    input_rows = "\n".join(
        f"<tr><td>{html.escape(i['role'])}</td><td>{html.escape(i['file'])}</td>"
        f"<td><code>{html.escape(i['sha256'])}</code></td></tr>"
        for i in inputs
    )
    notes = "".join(f"\n<li>{html.escape(text)}</li>" for text in settings)
    return f"""<section id="how-computed"><h2>How this was computed</h2>
<p class="computed-date">Computed {html.escape(when[:16].replace("T", " "))} UTC.</p>
<table class="programs"><thead><tr><th>program</th><th>what it computed</th><th>version</th>
</tr></thead>
<tbody>
{program_rows}
</tbody></table>
<ul class="settings">{notes}
</ul>
<table class="inputs"><thead><tr><th>input</th><th>file</th><th>SHA-256</th></tr></thead>
<tbody>
{input_rows}
</tbody></table></section>"""


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    root, build, eqlin = sys.argv[1:]
    try:
        write_programs(os.path.abspath(root), build, eqlin)
    except OSError as error:
        print(f"provenance: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
