#!/usr/bin/env bash
# Writes every output of three runs into a new folder, to compare two builds byte for byte
# (diff -r): the capacity case (49 layers, 16385 frequencies), the capacity site with a
# 16384-sample base record (ITH = 1, TIME.OUT) and the ten-site example's site folders. Each
# solver run keeps its exit status, standard output and standard error beside its files.
# Usage: bench/output_snapshot.sh FOLDER [BUILD]   (BUILD: the build folder, default build)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:?usage: output_snapshot.sh FOLDER [BUILD]}
build=$(cd "${2:-$top/build}" && pwd)
[ ! -e "$out" ] || { echo "output_snapshot: $out exists" >&2; exit 2; }
mkdir -p "$out"
out=$(cd "$out" && pwd)

run_tavro() {  # $1: a site folder holding Tavro.inp (and EXTERN.TH)
  local status=0
  (cd "$1" && "$build/solver/Tavro" >stdout.txt 2>stderr.txt) || status=$?
  echo "$status" >"$1/status.txt"
}

mkdir "$out/capacity" "$out/with_record"
/usr/bin/python3 "$top/bench/capacity_model.py" $'1 0.1 0.0095 16384\n0\n' >"$out/capacity/Tavro.inp"
run_tavro "$out/capacity"
/usr/bin/python3 "$top/bench/capacity_model.py" $'1 0 0 0\n1\n1.0 16384 0.02\n' \
  >"$out/with_record/Tavro.inp"
/usr/bin/python3 "$top/bench/record_16384.py" >"$out/with_record/EXTERN.TH"
run_tavro "$out/with_record"

# The example: its site folders as the solver and the spectrum step leave them (the logs of the
# batch runs and the report, which carry times, stay in the scratch root).
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
LORVANE_EXAMPLE_ROOT="$scratch/example" LORVANE_BUILD_DIR="$build" "$top/example/run.sh" >/dev/null
mkdir "$out/example"
for n in 1 2 3 4 5 6 7 8 9 10; do
  cp -r "$scratch/example/c/temp/site$n" "$out/example/"
done
rm -f "$out"/example/site*/*.exe "$out"/example/site*/*.EXE
echo "output_snapshot: $out"
