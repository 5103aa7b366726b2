#!/usr/bin/env bash
# The solver's capacity case: 49 layers on an elastic base over the generated grid of 16385
# frequencies (about 40 MB of text). Times the whole Tavro process on 1, 2, 4 and 8 processors
# (the frequency loop takes one worker per processor), in a new folder and over the files of a
# run, against dd writing the same number of bytes into the same folder in the same run, and
# reports the peak resident memory (GNU time). Then the time-domain extension: a 16384-sample
# base record with NFFT = 16384; the step itself (reading the record, TIMEDOMAIN2, OUTTIME) is
# timed in one process by time_domain_step and set against the frequency-domain run on the grid
# the record gives (8193 frequencies).
# Usage: bench/capacity_run.sh [runs [build folder]]   (default 5 runs, the best of each kind is
# reported; default folder build/ at the top of the repository, configured for Release)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
runs=${1:-5}
build=$(realpath -m "${2:-$top/build}")
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target Tavro time_domain_step -j 4 >/dev/null
tavro="$build/solver/Tavro"
[ -x /usr/bin/time ] || { echo "GNU time is missing: apt-get install time" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The site model (capacity_model.py): 49 layers of 2 m on an elastic base; the grid 0.1 +
# (i-1) 0.0095 rad/s, i = 1..16385, reaches about 25 Hz.
site_model() {  # $1: the control records after the frequency list
  /usr/bin/python3 "$top/bench/capacity_model.py" "$1"
}

calc() { awk "BEGIN { print $1 }"; }
min() { if [ -z "$1" ] || (($(calc "$2 < $1"))); then echo "$2"; else echo "$1"; fi; }

# The processors the frequency loop may use: the first $1 of those this script may run on.
first_cpus() { taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
  awk -F- '{ if (NF == 2) for (c = $1; c <= $2; c++) print c; else print $1 }' |
  head -n "$1" | paste -sd, -; }

# One timed run of Tavro in folder $1 on processors $2 (the frequency loop takes one worker per
# processor); sets elapsed, cpu and rss. Written data is synced first, so that no run waits for
# the disk to take an earlier one's, and files of an earlier run are found as a user's second
# run finds them.
tavro_once() {
  sync
  local start end user system
  start=$(date +%s.%N)
  (cd "$1" && /usr/bin/time -f "%M %U %S" -o .rss taskset -c "$2" "$tavro" >/dev/null)
  end=$(date +%s.%N)
  elapsed=$(calc "$end - $start")
  read -r rss user system <"$1/.rss"
  cpu=$(calc "$user + $system")
}

# One timed run of dd writing $2 bytes to $1 through 32 KiB blocks, the size of the solver's
# buffers (an existing file is cut, as the solver cuts its files); sets elapsed.
dd_once() {
  sync
  local start end
  start=$(date +%s.%N)
  dd if=/dev/zero of="$1" bs=32K count="$2" iflag=count_bytes status=none
  end=$(date +%s.%N)
  elapsed=$(calc "$end - $start")
}

echo "== capacity case: 49 layers on an elastic base, 16385 frequencies"
mkdir "$work/capacity"
site_model $'1 0.1 0.0095 16384\n0\n' >"$work/capacity/Tavro.inp"
tavro_once "$work/capacity" "$(first_cpus 1)"
bytes=$(cat "$work/capacity"/*.OUT | wc -c)
printf 'files written: %d, bytes: %d; load average before: %s\n' \
  "$(ls "$work/capacity"/*.OUT | wc -l)" "$bytes" "$(cut -d' ' -f1-3 /proc/loadavg)"
echo "best of $runs runs of each, side by side (Tavro and dd in turn, into the same folder):"
printf '%8s  %-20s %-20s %-16s %s\n' workers "new folder" "reused files" "processor time" \
  "peak memory"
peak_kib=0
for workers in 1 2 4 8; do
  cpus=$(first_cpus "$workers")
  if [ "$(echo "$cpus" | tr ',' '\n' | wc -l)" -lt "$workers" ]; then
    printf '%8d  (only %s processors here)\n' "$workers" "$(echo "$cpus" | tr ',' '\n' | wc -l)"
    continue
  fi
  new="" reused="" dd_new="" dd_reused="" cpu_best="" row_kib=0
  for ((i = 0; i < runs; i++)); do
    rm -f "$work/capacity"/*.OUT "$work/capacity/dd.out"
    tavro_once "$work/capacity" "$cpus"
    new=$(min "$new" "$elapsed")
    cpu_best=$(min "$cpu_best" "$cpu")
    if ((rss > row_kib)); then row_kib=$rss; fi
    dd_once "$work/capacity/dd.out" "$bytes"
    dd_new=$(min "$dd_new" "$elapsed")
    tavro_once "$work/capacity" "$cpus"
    reused=$(min "$reused" "$elapsed")
    if ((rss > row_kib)); then row_kib=$rss; fi
    dd_once "$work/capacity/dd.out" "$bytes"
    dd_reused=$(min "$dd_reused" "$elapsed")
  done
  printf '%8d  %.3f s (dd %.3f)   %.3f s (dd %.3f)   %.2f s           %.1f MiB\n' "$workers" \
    "$new" "$dd_new" "$reused" "$dd_reused" "$cpu_best" "$(calc "$row_kib / 1024")"
  if ((row_kib > peak_kib)); then peak_kib=$row_kib; fi
  if [ "$workers" = 8 ]; then
    printf 'with 8 workers, Tavro / dd: %.1f in a new folder, %.1f over the files of a run' \
      "$(calc "$new / $dd_new")" "$(calc "$reused / $dd_reused")"
    printf ' (target: at most 2)\n'
  fi
done
rm -f "$work/capacity/dd.out"
printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf 'peak resident memory: %.1f MiB (target: under 16)\n' "$(calc "$peak_kib / 1024")"

# Best elapsed seconds of $2 runs of Tavro in folder $1 on the processors $3, each in a new
# folder; sets best and peak_kib.
time_tavro() {
  best=""
  peak_kib=0
  for ((i = 0; i < $2; i++)); do
    rm -f "$1"/*.OUT
    tavro_once "$1" "$3"
    best=$(min "$best" "$elapsed")
    if ((rss > peak_kib)); then peak_kib=$rss; fi
  done
}

echo "== time-domain step: a 16384-sample base record, NFFT = 16384"
# DT = 0.01, TMIN = 0.02: the derived grid reaches the Nyquist bin, 8193 frequencies.
mkdir "$work/with_record" "$work/grid_only"
site_model $'1 0 0 0\n1\n1.0 16384 0.02\n' >"$work/with_record/Tavro.inp"
/usr/bin/python3 "$top/bench/record_16384.py" >"$work/with_record/EXTERN.TH"
# The same grid without the record: OMEGA0 = 0.0001, DOMEGA = 2 pi / 163.84, NSTEP = 8192.
site_model $'1 0.0001 0.038349521 8192\n0\n' >"$work/grid_only/Tavro.inp"
# The step is a few milliseconds against a run of a tenth of a second or more, below the noise
# of whole-process times on a shared machine: time_domain_step times it in one process.
# The step runs on one thread whatever the frequency loop does: it is set against the
# frequency-domain part on one processor, as its target was, and on all of them.
all_cpus=$(first_cpus 1024)
time_tavro "$work/grid_only" "$runs" "$(first_cpus 1)"
grid_one=$best
time_tavro "$work/grid_only" "$runs" "$all_cpus"
grid_all=$best
time_tavro "$work/with_record" "$runs" "$all_cpus"
with_record=$best
rss_record=$peak_kib
mkdir "$work/step"
step_ms=$(cd "$work/step" && "$build/bench/time_domain_step" 20)
printf 'frequency-domain run alone (8193 frequencies):     %.3f s on one processor, %.3f s on %d\n' \
  "$grid_one" "$grid_all" "$(echo "$all_cpus" | tr ',' '\n' | wc -l)"
printf 'the same run with the record and TIME.OUT:          %.3f s\n' "$with_record"
printf 'time-domain step (read record, TIMEDOMAIN2, OUTTIME): %.1f ms, %.1f %% of the frequency-domain part on one processor (target: under 10 %%), %.1f %% on all\n' \
  "$step_ms" "$(calc "100 * $step_ms / 1000 / $grid_one")" "$(calc "100 * $step_ms / 1000 / $grid_all")"
printf 'peak resident memory with the record: %.1f MiB\n' "$(calc "$rss_record / 1024")"
