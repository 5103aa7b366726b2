#!/usr/bin/python3
"""End-to-end test of the ten-site example: runs example/run.sh in a temporary drive root on the
built programs and checks its report against the solver's own output files.

Usage: example_test.py BUILD_DIR [--spectra]   (--spectra: the spectrum program is built too)
"""

import csv
import filecmp
import getpass
import html.parser
import math
import os
import shutil
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.dirname(HERE)
sys.path.insert(0, EXAMPLE)
from make_extern import read_at2  # noqa: E402
from motions import load_motions  # noqa: E402
from sites import load_sites  # noqa: E402

BUILD = ""
SPECTRA = False
NPTS, DT = 4000, 0.01  # the base record IELC180.AT2
MOTIONS = load_motions()
METHODS = ("linear", "equivalent-linear")


def run_example(root: str, build: str, timeout: str = "120",
                **settings) -> subprocess.CompletedProcess:
    """run.sh; settings: more of its environment (LORVANE_EXAMPLE_SITES=...)."""
    env = dict(os.environ, LORVANE_EXAMPLE_ROOT=root, LORVANE_BUILD_DIR=build,
               LORVANE_EXAMPLE_TIMEOUT=timeout, **settings)
    return subprocess.run([os.path.join(EXAMPLE, "run.sh")], env=env, capture_output=True,
                          text=True, timeout=600)


class Page(html.parser.HTMLParser):
    """The report page: its tables (by class, rows of cell texts), its pictures, the ids of its
    sections, the pictures of each section and the text of its convention paragraph."""

    def __init__(self, path: str):
        super().__init__()
        self.tables: dict[str, list[list[str]]] = {}
        self.images: list[str] = []
        self.sections: list[str] = []
        self.section_images: dict[str, list[str]] = {}
        self.convention = ""
        self.paragraphs: dict[str, list[str]] = {}  # by class: the texts, each in one line
        self._paragraph: list[str] | None = None
        self._table = self._row = self._cell = None
        self._section: list[str] = []
        self._in_convention = False
        with open(path) as page:
            self.text = page.read()
        self.feed(self.text)

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "table":
            self._table = self.tables.setdefault(attrs.get("class", ""), [])
        elif tag == "tr" and self._table is not None:
            self._row = []
            self._table.append(self._row)
        elif tag in ("td", "th") and self._row is not None:
            self._cell = []
        elif tag == "img":
            self.images.append(attrs["src"])
            if self._section:
                self.section_images.setdefault(self._section[-1], []).append(attrs["src"])
        elif tag == "section":
            self.sections.append(attrs["id"])
            self._section.append(attrs["id"])
        elif tag == "p" and attrs.get("class"):
            self._in_convention = attrs["class"] == "convention"
            self._paragraph = []
            section = self._section[-1] if self._section else ""
            self.paragraphs.setdefault(f"{section}/{attrs['class']}", []).append(self._paragraph)

    def handle_endtag(self, tag):
        if tag == "table":
            self._table = None
        elif tag == "tr":
            self._row = None
        elif tag in ("td", "th") and self._cell is not None:
            self._row.append("".join(self._cell).strip())
            self._cell = None
        elif tag == "section":
            self._section.pop()
        elif tag == "p":
            self._in_convention = False
            self._paragraph = None

    def handle_data(self, data):
        if self._cell is not None:
            self._cell.append(data)
        if self._in_convention:
            self.convention += " ".join(data.split()) + " "
        if self._paragraph is not None:
            self._paragraph.append(" ".join(data.split()))

    def texts(self, section: str, kind: str) -> list[str]:
        """The texts of the paragraphs of a class in a section."""
        return [" ".join(parts) for parts in self.paragraphs.get(f"{section}/{kind}", [])]


def read_lines(path: str) -> list[str]:
    with open(path, "rb") as data:
        text = data.read().decode("ascii")
    assert text.endswith("\r\n"), f"{path}: records end with CR LF"
    return text[:-2].split("\r\n")


def tavro_out(path: str) -> list[tuple[int, float, float]]:
    """(index, circular frequency, |TF|) per record, read by splitting on blanks."""
    records = []
    for line in read_lines(path):
        index, omega, _re, _im, amp = line.split()
        records.append((int(index), float(omega), float(amp)))
    return records


def time_out(path: str) -> tuple[list[int], float, int, list[float]]:
    """Search records (k; NPTS candidate) come in pairs before the header NPTS DT NFFT."""
    lines = read_lines(path)
    k = 0
    while len(lines[2 * k].split()) == 1:
        k += 1
    npts, dt, nfft = lines[2 * k].split()
    samples = [float(v) for v in lines[2 * k + 1:]]
    return [int(lines[2 * i]) for i in range(k)], float(dt), int(nfft), samples, int(npts)


def png_problem(path: str) -> str | None:
    """None for a well-formed PNG (signature, IHDR first, every chunk's CRC, IEND last)."""
    with open(path, "rb") as picture:
        data = picture.read()
    if not data.startswith(b"\x89PNG\r\n\x1a\n"):
        return "no PNG signature"
    offset, kinds = 8, []
    while offset < len(data):
        if offset + 12 > len(data):
            return "truncated chunk"
        (length,) = struct.unpack(">I", data[offset:offset + 4])
        kind = data[offset + 4:offset + 8]
        body = data[offset + 8:offset + 8 + length]
        (crc,) = struct.unpack(">I", data[offset + 8 + length:offset + 12 + length])
        if zlib.crc32(kind + body) != crc:
            return f"bad CRC in {kind!r}"
        kinds.append(kind)
        offset += 12 + length
    if kinds[:1] != [b"IHDR"] or kinds[-1:] != [b"IEND"] or b"IDAT" not in kinds:
        return f"chunks {kinds}"
    width, height = struct.unpack(">II", data[16:24])
    return None if width >= 300 and height >= 300 else f"only {width} x {height}"


class SshServer:
    """An sshd on a free port of 127.0.0.1 that lets in a key made for the test, and a host file
    for GNU parallel that reaches it as if it were another machine. Skips the test when sshd
    cannot start."""

    def __init__(self, tmp: str):
        self.folder = os.path.join(tmp, "sshd")
        self.hostfile = os.path.join(self.folder, "hosts")
        self.log = os.path.join(self.folder, "sshd.log")
        self.process = None

    def __enter__(self):
        sshd = shutil.which("sshd") or "/usr/sbin/sshd"
        if not os.access(sshd, os.X_OK) or not shutil.which("ssh-keygen"):
            raise unittest.SkipTest("no sshd (Debian package openssh-server): not tested")
        os.makedirs(self.folder)
        for key in ("host", "user"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f",
                            os.path.join(self.folder, key)], check=True)
        shutil.copyfile(os.path.join(self.folder, "user.pub"),
                        os.path.join(self.folder, "authorized_keys"))
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        config = os.path.join(self.folder, "sshd_config")
        with open(config, "w") as out:
            out.write(f"Port {port}\nListenAddress 127.0.0.1\n"
                      f"HostKey {self.folder}/host\n"
                      f"AuthorizedKeysFile {self.folder}/authorized_keys\n"
                      "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                      "PubkeyAuthentication yes\nStrictModes no\nUsePAM no\n"
                      "PermitRootLogin prohibit-password\n"
                      f"PidFile {self.folder}/sshd.pid\n")
        if os.geteuid() == 0 and not os.path.isdir("/run/sshd"):
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)  # sshd's privilege separation
        self.process = subprocess.Popen([sshd, "-D", "-f", config, "-E", self.log])
        ssh = (f"ssh -p {port} -i {self.folder}/user -o BatchMode=yes "
               f"-o StrictHostKeyChecking=no -o UserKnownHostsFile={self.folder}/known_hosts "
               f"{getpass.getuser()}@127.0.0.1")
        with open(self.hostfile, "w") as hosts:
            hosts.write(f"# the test's sshd\n2/{ssh}\n")
        for _ in range(100):
            if self.process.poll() is not None:
                break
            if subprocess.run(ssh.split() + ["true"], capture_output=True).returncode == 0:
                return self
            time.sleep(0.05)
        self.__exit__()
        with open(self.log) as log:
            raise unittest.SkipTest(f"sshd did not start: {log.read().strip()[-200:]}")

    def __exit__(self, *_):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)

    def logins(self) -> int:
        with open(self.log) as log:
            return log.read().count("Accepted publickey")


class ExampleRun(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="lorvane-example-")
        cls.root = os.path.join(cls.tmp, "root")
        cls.outcome = run_example(cls.root, BUILD)
        cls.temp = os.path.join(cls.root, "c", "temp")
        cls.report = os.path.join(cls.root, "report")
        cls.sites = load_sites()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.outcome.returncode, 0, self.outcome.stdout + self.outcome.stderr)

    def site(self, n: int, name: str) -> str:
        return os.path.join(self.temp, f"site{n}", name)

    def table(self) -> list[dict]:
        with open(os.path.join(self.report, "table.csv")) as table:
            return list(csv.DictReader(table))

    def test_follows_every_site_and_says_where_the_report_is(self):
        for n in range(1, 11):
            self.assertIn(f"site {n:2d} done", self.outcome.stdout)
            with open(self.site(n, "tavro.status")) as status:
                self.assertEqual(status.read().strip(), "0")
            with open(self.site(n, "Tavro.log")) as log:
                self.assertIn("Stop - Program terminated.", log.read())
        self.assertIn(f"Report: {os.path.join(self.report, 'index.html')}", self.outcome.stdout)

    def test_site_models_hold_the_table_of_sites(self):
        for site in self.sites:
            with open(self.site(site.number, "Tavro.inp"), "rb") as model:
                lines = model.read().decode("ascii").split("\r\n")
            self.assertEqual(len(lines), 19, site.number)  # 18 lines and the final line end
            cells = [line.split("\t")[1:] for line in lines[:18]]
            nl = len(site.layers)
            self.assertEqual(cells[0][0], str(nl))
            for j, layer in enumerate(site.layers):
                values = [float(v) for v in cells[1 + j][:5]]
                self.assertEqual(values, [layer.thickness, layer.emod, layer.density,
                                          layer.damping, layer.poisson], (site.number, j + 1))
            # The base record: right after the layers, or in row 12 for a ten-layer column.
            base_line = nl + 1 if nl < 10 else 11
            b = site.base
            self.assertEqual([float(v) for v in cells[base_line][:5]],
                             [1, b.emod, b.density, b.damping, b.poisson], site.number)
            for line in range(base_line + 1, 12):
                self.assertEqual(cells[line], [""] * 7, (site.number, line + 1))
            # NFREQ, OMEGA(1), IGEN OMEGA0 DOMEGA NSTEP, ITH, SCALE NFFT TMIN on lines 13 to 17.
            self.assertEqual([c[0] for c in cells[12:17]], ["1", "6.283185", "1", "1", "1"])
            self.assertEqual(cells[16][1:3], ["0", "0.02"])

    def test_table_matches_the_solver_output(self):
        rows = self.table()
        self.assertEqual([int(r["site"]) for r in rows], list(range(1, 11)))
        for row, site in zip(rows, self.sites):
            n = site.number
            self.assertEqual(int(row["layers"]), len(site.layers))
            self.assertAlmostEqual(float(row["depth_m"]), site.depth, places=4)
            searches, dt, nfft, surface, npts = time_out(self.site(n, "TIME.OUT"))
            self.assertEqual((searches, dt, nfft, npts, len(surface)),
                             ([1, 2, 3], DT, 4096, NPTS, NPTS), n)
            self.assertAlmostEqual(float(row["peak_surface_g"]), max(map(abs, surface)), places=6)
            with open(self.site(n, "extern.th")) as record:
                base = [float(line) for line in record.read().split("\n")[1:] if line.strip()]
            self.assertAlmostEqual(float(row["peak_base_g"]), max(map(abs, base)), places=6)
            self.assertAlmostEqual(float(row["peak_base_g"]), 0.31288, places=5)
            self.assertAlmostEqual(float(row["ratio"]),
                                   max(map(abs, surface)) / max(map(abs, base)), places=5)

            records = tavro_out(self.site(n, "TAVRO.OUT"))
            self.assertEqual(len(records), 2049, n)  # NFFT/2 + 1 frequencies up to 50 Hz
            hz = [omega / (2 * math.pi) for _, omega, _ in records]
            amp = [a for _, _, a in records]
            f1, tf1 = float(row["f1_hz"]), float(row["tf_at_f1"])
            k = min(range(len(hz)), key=lambda i: abs(hz[i] - f1))
            self.assertAlmostEqual(hz[k], f1, places=6)
            self.assertEqual(amp[k], tf1, n)
            # The first peak: nothing higher below it, and |TF| falls soon above it.
            self.assertEqual(max(amp[:k + 1]), tf1, n)
            self.assertLess(min(amp[k:k + 40]), tf1, n)
            self.assertGreater(tf1, 1.5, n)

    def test_uniform_layer_resonates_as_the_closed_form_says(self):
        # Site 6: one damped layer on elastic rock. First mode at Vs / 4H, and there
        # |TF| = 1 / sqrt(cos^2(kH) + alpha^2 sin^2(kH)) ~ 1 / (alpha + pi D / 2) for small D.
        site = self.sites[5]
        layer, rock = site.layers[0], site.base
        self.assertEqual(len(site.layers), 1)
        row = self.table()[5]
        self.assertLess(abs(float(row["f1_hz"]) / (layer.vs / (4 * layer.thickness)) - 1), 0.01)
        alpha = layer.density * layer.vs / (rock.density * rock.vs)
        self.assertLess(abs(float(row["tf_at_f1"]) * (alpha + math.pi * layer.damping / 2) - 1),
                        0.03)

    def test_every_section_and_picture_is_present_with_its_data(self):
        expected = ["tf.png", "motions-spectra.png"] + [
            f"{kind}-site{n}.png" for n in range(1, 11)
            for kind in ("accel", "profile", "depth", "spectra", "ratio", "tf")]
        if SPECTRA:
            expected.append("spectra.png")
        page = Page(os.path.join(self.report, "index.html"))
        self.assertEqual(sorted(page.images), sorted(expected))
        for name in expected:
            path = os.path.join(self.report, name)
            self.assertIsNone(png_problem(path), name)
            # The data beside each picture: a header line and rows of numbers.
            with open(path[:-4] + ".csv", newline="") as data:
                rows = list(csv.reader(data))
            self.assertGreater(len(rows), 2, name)
            self.assertTrue(all(float(cell) == float(cell) for cell in rows[1] if cell), name)
        self.assertEqual(page.sections, ["summary", "motions", "sites"]
                         + [f"site{n}" for n in range(1, 11)] + ["seed-chain"])
        for n in range(1, 11):
            self.assertEqual(page.section_images[f"site{n}"],
                             [f"{kind}-site{n}.png" for kind in
                              ("profile", "depth", "spectra", "ratio", "tf", "accel")])
        self.assertEqual([len(page.tables[name]) for name in ("summary", "motions", "seed")],
                         [11, 1 + len(MOTIONS), 11])
        # Units in every heading of the summary; nothing the page would fetch or run.
        for heading in page.tables["summary"][0][2:]:
            self.assertRegex(heading, r"\((m/s|s|Hz|g|%|m|-|motions)\)$")
        self.assertNotIn("<script", page.text.lower())
        self.assertNotRegex(page.text.lower(), r"https?:|//[a-z]|@import|url\(")
        self.assertIn("outcrop motion at the top of the elastic base", page.convention)
        self.assertIn("5 % damping", page.convention)
        self.assertIn("sqrt(1 - 4 D^2) + 2 i D", page.convention)

    def test_seed_chain_reads_the_bundled_workbook_and_record(self):
        # The workbook and extern.th written from sites.csv and the first motion are the bundled
        # files byte for byte.
        for made, bundled in (("d/lorvane/Percobaan/darnivo.xls", "darnivo.xls"),
                              ("d/lorvane/program/extern.th", "program/extern.th")):
            self.assertTrue(filecmp.cmp(os.path.join(self.root, made),
                                        os.path.join(EXAMPLE, bundled), shallow=False), made)

    def test_motions_table_equals_the_files_used(self):
        rows = Page(os.path.join(self.report, "index.html")).tables["motions"][1:]
        self.assertEqual([r[0] for r in rows], [m.file for m in MOTIONS])
        for row, motion in zip(rows, MOTIONS):
            used = os.path.join(self.root, "motions", motion.file)
            self.assertTrue(filecmp.cmp(used, motion.path, shallow=False), motion.file)
            dt, samples = read_at2(used)
            scale = float(row[8])
            self.assertEqual((int(row[5]), float(row[6])), (len(samples), dt), motion.file)
            self.assertAlmostEqual(float(row[9]), scale * max(map(abs, samples)), places=4)
            # Every job of that motion ran the same file at the same scale.
            for site in range(1, 11):
                for method in METHODS:
                    job = os.path.join(self.root, "eqlin", f"site{site}", method, motion.stem)
                    self.assertTrue(filecmp.cmp(os.path.join(job, motion.file), used,
                                                shallow=False))
                    summary = self.eqlin_summary(site, method, motion.stem)
                    self.assertEqual(float(summary["scale"]), scale)
                    self.assertAlmostEqual(float(summary["pga_input_g"]), float(row[9]),
                                           places=4)

    def eqlin_summary(self, site: int, method: str, stem: str) -> dict:
        path = os.path.join(self.root, "eqlin", f"site{site}", method, stem, f"site{site}.out",
                            "summary.csv")
        with open(path) as table:
            (row,) = list(csv.DictReader(table))
        self.assertEqual(row["motion"], stem)
        return row

    def test_site_medians_are_those_of_the_per_motion_summaries(self):
        with open(os.path.join(self.report, "summary.csv")) as table:
            rows = list(csv.DictReader(table))
        page = Page(os.path.join(self.report, "index.html")).tables["summary"]
        for site in (1, 8):
            row = rows[site - 1]
            for method, column, html_column in (("linear", "pga_linear_g", 7),
                                                ("equivalent-linear", "pga_eqlin_g", 8)):
                expected = statistics.median(
                    float(self.eqlin_summary(site, method, m.stem)["pga_surface_g"])
                    for m in MOTIONS)
                self.assertAlmostEqual(float(row[column]), expected, places=5, msg=site)
                self.assertEqual(page[site][html_column], f"{expected:.3f}")
            # The line printed for the site carries the same numbers.
            line = next(text for text in self.outcome.stdout.splitlines()
                        if text.startswith(f"  site {site:2d} ") and "Vs30" in text)
            self.assertIn(f"surface PGA {float(row['pga_linear_g']):.3f} g linear, "
                          f"{float(row['pga_eqlin_g']):.3f} g equivalent-linear", line)
            self.assertIn(f"Vs30 {float(row['vs30_m_s']):4.0f} m/s", line)

    def test_analyses_that_did_not_converge_are_named(self):
        unconverged = {}
        for site in range(1, 11):
            for motion in MOTIONS:
                summary = self.eqlin_summary(site, "equivalent-linear", motion.stem)
                if summary["converged"] == "false":
                    self.assertEqual(summary["iterations"], "40")
                    unconverged.setdefault(site, []).append(motion.stem)
        page = Page(os.path.join(self.report, "index.html"))
        (text,) = page.texts("summary", "unconverged")
        rows = {int(r[0]): r for r in page.tables["summary"][1:]}
        # The bundled suite has some: the soft top of the river terrace at 0.3 g.
        self.assertTrue(unconverged, "every analysis converged: this test needs a case")
        for site in range(1, 11):
            stems = unconverged.get(site, [])
            self.assertEqual(rows[site][-1], f"{len(MOTIONS) - len(stems)} of {len(MOTIONS)}")
            notes = " ".join(page.texts(f"site{site}", "note"))
            for stem in stems:
                self.assertIn(f"    site{site}/equivalent-linear/{stem}\n", self.outcome.stdout)
                self.assertRegex(text, rf"site {site} with [^;]*{stem} \(change 0\.\d+\)")
                self.assertRegex(notes, rf"Not converged within 40 iterations: .*{stem}")
            if not stems:
                self.assertNotIn(f"site {site} with", text)
                self.assertNotIn("Not converged", notes)
        count = sum(len(stems) for stems in unconverged.values())
        self.assertIn(f"{count} of the 140 analyses did not converge", self.outcome.stdout)
        self.assertIn(f"{count} of the 70 equivalent-linear analyses", text)

    def test_strains_beyond_the_range_of_the_method_are_flagged(self):
        with open(os.path.join(self.report, "summary.csv")) as table:
            strains = {int(r["site"]): float(r["strain_eff_max_pct"])
                       for r in csv.DictReader(table)}
        page = Page(os.path.join(self.report, "index.html"))
        (text,) = page.texts("summary", "strain-range")
        beyond = [site for site, strain in strains.items() if strain > 1.0]
        self.assertTrue(beyond and len(beyond) < 10, strains)
        for site, strain in strains.items():
            notes = " ".join(page.texts(f"site{site}", "note"))
            self.assertEqual(f"{site} ({strain:.3g} %)" in text, site in beyond, site)
            self.assertEqual("beyond 1 %" in notes, site in beyond, site)

    def test_a_sites_analysis_file_runs_the_whole_suite_as_the_jobs_did(self):
        # eqlin/siteN.toml lists every motion; eqlin gives each the bytes of its own job.
        site = 10
        out = os.path.join(self.tmp, "suite-site10")
        run = subprocess.run([os.path.join(BUILD, "eqlin", "eqlin"), "-o", out,
                              os.path.join(self.root, "eqlin", f"site{site}.toml")],
                             capture_output=True, text=True, timeout=120)
        self.assertIn(run.returncode, (0, 2), run.stderr)
        for motion in MOTIONS:
            job = os.path.join(self.root, "eqlin", f"site{site}", "equivalent-linear",
                               motion.stem, f"site{site}.out", motion.stem)
            compared = filecmp.dircmp(job, os.path.join(out, motion.stem))
            self.assertEqual(sorted(compared.same_files), sorted(os.listdir(job)), motion.stem)
            self.assertEqual(compared.diff_files + compared.left_only + compared.right_only, [])
        with open(os.path.join(out, "summary.csv")) as table:
            rows = list(csv.DictReader(table))
        self.assertEqual([r["motion"] for r in rows], [m.stem for m in MOTIONS])
        for row in rows:
            self.assertEqual(row, self.eqlin_summary(site, "equivalent-linear", row["motion"]))

    def test_jobs_on_another_machine_give_the_same_bytes(self):
        jobs = ["site1/linear/IELC180", f"site8/equivalent-linear/{MOTIONS[-1].stem}",
                f"site9/equivalent-linear/{MOTIONS[1].stem}"]
        with SshServer(self.tmp) as server:
            saved = os.path.join(self.tmp, "local-results")
            for job in jobs:
                shutil.copytree(os.path.join(self.root, "eqlin", job), os.path.join(saved, job))
            work = os.path.join(self.tmp, "remote-work")
            env = dict(os.environ, LORVANE_EXAMPLE_ROOT=self.root, LORVANE_BUILD_DIR=BUILD,
                       LORVANE_REMOTE_WORKDIR=work)
            run = subprocess.run([os.path.join(EXAMPLE, "run-on-hosts.sh"), server.hostfile]
                                 + jobs, env=env, capture_output=True, text=True, timeout=300)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertGreaterEqual(server.logins(), 1)
        for job in jobs:
            here, there = os.path.join(saved, job), os.path.join(self.root, "eqlin", job)
            compared = filecmp.dircmp(here, there)
            self.assertEqual((compared.left_only, compared.right_only), ([], []), job)
            for folder, _, files in os.walk(here):
                for name in files:
                    local = os.path.join(folder, name)
                    remote = os.path.join(there, os.path.relpath(local, here))
                    self.assertTrue(filecmp.cmp(local, remote, shallow=False), remote)
        self.assertFalse(os.path.exists(work), "the work folder on the machine is removed")

    @unittest.skipUnless(SPECTRA or "--spectra" in sys.argv, "no spectrum program built")
    def test_spectra_start_at_the_peak_acceleration(self):
        # Rodeda's three lines, and a pseudo-acceleration at 0.01 s near the peak of the history.
        rows = self.table()
        for n in range(1, 11):
            with open(self.site(n, "DULM.inp"), "rb") as inp:
                self.assertEqual(inp.read(),
                                 b"histor2.th  DULMout.sp\r\n4 4 0.01 0.05\r\n12000 4 1.0000")
            with open(self.site(n, "DULMout.sp")) as spectrum:
                lines = spectrum.read().splitlines()
            self.assertTrue(lines[0].startswith("#"))
            period, _sd, _psv, psa = (float(v) for v in lines[1].split())
            self.assertAlmostEqual(period, 0.01, places=6)
            self.assertLess(abs(psa / float(rows[n - 1]["peak_surface_g"]) - 1), 0.05, n)
            self.assertAlmostEqual(float(lines[-1].split()[0]), 4.0, places=6)


def edit_table(source: str, target: str, edit) -> None:
    """Copies a CSV table with its comment lines; edit(rows) changes the list of data rows
    (dicts) in place."""
    with open(source, newline="") as table:
        lines = table.read().splitlines()
    comments = [line for line in lines if line.startswith("#")]
    rows = list(csv.DictReader(line for line in lines if not line.startswith("#")))
    header = list(rows[0].keys())
    edit(rows)
    with open(target, "w", newline="") as table:
        table.write("".join(line + "\n" for line in comments))
        writer = csv.DictWriter(table, header, lineterminator="\n", extrasaction="ignore")
        writer.writeheader()
        writer.writerows(rows)


class VariantRun(unittest.TestCase):
    """A user's own inputs: site 6 made stiff (2 m at 800 m/s: its first mode at 100 Hz lies
    above the grid), site 2 on a rigid base, and a suite of El Centro and the same record as
    HALF.AT2 at scale 0.5, its NPTS, DT and PGA left for the run to read."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="lorvane-example-variant-")
        sites = os.path.join(cls.tmp, "sites.csv")

        def edit(rows):
            for row in rows:
                if row["site"] == "6" and row["layer"] == "1":
                    row["thickness_m"], row["vs_m_s"] = "2.0", "800"
                if row["site"] == "2" and row["layer"] == "base":
                    row["base"] = "rigid"
        edit_table(os.path.join(EXAMPLE, "sites.csv"), sites, edit)
        motions = os.path.join(cls.tmp, "suite")
        os.makedirs(motions)
        record = os.path.join(EXAMPLE, "motions", "IELC180.AT2")
        shutil.copyfile(record, os.path.join(motions, "IELC180.AT2"))
        shutil.copyfile(record, os.path.join(motions, "HALF.AT2"))

        def halve(rows):
            half = dict(rows[0], file="HALF.AT2", scale="0.5", npts="", dt_s="", pga_g="")
            del rows[1:]
            rows.append(half)
        edit_table(os.path.join(EXAMPLE, "motions", "motions.csv"),
                   os.path.join(motions, "motions.csv"), halve)
        cls.root = os.path.join(cls.tmp, "root")
        cls.outcome = run_example(cls.root, BUILD, LORVANE_EXAMPLE_SITES=sites,
                                  LORVANE_EXAMPLE_MOTIONS=os.path.join(motions, "motions.csv"))
        cls.report = os.path.join(cls.root, "report")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.outcome.returncode, 0, self.outcome.stdout + self.outcome.stderr)

    def test_a_stiff_site_reports_its_resonance_above_the_grid(self):
        page = Page(os.path.join(self.report, "index.html"))
        summary, seed = page.tables["summary"], page.tables["seed"]
        self.assertEqual(summary[6][4:6], ["above 50 Hz", "above 50 Hz"])
        self.assertEqual(seed[6][4:6], ["above 50 Hz", ""])
        # The other sites still find their first peak inside the grid.
        for row in summary[1:6] + summary[7:]:
            self.assertLess(float(row[4]), 50, row)

    def test_the_base_spectrum_of_a_record_scaled_by_half_is_half(self):
        with open(os.path.join(self.report, "motions-spectra.csv")) as table:
            rows = list(csv.DictReader(table))
        self.assertEqual(len(rows), 100)
        for row in rows:
            whole, half = float(row["psa_g_IELC180"]), float(row["psa_g_HALF"])
            self.assertAlmostEqual(half / whole, 0.5, delta=1e-5, msg=row["period_s"])
        motions = Page(os.path.join(self.report, "index.html")).tables["motions"]
        self.assertEqual([r[0] for r in motions[1:]], ["IELC180.AT2", "HALF.AT2"])
        self.assertEqual(motions[2][5:10], ["4000", "0.01", "as recorded", "0.5", "0.1564"])

    def test_a_rigid_base_is_run_as_such_in_both_chains(self):
        with open(os.path.join(self.root, "c", "temp", "site2", "Tavro.inp"), "rb") as model:
            lines = model.read().decode("ascii").split("\r\n")
        self.assertEqual(lines[3].split("\t")[1], "0")  # IBASE of the base record, line NL+2
        with open(os.path.join(self.root, "eqlin", "site2.toml")) as toml:
            text = toml.read()
        self.assertIn('base = "rigid"', text)
        self.assertEqual(text.count('location = "within"'), 2)
        convention = Page(os.path.join(self.report, "index.html")).convention
        self.assertIn("rigid base (2) it is the motion within", convention)


class InputErrors(unittest.TestCase):
    """Each fault of the inputs: one line naming the file, row and column; exit status 1; the
    earlier run's folder left as it was."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lorvane-example-errors-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_each_input_error_is_one_line(self):
        sites_csv = os.path.join(EXAMPLE, "sites.csv")
        motions_csv = os.path.join(EXAMPLE, "motions", "motions.csv")
        with open(sites_csv) as table:
            first_row = 1 + next(k for k, line in enumerate(table) if line.startswith("site,"))
        with open(motions_csv) as table:
            motion_header = 1 + next(k for k, line in enumerate(table) if line.startswith("file,"))

        def nine_sites(rows):
            rows[:] = [r for r in rows if r["site"] != "10"]

        def eleven_layers(rows):
            at = next(k for k, r in enumerate(rows) if r["site"] == "8" and r["layer"] == "base")
            rows.insert(at, dict(rows[at - 1], layer="11"))

        def bad_vs(rows):
            rows[4]["vs_m_s"] = "fast"

        def unknown_motion(rows):
            rows[2]["file"] = "NOPE.AT2"
        layer_rows = [(s.number, len(s.layers)) for s in load_sites()]
        base8 = first_row + sum(n + 1 for s, n in layer_rows if s < 8) + 11
        cases = [
            ("nine sites", "sites", nine_sites, None,
             f"row {first_row + sum(n + 1 for s, n in layer_rows if s < 10)}, column site: "
             "9 sites"),
            ("eleven layers", "sites", eleven_layers, None,
             f"row {base8}, column layer: site 8 has more than the 10 layers"),
            ("not a number", "sites", bad_vs, None, f"row {first_row + 5}, column vs_m_s: 'fast'"),
            ("missing column", "sites", None, "model",
             f"row {first_row}, column model: missing"),
            ("unknown motion", "motions", unknown_motion, None,
             f"row {motion_header + 3}, column file: no motion"),
        ]
        for name, table, edit, drop, message in cases:
            with self.subTest(name):
                source = sites_csv if table == "sites" else motions_csv
                folder = os.path.join(self.tmp, name.replace(" ", "-"))
                os.makedirs(folder)
                if table == "motions":
                    for motion in MOTIONS:
                        shutil.copyfile(motion.path, os.path.join(folder, motion.file))
                target = os.path.join(folder, os.path.basename(source))
                if drop:
                    with open(source) as text:
                        lines = text.read().splitlines()
                    header = next(line for line in lines if not line.startswith("#"))
                    index = header.split(",").index(drop)
                    with open(target, "w") as out:
                        for line in lines:
                            if line.startswith("#"):
                                out.write(line + "\n")
                                continue
                            cells = next(csv.reader([line]))
                            del cells[index]
                            csv.writer(out, lineterminator="\n").writerow(cells)
                else:
                    edit_table(source, target, edit)
                root = os.path.join(folder, "root")
                os.makedirs(root)
                for kept in (".lorvane-example", "kept.txt"):
                    open(os.path.join(root, kept), "w").close()
                settings = {"LORVANE_EXAMPLE_SITES" if table == "sites"
                            else "LORVANE_EXAMPLE_MOTIONS": target}
                run = run_example(root, BUILD, **settings)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                lines = run.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, run.stderr)
                self.assertTrue(lines[0].startswith(f"run-example: {target}, {message}"), lines[0])
                self.assertNotIn("Traceback", run.stderr)
                self.assertTrue(os.path.exists(os.path.join(root, "kept.txt")))


class ExampleFailures(unittest.TestCase):
    """The run script's messages when the solver batch fails or takes too long."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lorvane-example-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def fake_build(self, tavro_script: str | None, eqlin_script: str | None = None) -> str:
        """The built programs, with the solver or eqlin replaced by a shell script."""
        build = os.path.join(self.tmp, "build")
        scripts = {"solver/Tavro": tavro_script, "eqlin/eqlin": eqlin_script}
        for program in ("batch/Darnivo", "spectrum/DULM", "solver/Tavro", "eqlin/eqlin"):
            target = os.path.join(build, program)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            if scripts.get(program) is not None:
                with open(target, "w") as script:
                    script.write("#!/bin/sh\n" + scripts[program] + "\n")
                os.chmod(target, 0o755)
            elif os.path.exists(os.path.join(BUILD, program)):
                os.symlink(os.path.join(BUILD, program), target)
        return build

    def test_a_failing_eqlin_job_stops_the_run_with_its_console(self):
        # One job fails (site 4, the linear analysis of the third motion); the others run eqlin.
        real = os.path.join(BUILD, "eqlin", "eqlin")
        build = self.fake_build(None, f'case "$PWD" in */site4/linear/{MOTIONS[2].stem}) '
                                      'echo "site4.toml: no such key: vss" >&2; exit 1;; esac\n'
                                      f'exec {real} "$@"')
        run = run_example(os.path.join(self.tmp, "root"), build)
        self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
        self.assertIn(f"eqlin FAILED in site4/linear/{MOTIONS[2].stem} (exit status 1)",
                      run.stdout)
        self.assertIn("site4.toml: no such key: vss", run.stdout)
        self.assertIn("eqlin failed in 1 of the 140 jobs", run.stderr)
        self.assertNotIn("Report:", run.stdout)

    def test_a_failing_solver_is_reported_per_site(self):
        build = self.fake_build('echo "Run-time error: disk full" >&2; exit 1')
        run = run_example(os.path.join(self.tmp, "root"), build)
        self.assertEqual(run.returncode, 1)
        for n in range(1, 11):
            self.assertIn(f"site {n:2d} FAILED: Tavro.exe exit status 1", run.stdout)
        self.assertIn("Run-time error: disk full", run.stdout)
        self.assertIn("the solver failed at 10 of the ten sites", run.stderr)

    def test_a_batch_that_takes_too_long_is_reported(self):
        build = self.fake_build("sleep 4")
        run = run_example(os.path.join(self.tmp, "root"), build, timeout="1")
        self.assertEqual(run.returncode, 1)
        self.assertIn("the solver batch did not finish within 1 s", run.stderr)
        self.assertIn("site1 site2", run.stderr)

    def test_a_folder_it_did_not_lay_out_is_left_alone(self):
        root = os.path.join(self.tmp, "mine")
        os.makedirs(root)
        with open(os.path.join(root, "keep.txt"), "w") as kept:
            kept.write("mine")
        run = run_example(root, BUILD)
        self.assertEqual(run.returncode, 1)
        self.assertIn("was not laid out by this script", run.stderr)
        self.assertTrue(os.path.exists(os.path.join(root, "keep.txt")))


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv[1])
    SPECTRA = "--spectra" in sys.argv
    unittest.main(argv=[sys.argv[0], "-v"])
