#!/usr/bin/env bash
# The whole ten-site example after the build: the seed chain with the first motion, eqlin linear,
# equivalent-linear and nonlinear for every site and motion of the suite (GNU parallel over the
# cores), and the report. Times each stage as run.sh reports it and the whole run.
# Usage: bench/example_run.sh [runs]   (default 3; every run is reported, then the best)
# LORVANE_BUILD_DIR times the programs built there instead of building build/ first.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-3}
if [ -n "${LORVANE_BUILD_DIR:-}" ]; then
  export LORVANE_BUILD_DIR
else
  "$top/tools/setup.sh" release >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
best=""
for run in $(seq "$runs"); do
  start=$(date +%s.%N)
  LORVANE_EXAMPLE_ROOT="$work/root" "$top/example/run.sh" >"$work/log" 2>&1 ||
    { cat "$work/log" >&2; exit 1; }
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
  seed=$(sed -n 's/^All ten sites computed (\(.*\) s)$/\1/p' "$work/log")
  eqlin=$(sed -n 's/^All \([0-9]*\) analyses computed (\(.*\) s)$/\1 analyses at \2/p' "$work/log")
  report=$(awk -v a="$(sed -n 's/^All [0-9]* analyses computed (\(.*\) s)$/\1/p' "$work/log")" \
    -v b="$seconds" 'BEGIN { printf "%.1f", b - a }')
  echo "run $run: $seconds s in all; seed chain solvers done at $seed s, eqlin $eqlin s," \
       "the report $report s"
  best=$(awk -v a="${best:-$seconds}" -v b="$seconds" 'BEGIN { print (b < a ? b : a) }')
done
echo "best: $best s for the whole example on $(nproc) cores"
