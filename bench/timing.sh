# Sourced by the eqlin benchmarks: precise_best_of RUNS WORK COMMAND... prints the best of RUNS
# wall-clock times of COMMAND in seconds, to the microsecond (GNU time's %e has hundredths); the
# command's output goes to WORK/stdout.
precise_best_of() {
  local runs=$1 work=$2 best=999 t start
  shift 2
  for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$@" >"$work/stdout" 2>/dev/null || true
    t=$(awk "BEGIN { print ($(date +%s%N) - $start) / 1e9 }")
    best=$(awk "BEGIN { print ($t < $best) ? $t : $best }")
  done
  echo "$best"
}
