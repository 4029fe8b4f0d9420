#!/usr/bin/env bash
# Two complete games against Debian's fairymax under a clock, through the
# relay in tests/engine/gameflow_relay_test.cpp. Argument: the engine binary
# (the test program sits beside it). Without fairymax the test is skipped.
set -u
engine="${1:?usage: relay_fairymax.sh <vorekengine>}"
dir="$(cd "$(dirname "$engine")" && pwd)"
fairymax="$(command -v fairymax || echo /usr/games/fairymax)"
if [ ! -x "$fairymax" ]; then
  echo "fairymax not installed: peer test skipped (scripts/deps.sh --peers installs it)"
  exit 0
fi
if [ ! -x "$dir/vorek_tests" ]; then
  echo "vorek_tests not built beside $engine"
  exit 1
fi
export VOREK_PEER_RELAY=1 FAIRYMAX="$fairymax"
exec "$dir/vorek_tests" --gtest_filter='FairymaxRelay.*'
