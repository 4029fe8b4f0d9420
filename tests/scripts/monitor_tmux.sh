#!/usr/bin/env bash
# The console monitor on a real terminal: the engine runs in a tmux pane, keys
# are typed with send-keys and the screen is read back with capture-pane.
# Usage: monitor_tmux.sh <path of vorekengine>
set -u
BIN=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
if ! command -v tmux >/dev/null; then
  echo "tmux is missing (scripts/deps.sh installs it)"
  exit 1
fi

SOCK="vorek-monitor-$$"
WORK=$(mktemp -d)
# A private tmux server and a scratch directory: no book, no permanent hash
# from earlier runs, no system configuration.
cleanup() {
  tmux -L "$SOCK" kill-server 2>/dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
cat >"$WORK/vorekrc" <<RC
permInfoFileName $WORK/perminfo.bin
permHashFileName $WORK/permhash.bin
permTempFileName $WORK/permtemp.bin
RC

failures=0
pass() { echo "ok   - $1"; }
fail() {
  echo "FAIL - $1"
  failures=$((failures + 1))
}
check() { # check <description> <command...>
  local what=$1
  shift
  if "$@"; then pass "$what"; else fail "$what"; fi
}

T="$SOCK:0.0"
start() { # start <cols> <rows> [command]
  tmux -L "$SOCK" kill-server 2>/dev/null
  # The old server may still be going away: wait for its socket to free.
  local try
  for try in 1 2 3 4 5 6 7 8 9 10; do
    tmux -L "$SOCK" -f /dev/null new-session -d -s "$SOCK" -x "$1" -y "$2" \
      "cd '$WORK' && VOREK_CONFIG='$WORK/vorekrc' VOREK_BOOKDIR= ${3:-'$BIN'}; sleep 30" 2>/dev/null && break
    sleep 0.3
  done
  tmux -L "$SOCK" set-option -t "$SOCK" status off >/dev/null
}
screen() { tmux -L "$SOCK" capture-pane -p -t "$T" 2>/dev/null; }
screenAttrs() { tmux -L "$SOCK" capture-pane -p -e -t "$T" 2>/dev/null; }
keys() { tmux -L "$SOCK" send-keys -t "$T" "$@"; }
waitFor() { # waitFor <regex> [seconds]: 0 once the screen matches
  local end=$((SECONDS + ${2:-10}))
  while [ $SECONDS -le $end ]; do
    screen | grep -Eq -- "$1" && return 0
    sleep 0.2
  done
  return 1
}
row() { screen | sed -n "$(($1 + 1))p"; }
# The board window: rows 0-7, the last 16 columns.
boardRows() { screen | head -8 | cut -c185-200; }
# The browser window: rows 0-17, columns 60 to COLS-17.
browser() { screen | head -18 | cut -c61-184; }
selected() { # the text of the reverse-video row of the browser
  screenAttrs | head -18 | grep -o $'\e\\[7m[^\e]*' | head -1 | sed $'s/\e\\[7m//' | tr -s ' ' | sed 's/^ //'
}

# ---------------------------------------------------------------------------
start 200 50
check "start-position board and prompt" waitFor '^vorek:'
check "black pieces on rank 8" waitFor ' r n b q k b n r$'
check "white pieces on rank 1" waitFor ' R N B Q K B N R$'
moves=$(browser | grep -Eo '[NBRQK]?[a-h][1-8]-[a-h][1-8]' | sort -u | wc -l)
check "browser lists the 20 moves of the start position (got $moves)" test "$moves" -eq 20

before=$(screen)
keys BSpace
sleep 0.5
check "Backspace on an empty command line changes nothing" test "$before" = "$(screen)"
keys -l "ab"
keys BSpace
check "Backspace removes the last character" waitFor '^vorek: a$'
keys BSpace

first=$(selected)
keys Down
sleep 0.4
second=$(selected)
keys Down Up
sleep 0.4
check "Down moves the selection ($first -> $second)" test -n "$second" -a "$first" != "$second"
check "Up moves it back" test "$(selected)" = "$second"
played=$(echo "$second" | grep -Eo '^[NBRQK]?[a-h][1-8]-[a-h][1-8]')
startBoard=$(boardRows)
keys Right
check "Right plays the selected move $played" waitFor "^.* 1\. $played"
check "the board follows the browser move" test "$startBoard" != "$(boardRows)"

keys -l "new"
keys Enter
check "new restores the start position" waitFor ' P P P P P P P P$'
keys Home
check "Home shows position added" waitFor 'position added'
keys End
check "End shows position deleted" waitFor 'position deleted'

keys -l "level 0 2 0"
keys Enter
keys -l "e2e4"
keys Enter
check "e2e4 is accepted" waitFor 'move e2e4 accepted' 5
check "thinking lines appear" waitFor '^ *[0-9]+\.[0-9] +[-+ ].*[0-9]+\.[0-9] ' 10
# Black's clock (row 9 of the board window) runs while the engine thinks.
c1=$(row 9 | cut -c186-197)
sleep 1.2
c2=$(row 9 | cut -c186-197)
check "Black's clock counts down ($c1 -> $c2)" test -n "$c1" -a "$c1" != "$c2"
screen >"${MONITOR_CAPTURE:-/dev/null}"
check "the engine answers with move ..." waitFor '^move [NBRQK]?[a-h][1-8][-x][a-h][1-8]' 30
check "the move list shows both moves" waitFor ' 1\. e2-e4 +[NBRQK]?[a-h][1-8]-' 5

keys -l "xboard"
keys Enter
check "xboard closes the screen at once" waitFor 'running now in xboard mode' 3
check "no redraw after xboard" bash -c "! (tmux -L '$SOCK' capture-pane -p -t '$T' | grep -q '^vorek: ')"
keys -l "quit"
keys Enter

# ---------------------------------------------------------------------------
start 60 20
check "a small terminal shows the notice" waitFor 'enlarge the terminal'
check "and no board" bash -c "! (tmux -L '$SOCK' capture-pane -p -t '$T' | grep -q 'r n b q k b n r')"
tmux -L "$SOCK" resize-window -t "$SOCK" -x 200 -y 50
check "growing it lays the windows out" waitFor ' r n b q k b n r$'
keys -l "quit"
keys Enter

# ---------------------------------------------------------------------------
start 200 50 "'$BIN' >'$WORK/out.txt'"
check "standard output not a terminal: protocol mode with a message" waitFor 'protocol mode'
keys -l "ping 7"
keys Enter
keys -l "quit"
keys Enter
sleep 0.5
check "and the protocol answers there" grep -q 'pong 7' "$WORK/out.txt"

start 200 50 "TERM=no-such-terminal '$BIN'"
check "an unusable TERM: protocol mode with a message" waitFor 'terminal type unusable, using protocol mode'
keys -l "ping 8"
keys Enter
check "and the protocol answers on the terminal" waitFor '^pong 8'
keys -l "quit"
keys Enter

# ---------------------------------------------------------------------------
start 200 50 "'$BIN'; echo status=\$?"
waitFor '^vorek:' >/dev/null
keys -l "help"
keys Enter
check "help shows its text over the monitor" waitFor '^vorekengine commands:'
check "a page at a time, with the keys that turn them" waitFor '^-- lines 1-49 of [0-9]+; Space: next page'
keys Space
check "Space shows the next page" waitFor '^Ctrl-D +on an empty command line'
keys x
check "another key returns to the monitor" waitFor '^Pos:'
keys -l "ping 9"
keys Enter
check "and the session goes on" waitFor 'pong 9'
keys -l "quit"
keys Enter
check "quit ends it with status 0" waitFor 'status=0'

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all monitor checks passed"
