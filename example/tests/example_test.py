#!/usr/bin/python3
"""End-to-end test of the ten-site example: runs example/run.sh in a temporary drive root on the
built programs and checks its report against the solver's own output files and eqlin's results.

Usage: example_test.py BUILD_DIR
"""

import csv
import filecmp
import math
import os
import shutil
import statistics
import subprocess
import tempfile
import unittest

# example_fixture puts example/ on the path for the imports after it.
from example_fixture import BUILD, DT, EXAMPLE, METHODS, MOTIONS, NPTS, main, run_example
from make_extern import read_at2
from report_reader import Page, png_problem
from sites import load_sites
from ssh_server import SshServer
from tavro_output import tavro_out, time_out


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
        expected = ["tf.png", "motions-spectra.png", "spectra.png"] + [
            f"{kind}-site{n}.png" for n in range(1, 11)
            for kind in ("accel", "profile", "depth", "spectra", "ratio", "tf")]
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


if __name__ == "__main__":
    main()
