#!/usr/bin/env bash
# Two games of the engine in UCI mode against fairymax: xboard in match mode
# runs it through Debian's polyglot adapter (-fUCI), so the engine hears UCI
# only, pondering included. Fails as the xboard match does (an illegal move,
# a false claim, a loss on time, a crash, an unfinished game), and when
# polyglot's log shows the engine outside UCI mode, complaining about a
# command, answering a go twice or not at all, or ending with a bad status.
# Argument: the engine binary. Without xboard, Xvfb, fairymax or polyglot the
# test is skipped (exit 77).
#
# Environment: UCI_POLYGLOT_GAMES (2), UCI_POLYGLOT_TC (minutes[:seconds],
# 0:10), UCI_POLYGLOT_INC (seconds, 0.2), UCI_POLYGLOT_KEEP (a directory that
# receives the game record and the logs).
set -u
games="${UCI_POLYGLOT_GAMES:-2}"
tc="${UCI_POLYGLOT_TC:-0:10}"
inc="${UCI_POLYGLOT_INC:-0.2}"
keep="${UCI_POLYGLOT_KEEP:-}"
. "$(cd "$(dirname "$0")" && pwd)/lib/xboard_match.sh"

match_init "${1:?usage: uci_polyglot.sh <vorekengine>}" polyglot
plog="$work/polyglot.log"
match_run -fUCI -adapterCommand "$polyglot -noini -log true -lf \"$plog\" -ec \"%fcp\" -ed \"%fd\""
match_check

if [ ! -s "$plog" ]; then
  complain "polyglot wrote no log"
else
  grep -q 'Engine->Adapter: id name Vorek ' "$plog" || complain "the engine never identified itself in UCI mode"
  grep -q 'Engine->Adapter: uciok' "$plog" || complain "the engine never answered uciok"
  # The engine speaks up only about input it could not use.
  hits="$(grep -E 'Engine->Adapter: info string .*(ignored|illegal|unknown|not supported|too long)' "$plog" | head -5)"
  [ -z "$hits" ] || { complain "the engine refused UCI input:"; echo "$hits"; }
  hits="$(grep -E 'POLYGLOT (ILLEGAL MOVE|\*\*\* RECURSIVE ERROR)|Error \(' "$plog" | head -5)"
  [ -z "$hits" ] || { complain "polyglot reported:"; echo "$hits"; }
  # One bestmove per go; only a go cut short by the end of a game may go
  # unanswered.
  gos="$(grep -c 'Adapter->Engine: go ' "$plog")"
  answers="$(grep -c 'Engine->Adapter: bestmove ' "$plog")"
  [ "$gos" -gt 0 ] || complain "polyglot sent no go"
  [ "$answers" -le "$gos" ] || complain "$answers bestmove lines for $gos go commands"
  [ $(( gos - answers )) -le "$games" ] || complain "only $answers bestmove lines for $gos go commands"
  hits="$(grep 'Child exited with status' "$plog" | grep -v 'status 0\.' | head -5)"
  [ -z "$hits" ] || { complain "the engine did not end cleanly:"; echo "$hits"; }
  echo "polyglot: $gos go, $answers bestmove, $(grep -c 'Adapter->Engine: ponderhit' "$plog") ponderhit"
fi

match_report "UCI match through polyglot"
