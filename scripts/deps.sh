#!/usr/bin/env bash
# Installs what the build and the tests need on a fresh Debian machine.
# As root it runs apt-get; otherwise it prints the exact command and stops.
set -eu
pkgs="cmake g++ binutils make libncurses-dev libgtest-dev libbenchmark-dev tmux clang-format gnuchess-book groff-base"
if [ "${1:-}" = "--peers" ]; then
  pkgs="$pkgs fairymax xboard xvfb xauth polyglot"
fi
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" = "0" ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq </dev/null || true
  apt-get install -y -qq --no-install-recommends $missing </dev/null
else
  echo "Missing packages:$missing"
  echo "Install them with:  sudo apt-get install -y --no-install-recommends$missing"
  exit 1
fi
