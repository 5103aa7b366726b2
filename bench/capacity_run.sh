#!/usr/bin/env bash
# The solver's capacity case: 49 layers on an elastic base over the generated grid of 16385
# frequencies (about 40 MB of text). Times the whole Tavro process against dd writing the same
# number of bytes in the same run, and reports the peak resident memory (GNU time). Then the
# time-domain extension: a 16384-sample base record with NFFT = 16384; the step itself (reading
# the record, TIMEDOMAIN2, OUTTIME) is timed in one process by time_domain_step and set against
# the frequency-domain run on the grid the record gives (8193 frequencies).
# Usage: bench/capacity_run.sh [runs]   (default 5; the best run of each kind is reported)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$top/build" --target Tavro time_domain_step -j 4 >/dev/null
tavro="$top/build/solver/Tavro"
[ -x /usr/bin/time ] || { echo "GNU time is missing: apt-get install time" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The site model (capacity_model.py): 49 layers of 2 m on an elastic base; the grid 0.1 +
# (i-1) 0.0095 rad/s, i = 1..16385, reaches about 25 Hz.
site_model() {  # $1: the control records after the frequency list
  /usr/bin/python3 "$top/bench/capacity_model.py" "$1"
}

calc() { awk "BEGIN { print $1 }"; }

# The best elapsed seconds and the least processor seconds (user + system) of $2 runs of
# Tavro in folder $1; sets best, best_cpu and peak_kib.
time_tavro() {
  best=""
  best_cpu=""
  peak_kib=0
  for ((i = 0; i < $2; i++)); do
    rm -f "$1"/*.OUT  # each run creates its files, as dd below creates its own
    start=$(date +%s.%N)
    (cd "$1" && /usr/bin/time -f "%M %U %S" -o .rss "$tavro" >/dev/null)
    end=$(date +%s.%N)
    elapsed=$(calc "$end - $start")
    read -r rss user system <"$1/.rss"
    cpu=$(calc "$user + $system")
    ((rss > peak_kib)) && peak_kib=$rss
    if [ -z "$best" ] || (($(calc "$elapsed < $best"))); then best=$elapsed; fi
    if [ -z "$best_cpu" ] || (($(calc "$cpu < $best_cpu"))); then best_cpu=$cpu; fi
  done
}

# The best elapsed seconds of dd writing $1 bytes through 32 KiB blocks, the size of the
# solver's buffers.
time_dd() {
  best_dd=""
  for ((i = 0; i < runs; i++)); do
    rm -f "$work/dd.out"
    start=$(date +%s.%N)
    dd if=/dev/zero of="$work/dd.out" bs=32K count="$1" iflag=count_bytes status=none
    end=$(date +%s.%N)
    elapsed=$(calc "$end - $start")
    if [ -z "$best_dd" ] || (($(calc "$elapsed < $best_dd"))); then best_dd=$elapsed; fi
  done
  rm -f "$work/dd.out"
}

bytes_written() { cat "$1"/*.OUT | wc -c; }

echo "== capacity case: 49 layers on an elastic base, 16385 frequencies"
mkdir "$work/capacity"
site_model $'1 0.1 0.0095 16384\n0\n' >"$work/capacity/Tavro.inp"
time_tavro "$work/capacity" "$runs"
bytes=$(bytes_written "$work/capacity")
time_dd "$bytes"
printf 'files written: %d, bytes: %d\n' "$(ls "$work/capacity"/*.OUT | wc -l)" "$bytes"
printf 'Tavro:  %.3f s (processor time %.2f s)\n' "$best" "$best_cpu"
printf 'dd:     %.3f s\n' "$best_dd"
printf 'ratio:  %.1f (target: at most 10)\n' "$(calc "$best / $best_dd")"
printf 'peak resident memory: %.1f MiB (target: under 16)\n' "$(calc "$peak_kib / 1024")"

echo "== time-domain step: a 16384-sample base record, NFFT = 16384"
# DT = 0.01, TMIN = 0.02: the derived grid reaches the Nyquist bin, 8193 frequencies.
mkdir "$work/with_record" "$work/grid_only"
site_model $'1 0 0 0\n1\n1.0 16384 0.02\n' >"$work/with_record/Tavro.inp"
/usr/bin/python3 "$top/bench/record_16384.py" >"$work/with_record/EXTERN.TH"
# The same grid without the record: OMEGA0 = 0.0001, DOMEGA = 2 pi / 163.84, NSTEP = 8192.
site_model $'1 0.0001 0.038349521 8192\n0\n' >"$work/grid_only/Tavro.inp"
# The step is a few milliseconds against a run of a tenth of a second or more, below the noise
# of whole-process times on a shared machine: time_domain_step times it in one process.
time_tavro "$work/grid_only" "$runs"
grid_only=$best
time_tavro "$work/with_record" "$runs"
with_record=$best
rss_record=$peak_kib
mkdir "$work/step"
step_ms=$(cd "$work/step" && "$top/build/bench/time_domain_step" 20)
printf 'frequency-domain run alone (8193 frequencies):     %.3f s\n' "$grid_only"
printf 'the same run with the record and TIME.OUT:          %.3f s\n' "$with_record"
printf 'time-domain step (read record, TIMEDOMAIN2, OUTTIME): %.1f ms, %.1f %% of the frequency-domain part (target: under 10 %%)\n' \
  "$step_ms" "$(calc "100 * $step_ms / 1000 / $grid_only")"
printf 'peak resident memory with the record: %.1f MiB\n' "$(calc "$rss_record / 1024")"
