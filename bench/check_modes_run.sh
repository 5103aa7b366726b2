#!/usr/bin/env bash
# The long run of the check-mode test: many more random site models through the solver with its
# summed checks and through the build that checks each result as it is formed, every exit status,
# console, report and output file compared byte for byte. Run it when the checking mechanism of
# the frequency loop changes. Usage: bench/check_modes_run.sh [models] [seed]   (default 5000, 1)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
models=${1:-5000}
seed=${2:-1}
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" --target Tavro tavro_checking_each -j 4 >/dev/null
start=$(date +%s.%N)
/usr/bin/python3 "$top/solver/tests/check_modes_equivalence.py" \
  --summed "$top/build/solver/Tavro" --each-result "$top/build/solver/tavro_checking_each" \
  --models "$models" --seed "$seed" --least-failures 1 --jobs 8
awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f s\n", b - a }'
