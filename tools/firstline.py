#!/usr/bin/env python3
"""First-thinking-line delay: the time from `go` to the engine's first
thinking line, for the first search after a table resize and for later ones.

    tools/firstline.py build/vorekengine [hash MiB] [searches]

defaults: 1024 MiB, 5 searches, each `st 1` from the start position without
the book. Prints the time the `hash` command took to answer and the delay of
each search in milliseconds.
"""
import os
import select
import subprocess
import sys
import time


def main():
    engine = sys.argv[1]
    mib = sys.argv[2] if len(sys.argv) > 2 else "1024"
    searches = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    p = subprocess.Popen([engine], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    fd = p.stdout.fileno()
    buf = b""

    def send(text):
        p.stdin.write(text.encode())

    def line(timeout=120.0):
        nonlocal buf
        end = time.monotonic() + timeout
        while b"\n" not in buf:
            left = end - time.monotonic()
            if left <= 0 or not select.select([fd], [], [], left)[0]:
                sys.exit("no answer from the engine")
            chunk = os.read(fd, 65536)
            if not chunk:
                sys.exit("the engine ended")
            buf += chunk
        text, buf = buf.split(b"\n", 1)
        return text.decode(errors="replace")

    def until(prefix):
        while True:
            t = line()
            if t.startswith(prefix):
                return t

    send("xboard\nprotover 2\nnobook\npost\nping 1\n")
    until("pong 1")
    t = time.monotonic()
    send("hash %s\nping 2\n" % mib)
    until("pong 2")
    resize = (time.monotonic() - t) * 1000
    delays = []
    for i in range(searches):
        send("new\nforce\nst 1\n")
        t = time.monotonic()
        send("go\n")
        while True:
            text = line()
            if text[:1].isdigit() or text.startswith(" "):
                delays.append((time.monotonic() - t) * 1000)
                break
        until("move ")
    send("quit\n")
    p.wait(timeout=30)
    print("hash %s: resize %.0f ms; first line after %s ms" %
          (mib, resize, ", ".join("%.1f" % d for d in delays)))


if __name__ == "__main__":
    main()
