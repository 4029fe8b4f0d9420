#!/usr/bin/env bash
# Runs every stage of `make test`, even after one has failed, then prints one
# table: stage, passed, failed, skipped, with what was skipped and why.
# Exits 1 when anything failed. Usage: test-stages.sh <jobs>
# (TEST_STAGES="fast tsan" runs only those stages.)
set -u
cd "$(dirname "$0")/.."
jobs=${1:-2}
logs="$PWD/build-logs"
rm -rf "$logs"
mkdir -p "$logs"

stages=${TEST_STAGES:-fast asan tsan peers}
declare -A what=([fast]="Release" [asan]="ASan+UBSan" [tsan]="TSan: threads, protocol" [peers]="peer programs")
declare -A status

for s in $stages; do
  echo "==== stage $s: ${what[$s]}"
  make --no-print-directory "test-$s" JOBS="$jobs" JUNIT_DIR="$logs" 2>&1 | tee "$logs/$s.log"
  status[$s]=${PIPESTATUS[0]}
done

# The test cases of a stage from ctest's JUnit file, one line each:
# <status> <name>, status run/fail/notrun.
cases() {
  grep -o '<testcase name="[^"]*" classname="[^"]*" time="[^"]*" status="[^"]*"' "$1" |
    sed 's/<testcase name="\([^"]*\)".* status="\([^"]*\)"/\2 \1/'
}

# Why a test was skipped: the message gtest prints after "Skipped", or the
# SKIP: line of a peer script.
reason() { # reason <junit file> <test name>
  awk -v name="$2" '
    index($0, "<testcase name=\"" name "\"") { inside = 1; next }
    inside && /<\/testcase>/ { exit }
    inside && take { sub(/^[ \t]+/, ""); print; exit }
    inside && /: Skipped$/ { take = 1 }
    inside && /^SKIP: / { sub(/^SKIP: /, ""); print; exit }
  ' "$1"
}

failed=0
notes=()
printf '\n%-34s %7s %7s %8s\n' "stage" "passed" "failed" "skipped"
printf '%-34s %7s %7s %8s\n' "-----" "------" "------" "-------"
for s in $stages; do
  xml="$logs/$s.xml"
  if [ -f "$xml" ]; then
    p=$(cases "$xml" | grep -c '^run ')
    f=$(cases "$xml" | grep -vc -e '^run ' -e '^notrun ')
    k=$(cases "$xml" | grep -c '^notrun ')
    while read -r name; do
      [ -n "$name" ] || continue
      r=$(reason "$xml" "$name")
      notes+=("$s: $name: ${r:-skipped}")
    done < <(cases "$xml" | sed -n 's/^notrun //p')
    if [ "${status[$s]}" -ne 0 ] && [ "$f" -eq 0 ]; then
      f=1
      notes+=("$s: FAILED outside the tests (see build-logs/$s.log)")
    fi
  elif grep -q 'peer tests skipped' "$logs/$s.log"; then
    p=0 f=0 k=all
    notes+=("$s: all: $(grep -m1 'peer tests skipped' "$logs/$s.log")")
    [ "${status[$s]}" -ne 0 ] && f=1
  elif [ "${status[$s]}" -eq 0 ]; then
    p=0 f=0 k=0
  else
    p=0 f=1 k=0
    notes+=("$s: FAILED before any test ran (build or set-up; see build-logs/$s.log)")
  fi
  [ "$f" != 0 ] && failed=1
  printf '%-34s %7s %7s %8s\n' "$s (${what[$s]})" "$p" "$f" "$k"
done
[ ${#notes[@]} -gt 0 ] && echo "skipped, and why; failures outside the tests:"
for n in "${notes[@]}"; do echo "  $n"; done
echo "not in these stages by design: PerftLong (make perft-long), the Slow tests under"
echo "ASan+UBSan; TSan runs only the Protocol and Thread tests"
if [ "$failed" -ne 0 ]; then
  echo "make test: FAILED"
  exit 1
fi
echo "make test: all stages passed"
