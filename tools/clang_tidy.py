#!/usr/bin/env python3
"""Runs clang-tidy, with the checks of .clang-tidy, over every C++ file of the named folders that
the build compiles, several files at a time, and fails when it reports anything.

A file whose verdict was clean is not analysed again while nothing it was compiled from has
changed: the key of its verdict covers clang-tidy's version, the .clang-tidy files that apply to
it, its compile commands and the content of every file that its compile's dependency file names
(its headers and the system's). A file with no dependency file yet is analysed and not
remembered.

Usage: clang_tidy.py --build BUILD_DIR [--jobs N] FOLDER...
"""
import argparse
import concurrent.futures
import hashlib
import json
import os
import shlex
import shutil
import subprocess
import sys

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CLANG_TIDY = "clang-tidy-19"


def dependency_files(entry):
    """The files the compile of `entry` read, from its dependency file; None when there is none."""
    words = shlex.split(entry["command"])
    if "-o" not in words:
        return None
    depfile = os.path.join(entry["directory"], words[words.index("-o") + 1] + ".d")
    try:
        with open(depfile) as f:
            text = f.read().replace("\\\n", " ")
    except OSError:
        return None
    names = text.split(":", 1)[1].split() if ":" in text else []
    return [os.path.join(entry["directory"], name) for name in names]


class ContentHashes:
    def __init__(self):
        self.known = {}

    def of(self, path):
        if path not in self.known:
            try:
                with open(path, "rb") as f:
                    self.known[path] = hashlib.sha256(f.read()).hexdigest()
            except OSError:
                self.known[path] = "missing"
        return self.known[path]


def configurations(source):
    """The contents of the .clang-tidy files that apply to `source`, its folder's first."""
    texts = []
    folder = os.path.dirname(source)
    while folder.startswith(TOP):
        path = os.path.join(folder, ".clang-tidy")
        if os.path.exists(path):
            with open(path, "rb") as f:
                texts.append(f.read())
        if folder == TOP:
            break
        folder = os.path.dirname(folder)
    return b"\0".join(texts)


def verdict_key(source, entries, common, hashes):
    key = hashlib.sha256(common)
    key.update(configurations(source))
    key.update(source.encode())
    for entry in entries:
        key.update(entry["command"].encode())
        files = dependency_files(entry)
        if files is None:
            return None
        for path in files:
            key.update(path.encode())
            key.update(hashes.of(path).encode())
    return key.hexdigest()


def analyse(source, build, key, stamps):
    stamp = os.path.join(stamps, hashlib.sha256(source.encode()).hexdigest()[:24])
    if key is not None and os.path.exists(stamp):
        with open(stamp) as f:
            if f.read() == key:
                return source, True, ""
    done = subprocess.run([CLANG_TIDY, "-p", build, "--quiet", "--extra-arg=-Wno-everything",
                           source], capture_output=True, text=True)
    clean = done.returncode == 0
    if clean and key is not None:
        with open(stamp, "w") as f:
            f.write(key)
    return source, clean, done.stdout + done.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("folders", nargs="+")
    args = parser.parse_args()
    if shutil.which(CLANG_TIDY) is None:
        print(f"clang_tidy: {CLANG_TIDY} is not installed (Debian package {CLANG_TIDY})",
              file=sys.stderr)
        return 1
    build = os.path.abspath(args.build)
    with open(os.path.join(build, "compile_commands.json")) as f:
        commands = json.load(f)
    prefixes = tuple(os.path.join(TOP, folder) + os.sep for folder in args.folders)
    sources = {}
    for entry in commands:
        if entry["file"].startswith(prefixes):
            sources.setdefault(entry["file"], []).append(entry)
    if not sources:
        print(f"clang_tidy: no compiled file in {' '.join(args.folders)}", file=sys.stderr)
        return 1

    common = subprocess.run([CLANG_TIDY, "--version"], capture_output=True).stdout
    stamps = os.path.join(build, "clang-tidy-verdicts")
    os.makedirs(stamps, exist_ok=True)
    hashes = ContentHashes()
    keys = {source: verdict_key(source, entries, common, hashes)
            for source, entries in sources.items()}

    failed = []
    with concurrent.futures.ThreadPoolExecutor(max(1, min(args.jobs, os.cpu_count()))) as pool:
        for source, clean, report in pool.map(lambda s: analyse(s, build, keys[s], stamps),
                                              sorted(sources)):
            if not clean:
                failed.append(source)
                print(report, end="")
    print(f"clang-tidy: {len(sources)} files in {' '.join(args.folders)}, "
          f"{len(failed)} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
