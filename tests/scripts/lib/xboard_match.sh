# Shared by the match tests: a match of the engine against fairymax under the
# real xboard GUI, in match mode on a virtual X display. Source it, set the
# variables below if the defaults do not fit, then call in turn:
#
#   match_init <engine> [program ...]  peers found (else exit 77: skipped),
#                                      work directory made
#   match_run [xboard option ...]      the match, with these options added
#   match_check [pattern ...]          complaints about what the match left:
#                                      returns 1 after any complaint
#   match_report <title>               the summary; exit 0 or 1
#
# Variables: games (2), tc (minutes[:seconds], 0:10), inc (seconds, 0.2),
# keep (a directory that receives the game record and the logs), and after
# match_init: work, pgn, debug, out, engine, and one variable per peer
# program (xboard, fairymax, xvfb_run and those named to match_init, with
# '-' read as '_').

SKIP=77
games="${games:-2}"
tc="${tc:-0:10}"
inc="${inc:-0.2}"
keep="${keep:-}"
fail=0

match_find() {
  command -v "$1" 2>/dev/null || { [ -x "/usr/games/$1" ] && echo "/usr/games/$1"; }
}

complain() { echo "FAIL: $*"; fail=1; }

match_init() {
  engine="${1:?the engine binary}"
  shift
  engine="$(cd "$(dirname "$engine")" && pwd)/$(basename "$engine")"
  local prog var
  for prog in xboard fairymax xvfb-run xauth "$@"; do
    var="${prog//-/_}"
    printf -v "$var" '%s' "$(match_find "$prog")"
    if [ -z "${!var}" ]; then
      echo "SKIP: $prog not installed (scripts/deps.sh --peers installs it)"
      exit $SKIP
    fi
  done
  if [ ! -x "$engine" ]; then
    echo "engine binary $engine not found"
    exit 1
  fi
  work="$(mktemp -d "${TMPDIR:-/tmp}/vorek-match-XXXXXX")"
  trap match_cleanup EXIT
  mkdir -p "$work/engine" "$work/home"
  pgn="$work/match.pgn"
  debug="$work/xboard-debug.log"
  out="$work/xboard-out.log"
  # The engine runs in a directory of its own (it writes its evaluation dump
  # and game logs there) with no configuration file; xboard keeps its
  # settings in a home of its own and saves none.
  # Its permanent hash goes to a state directory of the run's own; it plays
  # without a book unless VOREK_BOOKDIR names one.
  export VOREK_CONFIG=/dev/null
  export HOME="$work/home"
  export XDG_STATE_HOME="$work/state"
  export VOREK_BOOKDIR="${VOREK_BOOKDIR-}"
  # Debian's fairymax 5.0b crashes on about half of the `computer` commands
  # the GUI sends it at every game start (a fault of its own, seen without
  # our engine too); a filter in front of it drops that one word. Like
  # fairymax itself, the filter ignores SIGINT.
  opponent="$work/fairymax-filtered"
  printf '#!/bin/sh\ntrap "" INT\ngrep --line-buffered -v -x computer | exec "%s"\n' "$fairymax" >"$opponent"
  chmod +x "$opponent"
}

match_cleanup() {
  if [ -n "$keep" ]; then
    mkdir -p "$keep" && cp -f "$work"/*.pgn "$work"/*.log "$keep"/ 2>/dev/null
  fi
  rm -rf "$work"
}

match_run() {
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
    "$@" </dev/null >"$out" 2>&1
  rc=$?
}

match_check() {
  if [ "$rc" -eq 124 ] || [ "$rc" -eq 137 ]; then
    complain "the match did not end within $limit s"
  elif [ "$rc" -ne 0 ]; then
    complain "xboard ended with status $rc"
  fi
  if [ ! -s "$debug" ]; then
    complain "xboard wrote no debug log"
    cat "$out"
    return 1
  fi
  # What either side or xboard said that a clean game never shows.
  local patterns=(
    'Illegal move'
    'illegal move'
    'False illegal-move claim'
    'False win claim'
    'False draw claim'
    'Forfeit'
    'exited unexpectedly'
    'wins on time'
    'Error:'
    "$@"
  )
  local p hits
  for p in "${patterns[@]}"; do
    hits="$(grep -F -- "$p" "$debug" "$out" "$pgn" 2>/dev/null | head -5)"
    if [ -n "$hits" ]; then
      complain "\"$p\" seen:"
      echo "$hits"
    fi
  done
  # Every game of the match is in the record with a final result, reached on
  # the board (a mate, or a claim xboard accepted) or by the rules.
  if [ ! -s "$pgn" ]; then
    complain "no game record"
  else
    local played finished
    played="$(grep -c '^\[Result ' "$pgn")"
    finished="$(grep -cE '^\[Result "(1-0|0-1|1/2-1/2)"\]' "$pgn")"
    [ "$played" -eq "$games" ] || complain "$played of $games games in the record"
    [ "$finished" -eq "$played" ] || complain "only $finished of $played games have a result"
    grep -E '\{[^}]*(time|forfeit|illegal|crash|disconnect|exit|abort)[^}]*\}' "$pgn" \
      && complain "a game ended off the board"
  fi
  return $fail
}

match_report() {
  echo "$1: $games games, $tc + $inc s, against $(basename "$fairymax")"
  [ -s "$pgn" ] && grep -E '^\[(White|Black|Result|PlyCount|Termination) ' "$pgn"
  if [ "$fail" -ne 0 ]; then
    echo "--- game record"
    cat "$pgn" 2>/dev/null
    echo "--- last lines of the xboard log"
    tail -60 "$debug"
    exit 1
  fi
  echo "PASS"
  exit 0
}
