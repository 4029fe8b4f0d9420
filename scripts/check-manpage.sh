#!/usr/bin/env bash
# Checks the manual page: groff and man render it without a warning, and
# every word of the command tables (the dispatcher's and the UCI one) is the
# tag of a .TP entry. Exits 77 (skipped) where groff is missing.
#   usage: check-manpage.sh <page> <source root>
set -u
page=$1
root=$2
if ! command -v groff >/dev/null; then
  echo "SKIP: groff is missing (scripts/deps.sh installs it)"
  exit 77
fi
status=0
warnings=$(groff -man -ww -z "$page" 2>&1)
if [ -n "$warnings" ]; then
  echo "groff warns about $page:"
  echo "$warnings"
  status=1
fi
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    echo "man warns about $page:"
    echo "$warnings"
    status=1
  fi
fi
# The tag lines (the line after each .TP), as words: macro names, font
# escapes, quotes and commas taken out.
tags=$(awk 'tp { print; tp = 0 } /^\.TP/ { tp = 1 }' "$page" |
  sed -e 's/^\.[A-Z]* //' -e 's/\\f[BIRP]//g' -e 's/[",]/ /g' -e 's/[|[]/ /g' -e 's/]/ /g' | tr ' ' '\n' | sort -u)
for table in "$root/src/engine/dispatch.cpp" "$root/src/engine/uci.cpp"; do
  for word in $(sed -n 's/^ *{"\([^"]*\)", .*/\1/p' "$table"); do
    if ! grep -qxF -- "$word" <<<"$tags"; then
      echo "$page: no entry for the command $word ($(basename "$table"))"
      status=1
    fi
  done
done
[ "$status" -eq 0 ] && echo "$page: renders cleanly, every command has an entry"
exit "$status"
