#!/usr/bin/env bash
# Shows that the frequency loop allocates nothing once its workers have started: runs the
# capacity case with eight workers (tavro_eight_workers) with a preloaded counter of heap calls
# (loop_heap_calls.cc) and prints what it counted.
# Usage: bench/loop_heap_calls.sh
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" --target tavro_eight_workers -j 2 >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
g++ -std=c++20 -O2 -Wall -Wextra -Werror -shared -fPIC -o "$work/count.so" \
  "$top/bench/loop_heap_calls.cc" -ldl
mkdir "$work/capacity"
/usr/bin/python3 "$top/bench/capacity_model.py" $'1 0.1 0.0095 16384\n0\n' >"$work/capacity/Tavro.inp"
(cd "$work/capacity" && LD_PRELOAD="$work/count.so" "$top/build/solver/tavro_eight_workers" >/dev/null)
