#!/usr/bin/env bash
# SDL's Wayland driver: halvora --no-dialog plays full screen and in a window on weston, and Escape
# ends each run with exit code 0. Weston runs nested in a bare Xvfb (its X11 backend gives it a
# keyboard, which xdotool drives); its headless backend has no seat, on which SDL 2.26's Wayland
# driver cannot start.
set -u
halvora=$1
command -v weston >/dev/null || { echo "weston missing (scripts/install-deps.sh installs it): skipped"; exit 77; }
. "$(cd "$(dirname "$0")/.." && pwd)/core/xvfb.sh"
runtime=$(mktemp -d)
chmod 700 "$runtime"
app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "${compositor:-}" ] && kill "$compositor" 2>/dev/null && wait "$compositor" 2>/dev/null
  stop_xvfb
  rm -rf "$runtime"
}
trap cleanup EXIT
XDG_RUNTIME_DIR=$runtime weston --backend=x11-backend.so --socket=wl --width=800 --height=600 --no-config \
  >"$runtime/weston.log" 2>&1 &
compositor=$!
for _ in $(seq 100); do [ -S "$runtime/wl" ] && break; sleep 0.1; done
[ -S "$runtime/wl" ] || { echo "weston did not start: skipped"; sed -n 1,5p "$runtime/weston.log"; exit 77; }
sleep 1
output=$(xdotool search --class weston 2>/dev/null | head -n 1)
[ -n "$output" ] || { echo "no weston output window"; exit 1; }

status=0
for how in full-screen --window; do
  trace="$runtime/trace.csv"
  rm -f "$trace"
  flag=$how; [ "$how" = full-screen ] && flag=""
  XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wl SDL_VIDEODRIVER=wayland PULSE_SERVER=unix:/nonexistent \
    "$halvora" --no-dialog $flag --mode 320x240 --trace "$trace" >"$runtime/run.log" 2>&1 &
  app=$!
  for _ in $(seq 300); do [ -f "$trace" ] && [ "$(wc -l < "$trace")" -gt 20 ] && break; sleep 0.1; done
  # The compositor hands the key to the client with keyboard focus, which a new window may take a
  # moment to get: pressed again every second until the run ends.
  for i in $(seq 300); do
    [ $((i % 10)) -eq 1 ] && xdotool windowfocus --sync "$output" key Escape 2>/dev/null
    kill -0 $app 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $app 2>/dev/null; then
    echo "$how: Escape did not end the presentation"; status=1; kill $app; wait $app 2>/dev/null; app=""; continue
  fi
  wait $app
  rc=$?
  app=""
  frames=$(($(wc -l < "$trace") - 1))
  echo "$how: exit code $rc after $frames frames on $(grep -c . "$runtime/run.log") stderr lines"
  [ $rc -eq 0 ] && [ "$frames" -gt 20 ] || { status=1; cat "$runtime/run.log"; }
done
exit $status
