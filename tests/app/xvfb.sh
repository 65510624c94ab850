# Sourced by the real-window tests: skips (exit 77) without Xvfb or xdotool, starts Xvfb on a free
# display and exports DISPLAY. The caller stops it with stop_xvfb (e.g. in its EXIT trap).
# XVFB_SIZE sets the screen (default 1024x768x24).
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null || ! command -v xdpyinfo >/dev/null; then
  echo "Xvfb, xdotool or xdpyinfo missing: skipped"
  exit 77
fi
# An explicit free number, ready once xdpyinfo answers: a number Xvfb reports for itself may not be
# usable yet (or any more) when servers start and stop back to back.
xvfb_pid=""
for xvfb_number in $(seq $((100 + $$ % 300)) 499); do
  [ -e "/tmp/.X$xvfb_number-lock" ] && continue
  Xvfb ":$xvfb_number" -screen 0 "${XVFB_SIZE:-1024x768x24}" -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do
    kill -0 "$xvfb_pid" 2>/dev/null || break
    DISPLAY=":$xvfb_number" xdpyinfo >/dev/null 2>&1 && break 2
    sleep 0.1
  done
  kill "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
done
if [ -z "$xvfb_pid" ]; then
  echo "Xvfb did not start"
  exit 1
fi
export DISPLAY=:$xvfb_number
# In sanitizer builds: the X11 and D-Bus client libraries keep allocations until the process ends,
# which LeakSanitizer would report; our own leaks are checked by the headless runs.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
stop_xvfb() { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; }
