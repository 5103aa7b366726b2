#!/usr/bin/python3
"""End-to-end test of the ten-site example: runs example/run.sh in a temporary drive root on the
built programs and checks its report against the solver's own output files.

Usage: example_test.py BUILD_DIR [--spectra]   (--spectra: the spectrum program is built too)
"""

import csv
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.dirname(HERE)
sys.path.insert(0, EXAMPLE)
from sites import load_sites  # noqa: E402

BUILD = ""
SPECTRA = False
NPTS, DT = 4000, 0.01  # the base record IELC180.AT2


def run_example(root: str, build: str, timeout: str = "120") -> subprocess.CompletedProcess:
    env = dict(os.environ, LORVANE_EXAMPLE_ROOT=root, LORVANE_BUILD_DIR=build,
               LORVANE_EXAMPLE_TIMEOUT=timeout)
    return subprocess.run([os.path.join(EXAMPLE, "run.sh")], env=env, capture_output=True,
                          text=True, timeout=600)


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

    def test_every_picture_is_a_valid_png_shown_by_the_index(self):
        expected = ["tf.png"] + [f"{kind}-site{n}.png" for n in range(1, 11)
                                 for kind in ("accel", "profile")]
        if SPECTRA:
            expected.append("spectra.png")
        with open(os.path.join(self.report, "index.html")) as index:
            page = index.read()
        for name in expected:
            path = os.path.join(self.report, name)
            self.assertTrue(os.path.exists(path), name)
            self.assertIsNone(png_problem(path), name)
            self.assertIn(f'src="{name}"', page)
        self.assertEqual(page.count("<tr>"), 11)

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


class ExampleFailures(unittest.TestCase):
    """The run script's messages when the solver batch fails or takes too long."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lorvane-example-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def fake_build(self, tavro_script: str) -> str:
        build = os.path.join(self.tmp, "build")
        for program in ("batch/Darnivo", "spectrum/DULM"):
            source = os.path.join(BUILD, program)
            if os.path.exists(source):
                os.makedirs(os.path.dirname(os.path.join(build, program)), exist_ok=True)
                os.symlink(source, os.path.join(build, program))
        os.makedirs(os.path.join(build, "solver"))
        tavro = os.path.join(build, "solver", "Tavro")
        with open(tavro, "w") as script:
            script.write("#!/bin/sh\n" + tavro_script + "\n")
        os.chmod(tavro, 0o755)
        return build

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
