#!/bin/sh
# DULM.bat - the response spectra of the sites' surface motions.
#
# In every site folder siteN beside this file that holds DULM.inp (names in any letter case):
#  1. turns the solver's TIME.OUT into the history file that DULM.inp names (histor2.th), in the
#     AT2 layout with as many header lines as DULM.inp announces, the last one
#     "NPTS=  n, DT= dt SEC", then the samples five to a line;
#  2. runs ./DULM.exe there, its console kept in siteN/DULM.log;
# then writes DULM.done beside this file, one line per site: "siteN ok" or "siteN failed: why".
# The old DULM.done and each site's old spectrum file are removed first, so neither a waiting
# reader nor a chart sees a stale result. Exit status 0 when every site succeeded, 1 otherwise.

LC_ALL=C
export LC_ALL
cd "$(dirname "$0")" || exit 1
rm -f DULM.done DULM.done.tmp

# The entry of folder $1 whose name is $2 ignoring letter case: an exact match wins, otherwise
# the first in byte order. Prints the path, or fails.
find_entry() {
  if [ -e "$1/$2" ]; then printf '%s\n' "$1/$2"; return 0; fi
  wanted=$(printf '%s' "$2" | tr 'A-Z' 'a-z')
  for entry in "$1"/* "$1"/.*; do
    [ -e "$entry" ] || continue
    name=${entry##*/}
    if [ "$(printf '%s' "$name" | tr 'A-Z' 'a-z')" = "$wanted" ]; then
      printf '%s\n' "$entry"
      return 0
    fi
  done
  return 1
}

# Item $2 of line $1 of file $3, without a carriage return.
item_of_line() {
  awk -v line="$1" -v item="$2" '{ sub(/\r$/, "") } NR == line { print $item; exit }' "$3"
}

# TIME.OUT ($1) into the history file ($2) of site $3 with $4 header lines.
convert_time_out() {
  awk -v header_lines="$4" -v site="$3" '
    function fail(why) { print why > "/dev/stderr"; failed = 1; exit 1 }
    { sub(/\r$/, "") }
    # The search records before the header have one or two items; the header has three.
    !have_header {
      if (NF == 3) {
        npts = $1; dt = $2; nfft = $3
        if (npts !~ /^[0-9]+$/ || npts + 0 < 1) fail("TIME.OUT line " NR ": bad NPTS " npts)
        have_header = 1
        captions[1] = "SURFACE ACCELERATION OF " toupper(site) ", FROM TIME.OUT OF THE SOLVER"
        captions[2] = "NFFT= " nfft " (TRANSFORM LENGTH OF THE SOLVER RUN)"
        captions[3] = "ACCELERATION TIME HISTORY IN THE UNIT OF THE BASE RECORD (G)"
        for (k = 1; k < header_lines; ++k)
          printf "%s\r\n", (k in captions ? captions[k] : "-")
        printf "NPTS=%6d, DT= %s SEC\r\n", npts, dt
      } else if (NF != 1 && NF != 2) {
        fail("TIME.OUT line " NR ": expected the header NPTS DT NFFT")
      }
      next
    }
    NF == 0 { next }
    NF != 1 { fail("TIME.OUT line " NR ": expected one sample") }
    {
      if (count == npts) fail("TIME.OUT line " NR ": more samples than NPTS " npts)
      ++count
      printf "%s%s", "  " $1, (count % 5 == 0 || count == npts ? "\r\n" : "")
    }
    END {
      if (failed) exit 1
      if (!have_header) fail("TIME.OUT: no header record NPTS DT NFFT")
      if (count < npts) fail("TIME.OUT: " count " of " npts " samples")
    }' "$1" > "$2.tmp" || { rm -f "$2.tmp"; return 1; }
  mv -f "$2.tmp" "$2"
}

summary=""
all_ok=1
for site in *; do
  [ -d "$site" ] || continue
  number=${site#?????}
  case "$site" in [Ss][Ii][Tt][Ee][0-9]*) ;; *) continue ;; esac
  case "$number" in *[!0-9]*) continue ;; esac
  input=$(find_entry "$site" DULM.inp) || continue

  why=""
  history_name=$(item_of_line 1 1 "$input")
  spectrum_name=$(item_of_line 1 2 "$input")
  header_lines=$(item_of_line 3 2 "$input")
  case "$history_name$spectrum_name" in */*|*\\*) why="file names with folders in $input" ;; esac
  [ -n "$history_name" ] && [ -n "$spectrum_name" ] || why="no file names on line 1 of $input"
  case "$header_lines" in
    ''|*[!0-9]*) why="${why:-no number of header lines on line 3 of $input}" ;;
  esac
  if [ -z "$why" ]; then
    # An old spectrum must not pass for this run's.
    old_spectrum=$(find_entry "$site" "$spectrum_name") && rm -f "$old_spectrum"
    history=$(find_entry "$site" "$history_name") || history="$site/$history_name"
    if ! time_out=$(find_entry "$site" TIME.OUT); then
      why="no TIME.OUT"
    elif ! program=$(find_entry "$site" DULM.exe); then
      why="no DULM.exe"
    elif ! convert_time_out "$time_out" "$history" "$site" "$header_lines" 2> "$site/DULM.log"; then
      why="$(cat "$site/DULM.log")"
    elif ! (cd "$site" && "./${program##*/}") > "$site/DULM.log" 2>&1; then
      why="DULM.exe failed: $(tail -n 1 "$site/DULM.log")"
    fi
  fi
  if [ -z "$why" ]; then
    line="$site ok"
  else
    line="$site failed: $why"
    all_ok=0
  fi
  echo "DULM.bat: $line"
  summary="$summary$line
"
done

printf '%s' "$summary" > DULM.done.tmp && mv -f DULM.done.tmp DULM.done
[ "$all_ok" = 1 ]
