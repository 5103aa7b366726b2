#!/usr/bin/python3
"""The solver's frequency loop on one worker and on eight leaves the same bytes: runs the capacity
case (49 layers, 16385 frequencies) in a new folder and again over the files of that run, the
capacity site with a 16384-sample base record (ITH = 1, TIME.OUT), and the ten sites of the
example as Darnivo lays them out, through tavro_one_worker and tavro_eight_workers, and compares
exit status, standard output, standard error and every file byte for byte.

Usage: worker_count_test.py BUILD_DIR
"""

import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
EXAMPLE = os.path.dirname(HERE)
TOP = os.path.dirname(EXAMPLE)
BENCH = os.path.join(TOP, "bench")


def python_output(script: str, *arguments: str) -> bytes:
    return subprocess.run(
        [sys.executable, os.path.join(BENCH, script), *arguments], check=True, capture_output=True
    ).stdout


def run_solver(program: str, folder: str) -> tuple:
    """Exit status, standard output and standard error of one run in `folder`."""
    done = subprocess.run(
        [program], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, timeout=600
    )
    return done.returncode, done.stdout, done.stderr


def contents(folder: str) -> dict[str, bytes]:
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as data:
            files[name] = data.read()
    return files


def example_sites(root: str, darnivo: str, program_for_sites: str) -> list[str]:
    """The ten site folders that Darnivo lays out under `root`, with a solver batch that does
    nothing, so that the folders hold only the site models and the base record."""
    program = os.path.join(root, "d", "lorvane", "program")
    os.makedirs(program)
    os.makedirs(os.path.join(root, "d", "lorvane", "Percobaan"))
    os.makedirs(os.path.join(root, "c", "temp"))
    shutil.copy(
        os.path.join(EXAMPLE, "darnivo.xls"),
        os.path.join(root, "d", "lorvane", "Percobaan", "darnivo.xls"),
    )
    shutil.copy(os.path.join(EXAMPLE, "program", "extern.th"), program)
    shutil.copy(program_for_sites, os.path.join(program, "Tavro.exe"))
    for batch in ("Tavro.bat", "DULM.bat", "deldulminp.bat"):
        with open(os.path.join(program, batch), "w") as script:
            script.write(":\n")
    with open(os.path.join(program, "DULM.exe"), "w") as stand_in:
        stand_in.write("not used here\n")
    subprocess.run(
        [darnivo], cwd=root, stdin=subprocess.DEVNULL, check=True, capture_output=True, timeout=120
    )
    temp = os.path.join(root, "c", "temp")
    sites = [os.path.join(temp, f"site{n}") for n in range(1, 11)]
    for site in sites:
        for program_copy in ("Tavro.exe", "DULM.exe"):
            os.remove(os.path.join(site, program_copy))
    return sites


def main() -> int:
    build = os.path.abspath(sys.argv[1])
    one = os.path.join(build, "solver", "tavro_one_worker")
    eight = os.path.join(build, "solver", "tavro_eight_workers")
    darnivo = os.path.join(build, "batch", "Darnivo")
    differences = []
    runs = 0
    with tempfile.TemporaryDirectory() as scratch:
        cases = {}  # name: the files of the folder before the run
        cases["capacity"] = {
            "Tavro.inp": python_output("capacity_model.py", "1 0.1 0.0095 16384\n0\n")
        }
        cases["capacity with a base record"] = {
            "Tavro.inp": python_output("capacity_model.py", "1 0 0 0\n1\n1.0 16384 0.02\n"),
            "EXTERN.TH": python_output("record_16384.py"),
        }
        for site in example_sites(os.path.join(scratch, "example"), darnivo, one):
            cases[f"example {os.path.basename(site)}"] = contents(site)

        for index, (name, inputs) in enumerate(cases.items()):
            folders = []
            for program in (one, eight):
                folder = os.path.join(scratch, f"{index}-{os.path.basename(program)}")
                os.mkdir(folder)
                for file_name, content in inputs.items():
                    with open(os.path.join(folder, file_name), "wb") as data:
                        data.write(content)
                folders.append(folder)
            # A second run finds the files of the first, as a user's second run does.
            for attempt in ("", ", over the files of a first run"):
                outcomes = [
                    run_solver(program, folder) + (contents(folder),)
                    for program, folder in zip((one, eight), folders)
                ]
                runs += 1
                if outcomes[0][0] != 0:
                    differences.append(
                        f"{name}{attempt}: one worker ends with status "
                        f"{outcomes[0][0]}: {outcomes[0][2]!r}"
                    )
                for what, a, b in zip(
                    ("exit status", "standard output", "standard error", "files"), *outcomes
                ):
                    if a != b:
                        differences.append(f"{name}{attempt}: {what} differ")
                if not name.startswith("capacity"):
                    break  # the example's folders once each: the time goes to the large cases

    print(f"{runs} runs with one worker and with eight compared")
    for difference in differences:
        print(difference)
    return 1 if differences else 0


if __name__ == "__main__":
    sys.exit(main())
