#!/bin/sh
# deldulminp.bat - removes DULM.inp (any letter case) from every site folder siteN beside this
# file. The spectrum set-up form writes the file anew, so this only clears away an old one.

LC_ALL=C
export LC_ALL
cd "$(dirname "$0")" || exit 1
for site in *; do
  [ -d "$site" ] || continue
  case "$site" in [Ss][Ii][Tt][Ee][0-9]*) ;; *) continue ;; esac
  case "${site#?????}" in *[!0-9]*) continue ;; esac
  for entry in "$site"/*; do
    [ -f "$entry" ] || continue
    if [ "$(printf '%s' "${entry##*/}" | tr 'A-Z' 'a-z')" = dulm.inp ]; then
      rm -f "$entry" && echo "deldulminp.bat: removed $entry"
    fi
  done
done
exit 0
