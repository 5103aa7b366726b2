#!/usr/bin/env bash
# eqlin's time for one motion inside a run at the sizes of the peer comparison (layers x
# samples: 5 x 2000, 30 x 8000, 300 x 2000, 100 x 32000): eleven motions on one thread less
# one alone, over ten, so the start-up is shared; equivalent-linear to convergence, with the
# response spectra. Then the peak resident memory of one motion at 300 x 32000 (GNU time) and
# that motion's whole process over the processors.
# Usage: bench/eqlin_sizes.sh [runs]   (default 3)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-3}
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" --target eqlin -j 4 >/dev/null
eqlin="$top/build/eqlin/eqlin"
[ -x /usr/bin/time ] || { echo "GNU time is missing: apt-get install time" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$top/bench/timing.sh"

row="eqlin, a motion in a run |"
for size in 5x2000 30x8000 300x2000 100x32000; do
  layers=${size%x*} samples=${size#*x}
  mkdir -p "$work/$size"
  python3 "$top/bench/eqlin_sizes.py" "$work/$size" "$layers" "$samples" 1
  mv "$work/$size/site.toml" "$work/$size/one.toml"
  python3 "$top/bench/eqlin_sizes.py" "$work/$size" "$layers" "$samples" 11
  eleven=$(precise_best_of "$runs" "$work" "$eqlin" -j 1 -o "$work/$size/out" "$work/$size/site.toml")
  one=$(precise_best_of "$runs" "$work" "$eqlin" -j 1 -o "$work/$size/out1" "$work/$size/one.toml")
  ms=$(awk "BEGIN { printf \"%.1f\", ($eleven - $one) * 100 }")
  echo "$size: 11 motions $(awk "BEGIN { printf \"%.1f\", $eleven * 1000 }") ms, 1 motion $(awk "BEGIN { printf \"%.1f\", $one * 1000 }") ms: $ms ms a motion"
  row="$row $ms ms |"
done
echo "| layers x samples | 5 x 2000 | 30 x 8000 | 300 x 2000 | 100 x 32000 |"
echo "$row"

mkdir -p "$work/memory"
python3 "$top/bench/eqlin_sizes.py" "$work/memory" 300 32000 1
/usr/bin/time -f '%e %M' -o "$work/time" "$eqlin" -j 1 -o "$work/memory/out" "$work/memory/site.toml" >/dev/null
read -r seconds memory <"$work/time"
/usr/bin/time -f '%e %M' -o "$work/time" "$eqlin" -o "$work/memory/out" "$work/memory/site.toml" >/dev/null
read -r spread spread_memory <"$work/time"
echo "300 x 32000, one motion: peak resident memory $(awk "BEGIN { printf \"%.1f\", $memory / 1024 }") MiB" \
  "on one thread (${seconds} s), $(awk "BEGIN { printf \"%.1f\", $spread_memory / 1024 }") MiB" \
  "over $(nproc) processors (${spread} s)"
