#!/usr/bin/env bash
# Runs the ten-site example the way a user runs the toolchain, on programs already built:
# lays out a fresh drive root, starts Darnivo there, follows the solver batch it starts, runs the
# response-spectrum step as Rodeda would, then reports the results as a table, pictures and one
# index.html.
#
# Settings for tests (none is needed):
#   LORVANE_EXAMPLE_ROOT     drive root to lay out (default: out/example in the repository);
#                            it is emptied first, so it must be new, empty or an earlier root
#   LORVANE_BUILD_DIR        where the built programs are (default: build in the repository)
#   LORVANE_EXAMPLE_TIMEOUT  seconds to wait for each batch (default 120)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
root=${LORVANE_EXAMPLE_ROOT:-$top/out/example}
build=${LORVANE_BUILD_DIR:-$top/build}
timeout_seconds=${LORVANE_EXAMPLE_TIMEOUT:-120}
python=/usr/bin/python3  # Debian's Python: the report needs only its standard library
period=4                 # the longest period of the spectra, as typed into Rodeda's form
marker=.lorvane-example  # marks a folder that this script laid out and may empty again
started=$(date +%s.%N)

fail() { echo "run-example: $*" >&2; exit 1; }
elapsed() { awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# --- A fresh drive root ------------------------------------------------------------------------
if [ -e "$root" ] && [ ! -e "$root/$marker" ] && [ -n "$(ls -A "$root" 2>/dev/null)" ]; then
  fail "$root exists and was not laid out by this script; give an empty or new folder"
fi
rm -rf "$root"
# One folder d/lorvane holds both the program folder d:\lorvane\program and the workbook folder
# d:\Lorvane\Percobaan: the programs find every path whatever its letter case.
program="$root/d/lorvane/program"
mkdir -p "$program" "$root/d/lorvane/Percobaan" "$root/c/temp" "$root/report"
touch "$root/$marker"
temp="$root/c/temp"

tavro="$build/solver/Tavro"
darnivo="$build/batch/Darnivo"
dulm="$build/spectrum/DULM"
[ -x "$tavro" ] || fail "no solver at $tavro: build the project first (tools/setup.sh)"
[ -x "$darnivo" ] || fail "no batch driver at $darnivo: build the project first (tools/setup.sh)"

cp "$tavro" "$program/Tavro.exe"
cp "$here/program/Tavro.bat" "$here/program/extern.th" "$program/"
cp "$here/darnivo.xls" "$root/d/lorvane/Percobaan/darnivo.xls"
spectra=yes
if [ -x "$dulm" ]; then
  cp "$dulm" "$program/DULM.exe"
else
  spectra=no
  printf '#!/bin/sh\necho "DULM.exe: no spectrum program is installed yet" >&2\nexit 1\n' \
    >"$program/DULM.exe"
  chmod +x "$program/DULM.exe"
fi
for batch in DULM.bat deldulminp.bat; do
  if [ -f "$here/program/$batch" ]; then
    cp "$here/program/$batch" "$program/"
  else
    spectra=no
    printf '#!/bin/sh\necho "%s: no spectrum program is installed yet" >&2\nexit 1\n' "$batch" \
      >"$program/$batch"
  fi
done
echo "Drive root: $root"

# --- Darnivo: site sheets, site folders, site model files, and the solver batch ---------------
echo "Starting Darnivo (d:\\Lorvane\\Percobaan\\darnivo.xls, ten sites)"
if ! (cd "$root" && "$darnivo") >"$root/darnivo.log" 2>&1; then
  cat "$root/darnivo.log" >&2
  fail "Darnivo failed; its report is above and in $root/darnivo.log"
fi

# --- Follow Tavro.bat: a line per finished site -----------------------------------------------
echo "Tavro.bat is running the solver in the ten site folders (GNU parallel)"
declare -A reported=()
failed=0
deadline=$(awk -v a="$(date +%s.%N)" -v t="$timeout_seconds" 'BEGIN { printf "%.0f", a + t }')
while :; do
  for n in 1 2 3 4 5 6 7 8 9 10; do
    status_file="$temp/site$n/tavro.status"
    [ -z "${reported[$n]:-}" ] && [ -f "$status_file" ] || continue
    reported[$n]=1
    status=$(cat "$status_file")
    if [ "$status" = 0 ]; then
      printf '  site %2d done      (%s s)\n' "$n" "$(elapsed)"
    else
      failed=$((failed + 1))
      printf '  site %2d FAILED: Tavro.exe exit status %s (%s s); its console, %s:\n' \
        "$n" "$status" "$(elapsed)" "$temp/site$n/Tavro.log"
      sed 's/^/      /' "$temp/site$n/Tavro.log" | tail -n 8
    fi
  done
  [ -f "$temp/tavro.done" ] && [ ${#reported[@]} -ge 10 ] && break
  if [ "$(date +%s)" -ge "$deadline" ]; then
    missing=$(for n in 1 2 3 4 5 6 7 8 9 10; do [ -n "${reported[$n]:-}" ] || printf ' site%s' "$n"; done)
    fail "the solver batch did not finish within $timeout_seconds s (still running or never" \
         "started:$missing); see the Tavro.log files under $temp"
  fi
  sleep 0.05
done
[ "$failed" -eq 0 ] || fail "the solver failed at $failed of the ten sites (see above)"
echo "All ten sites computed ($(elapsed) s)"

# --- The response spectra: DULM.inp as Rodeda writes it, then DULM.bat -------------------------
if [ "$spectra" = yes ]; then
  for n in 1 2 3 4 5 6 7 8 9 10; do
    printf 'histor2.th  DULMout.sp\r\n%s %s 0.01 0.05\r\n12000 4 1.0000' "$period" "$period" \
      >>"$temp/site$n/DULM.inp"
  done
  echo "Running C:\\temp\\DULM.bat (surface spectra, periods 0.01 to $period s, 5 % damping)"
  # Rodeda starts DULM.bat in its own current folder, the drive root.
  if ! (cd "$root" && timeout "$timeout_seconds" /bin/sh "$temp/DULM.bat") \
      >"$root/dulm.log" 2>&1 </dev/null; then
    cat "$root/dulm.log" >&2
    fail "DULM.bat failed or took longer than $timeout_seconds s; its output is in $root/dulm.log"
  fi
  # The base record's own spectrum: DULM.exe reads the AT2 record directly.
  base="$root/report/base-record"
  mkdir -p "$base"
  cp "$here/IELC180.AT2" "$base/histor2.th"
  cp "$temp/site1/DULM.inp" "$base/DULM.inp"
  (cd "$base" && timeout "$timeout_seconds" "$program/DULM.exe") >"$base/DULM.log" 2>&1 ||
    fail "DULM.exe failed on the base record; see $base/DULM.log"
else
  echo "No spectrum program is built yet (spectrum/ DULM): the report leaves the spectra out"
fi

# --- Table, pictures, index.html ---------------------------------------------------------------
"$python" "$here/report.py" "$root"
echo "Whole example: $(elapsed) s"
