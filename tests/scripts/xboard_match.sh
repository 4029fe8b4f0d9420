#!/usr/bin/env bash
# Two games of the engine against fairymax under the real xboard GUI, in match
# mode on a virtual X display, with an increment time control. Fails when
# xboard's log or the game record shows an illegal move, a false claim, a
# forfeit, a crash, a loss on time or an unfinished game. Argument: the engine
# binary. Without xboard, Xvfb or fairymax the test is skipped (exit 77).
#
# Environment: XBOARD_MATCH_GAMES (2), XBOARD_MATCH_TC (minutes[:seconds],
# 0:10), XBOARD_MATCH_INC (seconds, 0.2), XBOARD_MATCH_KEEP (a directory that
# receives the game record and the logs).
set -u
SKIP=77
engine="${1:?usage: xboard_match.sh <vorekengine>}"
engine="$(cd "$(dirname "$engine")" && pwd)/$(basename "$engine")"
games="${XBOARD_MATCH_GAMES:-2}"
tc="${XBOARD_MATCH_TC:-0:10}"
inc="${XBOARD_MATCH_INC:-0.2}"

find_prog() {
  command -v "$1" 2>/dev/null || { [ -x "/usr/games/$1" ] && echo "/usr/games/$1"; }
}
xboard="$(find_prog xboard)"
fairymax="$(find_prog fairymax)"
xvfb_run="$(find_prog xvfb-run)"
for need in xboard fairymax xvfb_run; do
  if [ -z "${!need}" ]; then
    echo "SKIP: ${need/_/-} not installed (scripts/deps.sh --peers installs it)"
    exit $SKIP
  fi
done
if ! command -v xauth >/dev/null 2>&1; then
  echo "SKIP: xauth not installed (xvfb-run needs it; scripts/deps.sh --peers installs it)"
  exit $SKIP
fi
if [ ! -x "$engine" ]; then
  echo "engine binary $engine not found"
  exit 1
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/vorek-xboard-XXXXXX")"
keep="${XBOARD_MATCH_KEEP:-}"
finish() {
  if [ -n "$keep" ]; then
    mkdir -p "$keep" && cp -f "$work"/*.pgn "$work"/*.log "$keep"/ 2>/dev/null
  fi
  rm -rf "$work"
}
trap finish EXIT
mkdir -p "$work/engine" "$work/home"
pgn="$work/match.pgn"
debug="$work/xboard-debug.log"
out="$work/xboard-out.log"

# The engine runs in a directory of its own (it writes its evaluation dump
# and game logs there) with no configuration file; xboard keeps its settings
# in a home of its own and saves none.
export VOREK_CONFIG=/dev/null
export HOME="$work/home"

# Debian's fairymax 5.0b crashes on about half of the `computer` commands the
# GUI sends it at every game start (a fault of its own, seen without our
# engine too); a filter in front of it drops that one word. Like fairymax
# itself, the filter ignores SIGINT.
opponent="$work/fairymax-filtered"
printf '#!/bin/sh\ntrap "" INT\ngrep --line-buffered -v -x computer | exec "%s"\n' "$fairymax" >"$opponent"
chmod +x "$opponent"

# Each game of 0:10 + 0.2 lasts at most about a minute; the match is given
# far more than it can need, so that only a hang hits the limit.
limit=$(( games * 150 + 60 ))
timeout -k 10 "$limit" "$xvfb_run" -a -s "-screen 0 1024x768x24" \
  "$xboard" -mg "$games" \
  -fcp "$engine" -fd "$work/engine" -scp "$opponent" -sd "$work" -sn "Fairy-Max" \
  -tc "$tc" -inc "$inc" -autoCallFlag true -testClaims true -checkMates true \
  -ponderNextMove true -popupExitMessage false -popupMoveErrors false \
  -saveGameFile "$pgn" -debugMode true -nameOfDebugFile "$debug" \
  -engineDebugOutput 1 -saveSettingsOnExit false -noGUI -soundProgram true \
  </dev/null >"$out" 2>&1
rc=$?

fail=0
complain() { echo "FAIL: $*"; fail=1; }

if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
  complain "the match did not end within $limit s"
elif [ "$rc" -ne 0 ]; then
  complain "xboard ended with status $rc"
fi
if [ ! -s "$debug" ]; then
  complain "xboard wrote no debug log"
  cat "$out"
  exit 1
fi

# What either side or xboard said that a clean game never shows.
patterns=(
  'Illegal move'
  'illegal move'
  'False illegal-move claim'
  'False win claim'
  'False draw claim'
  'Forfeit'
  'exited unexpectedly'
  'wins on time'
  'Error:'
)
for p in "${patterns[@]}"; do
  hits="$(grep -F -- "$p" "$debug" "$out" "$pgn" 2>/dev/null | head -5)"
  if [ -n "$hits" ]; then
    complain "\"$p\" seen:"
    echo "$hits"
  fi
done
# A protocol word our engine did not understand (fairymax has words of its
# own that it answers so, "result" among them).
hits="$(grep -E '<first : .*(unknown command|usage:)' "$debug" | head -5)"
if [ -n "$hits" ]; then
  complain "the engine did not understand the GUI:"
  echo "$hits"
fi

# Every game of the match is in the record with a final result.
if [ ! -s "$pgn" ]; then
  complain "no game record"
else
  played="$(grep -c '^\[Result ' "$pgn")"
  finished="$(grep -cE '^\[Result "(1-0|0-1|1/2-1/2)"\]' "$pgn")"
  [ "$played" -eq "$games" ] || complain "$played of $games games in the record"
  [ "$finished" -eq "$played" ] || complain "only $finished of $played games have a result"
  # The engine's game log must not end in a crash report, and neither side
  # may have lost by anything but the board (a mate, or a claim xboard
  # accepted) or drawn by anything but the rules.
  grep -E '\{[^}]*(time|forfeit|illegal|crash|disconnect|exit|abort)[^}]*\}' "$pgn" \
    && complain "a game ended off the board"
fi

echo "xboard match: $games games, $tc + $inc s, against $(basename "$fairymax")"
[ -s "$pgn" ] && grep -E '^\[(White|Black|Result|PlyCount|Termination) ' "$pgn"
if [ "$fail" -ne 0 ]; then
  echo "--- game record"
  cat "$pgn" 2>/dev/null
  echo "--- last lines of the xboard log"
  tail -60 "$debug"
  exit 1
fi
echo "PASS"
