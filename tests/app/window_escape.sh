#!/usr/bin/env bash
# A real window under Xvfb: halvora --no-dialog --window plays, and Escape ends it with exit code 0.
# --fps 1000 makes the fixed-step show long (four minutes of song take 240,000 frames), so it is still
# running when Escape comes however fast the machine draws.
set -u
halvora=$1
. "$(dirname "$0")/xvfb.sh"
trap 'stop_xvfb; kill $app 2>/dev/null; rm -rf "$work"' EXIT
work=$(mktemp -d)
trace=$work/trace.csv
log=$work/log
"$halvora" --no-dialog --window --mode 320x240 --fps 1000 --trace "$trace" >"$log" 2>&1 &
app=$!
window=""
for _ in $(seq 300); do
  window=$(xdotool search --name '^Halvora$' 2>/dev/null | head -n 1)
  # The trace is written beside its target (.trace.csv.XXXXXX.part) and renamed into place at the end.
  [ -n "$window" ] && [ "$(cat "$work"/.trace.csv.*.part 2>/dev/null | wc -l)" -gt 20 ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  if kill -0 $app 2>/dev/null; then state="still running"; else wait $app; state="ended with $?"; fi
  echo "no Halvora window appeared (the program $state, $(cat "$work"/.trace.csv.*.part 2>/dev/null | wc -l) lines traced):"
  cat "$log"
  exit 1
fi
xdotool key --window "$window" Escape
for _ in $(seq 100); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
if kill -0 $app 2>/dev/null; then
  echo "Escape did not end the presentation"
  exit 1
fi
wait $app
rc=$?
frames=$(($(wc -l < "$trace") - 1))
echo "exit code $rc after $frames frames"
[ $rc -eq 0 ] && [ "$frames" -gt 20 ]
