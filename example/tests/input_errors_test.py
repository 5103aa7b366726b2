#!/usr/bin/python3
"""The ten-site example's input errors: one line each, nothing lost.

Usage: input_errors_test.py BUILD_DIR
"""

import csv
import os
import shutil
import tempfile
import unittest

# example_fixture puts example/ on the path for the imports after it.
from example_fixture import BUILD, EXAMPLE, MOTIONS, edit_table, main, run_example
from sites import load_sites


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


if __name__ == "__main__":
    main()
