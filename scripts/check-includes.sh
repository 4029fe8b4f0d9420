#!/usr/bin/env bash
# Include order of the subsystems: each includes only those below it,
#   position < movegen < hash < eval < search < book < display < engine
# (the tables sit below the evaluation, whose caches they are),
# position includes nothing from another subsystem, and nothing outside
# src/engine includes an engine header. Exits 1 and names every offending
# line; run by the test suite. No upward include is allowed: what a lower
# floor needs from a higher one it gets through a record of calls that the
# higher one fills (the search's report, the output channel), and
# scripts/check-links.sh checks the same order on the object files.
set -u
root="${1:-$(cd "$(dirname "$0")/.." && pwd)}"
cd "$root" || exit 2

rank() {
  case "$1" in
    position) echo 0 ;; movegen) echo 1 ;; hash) echo 2 ;; eval) echo 3 ;;
    search) echo 4 ;; book) echo 5 ;; display) echo 6 ;; engine) echo 7 ;;
    *) echo -1 ;;
  esac
}

status=0
while IFS= read -r file; do
  from=$(echo "$file" | cut -d/ -f2)
  fromRank=$(rank "$from")
  if [ "$fromRank" -lt 0 ]; then
    echo "$file: not in a known subsystem folder"
    status=1
    continue
  fi
  while IFS= read -r line; do
    num=${line%%:*}
    header=$(echo "$line" | sed -n 's/^[0-9]*:[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p')
    [ -n "$header" ] || continue
    case "$header" in
      */*) ;;
      *) echo "$file:$num: \"$header\": include headers by their subsystem path"; status=1; continue ;;
    esac
    to=${header%%/*}
    toRank=$(rank "$to")
    [ "$to" = "$from" ] && continue
    if [ "$toRank" -lt 0 ]; then
      echo "$file:$num: \"$header\": not a subsystem header"
      status=1
    elif [ "$from" = position ]; then
      echo "$file:$num: \"$header\": position is the ground floor and includes no other subsystem"
      status=1
    elif [ "$to" = engine ]; then
      echo "$file:$num: \"$header\": only src/engine includes engine headers"
      status=1
    elif [ "$toRank" -gt "$fromRank" ]; then
      echo "$file:$num: \"$header\": $from may not include $to (a subsystem includes only those below it)"
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file")
done < <(find src -name '*.h' -o -name '*.cpp' | sort)

[ "$status" = 0 ] && echo "include order: ok"
exit "$status"
