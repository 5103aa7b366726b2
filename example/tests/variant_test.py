"""The ten-site example on a user's own inputs: a stiff site, a rigid base and a suite with a
record scaled by half.

Usage: python3 -m example.tests.variant_test BUILD_DIR   (at the top of the repository)
"""

import csv
import os
import shutil
import tempfile
import unittest

from .example_fixture import BUILD, EXAMPLE, edit_table, main, run_example
from .report_reader import Page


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

        edit_table(
            os.path.join(EXAMPLE, "motions", "motions.csv"),
            os.path.join(motions, "motions.csv"),
            halve,
        )
        cls.root = os.path.join(cls.tmp, "root")
        cls.outcome = run_example(
            cls.root,
            BUILD,
            LORVANE_EXAMPLE_SITES=sites,
            LORVANE_EXAMPLE_MOTIONS=os.path.join(motions, "motions.csv"),
        )
        cls.report = os.path.join(cls.root, "report")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.outcome.returncode, 0, self.outcome.stdout + self.outcome.stderr)

    def test_a_stiff_site_reports_its_resonance_above_the_grid(self):
        page = Page(os.path.join(self.report, "index.html"))
        summary, seed = page.tables["summary"], page.tables["frequency-domain"]
        self.assertEqual(summary[6][4:6], ["above 50 Hz", "above 50 Hz"])
        self.assertEqual(seed[6][4:6], ["above 50 Hz", ""])
        # The other sites still find their first peak inside the grid.
        for row in summary[1:6] + summary[7:]:
            self.assertLess(float(row[4]), 50, row)

    def test_the_base_spectrum_of_a_record_scaled_by_half_is_half(self):
        with open(os.path.join(self.report, "motions-spectra.csv")) as table:
            rows = list(csv.DictReader(table))
        # A row per period of eqlin's spectra (100 a grid, and the design periods besides).
        spectra = os.path.join(
            self.root, "eqlin", "site1", "linear", "IELC180", "site1.out", "IELC180", "spectra.csv"
        )
        with open(spectra) as table:
            periods = [float(row["period_s"]) for row in csv.DictReader(table)]
        self.assertGreaterEqual(len(periods), 100)
        self.assertEqual([f"{p:.7g}" for p in periods], [row["period_s"] for row in rows])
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
        for name in ("site2.toml", "site2-nonlinear.toml"):
            with open(os.path.join(self.root, "eqlin", name)) as toml:
                text = toml.read()
            self.assertIn('base = "rigid"', text)
            self.assertEqual(text.count('location = "within"'), 2)
        convention = Page(os.path.join(self.report, "index.html")).convention
        self.assertIn("rigid base (2) it is the motion within", convention)


if __name__ == "__main__":
    main()
