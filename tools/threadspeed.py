#!/usr/bin/env python3
"""The selective search's speed by thread count, through UCI: the time to a
fixed depth over the bench positions (each from a new game) and nodes per
second over the first eight of them at a fixed time a move. Usage:

    tools/threadspeed.py build/vorekengine [depth] [threads] [movetime ms]

defaults: depth 15, threads "1,4", 2000 ms. Prints, for each count, the
total time, the median over the positions of the first count's time over
this one's (the time-to-depth speed-up), and the nodes per second. Run it on
an idle machine: helpers that share cores with other work measure that work.
"""
import os
import re
import statistics
import subprocess
import sys
import time


def benchFens():
    here = os.path.dirname(os.path.abspath(__file__))
    text = open(os.path.join(here, "..", "src", "search", "signature.cpp")).read()
    block = text[text.index("benchPos[40] = {"):]
    block = block[:block.index("};")]
    fens = []
    for s in re.findall(r'"([^"]*)"', block):
        fen = re.sub(r"\s+bm .*$", "", s).rstrip(";").strip()
        fields = fen.split()
        fens.append(" ".join(fields[:4] + ["0", "1"]))
    return fens


class Engine:
    def __init__(self, path, threads):
        self.p = subprocess.Popen([path], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        self.send("uci")
        self.until("uciok")
        for option in ("OwnBook value false", "Selective value true", "Threads value %d" % threads):
            self.send("setoption name " + option)
        self.ready()

    def send(self, line):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()

    def until(self, prefix):
        lines = []
        while True:
            line = self.p.stdout.readline()
            if not line:
                sys.exit("the engine ended")
            lines.append(line.strip())
            if line.startswith(prefix):
                return lines

    def ready(self):
        self.send("isready")
        self.until("readyok")

    def go(self, fen, limit):
        self.send("ucinewgame")
        self.send("position fen " + fen)
        self.ready()
        start = time.monotonic()
        self.send("go " + limit)
        lines = self.until("bestmove")
        elapsed = time.monotonic() - start
        infos = [l.split() for l in lines if l.startswith("info depth")]
        last = infos[-1] if infos else []
        nodes = int(last[last.index("nodes") + 1]) if "nodes" in last else 0
        ms = int(last[last.index("time") + 1]) if "time" in last else 0
        return elapsed, nodes, ms

    def quit(self):
        self.send("quit")
        self.p.wait()


def main():
    engine = sys.argv[1]
    depth = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    counts = [int(n) for n in (sys.argv[3] if len(sys.argv) > 3 else "1,4").split(",")]
    movetime = int(sys.argv[4]) if len(sys.argv) > 4 else 2000
    fens = benchFens()
    times = {}
    for n in counts:
        e = Engine(engine, n)
        times[n] = [e.go(f, "depth %d" % depth)[0] for f in fens]
        nodes = ms = 0
        for f in fens[:8]:
            _, k, t = e.go(f, "movetime %d" % movetime)
            nodes += k
            ms += t
        e.quit()
        ratio = statistics.median(b / t for b, t in zip(times[counts[0]], times[n]) if t > 0)
        print("threads %d: depth %d in %.1f s, median speed-up %.2f; %.0f nodes/s" %
              (n, depth, sum(times[n]), ratio, nodes * 1000.0 / max(ms, 1)))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
