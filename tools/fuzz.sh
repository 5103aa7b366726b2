#!/usr/bin/env bash
# Runs a fuzz campaign: tools/fuzz.sh TARGET MINUTES [libFuzzer options...]
# TARGET is one of fuzz/*_fuzzer.cc without _fuzzer.cc (free_format_reader, tavro_run,
# dulm_input, dulm_history, workbook_xls, workbook_xlsx, workbook_ods). Builds the target with
# clang under ASan + UBSan in build-fuzz/, runs it on one core for MINUTES minutes from the
# committed corpus fuzz/corpus/TARGET/, and keeps what it
# finds in fuzz/campaigns/TARGET/: new corpus entries in corpus/, crashes as crash-*, the log in
# fuzz.log. The targets write the files their programs read into a fresh folder of their own;
# the DULM targets also write the file that DULM.inp names, so they run as the unprivileged user
# lorvane-fuzz (created here when missing) in a folder owned by it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
target=${1:?usage: tools/fuzz.sh TARGET MINUTES [libFuzzer options...]}
minutes=${2:?usage: tools/fuzz.sh TARGET MINUTES [libFuzzer options...]}
shift 2
[ -f "$top/fuzz/${target}_fuzzer.cc" ] || { echo "no fuzz target $target" >&2; exit 2; }

clang=""
for version in 19 16; do
  if command -v "clang++-$version" >/dev/null; then clang="clang++-$version"; break; fi
done
[ -n "$clang" ] || { echo "clang++-19 or clang++-16 is needed (tools/setup.sh installs it)" >&2; exit 2; }

build="$top/build-fuzz"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$clang" \
  -DLORVANE_SANITIZE=ON -DLORVANE_FUZZ=ON >/dev/null
cmake --build "$build" -j 2 --target "${target}_fuzzer" >/dev/null

campaign="$top/fuzz/campaigns/$target"
mkdir -p "$campaign/corpus"
seeds="$top/fuzz/corpus/$target"
mkdir -p "$seeds"
program="$build/fuzz/${target}_fuzzer"
options=(-max_total_time=$((minutes * 60)) -timeout=20 -rss_limit_mb=2560 -max_len=1048576
         -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$campaign/" "$@")

case "$target" in
  dulm_*)
    id -u lorvane-fuzz >/dev/null 2>&1 ||
      useradd --system --no-create-home --shell /usr/sbin/nologin lorvane-fuzz
    work=$(mktemp -d /tmp/lorvane-fuzz-dulm-XXXXXX)
    trap 'rm -rf "$work"' EXIT
    chown -R lorvane-fuzz "$campaign" "$work"
    chmod 755 "$work"
    cd "$work"
    runner=(setpriv --reuid=lorvane-fuzz --regid="$(id -g lorvane-fuzz)" --clear-groups
            env TMPDIR="$work")
    ;;
  workbook_xlsx | workbook_ods)
    # These readers run in this process in the fuzz build (elsewhere in a child process that
    # contains liborcus's own crashes): fork mode goes on after a crash, keeping each one.
    runner=(env)
    options+=(-fork=1 -ignore_crashes=1)
    ;;
  *)
    runner=(env)
    ;;
esac
nice -n 10 "${runner[@]}" "$program" "${options[@]}" "$campaign/corpus" "$seeds" \
  2>&1 | tee "$campaign/fuzz.log"
