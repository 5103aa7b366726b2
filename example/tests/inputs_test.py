#!/usr/bin/python3
"""Tests of the example's input tables, the analysis files written from them and the statistics
of the report, without running any program.

Usage: inputs_test.py
"""

import math
import os
import shutil
import sys
import tempfile
import tomllib
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.dirname(HERE)
sys.path.insert(0, EXAMPLE)
import make_workbook  # noqa: E402
from eqlin_results import first_resonance, log_std, median  # noqa: E402
from make_toml import analysis_file  # noqa: E402
from motions import load_motions  # noqa: E402
from sites import InputError, load_sites  # noqa: E402

SITES_CSV = os.path.join(EXAMPLE, "sites.csv")
MOTIONS_CSV = os.path.join(EXAMPLE, "motions", "motions.csv")


def header_line(path: str, first: str) -> int:
    with open(path) as table:
        return 1 + next(k for k, line in enumerate(table) if line.startswith(first))


class Tables(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lorvane-inputs-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def changed(self, source: str, line: int, old: str, new: str) -> str:
        """A copy of the table with `old` replaced by `new` on the given line (1-based)."""
        with open(source) as table:
            lines = table.read().split("\n")
        self.assertIn(old, lines[line - 1])
        lines[line - 1] = lines[line - 1].replace(old, new, 1)
        folder = os.path.join(self.tmp, str(len(os.listdir(self.tmp))))
        os.makedirs(folder)
        if source == MOTIONS_CSV:
            for name in os.listdir(os.path.dirname(MOTIONS_CSV)):
                shutil.copyfile(os.path.join(os.path.dirname(MOTIONS_CSV), name),
                                os.path.join(folder, name))
        target = os.path.join(folder, os.path.basename(source))
        # A lone surrogate stands for a byte that is not UTF-8 (a Latin-1 e acute, 0xe9).
        with open(target, "w", errors="surrogateescape") as table:
            table.write("\n".join(lines))
        return target

    def test_the_bundled_sites(self):
        sites = load_sites()
        self.assertEqual([s.number for s in sites], list(range(1, 11)))
        soft = sites[0]
        self.assertEqual((soft.water_table, soft.base_type), (1.5, "elastic"))
        self.assertEqual([layer.model for layer in soft.layers],
                         ["darendeli", "darendeli", "darendeli", "menq"])
        self.assertEqual(soft.layers[0].parameters, {"plasticity_index": 35, "ocr": 4})
        self.assertEqual(soft.layers[3].parameters, {"uniformity_coefficient": 3, "d50_mm": 0.4})
        # Vs30 of a 22 m column counts 8 m of its 900 m/s rock; the site period is 4 H / Vs.
        time = 2 / 140 + 6 / 100 + 8 / 130 + 6 / 300 + 8 / 900
        self.assertAlmostEqual(soft.vs30, 30 / time)
        self.assertAlmostEqual(soft.period, 4 * (time - 8 / 900))
        # Site 3 is exactly 30 m deep: its rock does not count.
        self.assertAlmostEqual(sites[2].vs30, 30 / (2 / 220 + 4 / 300 + 6 / 350 + 8 / 420
                                                     + 10 / 480))

    def test_each_fault_of_the_sites_is_named_by_file_row_and_column(self):
        first = header_line(SITES_CSV, "site,")
        row = first + 1  # site 1, layer 1: ...,2.0,140,1.75,0.05,0.45,darendeli,35,4,,,,
        base = first + 5  # site 1, base: ...,,900,2.30,0.02,0.25,,,,,,1.5,elastic
        cases = [
            ("unknown model", row, "darendeli,35", "hardin,35", row, "model", "'hardin'"),
            ("model without its parameter", row, "darendeli,35,4", "darendeli,,4", row,
             "plasticity_index", "needs a value"),
            ("parameter of another model", row, "35,4,,", "35,4,3,", row,
             "uniformity_coefficient", "must be empty for the darendeli model"),
            ("negative Vs", row, ",140,", ",-140,", row, "vs_m_s", "must be above 0"),
            ("zero thickness", row, ",2.0,", ",0,", row, "thickness_m", "must be above 0"),
            ("Poisson's ratio 0.5", row, ",0.45,", ",0.5,", row, "poisson", "below 0.5"),
            ("unknown base", base, ",elastic", ",soft", base, "base", "give elastic or rigid"),
            ("water table on a layer", row, ",,,,", ",,,2,", row, "water_table_m",
             "belongs on the site's base row"),
            ("negative water table", base, ",1.5,", ",-1,", base, "water_table_m",
             "at least 0"),
            ("thickness on the base", base, "sandstone,,", "sandstone,3,", base, "thickness_m",
             "must be empty on the base row"),
            ("layers out of order", row, "Soft clay over sand,1,", "Soft clay over sand,2,", row,
             "layer", "numbered 1, 2"),
            ("site number", row, "1,Soft", "one,Soft", row, "site", "'one'"),
            ("a column too many", row, ",,,,\n", ",,,,,\n", row, "17", "17 cells"),
            ("a column too few", row, ",,,,\n", ",,,\n", row, "base", "missing: 15 cells"),
            ("not a finite number", row, ",2.0,", ",inf,", row, "thickness_m",
             "inf is not a finite number"),
            ("not UTF-8", row, "desiccated", "desicc\udce9ated", row, "4", "not UTF-8 text"),
        ]
        for name, line, old, new, at, column, what in cases:
            with self.subTest(name):
                if old.endswith("\n"):
                    old, new = old[:-1], new[:-1]
                path = self.changed(SITES_CSV, line, old, new)
                with self.assertRaises(InputError) as caught:
                    load_sites(path)
                where = f"{path}, row {at}, column {column}"
                self.assertTrue(str(caught.exception).startswith(where + ": "),
                                str(caught.exception))
                self.assertIn(what, str(caught.exception))
                self.assertNotIn("\n", str(caught.exception))

    def test_each_fault_of_the_motions_is_named_by_file_row_and_column(self):
        first = header_line(MOTIONS_CSV, "file,")
        row = first + 2  # SIM-M60-R10.AT2,...,4000,0.01,PGA 0.30 g,3.9221,0.3000
        cases = [
            ("NPTS not that of the file", ",4000,", ",3999,", "npts", "holds 4000"),
            ("DT not that of the file", ",0.01,", ",0.02,", "dt_s", "holds 0.01"),
            ("PGA not that of the scale", ",0.3000", ",0.3100", "pga_g", "holds 0.3000 as scaled"),
            ("zero scale", ",3.9221,", ",0,", "scale", "must be above 0"),
            ("a name used twice", "SIM-M60-R10.AT2", "IELC180.AT2", "file", "used on row"),
            ("a missing file", "SIM-M60-R10.AT2", "SIM-M60-R11.AT2", "file", "no motion file"),
        ]
        for name, old, new, column, what in cases:
            with self.subTest(name):
                path = self.changed(MOTIONS_CSV, row, old, new)
                with self.assertRaises(InputError) as caught:
                    load_motions(path)
                self.assertTrue(str(caught.exception).startswith(
                    f"{path}, row {row}, column {column}: "), str(caught.exception))
                self.assertIn(what, str(caught.exception))

    def test_a_motion_file_that_does_not_read_is_named_with_its_line(self):
        cases = [("not a number", b"E", b"x", "11: not a number"),
                 ("not text", b"E", b"\xff", "11: not a text file"),
                 ("no NPTS", b"NPTS=", b"NPT=", "4: no NPTS and DT")]
        for name, old, new, what in cases:
            with self.subTest(name):
                path = self.changed(MOTIONS_CSV, header_line(MOTIONS_CSV, "file,") + 2,
                                    ",4000,", ",,")
                record = os.path.join(os.path.dirname(path), "SIM-M60-R10.AT2")
                with open(record, "rb") as data:
                    lines = data.read().split(b"\n")
                line = 10 if old == b"E" else 3
                lines[line] = lines[line].replace(old, new, 1)
                with open(record, "wb") as data:
                    data.write(b"\n".join(lines))
                with self.assertRaises(InputError) as caught:
                    load_motions(path)
                self.assertIn(f"column file: {record}:{what}", str(caught.exception))

    def test_only_the_first_motion_is_held_to_the_seed_chains_length(self):
        folder = os.path.join(self.tmp, "long")
        os.makedirs(folder)
        with open(os.path.join(folder, "LONG.AT2"), "w") as record:
            record.write("long\nrecord\nin g\nNPTS= 12001, DT= .01000 SEC\n"
                         + "0.001\n" * 12001)
        shutil.copyfile(os.path.join(EXAMPLE, "motions", "IELC180.AT2"),
                        os.path.join(folder, "IELC180.AT2"))
        row = "{},recorded,test,,,,,as recorded,1,\n"
        header = "file,source,event,magnitude,distance_km,npts,dt_s,target,scale,pga_g\n"
        path = os.path.join(folder, "motions.csv")
        with open(path, "w") as table:
            table.write(header + row.format("IELC180.AT2") + row.format("LONG.AT2"))
        self.assertEqual([m.row["npts"] for m in load_motions(path)], ["4000", "12001"])
        with open(path, "w") as table:
            table.write(header + row.format("LONG.AT2") + row.format("IELC180.AT2"))
        with self.assertRaises(InputError) as caught:
            load_motions(path)
        self.assertEqual(str(caught.exception), f"{path}, row 2, column file: LONG.AT2 holds "
                         "12001 samples; the first motion drives the seed chain, whose spectra "
                         "take at most 12000")

    def test_empty_cells_are_read_from_the_file(self):
        first = header_line(MOTIONS_CSV, "file,")
        path = self.changed(MOTIONS_CSV, first + 2, ",4000,0.01,PGA 0.30 g,3.9221,0.3000",
                            ",,,PGA 0.30 g,3.9221,")
        motion = load_motions(path)[1]
        self.assertEqual((motion.row["npts"], motion.row["dt_s"], motion.row["pga_g"]),
                         ("4000", "0.01", "0.3000"))


class AnalysisFiles(unittest.TestCase):
    def test_a_job_file_holds_the_site_and_its_motion(self):
        sites, motions = load_sites(), load_motions()
        soft = tomllib.loads(analysis_file(sites[0], "linear", [(motions[1], "SIM.AT2")]))
        self.assertEqual(soft["water_table"], 1.5)
        self.assertEqual(soft["analysis"], {"method": "linear", "strain_ratio": 0.65,
                                            "tolerance": 0.01, "max_iterations": 40, "complex_modulus": "dormieux",
                                            "spectral_damping": 0.05})
        self.assertEqual(soft["layer"][0], {"thickness": 2.0, "vs": 140.0,
                                            "unit_weight": 17.161637, "model": "darendeli",
                                            "plasticity_index": 35, "ocr": 4.0})
        self.assertIsInstance(soft["layer"][0]["plasticity_index"], int)
        self.assertEqual(soft["layer"][3]["model"], "menq")
        self.assertEqual(soft["bedrock"], {"vs": 900.0, "unit_weight": 22.555295,
                                           "damping": 0.02, "base": "elastic"})
        self.assertEqual(soft["motion"], [{"file": "SIM.AT2", "scale": 3.9221,
                                           "location": "outcrop"}])
        # A linear layer carries its damping; a suite file has the jobs' strain ratio.
        rock = sites[5]
        rock.base_type = "rigid"
        rock.water_table = None
        suite = tomllib.loads(analysis_file(rock, "equivalent-linear",
                                            [(m, m.file) for m in motions]))
        self.assertNotIn("water_table", suite)
        self.assertEqual(suite["layer"], [{"thickness": 12.0, "vs": 650.0,
                                           "unit_weight": 22.064963, "model": "linear",
                                           "damping": 0.02}])
        self.assertEqual(suite["analysis"]["strain_ratio"], 0.65)
        self.assertNotIn("magnitude", suite["analysis"])
        self.assertEqual([m["location"] for m in suite["motion"]], ["within"] * len(motions))
        self.assertEqual(suite["bedrock"]["base"], "rigid")

    def test_a_rigid_base_gives_ibase_0_in_the_workbook(self):
        site = load_sites()[0]
        self.assertEqual(make_workbook.base_record(site)[0], 1)
        site.base_type = "rigid"
        self.assertEqual(make_workbook.base_record(site), [0, site.base.emod, 2.30, 0.02, 0.25])


class Statistics(unittest.TestCase):
    def test_first_resonance(self):
        cases = [
            ("a peak", [1, 2, 5, 3, 4, 9], 2),
            ("past an initial fall", [1, 0.9, 0.8, 2, 1], 3),
            ("the middle of a flat top", [1, 2, 3, 3, 3, 2], 3),
            ("still rising at the end of the grid", [1, 1.2, 1.5, 2.0], None),
            ("flat to the end", [1, 1, 1], None),
            ("falling to the end", [2, 1.5, 1], None),
        ]
        for name, amp, expected in cases:
            with self.subTest(name):
                self.assertEqual(first_resonance(amp), expected)

    def test_median_and_spread(self):
        self.assertEqual(median([3, 1, 2]), 2)
        self.assertEqual(median([4, 1, 3, 2]), 2.5)
        self.assertAlmostEqual(log_std([math.e, math.e ** 3]), math.sqrt(2))
        self.assertEqual(log_std([2.0]), 0.0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
