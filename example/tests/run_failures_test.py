#!/usr/bin/python3
"""The ten-site example's run when a program fails or takes too long, and when the drive root
is a folder it did not lay out.

Usage: run_failures_test.py BUILD_DIR
"""

import os
import shutil
import tempfile
import unittest

# example_fixture puts example/ on the path for the imports after it.
from example_fixture import BUILD, MOTIONS, main, run_example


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
    main()
