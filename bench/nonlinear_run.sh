#!/usr/bin/env bash
# eqlin's nonlinear method on the reference column (eqlin/tests/fixtures/nonlinear_reference:
# 40 sublayers of MKZ soil, El Centro at 0.4 g, 0.001 s steps, 39,990 steps): the whole process
# on one processor, best of [runs], with its equilibrium iterations per step, the time per
# sublayer-step and the peak resident memory (GNU time); then a suite of 15 motions (the record
# at 15 scales, 0.05 to 0.75 g) over the processors and on one.
# Usage: bench/nonlinear_run.sh [runs]   (default 9)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-9}
cmake -S "$top" -B "${LORVANE_BUILD_DIR:-$top/build}" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "${LORVANE_BUILD_DIR:-$top/build}" --target eqlin -j 4 >/dev/null
eqlin="${LORVANE_BUILD_DIR:-$top/build}/eqlin/eqlin"
[ -x /usr/bin/time ] || { echo "GNU time is missing: apt-get install time" >&2; exit 2; }
fixture="$top/eqlin/tests/fixtures/nonlinear_reference"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$fixture/IELC180-0.4g.AT2" "$work/"
sed '/^\[\[motion\]\]/,$d' "$fixture/uniform_mkz.toml" >"$work/head.toml"
{ cat "$work/head.toml"; printf '[[motion]]\nfile = "IELC180-0.4g.AT2"\nscale = 1.278443\n'; } \
  >"$work/one.toml"
{
  cat "$work/head.toml"
  for k in $(seq 1 15); do
    cp "$fixture/IELC180-0.4g.AT2" "$work/m$k.AT2"
    printf '[[motion]]\nfile = "m%s.AT2"\nscale = %s\n\n' "$k" "$(awk "BEGIN { print 0.1598 * $k }")"
  done
} >"$work/suite.toml"

. "$top/bench/timing.sh"

one=$(precise_best_of "$runs" "$work" taskset -c 0 "$eqlin" -o "$work/out" "$work/one.toml")
/usr/bin/time -f '%M' -o "$work/memory" "$eqlin" -o "$work/out" "$work/one.toml" >"$work/line"
steps=$(sed -n 's/.*nonlinear, \([0-9]*\) steps.*/\1/p' "$work/line")
per_step=$(sed -n 's/.*steps, \([0-9.]*\) iterations a step.*/\1/p' "$work/line")
echo "reference column, 40 sublayers, $steps steps, one processor: whole process" \
  "$(awk "BEGIN { printf \"%.1f\", $one * 1000 }") ms"
echo "  $per_step equilibrium iterations a step;" \
  "$(awk "BEGIN { printf \"%.1f\", $one * 1e9 / ($steps * 40) }") ns per sublayer-step (whole process)"
echo "  peak resident memory: $(awk "BEGIN { printf \"%.1f\", $(cat "$work/memory") / 1024 }") MiB"

suite=$(precise_best_of "$runs" "$work" "$eqlin" -o "$work/suite" "$work/suite.toml")
serial=$(precise_best_of "$runs" "$work" "$eqlin" -j 1 -o "$work/serial" "$work/suite.toml")
/usr/bin/time -f '%M' -o "$work/memory" "$eqlin" -o "$work/suite" "$work/suite.toml" >/dev/null
echo "suite of 15 motions: $(awk "BEGIN { printf \"%.1f\", $suite * 1000 }") ms over the" \
  "processors ($(nproc) here), $(awk "BEGIN { printf \"%.1f\", $serial * 1000 }") ms on one;" \
  "peak memory $(awk "BEGIN { printf \"%.1f\", $(cat "$work/memory") / 1024 }") MiB"
