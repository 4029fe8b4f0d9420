#!/usr/bin/env bash
# The house format (.clang-format) over the C++ sources of the repository.
#   scripts/check-format.sh           names the files that differ; exit 1 if any
#   scripts/check-format.sh --apply   rewrites them in place (a format-only commit)
# Formatting differs between clang-format releases; the configuration was
# measured with clang-format 14 (Debian 12's package `clang-format`).
set -u
cd "$(dirname "$0")/.." || exit 2
if ! command -v clang-format >/dev/null 2>&1; then
  # 77: the test runner reports the check as skipped, with this line as its reason.
  echo "SKIP: clang-format not found: sudo apt-get install -y --no-install-recommends clang-format"
  exit 77
fi
mapfile -t files < <(git ls-files -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' \
  'bench/*.cpp' 'bench/*.h' 'fuzz/*.cpp' 'fuzz/*.h' 'tools/*.cpp' 'tools/*.h')
if [ "${1:-}" = "--apply" ]; then
  clang-format -i --style=file "${files[@]}"
  exit 0
fi
status=0
for f in "${files[@]}"; do
  if ! clang-format --style=file --dry-run --Werror "$f" >/dev/null 2>&1; then
    echo "$f: not in the house format (scripts/check-format.sh --apply)"
    status=1
  fi
done
[ "$status" = 0 ] && echo "format: ok"
exit "$status"
