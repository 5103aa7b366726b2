#!/usr/bin/env bash
# Drives Rodeda's real window on a virtual display of its own, as a user would: typing into
# both boxes, Tab between them, "Apply" by mouse and by Enter; checks the files, the started
# batch file, the message box and report line of a run-time error, and keeps screenshots.
# Usage: form_under_xvfb.sh <Rodeda> <folder for the screenshots>
set -euo pipefail
rodeda=$(realpath "$1")
artefacts=$(realpath "$2")
work=$(mktemp -d)
xvfb_pid=""
rodeda_pid=""
cleanup() {
  [ -n "$rodeda_pid" ] && kill "$rodeda_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A display number that no other display uses: Xvfb picks it and tells it on a descriptor.
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -n1 "$work/display")"

# Nothing outside c:\temp and the drive root is written: not the toolkit's preference files
# under the home folder (an empty one here) or /etc/fltk.
export HOME="$work/home"
mkdir -p "$HOME"
touch "$work/start"
system_preferences_before=$(ls -d /etc/fltk 2>/dev/null || true)

# A drive root with the site folders and a DULM.bat that leaves a mark: the folder it ran in.
make_root() {  # make_root <name> <number of site folders>
  local root="$work/$1"
  mkdir -p "$root/c/temp"
  for site in $(seq "$2"); do mkdir -p "$root/c/temp/site$site"; done
  printf '%s\n' 'pwd > "$(dirname "$0")/mark.part"' 'mv "$(dirname "$0")/mark.part" "$(dirname "$0")/mark"' \
    > "$root/c/temp/DULM.bat"
  echo "$root"
}

start_rodeda() {  # start_rodeda <root>: Rodeda started in the drive root; sets form_window
  (cd "$1" && exec "$rodeda" >"$1/stdout" 2>"$1/stderr") &
  rodeda_pid=$!
  form_window=$(timeout 20 xdotool search --sync --onlyvisible --name '^RODEDA$' | head -n1) ||
    fail "the form did not appear"
}

wait_for_end() {  # wait_for_end: sets status to Rodeda's exit status
  for _ in $(seq 200); do kill -0 "$rodeda_pid" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$rodeda_pid" 2>/dev/null && fail "Rodeda did not end"
  status=0
  wait "$rodeda_pid" || status=$?
  rodeda_pid=""
}

# Input goes through the X server in order, so each step needs no pause: the form handles the
# events in the order they were sent, and the checks wait for their effects.
click() {  # click <window> <x> <y>, in the window's pixels
  xdotool mousemove --window "$1" "$2" "$3" click 1
}
type_text() { xdotool type --delay 30 "$1"; }
press() { xdotool key "$1"; }

wait_for_file() {  # wait_for_file <path>: true once it exists, false after ten seconds
  for _ in $(seq 100); do [ -e "$1" ] && return 0; sleep 0.1; done
  return 1
}

# screenshot <window> <file> [<earlier screenshot>]: once the window shows more than one colour
# (it has been drawn) and, given an earlier screenshot, differs from it (it shows what was typed).
screenshot() {
  for _ in $(seq 100); do
    import -window "$1" "$2"
    if [ "$(identify -format %k "$2")" -gt 1 ] &&
       { [ $# -lt 3 ] || ! compare -metric AE "$3" "$2" null: 2>/dev/null; }; then
      return 0
    fi
    sleep 0.1
  done
  fail "the window was not drawn for $2"
}

check_dulm_inp() {  # check_dulm_inp <file> <second line>
  printf 'histor2.th  DULMout.sp\r\n%s\r\n12000 4 1.0000' "$2" > "$work/expected"
  cmp -s "$work/expected" "$1" || fail "$1 holds $(od -c "$1" 2>&1 | head -n5)"
}

# The form's centres of the controls, from their places in twips (15 to the pixel).
point_box=(212 28)      # tb_point: 2880, 240; 615 by 375
apply_button=(160 136)  # bt_apply: 1680, 1800; 1455 by 495

# 1. Three sites: type N, Tab to the period, type it, click "Apply".
root=$(make_root ok 4)
start_rodeda "$root"
geometry=$(xdotool getwindowgeometry "$form_window" | grep Geometry)
[[ $geometry == *" 312x213" ]] || fail "the form is $geometry, not 312x213"
screenshot "$form_window" "$work/empty_form.png"
click "$form_window" "${point_box[@]}"
type_text "3"
press Tab
type_text "2"
screenshot "$form_window" "$artefacts/rodeda_form.png" "$work/empty_form.png"
click "$form_window" "${apply_button[@]}"
wait_for_end
[ "$status" -eq 0 ] || fail "Rodeda ended with $status: $(cat "$root/stderr")"
for site in 1 2 3; do check_dulm_inp "$root/c/temp/site$site/DULM.inp" "2 2 0.01 0.05"; done
[ -e "$root/c/temp/site4/DULM.inp" ] && fail "site 4 was written"
wait_for_file "$root/c/temp/mark" || fail "DULM.bat did not run"
[ "$(cat "$root/c/temp/mark")" = "$root" ] || fail "DULM.bat ran in $(cat "$root/c/temp/mark")"

# 2. A missing site folder: Enter in the period box presses "Apply"; the run-time error shows
#    in a message box and on standard error, the files before it stay, nothing is started.
root=$(make_root missing 2)
start_rodeda "$root"
click "$form_window" "${point_box[@]}"
type_text "3"
press Tab
type_text "7"
press Return
message_box=""
for _ in $(seq 100); do
  message_box=$(xdotool search --onlyvisible --name '^Rodeda$' | grep -vx "$form_window" | head -n1) || true
  [ -n "$message_box" ] && break
  sleep 0.1
done
[ -n "$message_box" ] || fail "no message box appeared"
screenshot "$message_box" "$artefacts/rodeda_run_time_error.png"
xdotool mousemove --window "$message_box" 10 10
press Return
wait_for_end
[ "$status" -eq 1 ] || fail "Rodeda ended with $status after a run-time error"
expected_report="Run-time error '76': Path not found: c:\\temp\\site3\\DULM.inp"
[ "$(cat "$root/stderr")" = "$expected_report" ] || fail "standard error holds: $(cat "$root/stderr")"
for site in 1 2; do check_dulm_inp "$root/c/temp/site$site/DULM.inp" "7 7 0.01 0.05"; done
error_root=$root  # whether its DULM.bat ran is checked once the next run's batch has run

# 3. The keyboard alone: typing starts in the first box, Tab reaches the button, Enter on it
#    presses it.
root=$(make_root keys 1)
start_rodeda "$root"
xdotool windowfocus --sync "$form_window"  # what a window manager does for a new window
type_text "1"
press Tab
type_text "0.3"
press Tab
press Return
wait_for_end
[ "$status" -eq 0 ] || fail "Rodeda ended with $status: $(cat "$root/stderr")"
check_dulm_inp "$root/c/temp/site1/DULM.inp" "0.3 0.3 0.01 0.05"
wait_for_file "$root/c/temp/mark" || fail "DULM.bat did not run"
# A batch file started by the run that failed would have run by now, as this one has.
[ -e "$error_root/c/temp/mark" ] && fail "DULM.bat was started after the error"

[ -z "$(ls -A "$HOME")" ] || fail "the home folder holds $(find "$HOME" | head -n5)"
[ "$(ls -d /etc/fltk 2>/dev/null || true)" = "$system_preferences_before" ] ||
  fail "/etc/fltk was made"
[ -z "$(find /etc/fltk -newer "$work/start" 2>/dev/null)" ] ||
  fail "written under /etc/fltk: $(find /etc/fltk -newer "$work/start")"

echo "form under Xvfb: passed; screenshots in $artefacts"
