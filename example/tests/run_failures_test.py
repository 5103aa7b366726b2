"""The ten-site example's run when a program fails or takes too long, and when the drive root
is a folder it did not lay out.

Usage: python3 -m example.tests.run_failures_test BUILD_DIR   (at the top of the repository)
"""

import os
import shutil
import tempfile
import unittest

from .example_fixture import BUILD, MOTIONS, main, run_example


class ExampleFailures(unittest.TestCase):
    """The run script's messages when the solver batch or an eqlin job fails or the batch
    takes too long."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="lorvane-example-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def fake_build(
        self, folder: str, tavro_script: str | None, eqlin_script: str | None = None
    ) -> str:
        """The built programs, with the solver or eqlin replaced by a shell script."""
        build = os.path.join(self.tmp, folder, "build")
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

    def test_a_failing_program_stops_the_run_with_its_console(self):
        real = os.path.join(BUILD, "eqlin", "eqlin")
        job = f"site4/linear/{MOTIONS[2].stem}"
        # name, the solver's script, eqlin's script, the batch timeout (s), texts in the console,
        # texts in the error output. No case reaches the report.
        cases = [
            # One job fails (site 4, the linear analysis of the third motion); the others run
            # eqlin.
            (
                "failing eqlin job",
                None,
                f'case "$PWD" in */{job}) echo "site4.toml: no such key: vss" >&2; exit 1;; esac\n'
                f'exec {real} "$@"',
                "120",
                [f"eqlin FAILED in {job} (exit status 1)", "site4.toml: no such key: vss"],
                ["eqlin failed in 1 of the 210 jobs"],
            ),
            (
                "failing solver",
                'echo "Run-time error: disk full" >&2; exit 1',
                None,
                "120",
                [f"site {n:2d} FAILED: Tavro.exe exit status 1" for n in range(1, 11)]
                + ["Run-time error: disk full"],
                ["the solver failed at 10 of the ten sites"],
            ),
            (
                "batch too long",
                "sleep 4",
                None,
                "1",
                [],
                ["the solver batch did not finish within 1 s", "site1 site2"],
            ),
        ]
        for name, tavro, eqlin, timeout, console, errors in cases:
            with self.subTest(name):
                folder = name.replace(" ", "-")
                build = self.fake_build(folder, tavro, eqlin)
                run = run_example(os.path.join(self.tmp, folder, "root"), build, timeout)
                self.assertEqual(run.returncode, 1, run.stdout + run.stderr)
                for text in console:
                    self.assertIn(text, run.stdout)
                for text in errors:
                    self.assertIn(text, run.stderr)
                self.assertNotIn("Report:", run.stdout)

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
    main()
