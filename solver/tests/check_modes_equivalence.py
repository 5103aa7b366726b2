"""Runs random site models through two builds of the solver, the one whose frequency loop sums
its results (Tavro) and the one that checks each result as it is formed, and fails unless both
give the same exit status, standard output, report and output files, byte for byte.

The models are drawn from a fixed seed, most of them with a value at an extreme (a zero modulus
or density, a Poisson's ratio of -1, very thick or very damped layers, frequencies far beyond
any real site) so that many runs end with a report from KKK, LAMD, LAMDB, MATF or DSRFILE, at
the first frequency or after some frequencies have been written; the run fails, too, when any
of those routines reports fewer than `--least-failures` times.

Usage: check_modes_equivalence.py --summed TAVRO --each-result TAVRO_CHECKING_EACH
           [--models N] [--seed S] [--least-failures K] [--jobs J]
"""
import argparse
import collections
import concurrent.futures
import os
import random
import re
import subprocess
import sys
import tempfile

ROUTINES = ("KKK", "LAMD", "LAMDB", "MATF", "DSRFILE")


def number(rng, ordinary, extremes, p_extreme):
    if rng.random() < p_extreme:
        return rng.choice(extremes)
    return ordinary


def site_model(rng):
    """The text of one random site model and nothing else: no base record."""
    p = rng.choice((0.0, 0.05, 0.15, 0.3))  # how often a value is extreme
    # A few layers or none (the half-space alone: LAMDB's checks first); a damped stack whose
    # every layer matrix is large but finite reaches MATF's.
    layers = rng.choice((0, 1, 2, 3, 5, 8))
    damped_stack = rng.random() < 0.25
    lines = [str(layers)]
    for _ in range(layers + 1):
        vs = rng.uniform(80, 900)
        rho = rng.uniform(1.4, 2.3)
        pois = rng.uniform(0.2, 0.45)
        emod = 2 * (1 + pois) * rho * vs * vs
        ordinary_thk = rng.uniform(300, 900) if damped_stack else rng.uniform(0.5, 30)
        thk = number(rng, ordinary_thk, ["1e5", "3e7", "1e30", "0", "800", "2e3"], p)
        emod = number(rng, f"{emod:.1f}", ["0", "1e-30", "1e30", "3e38", "-5e4"], p)
        rho = number(rng, f"{rho:.3f}", ["0", "1e-30", "1e30", "-1"], p)
        ordinary_damp = rng.uniform(0.5, 0.9) if damped_stack else rng.uniform(0, 0.2)
        damp = number(rng, f"{ordinary_damp:.3f}", ["-0.5", "5", "1e10", "0.9", "-1e20"], p)
        pois = number(rng, f"{pois:.3f}", ["-1", "-0.9999999", "0.5", "1e30"], p)
        lines.append(f"{thk} {emod} {rho} {damp} {pois}")
    base = lines.pop()
    lines.append(f"{rng.choice((0, 1, 1))} {base.split(' ', 1)[1]}")
    frequencies = sorted(
        float(number(rng, f"{rng.uniform(0.1, 150):.4f}", ["0", "1e5", "1e20", "1e30", "-7"], p))
        for _ in range(rng.randint(1, 12)))
    if layers == 0 and rng.random() < 0.5:
        frequencies.append(0.0)  # the half-space's divisor is then 0: LAMDB reports
    lines.append(str(len(frequencies)))
    lines.append(" ".join(f"{w:g}" for w in frequencies))
    if rng.random() < 0.2:
        lines.append(f"1 {rng.choice(('0.1', '1', '50', '1e18'))} {rng.choice(('0.5', '7', '1e19'))} "
                     f"{rng.randint(0, 20)}")
    else:
        lines.append("0 0 0 0")
    lines.append("0")
    return "\n".join(lines) + "\n"


def run(program, folder, model):
    os.mkdir(folder)
    with open(os.path.join(folder, "Tavro.inp"), "w") as f:
        f.write(model)
    done = subprocess.run([program], cwd=folder, stdin=subprocess.DEVNULL, capture_output=True,
                          timeout=120)
    files = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            files[name] = f.read()
    return done.returncode, done.stdout, done.stderr, files


def failing_routine(report):
    match = re.search(rb"Execution traceback:\r\n\t\tfrom (\S+)", report)
    return match.group(1).decode() if match else None


def check_model(index, model, summed, each_result, scratch):
    a = run(summed, os.path.join(scratch, f"{index}-summed"), model)
    b = run(each_result, os.path.join(scratch, f"{index}-each"), model)
    differences = [what for what, x, y in zip(("exit status", "standard output", "report",
                                               "output files"), a, b) if x != y]
    return index, differences, a[0], failing_routine(a[2])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--summed", required=True)
    parser.add_argument("--each-result", required=True)
    parser.add_argument("--models", type=int, default=300)
    parser.add_argument("--seed", type=int, default=14)
    parser.add_argument("--least-failures", type=int, default=5)
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    args.summed = os.path.abspath(args.summed)
    args.each_result = os.path.abspath(args.each_result)

    rng = random.Random(args.seed)
    models = [site_model(rng) for _ in range(args.models)]
    failures = collections.Counter()
    statuses = collections.Counter()
    bad = []
    with tempfile.TemporaryDirectory() as scratch, \
            concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        jobs = [pool.submit(check_model, i, m, args.summed, args.each_result, scratch)
                for i, m in enumerate(models)]
        for job in jobs:
            index, differences, status, routine = job.result()
            statuses[status] += 1
            if status != 0 and routine:
                failures[routine] += 1
            if differences:
                bad.append((index, differences))

    print(f"{args.models} site models (seed {args.seed}): exit status {dict(statuses)}; "
          f"reports from {dict(sorted(failures.items()))}")
    for index, differences in bad[:10]:
        print(f"model {index} differs in {', '.join(differences)}:\n{models[index]}")
    scarce = [r for r in ROUTINES if failures[r] < args.least_failures]
    if scarce:
        print(f"fewer than {args.least_failures} reports from {', '.join(scarce)}: the models "
              "no longer reach every routine's checks")
    return 1 if bad or scarce else 0


if __name__ == "__main__":
    sys.exit(main())
