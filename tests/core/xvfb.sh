# Sourced by the real-window tests: skips (exit 77) without Xvfb or xdotool, starts Xvfb on a free
# display and exports DISPLAY. The caller stops it with stop_xvfb (e.g. in its EXIT trap).
if ! command -v Xvfb >/dev/null || ! command -v xdotool >/dev/null; then
  echo "Xvfb or xdotool missing: skipped"
  exit 77
fi
xvfb_fifo=$(mktemp -u)
mkfifo "$xvfb_fifo"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$xvfb_fifo" >/dev/null 2>&1 &
xvfb_pid=$!
read -r -t 10 xvfb_number <"$xvfb_fifo"
rm -f "$xvfb_fifo"
if [ -z "${xvfb_number:-}" ]; then
  echo "Xvfb did not start"
  exit 1
fi
export DISPLAY=:$xvfb_number
# In sanitizer builds: the X11 and D-Bus client libraries keep allocations until the process ends,
# which LeakSanitizer would report; our own leaks are checked by the headless runs.
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
stop_xvfb() { kill "$xvfb_pid" 2>/dev/null; }
