#!/usr/bin/env bash
# Runs the example's eqlin jobs on other machines over ssh, with GNU parallel.
#
# Usage: example/run-on-hosts.sh HOSTFILE [JOB...]
#   HOSTFILE  one machine a line, as GNU parallel's --sshloginfile reads them: "node1",
#             "8/user@node2" (eight jobs at once there), or a whole ssh command with its options,
#             "4/ssh -p 2222 -i ~/.ssh/lorvane user@node3"; lines starting with # are skipped
#   JOB       job folders to run, as listed in eqlin/jobs.txt (site3/linear/IELC180) or, for ten
#             sites, in eqlin/comparison-jobs.txt (site3/linear-chain-check/IELC180); default all
#             of jobs.txt
#
# The drive root is the one example/run.sh lays out (LORVANE_EXAMPLE_ROOT, default out/example);
# its eqlin/jobs.txt lists a folder per site, analysis method and motion, each holding its
# analysis file and its motion. This script sends the eqlin program once to every machine
# (--basefile) and each job's two input files with the job (--transferfile), runs eqlin there in
# a work folder of its own under /tmp, packs the job's results (siteN.out/, eqlin.log,
# eqlin.status) into one file, brings it back (--return) into the job's folder, unpacks it and
# removes every file it made on the machine (--cleanup, and the work folder at the end).
# Every machine needs password-less ssh, rsync, and the same Debian release as this one with the
# libraries eqlin links (tools/packages.txt), since the program is copied as it is built here.
# Exit status 0 when every job ran (eqlin's status 0 or 2), 1 otherwise; then run
# `python3 -m example.report DRIVE_ROOT` at the top for the report, or let example/run.sh call
# this script for its eqlin step with LORVANE_EXAMPLE_HOSTS=HOSTFILE. LORVANE_REMOTE_WORKDIR names the work folder
# on the machines (default: a new one under /tmp).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
top=$(dirname "$here")
root=${LORVANE_EXAMPLE_ROOT:-$top/out/example}
build=${LORVANE_BUILD_DIR:-$top/build}
eqlin=${LORVANE_EQLIN:-$build/eqlin/eqlin}

fail() { echo "run-on-hosts: $*" >&2; exit 1; }

[ $# -ge 1 ] || fail "usage: example/run-on-hosts.sh HOSTFILE [JOB...]"
hosts=$(realpath -e -- "$1" 2>/dev/null) || fail "$1: no such host file"
shift
grep -q -v -E '^\s*(#|$)' "$hosts" || fail "$hosts: no machine listed"
jobs="$root/eqlin/jobs.txt"
[ -f "$jobs" ] || fail "$jobs: missing; run example/run.sh first, which lays out the jobs"
[ -x "$eqlin" ] || fail "no eqlin at $eqlin: build the project first (tools/setup.sh)"
command -v parallel >/dev/null || fail "GNU parallel is not installed (Debian package parallel)"
command -v rsync >/dev/null || fail "rsync is not installed (Debian package rsync)"

# The jobs to run: all of jobs.txt, or the named ones with their file names from the lists.
selected="$root/eqlin/hosts-jobs.txt"
lists=("$jobs")
[ ! -f "$root/eqlin/comparison-jobs.txt" ] || lists+=("$root/eqlin/comparison-jobs.txt")
if [ $# -eq 0 ]; then
  cp "$jobs" "$selected"
else
  : >"$selected"
  for job in "$@"; do
    line=$(awk -v job="$job" '$1 == job' "${lists[@]}")
    [ -n "$line" ] || fail "$job: not a job of $jobs"
    echo "$line" >>"$selected"
  done
fi

cd "$root/eqlin"
mkdir -p bin
cp "$eqlin" bin/eqlin
while read -r job _; do
  rm -rf "$job"/*.out "$job/eqlin.log" "$job/eqlin.status" "$job/results.tar"
done <"$selected"

# One work folder for this run on every machine; the job folders lie under it as they do here.
work=${LORVANE_REMOTE_WORKDIR:-/tmp/lorvane-eqlin.$(hostname -s).$$.$RANDOM}
# shellcheck disable=SC2016  # the job is expanded by parallel on the remote machine
parallel --will-cite --sshloginfile "$hosts" --colsep ' ' --halt never --workdir "$work" \
  --basefile bin/eqlin --transferfile '{1}/{2}' --transferfile '{1}/{3}' \
  --return '{1}/results.tar' --cleanup \
  'cd {1} && { ../../../bin/eqlin {2} >eqlin.log 2>&1 </dev/null; echo $? >eqlin.status;
   tar cf results.tar eqlin.log eqlin.status {2.}.out; rm -rf eqlin.log eqlin.status {2.}.out; }' \
  :::: "$selected" || true
parallel --will-cite --sshloginfile "$hosts" --nonall rm -rf "$work" || true

missing=0
while read -r job _; do
  if [ -f "$job/results.tar" ] && tar xf "$job/results.tar" -C "$job"; then
    rm -f "$job/results.tar"
  else
    missing=$((missing + 1))
    echo "run-on-hosts: $job: no results came back" >&2
  fi
done <"$selected"
count=$(wc -l <"$selected")
[ "$missing" -eq 0 ] || fail "$missing of the $count jobs brought no results back"
failed=$(while read -r job _; do cat "$job/eqlin.status"; done <"$selected" |
  grep -c -v -x -E '0|2' || true)
[ "$failed" -eq 0 ] ||
  fail "eqlin failed in $failed of the $count jobs (eqlin.log in each job folder)"
echo "run-on-hosts: $count jobs run on the machines of $hosts"
