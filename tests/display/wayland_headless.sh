#!/usr/bin/env bash
# SDL's Wayland driver on weston's headless backend: with a test seat (weston_seat.so: a keyboard,
# and Escape on SIGUSR2) halvora --no-dialog plays full screen and in a window, Escape ends each run
# with exit code 0, and stderr holds nothing but our own lines (no libdecor chatter). Without a seat
# the run says why in one line and takes the display-failure path instead of crashing; with an X
# display beside the seatless compositor it plays on X11.
set -u
halvora=$1
seat_module=${2:-}
command -v weston >/dev/null || { echo "weston missing (scripts/install-deps.sh installs it): skipped"; exit 77; }
[ -f "$seat_module" ] || { echo "no test seat module (libweston-10-dev missing when configured): skipped"; exit 77; }
seat_module=$(realpath "$seat_module")  # weston looks for a relative name among its own modules
runtime=$(mktemp -d)
chmod 700 "$runtime"
compositor=""
app=""
xvfb_pid=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null
  [ -n "$compositor" ] && kill "$compositor" 2>/dev/null && wait "$compositor" 2>/dev/null
  [ -n "$xvfb_pid" ] && stop_xvfb
  rm -rf "$runtime"
}
trap cleanup EXIT
# Starts weston's headless backend on the socket wl, with the extra weston arguments given.
start_weston() {
  rm -f "$runtime/wl"
  XDG_RUNTIME_DIR=$runtime weston --backend=headless-backend.so --socket=wl --idle-time=0 --no-config "$@" \
    >"$runtime/weston.log" 2>&1 &
  compositor=$!
  for _ in $(seq 100); do [ -S "$runtime/wl" ] && break; sleep 0.1; done
  [ -S "$runtime/wl" ] || { echo "weston did not start: skipped"; sed -n 1,5p "$runtime/weston.log"; exit 77; }
}
stop_weston() { kill "$compositor"; wait "$compositor" 2>/dev/null; compositor=""; }
# Starts halvora on the compositor in the background (extra arguments after the mode); its trace
# goes to $runtime/trace.csv, its stderr to $runtime/run.log.
start_halvora() {
  rm -f "$runtime/trace.csv"
  XDG_RUNTIME_DIR=$runtime WAYLAND_DISPLAY=wl PULSE_SERVER=unix:/nonexistent \
    "$halvora" --no-dialog --mode 320x240 --trace "$runtime/trace.csv" "$@" >/dev/null 2>"$runtime/run.log" &
  app=$!
}
# The trace is written beside its target (.trace.csv.XXXXXX.part) while the show runs and renamed into
# place at the end: both are read.
traced() { cat "$runtime"/.trace.csv.*.part "$runtime/trace.csv" 2>/dev/null; }
frames() { local n; n=$(traced | wc -l); echo $((n > 0 ? n - 1 : 0)); }
# Song time (ms) of the last traced frame.
last_time() { traced | tail -n 1 | cut -d, -f4; }
status=0

start_weston
# Asked for Wayland, and left to SDL's own choice of driver.
for driver in wayland ""; do
  env -u DISPLAY SDL_VIDEODRIVER="$driver" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=wl PULSE_SERVER=unix:/nonexistent \
    timeout 30 "$halvora" --no-dialog --window --mode 320x240 >/dev/null 2>"$runtime/run.log"
  rc=$?
  echo "no seat, SDL_VIDEODRIVER=$driver: exit code $rc; stderr:"; sed 's/^/  /' "$runtime/run.log"
  [ $rc -eq 0 ] && [ "$(grep -c "no seat" "$runtime/run.log")" -eq 1 ] && grep -qx \
    "halvora: the Wayland compositor offers no keyboard or mouse (no seat); SDL's Wayland driver cannot start without one" \
    "$runtime/run.log" || status=1
done
export SDL_VIDEODRIVER=wayland

if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && command -v xdpyinfo >/dev/null; then
  . "$(cd "$(dirname "$0")/.." && pwd)/app/xvfb.sh"
  start_halvora --window
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --name '^Halvora$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && [ "$(frames)" -gt 20 ] && break
    sleep 0.1
  done
  kill $app; wait $app 2>/dev/null; app=""
  echo "no seat, X display named: X11 window ${window:-none} after $(frames) frames"
  [ -n "$window" ] && [ "$(frames)" -gt 20 ] && ! grep -q "no seat" "$runtime/run.log" || status=1
  stop_xvfb
  xvfb_pid=""
  unset DISPLAY
else
  echo "no seat, X display named: Xvfb missing, case skipped"
fi
stop_weston

start_weston --modules="$seat_module"
for how in full-screen --window; do
  flag=$how; [ "$how" = full-screen ] && flag=""
  start_halvora $flag
  for _ in $(seq 300); do [ "$(frames)" -gt 20 ] && break; sleep 0.1; done
  early=$(last_time)
  # Keyboard focus comes when the shell maps the window: Escape is pressed every second until the run ends.
  for i in $(seq 300); do
    [ $((i % 10)) -eq 1 ] && kill -USR2 "$compositor"
    kill -0 $app 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 $app 2>/dev/null; then
    echo "$how: Escape did not end the presentation"; status=1; kill $app; wait $app 2>/dev/null; app=""; continue
  fi
  wait $app
  rc=$?
  app=""
  others=$(grep -v '^halvora: ' "$runtime/run.log")
  echo "$how: exit code $rc after $(frames) frames, song time ${early:-none} -> $(last_time) ms; other stderr lines: ${others:-none}"
  [ $rc -eq 0 ] && [ "$(frames)" -gt 20 ] && [ "$(last_time)" -gt "${early:-0}" ] && [ -z "$others" ] || status=1
done
exit $status
