#!/usr/bin/env bash
# Rebuilds the starter opening book data/openings.bin from the opening lines
# in data/openings_coord.txt (or $VOREK_DATA/openings_coord.txt):
# every position of every line, valued by the engine's book minimax with
# endpoint searches of PLY plies (by default the minimax's own 10), run by
# JOBS processes at once (by default one per core).
# The positions up to LEAVE plies from the start (4 by default) are searched
# too: a side may leave the book where the book gives it only poor moves.
#   usage: [JOBS=N] [LEAVE=N] tools/makebook.sh [PLY]
set -eu
cd "$(dirname "$0")/.."
root="$(pwd)"
ply="${1:-10}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 1)}"
leave="${LEAVE:-4}"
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
   --output "$work/openings.bin" --ply "$ply" --jobs "$jobs" --leave-plies "$leave")
cp "$work/openings.bin" data/openings.bin
echo "data/openings.bin: $(( $(stat -c %s data/openings.bin) / 16 )) records, endpoints searched to $ply plies"
