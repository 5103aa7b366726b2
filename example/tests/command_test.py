"""The project command, example/run.sh, on tables other than the bundled ten sites: its command
line, the input faults it refuses before anything runs, and the report of one site and of
twelve (no frequency-domain chain: it takes exactly ten), on short motions so that each run
takes seconds.

Usage: python3 -m example.tests.command_test BUILD_DIR   (at the top of the repository)
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from .example_fixture import BUILD, EXAMPLE, main
from .report_checks import (
    client_text,
    geometric_mean,
    internal_words,
    job_results,
    keys_over_data,
    read_csv,
    sha256,
)
from .report_reader import Page, png_problem
from ..sites import load_sites

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "fixtures")
SHORT_SUITE = os.path.join(FIXTURES, "short-suite", "motions.csv")
SHORT_STEMS = ["SHORT-ELC", "SHORT-SIM"]
METHODS = ("linear", "equivalent-linear", "nonlinear")
KINDS = ("profile", "curves", "depth", "spectra", "ratio", "tf", "loops", "accel")


def run(*arguments: str, **settings: str) -> subprocess.CompletedProcess:
    """example/run.sh with these arguments; settings: its environment (none of the tests'
    own)."""
    env = {k: v for k, v in os.environ.items() if not k.startswith("LORVANE_")}
    env.update(settings)
    return subprocess.run(
        [os.path.join(EXAMPLE, "run.sh"), *arguments],
        env=env,
        capture_output=True,
        text=True,
        timeout=600,
    )


def untouched_root(folder: str) -> str:
    """An earlier run's folder, which a refused run must leave as it is."""
    root = os.path.join(folder, "root")
    os.makedirs(root)
    for kept in (".lorvane-example", "kept.txt"):
        open(os.path.join(root, kept), "w").close()
    return root


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lorvane-command-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def test_help_names_the_tables_and_the_output(self):
        for argument in ("--help", "-h"):
            done = run(argument)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertTrue(done.stdout.startswith("Usage: example/run.sh"), done.stdout)
            for text in ("SITES.csv", "MOTIONS.csv", "OUTPUT", "--sites", "--output"):
                self.assertIn(text, done.stdout)

    def test_a_bad_command_line_is_one_line_and_writes_nothing(self):
        root = untouched_root(self.tmp)
        sites = os.path.join(FIXTURES, "one-site.csv")
        cases = [
            ("an unknown option", ["--sitez", sites, "-o", root], "unknown option --sitez"),
            ("a table given twice", [sites, "--sites", sites, "-o", root], "sites given twice"),
            ("four arguments", [sites, SHORT_SUITE, root, "more"], "at most three arguments"),
            ("an option without its value", ["-o", root, "--motions"], "--motions needs a value"),
            ("a timeout of no seconds", ["-t", "0", "-o", root], "the timeout must be"),
            ("no such table", ["/nonexistent/sites.csv", "-o", root], "/nonexistent/sites.csv"),
        ]
        for name, arguments, message in cases:
            with self.subTest(name):
                done = run(*arguments, LORVANE_BUILD_DIR=BUILD)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                lines = done.stderr.splitlines()
                self.assertEqual(len(lines), 1, done.stderr)
                self.assertTrue(lines[0].startswith("run-example: "), lines[0])
                self.assertIn(message, lines[0])
                self.assertEqual(sorted(os.listdir(root)), [".lorvane-example", "kept.txt"])

    def test_a_damping_in_percent_is_refused_at_its_cell(self):
        # Site 1's base damping typed as 2 (for 2 %): row 17 of the table, before the chain of
        # ten sites or any of its 210 jobs runs.
        table = os.path.join(FIXTURES, "damping-in-percent-sites.csv")
        root = untouched_root(self.tmp)
        done = run(table, "--output", root, LORVANE_BUILD_DIR=BUILD)
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertEqual(
            done.stderr,
            f"run-example: {table}, row 17, column damping: 2 must be below 0.5 (a fraction of "
            "critical: 2 % is 0.02)\n",
        )
        self.assertEqual(done.stdout, "")
        self.assertEqual(sorted(os.listdir(root)), [".lorvane-example", "kept.txt"])

    def test_a_motion_in_a_folder_is_refused_at_its_cell(self):
        # The table names sub/SIM-M65-R30.AT2, and the file lies there: every step names a
        # motion's copy and its jobs by the file name alone, so the name must be one.
        suite = os.path.join(self.tmp, "suite")
        shutil.copytree(os.path.join(EXAMPLE, "motions"), suite)
        os.makedirs(os.path.join(suite, "sub"))
        os.rename(
            os.path.join(suite, "SIM-M65-R30.AT2"), os.path.join(suite, "sub", "SIM-M65-R30.AT2")
        )
        table = os.path.join(suite, "motions.csv")
        shutil.copyfile(os.path.join(FIXTURES, "motion-in-subfolder.csv"), table)
        root = untouched_root(self.tmp)
        for arguments, settings in (
            (["--motions", table, "-o", root], {}),
            ([], {"LORVANE_EXAMPLE_MOTIONS": table, "LORVANE_EXAMPLE_ROOT": root}),
        ):
            with self.subTest(" ".join(arguments) or "environment"):
                done = run(*arguments, LORVANE_BUILD_DIR=BUILD, **settings)
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(
                    done.stderr,
                    f"run-example: {table}, row 8, column file: sub/SIM-M65-R30.AT2: give the "
                    "file's name alone; the motion files lie in the folder of this table\n",
                )
                self.assertEqual(sorted(os.listdir(root)), [".lorvane-example", "kept.txt"])


class ReportChecks:
    """The checks of a run on a table without the frequency-domain chain: its report and its
    jobs. The class sets root, sites (the table's path), outcome and count."""

    def setUp(self):
        self.assertEqual(self.outcome.returncode, 0, self.outcome.stdout + self.outcome.stderr)
        self.report = os.path.join(self.root, "report")
        self.page = Page(os.path.join(self.report, "index.html"))

    def test_every_site_has_its_section_pictures_and_tables(self):
        n = self.count
        self.assertEqual(
            self.page.sections,
            ["summary", "linear-answer", "motions", "sites"]
            + [f"site{k}" for k in range(1, n + 1)]
            + ["how-computed"],
        )
        self.assertEqual(len(self.page.tables["summary"]), n + 1)
        self.assertEqual(len(self.page.table_lists["amplification"]), n)
        self.assertEqual(len(self.page.table_lists["curves"]), n)
        for k in range(1, n + 1):
            pictures = [f"{kind}-site{k}.png" for kind in KINDS]
            self.assertEqual(self.page.section_images[f"site{k}"], pictures)
            for name in pictures:
                self.assertIsNone(png_problem(os.path.join(self.report, name)), name)
                self.assertGreater(len(read_csv(os.path.join(self.report, name[:-4] + ".csv"))), 1)
        self.assertEqual(
            sorted(self.page.images),
            sorted(
                ["motions-spectra.png"]
                + [f"{kind}-site{k}.png" for k in range(1, n + 1) for kind in KINDS]
            ),
        )

    def test_the_chain_is_skipped_in_one_sentence(self):
        (sentence,) = self.page.texts("linear-answer", "chain-skipped")
        plural = "s" if self.count != 1 else ""
        self.assertIn(f"exactly ten sites, and this one has {self.count} site{plural}", sentence)
        self.assertEqual(sentence.count(". "), 0, sentence)
        for folder in ("c", "d"):
            self.assertFalse(os.path.exists(os.path.join(self.root, folder)), folder)
        self.assertIn("is skipped", self.outcome.stdout)

    def test_every_site_and_motion_ran_every_method(self):
        with open(os.path.join(self.root, "eqlin", "jobs.txt")) as listing:
            jobs = [line.split(" ")[0] for line in listing]
        self.assertEqual(
            jobs,
            [
                f"site{k}/{method}/{stem}"
                for k in range(1, self.count + 1)
                for method in METHODS
                for stem in SHORT_STEMS
            ],
        )
        summary = read_csv(os.path.join(self.report, "summary.csv"))
        for k, row in enumerate(summary, 1):
            for method, column in zip(METHODS, ("pga_linear_g", "pga_eqlin_g", "pga_nonlinear_g")):
                values = [
                    float(
                        read_csv(
                            os.path.join(
                                job_results(self.root, k, method, stem), "..", "summary.csv"
                            )
                        )[0]["pga_surface_g"]
                    )
                    for stem in SHORT_STEMS
                ]
                self.assertAlmostEqual(float(row[column]), geometric_mean(values), delta=1e-5)

    def test_the_page_speaks_to_a_client_and_its_keys_cover_no_data(self):
        self.assertEqual(internal_words(client_text(self.page.text)), [])
        for name in os.listdir(self.report):
            if name.endswith(".gp"):
                with open(os.path.join(self.report, name)) as script:
                    self.assertEqual(keys_over_data(script.read()), [], name)

    def test_the_inputs_are_listed_with_their_checksums(self):
        files = [self.sites, SHORT_SUITE] + [
            os.path.join(os.path.dirname(SHORT_SUITE), f"{stem}.AT2") for stem in SHORT_STEMS
        ]
        self.assertEqual(
            [row[1:] for row in self.page.tables["inputs"][1:]], [[f, sha256(f)] for f in files]
        )
        programs = [row[0] for row in self.page.tables["programs"][1:]]
        self.assertEqual(programs, ["eqlin", "gnuplot", "Python"])


class OneSite(ReportChecks, unittest.TestCase):
    """One site of two layers, the tables and the output folder as the three arguments."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="lorvane-one-site-")
        cls.root = os.path.join(cls.tmp, "out")
        cls.sites = os.path.join(FIXTURES, "one-site.csv")
        cls.count = 1
        cls.outcome = run(cls.sites, SHORT_SUITE, cls.root, LORVANE_BUILD_DIR=BUILD)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_the_console_says_one_site(self):
        self.assertIn("for 1 site and 2 motions (6 jobs, GNU parallel)", self.outcome.stdout)


class TwelveSites(ReportChecks, unittest.TestCase):
    """Twelve small sites, one on a rigid base and one of linear layers only, the tables and
    the output folder given by options; the build by the environment."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="lorvane-twelve-sites-")
        cls.root = os.path.join(cls.tmp, "out")
        cls.sites = os.path.join(FIXTURES, "twelve-sites.csv")
        cls.count = 12
        cls.outcome = run(
            "--motions",
            SHORT_SUITE,
            "-s",
            cls.sites,
            f"--output={cls.root}",
            LORVANE_BUILD_DIR=BUILD,
        )

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_a_rigid_base_and_a_column_without_curves(self):
        self.assertIn("rigid base (5) it is the motion within", self.page.convention)
        # Site 12 has no curve: its linear range is the usual 0.01 %, and its curves table
        # says so.
        self.assertEqual(load_sites(self.sites)[11].layers[0].model, "linear")
        self.assertEqual(
            self.page.texts("site12", "curves"),
            ["No layer of this site has a curve model: all are linear, with their damping."],
        )
        verdict = " ".join(self.page.texts("site12", "method-range"))
        self.assertRegex(verdict, r"against the usual 0\.01 % \(no layer has a curve\)")


if __name__ == "__main__":
    main()
