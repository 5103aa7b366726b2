#!/usr/bin/env bash
# Runs a fuzz campaign: tools/fuzz.sh TARGET MINUTES [libFuzzer options...]
# TARGET is one of fuzz/*_fuzzer.cc without _fuzzer.cc (free_format_reader, tavro_run,
# dulm_input, dulm_history, workbook_xls, workbook_xlsx, workbook_ods, eqlin_analysis_file,
# eqlin_motion_record). Builds the target with clang under ASan + UBSan in build-fuzz/, runs it
# niced on one core (-fork=N: N processes) for MINUTES minutes from the committed corpus
# fuzz/corpus/TARGET/, and keeps what it finds in fuzz/campaigns/TARGET/: new corpus entries in
# corpus/, crashes as crash-*, the log in fuzz.log. The targets write the files their programs
# read into a fresh folder of their own under the temporary folder, a memory file system.
#
# DULM writes the file that the fuzzed DULM.inp names, wherever that points (the fuzzer soon
# finds "../" and absolute names), so the DULM targets run as the unprivileged user lorvane-fuzz
# (made here when missing) in a mount namespace of their own, whose world-writable folders
# (/tmp, /var/tmp, /dev/shm, /run/lock) are empty memory file systems: that user can write
# nowhere else, and nothing it writes outlives the campaign but the corpus and the findings,
# copied out at its end.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
usage="usage: tools/fuzz.sh TARGET MINUTES [libFuzzer options...]"
sandboxed=false
if [ "${1:-}" = --sandboxed ]; then
  sandboxed=true
  shift
fi
target=${1:?$usage}
minutes=${2:?$usage}
shift 2
[ -f "$top/fuzz/${target}_fuzzer.cc" ] || { echo "no fuzz target $target" >&2; exit 2; }

build="$top/build-fuzz"
program="$build/fuzz/${target}_fuzzer"
campaign="$top/fuzz/campaigns/$target"
seeds="$top/fuzz/corpus/$target"
options=(-max_total_time=$((minutes * 60)) -timeout=20 -rss_limit_mb=2560 -max_len=1048576
         -close_fd_mask=3 -print_final_stats=1)

if ! $sandboxed; then
  clang=""
  for version in 19 16; do
    if command -v "clang++-$version" >/dev/null; then clang="clang++-$version"; break; fi
  done
  [ -n "$clang" ] || { echo "clang++-19 or clang++-16 is needed (tools/setup.sh installs it)" >&2; exit 2; }
  cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$clang" \
    -DLORVANE_SANITIZE=ON -DLORVANE_FUZZ=ON >/dev/null
  cmake --build "$build" -j 2 --target "${target}_fuzzer" >/dev/null
  mkdir -p "$campaign/corpus" "$seeds"
fi

case "$target" in
  dulm_*)
    if ! $sandboxed; then
      id -u lorvane-fuzz >/dev/null 2>&1 ||
        useradd --system --no-create-home --shell /usr/sbin/nologin lorvane-fuzz
      exec unshare --mount --propagation private "$0" --sandboxed "$target" "$minutes" "$@"
    fi
    for folder in /tmp /var/tmp /dev/shm /run/lock; do
      if [ -d "$folder" ]; then mount -t tmpfs -o mode=1777,size=1g tmpfs "$folder"; fi
    done
    inside=/tmp/campaign
    mkdir -p "$inside/corpus" "$inside/work"
    cp -r "$campaign/corpus/." "$inside/corpus/"
    chown -R lorvane-fuzz "$inside"
    cd "$inside/work"
    status=0
    nice -n 10 setpriv --reuid=lorvane-fuzz --regid="$(id -g lorvane-fuzz)" --clear-groups \
      env TMPDIR="$inside/work" "$program" "${options[@]}" -artifact_prefix="$inside/" "$@" \
      "$inside/corpus" "$seeds" 2>&1 | tee "$campaign/fuzz.log" || status=$?
    cp -r "$inside/corpus/." "$campaign/corpus/"
    find "$inside" -maxdepth 1 -type f -exec cp {} "$campaign/" \;
    exit "$status"
    ;;
  workbook_xlsx | workbook_ods)
    # These readers run in this process in the fuzz build (elsewhere in a child process that
    # contains liborcus's own crashes): fork mode goes on after a crash, keeping each one.
    options+=(-fork=1 -ignore_crashes=1)
    ;;
esac
# Each input is written to a file: in memory, a write per execution does not wait for the disk.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
nice -n 10 "$program" "${options[@]}" -artifact_prefix="$campaign/" "$@" "$campaign/corpus" \
  "$seeds" 2>&1 | tee "$campaign/fuzz.log"
