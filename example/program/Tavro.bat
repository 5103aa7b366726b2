#!/bin/sh
# Tavro.bat: runs the solver in the ten site folders at once. Darnivo starts it in c:\temp with
# no console (standard input, output and error on /dev/null) and does not wait for it.
#
# Each site folder siteN receives, beside the solver's results:
#   Tavro.log     everything the solver wrote to its console (standard output and error)
#   tavro.status  the solver's exit status, written when it has ended (124: killed after 600 s)
# and when all sites have ended, c:\temp receives tavro.done: one line "siteN status" per site.
# GNU parallel runs one solver per processor core; it can spread the same jobs over other
# machines as well (see the README).
LC_ALL=C  # the byte order of names, as the other batch files sort
export LC_ALL
cd "$(dirname "$0")" || exit 1
rm -f tavro.done tavro.done.part

# The site folders site1 to site10, whatever the letter case Darnivo gave them.
folders=""
for n in 1 2 3 4 5 6 7 8 9 10; do
  folder=$(find . -mindepth 1 -maxdepth 1 -type d -iname "site$n" | sort | head -n 1)
  [ -n "$folder" ] || continue
  folder=${folder#./}
  rm -f "$folder/tavro.status" "$folder/tavro.status.part"
  folders="$folders $folder"
done

if ! command -v parallel >/dev/null 2>&1; then
  for folder in $folders; do
    echo "Tavro.bat: GNU parallel is not installed (Debian package parallel)" >"$folder/Tavro.log"
    echo 127 >"$folder/tavro.status"
  done
fi
# shellcheck disable=SC2016,SC2086  # the job is expanded by parallel; the folders have no blanks
command -v parallel >/dev/null 2>&1 && parallel --will-cite --jobs 100% --halt never \
  'cd {} && { timeout 600 ./Tavro.exe >Tavro.log 2>&1 </dev/null; echo $? >tavro.status.part; mv tavro.status.part tavro.status; }' \
  ::: $folders

for folder in $folders; do
  echo "$folder $(cat "$folder/tavro.status" 2>/dev/null || echo missing)"
done >tavro.done.part
mv tavro.done.part tavro.done
