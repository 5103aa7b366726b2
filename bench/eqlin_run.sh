#!/usr/bin/env bash
# eqlin on a 30-layer Darendeli profile (bench/eqlin/thirty_layers.toml) and the 4000-sample
# El Centro record, to convergence: the whole process, best of [runs], its iterations and the
# time per iteration (the run less a single linear propagation, over the iterations after the
# first), and the peak resident memory (GNU time). Then a suite of 11 motions (the record at
# 11 scales) spread over the processors, and the same suite on one.
# Usage: bench/eqlin_run.sh [runs]   (default 9)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-9}
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" --target eqlin -j 4 >/dev/null
eqlin="$top/build/eqlin/eqlin"
[ -x /usr/bin/time ] || { echo "GNU time is missing: apt-get install time" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed "s|file = \"../../example/motions/IELC180.AT2\"|file = \"$top/example/motions/IELC180.AT2\"|" \
  "$top/bench/eqlin/thirty_layers.toml" >"$work/site.toml"
sed 's|^\[analysis\]|[analysis]\nmethod = "linear"|' "$work/site.toml" >"$work/linear.toml"
{
  sed '/^\[\[motion\]\]/,$d' "$work/site.toml"
  for k in $(seq 1 11); do
    cp "$top/example/motions/IELC180.AT2" "$work/m$k.AT2"
    printf '[[motion]]\nfile = "m%s.AT2"\nscale = %s\n\n' "$k" "$(awk "BEGIN { print 0.1 * $k }")"
  done
} >"$work/suite.toml"

# The best of $runs wall-clock times of "$@", in seconds; the last run's peak memory in KiB.
best_of() {
  local best=999 t
  for _ in $(seq "$runs"); do
    /usr/bin/time -f '%e %M' -o "$work/time" "$@" >"$work/stdout" 2>/dev/null || true
    read -r t memory <"$work/time"
    best=$(awk "BEGIN { print ($t < $best) ? $t : $best }")
  done
  echo "$best $memory"
}

. "$top/bench/timing.sh"

full=$(precise_best_of "$runs" "$work" "$eqlin" -o "$work/out" "$work/site.toml")
iterations=$(tail -n +2 "$work/out/summary.csv" | cut -d, -f5)
linear=$(precise_best_of "$runs" "$work" "$eqlin" -o "$work/linear" "$work/linear.toml")
read -r _ memory < <(best_of "$eqlin" -o "$work/out" "$work/site.toml")
echo "30 layers, 4000 samples: $iterations iterations, whole process $(awk "BEGIN { printf \"%.1f\", $full * 1000 }") ms"
echo "  one linear propagation as a whole process: $(awk "BEGIN { printf \"%.1f\", $linear * 1000 }") ms"
echo "  time per iteration: $(awk "BEGIN { printf \"%.2f\", ($full - $linear) * 1000 / ($iterations - 1) }") ms"
echo "  peak resident memory: $(awk "BEGIN { printf \"%.1f\", $memory / 1024 }") MiB"

suite=$(precise_best_of "$runs" "$work" "$eqlin" -o "$work/suite" "$work/suite.toml")
read -r _ suite_memory < <(best_of "$eqlin" -o "$work/suite" "$work/suite.toml")
serial=$(precise_best_of "$runs" "$work" "$eqlin" -j 1 -o "$work/serial" "$work/suite.toml")
echo "suite of 11 motions: $(awk "BEGIN { printf \"%.1f\", $suite * 1000 }") ms over the processors" \
  "($(nproc) here), $(awk "BEGIN { printf \"%.1f\", $serial * 1000 }") ms on one;" \
  "peak memory $(awk "BEGIN { printf \"%.1f\", $suite_memory / 1024 }") MiB"
