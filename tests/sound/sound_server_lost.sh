#!/usr/bin/env bash
# Where the sound goes wrong, the show goes on with one line on stderr and exit code 0:
# no sound server and no sound card at all, and a sound server killed in the middle of the show
# (the clock then keeps running on the steady clock).
set -u
halvora=$1
. "$(cd "$(dirname "$0")/.." && pwd)/app/xvfb.sh"
work=$(mktemp -d)
trap 'stop_pulse 2>/dev/null; stop_xvfb; rm -rf "$work"' EXIT
status=0
# Runs halvora in a window from 40:0 (about 5.8 s); checks its exit code, its whole stderr and that
# the song time covered at least 4 s.
check() {
  local what=$1 expected=$2 rc=$3
  local got first last
  got=$(cat "$work/err.log")
  first=$(sed -n 2p "$work/trace.csv" | cut -d, -f4)
  last=$(tail -n 1 "$work/trace.csv" | cut -d, -f4)
  echo "$what: exit code $rc, song time $first..$last ms, stderr: $got"
  [ "$rc" -eq 0 ] && [ "$got" = "$expected" ] && [ $((last - first)) -gt 4000 ] || status=1
}

PULSE_SERVER=unix:/nonexistent "$halvora" --no-dialog --window --mode 320x240 --start 40 \
  --trace "$work/trace.csv" 2>"$work/err.log" >/dev/null
check "no sound device" "halvora: no audio device, playing without sound" $?

. "$(dirname "$0")/pulse.sh"
"$halvora" --no-dialog --window --mode 320x240 --start 40 --trace "$work/trace.csv" 2>"$work/err.log" >/dev/null &
app=$!
sleep 2
kill "$pulse_pid"
wait $app
check "server killed" "halvora: the sound server went away, playing on without sound" $?
exit $status
