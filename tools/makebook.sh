#!/usr/bin/env bash
# Rebuilds the starter opening book data/openings.bin from the opening lines
# in data/openings_coord.txt (or $VOREK_DATA/openings_coord.txt):
# every position of every line, valued by the engine's book minimax with
# endpoint searches of PLY plies (by default the minimax's own 10), run by
# JOBS processes at once (by default one per core).
# Every position with book moves is searched too, to LEAVE_DEPTH plies (by
# default PLY): a side may leave the book where the book gives it only poor
# moves (LEAVE=N does that only up to N plies from the start). ENDPOINTS=FILE
# takes the endpoints' values from an earlier book of the same lines instead
# of searching them again. SEARCHED=FILE keeps the values of the searches in
# FILE, and a later run with the same lines and settings takes them from it.
#   usage: [JOBS=N] [LEAVE=N] [LEAVE_DEPTH=N] [ENDPOINTS=FILE] [SEARCHED=FILE]
#          tools/makebook.sh [PLY]
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"
ply="${1:-10}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 1)}"
args=()
[ -n "${LEAVE:-}" ] && args+=(--leave-plies "$LEAVE")
[ -n "${LEAVE_DEPTH:-}" ] && args+=(--leave-depth "$LEAVE_DEPTH")
[ -n "${ENDPOINTS:-}" ] && args+=(--endpoint-values "$(realpath "$ENDPOINTS")")
[ -n "${SEARCHED:-}" ] && args+=(--searched "$(realpath "$SEARCHED")")
data="${VOREK_DATA:-$root/data}"
if [ ! -f "$data/openings_coord.txt" ]; then
  echo "openings_coord.txt not found (set VOREK_DATA)" >&2
  exit 1
fi
cmake -S . -B build-makebook -DCMAKE_BUILD_TYPE=Release -DVOREK_BENCH=OFF >/dev/null
cmake --build build-makebook -j 2 --target makebook
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The minimax writes openings.tmp in its working directory: run it in a
# scratch directory so that nothing of the user's is overwritten.
(cd "$work" && "$root/build-makebook/tools/makebook" --input "$data/openings_coord.txt" \
   --output "$work/openings.bin" --ply "$ply" --jobs "$jobs" "${args[@]}")
cp "$work/openings.bin" data/openings.bin
echo "data/openings.bin: $(( $(stat -c %s data/openings.bin) / 16 )) records, endpoints searched to $ply plies"
