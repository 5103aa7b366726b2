"""The ten-site example's input errors: one line each, nothing lost.

Usage: python3 -m example.tests.input_errors_test BUILD_DIR   (at the top of the repository)
"""

import csv
import os
import re
import shutil
import tempfile
import unittest

from .example_fixture import BUILD, EXAMPLE, MOTIONS, edit_table, main, run_example
from ..sites import load_sites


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

        # Each edit writes the faulty copy: of the rows (dicts), of the whole text, or without a
        # column.
        def rows(change):
            def edit(source, target):
                edit_table(source, target, change)

            return edit

        def text(change):
            def edit(source, target):
                with open(source) as original, open(target, "w") as copy:
                    copy.write(change(original.read()))

            return edit

        def drop(column):
            def edit(source, target):
                with open(source) as original:
                    lines = original.read().splitlines()
                header = next(line for line in lines if not line.startswith("#"))
                index = header.split(",").index(column)
                with open(target, "w") as out:
                    for line in lines:
                        if line.startswith("#"):
                            out.write(line + "\n")
                            continue
                        cells = next(csv.reader([line]))
                        del cells[index]
                        csv.writer(out, lineterminator="\n").writerow(cells)

            return edit

        def cell(index, column, value):
            def change(table):
                table[index][column] = value

            return rows(change)

        def without_site_5(table):
            table[:] = [r for r in table if r["site"] != "5"]

        def eleven_layers(table):
            at = next(k for k, r in enumerate(table) if r["site"] == "8" and r["layer"] == "base")
            table.insert(at, dict(table[at - 1], layer="11"))

        def spreadsheet_export(table):
            # a spreadsheet's Text CSV in a locale with decimal commas
            lines = [re.sub(r"(?<=[0-9])\.(?=[0-9])", ",", line) for line in table.split("\n")]
            return "\n".join(line.replace(",", ";") for line in lines)

        def line_break_in_a_cell(table):
            return table.replace(",soft marine clay,", ',"soft marine\nclay",', 1)

        layer_rows = [(s.number, len(s.layers)) for s in load_sites()]
        base8 = first_row + sum(n + 1 for s, n in layer_rows if s < 8) + 11
        last_without_5 = first_row + sum(n + 1 for s, n in layer_rows if s != 5)
        in_a_folder = "./SIM-M65-R30.AT2"
        cases = [
            (
                "a site missing from the numbering",
                "sites",
                rows(without_site_5),
                f"row {last_without_5}, column site: 9 sites numbered 1 to 10, without site 5",
            ),
            (
                "eleven layers",
                "sites",
                rows(eleven_layers),
                f"row {base8}, column layer: site 8 has more than the 10 layers",
            ),
            (
                "not a number",
                "sites",
                cell(4, "vs_m_s", "fast"),
                f"row {first_row + 5}, column vs_m_s: 'fast'",
            ),
            ("missing column", "sites", drop("model"), f"row {first_row}, column model: missing"),
            (
                "damping in percent",
                "sites",
                cell(4, "damping", "2"),
                f"row {first_row + 5}, column damping: 2 must be below 0.5 (a fraction of "
                "critical: 2 % is 0.02)",
            ),
            (
                "damping of a half",
                "sites",
                cell(1, "damping", "0.5"),
                f"row {first_row + 2}, column damping: 0.5 must be below 0.5",
            ),
            (
                "a layer thinner than the solver's names",
                "sites",
                cell(0, "thickness_m", "1e-6"),
                f"row {first_row + 1}, column thickness_m: 1e-6 is too thin for the seed chain",
            ),
            (
                "a modulus of 0 kPa",
                "sites",
                cell(0, "vs_m_s", "0.001"),
                f"row {first_row + 1}, column vs_m_s: 0.001: Young's modulus",
            ),
            (
                "a spreadsheet's export with decimal commas",
                "sites",
                text(spreadsheet_export),
                f"row {first_row}, column 1: the cells are separated by ';'",
            ),
            (
                "tab-separated",
                "sites",
                text(lambda table: table.replace(",", "\t")),
                f"row {first_row}, column 1: the cells are separated by tabs",
            ),
            (
                "a line break in a quoted cell",
                "sites",
                text(line_break_in_a_cell),
                f"row {first_row + 2}, column soil: a quoted cell runs on past the end",
            ),
            (
                "unknown motion",
                "motions",
                cell(2, "file", "NOPE.AT2"),
                f"row {motion_header + 3}, column file: no motion",
            ),
            (
                "a motion in a folder",
                "motions",
                cell(6, "file", in_a_folder),
                f"row {motion_header + 7}, column file: {in_a_folder}: give the file's name alone",
            ),
            (
                "a motion in a folder above",
                "motions",
                cell(6, "file", f"../a-motion-in-a-folder-above/{os.path.basename(in_a_folder)}"),
                f"row {motion_header + 7}, column file: ../a-motion-in-a-folder-above/",
            ),
        ]
        for name, table, edit, message in cases:
            with self.subTest(name):
                source = sites_csv if table == "sites" else motions_csv
                folder = os.path.join(self.tmp, name.replace(" ", "-").replace("'", ""))
                os.makedirs(folder)
                if table == "motions":
                    for motion in MOTIONS:
                        shutil.copyfile(motion.path, os.path.join(folder, motion.file))
                target = os.path.join(folder, os.path.basename(source))
                edit(source, target)
                root = os.path.join(folder, "root")
                os.makedirs(root)
                for kept in (".lorvane-example", "kept.txt"):
                    open(os.path.join(root, kept), "w").close()
                settings = {
                    "LORVANE_EXAMPLE_SITES"
                    if table == "sites"
                    else "LORVANE_EXAMPLE_MOTIONS": target
                }
                run = run_example(root, BUILD, **settings)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                lines = run.stderr.strip().splitlines()
                self.assertEqual(len(lines), 1, run.stderr)
                self.assertTrue(lines[0].startswith(f"run-example: {target}, {message}"), lines[0])
                self.assertNotIn("Traceback", run.stderr)
                self.assertEqual(sorted(os.listdir(root)), [".lorvane-example", "kept.txt"])


if __name__ == "__main__":
    main()
