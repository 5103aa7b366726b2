#!/usr/bin/env bash
# Runs the ten-site example the way a user runs the toolchain, on programs already built:
# reads the sites and the motion suite, lays out a fresh drive root, starts Darnivo there with
# the first motion of the suite, follows the solver batch it starts, runs the response-spectrum
# step as Rodeda would, then runs eqlin, linear, equivalent-linear and nonlinear, for every site
# and every motion of the suite at once (GNU parallel), and reports the results as tables,
# pictures and one index.html.
#
# Settings (none is needed):
#   LORVANE_EXAMPLE_SITES    the table of sites (default: example/sites.csv)
#   LORVANE_EXAMPLE_MOTIONS  the table of the motion suite (default: example/motions/motions.csv);
#                            the motion files lie beside it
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
sites_csv=${LORVANE_EXAMPLE_SITES:-$here/sites.csv}
motions_csv=${LORVANE_EXAMPLE_MOTIONS:-$here/motions/motions.csv}
python=/usr/bin/python3  # Debian's Python, with python3-xlwt for the workbook
period=4                 # the longest period of the spectra, as typed into Rodeda's form
marker=.lorvane-example  # marks a folder that this script laid out and may empty again
started=$(date +%s.%N)

fail() { echo "run-example: $*" >&2; exit 1; }
# A module of the package example/, found from the top whatever the current folder holds (-P).
example_py() { PYTHONPATH="$top${PYTHONPATH:+:$PYTHONPATH}" "$python" -P -m "example.$1" "${@:2}"; }
elapsed() { awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }'; }

# --- The inputs, read before anything is removed or written -------------------------------------
example_py prepare --check "$root" "$sites_csv" "$motions_csv" || exit 1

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
eqlin=${LORVANE_EQLIN:-$build/eqlin/eqlin}
[ -x "$tavro" ] || fail "no solver at $tavro: build the project first (tools/setup.sh)"
[ -x "$darnivo" ] || fail "no batch driver at $darnivo: build the project first (tools/setup.sh)"
[ -x "$eqlin" ] || fail "no eqlin at $eqlin: build the project first (tools/setup.sh)"
[ -x "$dulm" ] || fail "no spectrum program at $dulm: build the project first (tools/setup.sh)"

cp "$tavro" "$program/Tavro.exe"
cp "$dulm" "$program/DULM.exe"
cp "$here/program/Tavro.bat" "$here/program/DULM.bat" "$here/program/deldulminp.bat" "$program/"
# The workbook from the table of sites, the solver's extern.th from the first motion as scaled,
# and eqlin's analysis files (the same darnivo.xls and extern.th as in example/ for the bundled
# inputs).
example_py prepare "$root" "$sites_csv" "$motions_csv" || exit 1
echo "Drive root: $root"

# --- Darnivo: site sheets, site folders, site model files, and the solver batch ---------------
read -r first_motion first_scale <"$root/motions/first.txt"
echo "Starting Darnivo (d:\\Lorvane\\Percobaan\\darnivo.xls, ten sites;" \
     "base record $first_motion, scale $first_scale)"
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

# --- The response spectra: DULM.inp as Rodeda writes it (anew), then DULM.bat -----------------
for n in 1 2 3 4 5 6 7 8 9 10; do
  printf 'histor2.th  DULMout.sp\r\n%s %s 0.01 0.05\r\n12000 4 1.0000' "$period" "$period" \
    >"$temp/site$n/DULM.inp"
done
echo "Running C:\\temp\\DULM.bat (surface spectra, periods 0.01 to $period s, 5 % damping)"
# Rodeda starts DULM.bat in its own current folder, the drive root.
if ! (cd "$root" && timeout "$timeout_seconds" /bin/sh "$temp/DULM.bat") \
    >"$root/dulm.log" 2>&1 </dev/null; then
  cat "$root/dulm.log" >&2
  fail "DULM.bat failed or took longer than $timeout_seconds s; its output is in $root/dulm.log"
fi
# The base record's own spectrum: DULM.exe reads the AT2 record directly, with its scale.
base="$root/report/base-record"
mkdir -p "$base"
cp "$root/motions/$first_motion" "$base/histor2.th"
printf 'histor2.th  DULMout.sp\r\n%s %s 0.01 0.05\r\n12000 4 %.4f' "$period" "$period" \
  "$first_scale" >"$base/DULM.inp"
(cd "$base" && timeout "$timeout_seconds" "$program/DULM.exe") >"$base/DULM.log" 2>&1 ||
  fail "DULM.exe failed on the base record; see $base/DULM.log"

# --- eqlin: linear, equivalent-linear and nonlinear, every site and every motion, at once ------
jobs="$root/eqlin/jobs.txt"
njobs=$(wc -l <"$jobs")
nmotions=$(($(wc -l <"$root/report/motions.csv") - 1))
echo "Running eqlin, linear, equivalent-linear and nonlinear, for ten sites and $nmotions" \
     "motions ($njobs jobs, GNU parallel)"
# Runs the jobs of a list (lines of jobs.txt) here with GNU parallel, or on the machines.
run_jobs() {
  local list=$1
  if [ -n "${LORVANE_EXAMPLE_HOSTS:-}" ]; then
    local named=()
    [ "$list" = jobs.txt ] || mapfile -t named < <(cut -d ' ' -f 1 "$root/eqlin/$list")
    LORVANE_EXAMPLE_ROOT=$root LORVANE_EQLIN=$eqlin timeout "$timeout_seconds" \
      "$here/run-on-hosts.sh" "$LORVANE_EXAMPLE_HOSTS" "${named[@]}" \
      >>"$root/eqlin/hosts.log" 2>&1 || true
  else
    # shellcheck disable=SC2016  # the job is expanded by parallel
    (cd "$root/eqlin" && LORVANE_EQLIN_PROGRAM=$eqlin timeout "$timeout_seconds" \
      parallel --will-cite --jobs 100% --halt never --colsep ' ' \
      'cd {1} && { "$LORVANE_EQLIN_PROGRAM" {2} >eqlin.log 2>&1 </dev/null; echo $? >eqlin.status; }' \
      :::: "$list") || true
  fi
}
# Stops the run when a job of the list failed (exit status other than 0 and 2).
check_jobs() {
  local list=$1 count failed=0 job status
  count=$(wc -l <"$root/eqlin/$list")
  while read -r job _; do
    status=$(cat "$root/eqlin/$job/eqlin.status" 2>/dev/null || echo missing)
    case "$status" in
      0|2) ;;
      *) failed=$((failed + 1))
         [ "$failed" -le 3 ] || continue
         echo "  eqlin FAILED in $job (exit status $status); its console:"
         sed 's/^/      /' "$root/eqlin/$job/eqlin.log" 2>/dev/null | tail -n 4 ;;
    esac
  done <"$root/eqlin/$list"
  [ "$failed" -eq 0 ] || fail "eqlin failed in $failed of the $count jobs (see above; each job's" \
                             "console is eqlin.log in its folder under $root/eqlin)"
}
[ -z "${LORVANE_EXAMPLE_HOSTS:-}" ] ||
  echo "  on the machines of $LORVANE_EXAMPLE_HOSTS (example/run-on-hosts.sh)"
run_jobs jobs.txt
check_jobs jobs.txt
# The report shows each site's loops at the sublayer of its largest median strain; eqlin's
# loops.csv holds each motion's own, so the motions whose own lies elsewhere run again, asked
# for that sublayer as well.
again=$(example_py loop_jobs "$root") || exit 1
if [ "$again" -gt 0 ]; then
  echo "Running $again nonlinear jobs again for the stress-strain loops of their site's" \
       "sublayer of largest strain"
  run_jobs loop-jobs.txt
  check_jobs loop-jobs.txt
fi
unconverged=()
while read -r job _; do
  [ "$(cat "$root/eqlin/$job/eqlin.status")" = 0 ] || unconverged+=("$job")
done <"$jobs"
if ((${#unconverged[@]})); then
  # eqlin's exit status 2: an equivalent-linear analysis at its iteration limit, or a nonlinear
  # one with a time step that did not reach equilibrium; both wrote their results.
  echo "  ${#unconverged[@]} of the $njobs analyses did not converge (equivalent-linear: within" \
       "the iteration limit, results of the last iteration; nonlinear: a time step without" \
       "equilibrium), named in the report:"
  printf '    %s\n' "${unconverged[@]}"
fi
echo "All $njobs analyses computed ($(elapsed) s)"

# --- Tables, pictures, index.html --------------------------------------------------------------
example_py report "$root"
echo "Whole example: $(elapsed) s"
