#!/usr/bin/env bash
# The chooser in a real window under Xvfb, driven by keys: Escape does not cancel it; Enter at once
# starts 640x480; Tab, Down, Tab, Down, Enter starts 320x240 (24 bits). Each run plays from order 40
# to the end and saves one frame, whose size shows the chosen resolution.
set -u
halvora=$1
. "$(dirname "$0")/xvfb.sh"
work=$(mktemp -d)
trap 'stop_xvfb; rm -rf "$work"' EXIT

# png_width FILE: the IHDR width of a PNG.
png_width() { od -An -tu1 -j16 -N4 "$1" | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}'; }

# choose KEYS... : starts halvora with the chooser, sends the keys to it, waits for the end.
choose() {
  rm -f "$work/shot.png"
  "$halvora" --window --fps 50 --start 40:100 --shot 40:110:"$work/shot.png" >"$work/log" 2>&1 &
  local app=$! window=""
  for _ in $(seq 100); do
    window=$(xdotool search --onlyvisible --name '^Halvora$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then echo "no chooser window"; kill $app; return 1; fi
  sleep 0.3
  for key in "$@"; do xdotool key --window "$window" "$key"; sleep 0.1; done
  for _ in $(seq 200); do kill -0 $app 2>/dev/null || break; sleep 0.1; done
  if kill -0 $app 2>/dev/null; then echo "still running after: $*"; kill $app; return 1; fi
  wait $app || { echo "exit code $? after: $*"; cat "$work/log"; return 1; }
  [ -f "$work/shot.png" ] || { echo "no frame saved after: $*"; cat "$work/log"; return 1; }
  png_width "$work/shot.png"
}

status=0
width=$(choose Escape Return) || status=1
echo "Escape, Enter: width $width"
[ "$width" = 640 ] || status=1
width=$(choose Tab Down Tab Down Return) || status=1
echo "Tab Down Tab Down Enter: width $width"
[ "$width" = 320 ] || status=1
exit $status
