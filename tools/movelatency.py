#!/usr/bin/env python3
"""Move latency: the time from the end of a search to its move on standard
output, over the moves of fast games the engine plays against itself.

The root search prints its last thinking line as the very last thing it does,
so the gap between that line and the "move" line is the time the answer
waits for the command thread. Usage:

    tools/movelatency.py build/vorekengine [moves] [level words]

defaults: 200 moves, "level 0 0:10 0.1". Prints the median and the worst gap
in milliseconds.
"""
import os
import select
import subprocess
import sys
import time


def main():
    engine = sys.argv[1]
    moves = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    level = sys.argv[3] if len(sys.argv) > 3 else "level 0 0:10 0.1"
    p = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    fd = p.stdout.fileno()
    buf = b""

    def send(text):
        p.stdin.write(text.encode())
        p.stdin.flush()

    def line(timeout=30.0):
        nonlocal buf
        end = time.monotonic() + timeout
        while b"\n" not in buf:
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                return None, time.monotonic()
            chunk = os.read(fd, 65536)
            if not chunk:
                return None, time.monotonic()
            buf += chunk
        at = time.monotonic()
        text, buf = buf.split(b"\n", 1)
        return text.decode(errors="replace"), at

    def newgame():
        send("new\nforce\n%s\neasy\nnobook\npost\n" % level)

    send("xboard\nprotover 2\n")
    newgame()
    gaps = []
    while len(gaps) < moves:
        send("go\n")
        last = None
        while True:
            text, at = line()
            if text is None:
                sys.exit("no answer from the engine")
            if text[:1].isdigit() or text.startswith(" "):
                last = at
            elif text.startswith("move "):
                if last is not None:
                    gaps.append((at - last) * 1000.0)
                send("force\n")
                break
            elif "game has ended" in text or text.startswith("1-0") or text.startswith("0-1"):
                newgame()
                break
        # A game that goes on too long is restarted as well.
        if len(gaps) % 120 == 119:
            newgame()
    send("quit\n")
    p.wait(timeout=10)
    gaps.sort()
    print("moves %d  median %.2f ms  worst %.2f ms" % (len(gaps), gaps[len(gaps) // 2], gaps[-1]))


if __name__ == "__main__":
    main()
