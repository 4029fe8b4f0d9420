#!/usr/bin/env bash
# Two games of the engine against fairymax under the real xboard GUI, in match
# mode on a virtual X display, with an increment time control. Fails when
# xboard's log or the game record shows an illegal move, a false claim, a
# forfeit, a crash, a loss on time or an unfinished game, or when the engine
# did not understand a word the GUI sent. Argument: the engine binary.
# Without xboard, Xvfb or fairymax the test is skipped (exit 77).
#
# Environment: XBOARD_MATCH_GAMES (2), XBOARD_MATCH_TC (minutes[:seconds],
# 0:10), XBOARD_MATCH_INC (seconds, 0.2), XBOARD_MATCH_KEEP (a directory that
# receives the game record and the logs).
set -u
games="${XBOARD_MATCH_GAMES:-2}"
tc="${XBOARD_MATCH_TC:-0:10}"
inc="${XBOARD_MATCH_INC:-0.2}"
keep="${XBOARD_MATCH_KEEP:-}"
. "$(cd "$(dirname "$0")" && pwd)/lib/xboard_match.sh"

match_init "${1:?usage: xboard_match.sh <vorekengine>}"
match_run
match_check

# A protocol word our engine did not understand (fairymax has words of its
# own that it answers so, "result" among them).
if [ -s "$debug" ]; then
  hits="$(grep -E '<first : .*(unknown command|usage:)' "$debug" | head -5)"
  [ -z "$hits" ] || { complain "the engine did not understand the GUI:"; echo "$hits"; }
fi

match_report "xboard match"
