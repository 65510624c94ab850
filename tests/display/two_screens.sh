#!/usr/bin/env bash
# Runs present_screen_test (the test arguments that follow) on an X server with two screens side by
# side, as SDL sees a desktop of two monitors: Xorg's dummy driver, 1024x768 at 60 Hz on the left
# and 1920x1080 at 50 Hz on the right (set up through RandR with xrandr), no window manager.
# Skips (77) without Xorg, its dummy driver, xrandr, xdpyinfo, xdotool or ffmpeg, or when not root (Xorg
# takes a configuration file of its own only from root).
set -u
test_binary=$1
shift
for tool in Xorg xrandr xdpyinfo xdotool ffmpeg; do
  command -v "$tool" >/dev/null || { echo "$tool missing: skipped"; exit 77; }
done
[ -e /usr/lib/xorg/modules/drivers/dummy_drv.so ] || { echo "Xorg's dummy driver missing: skipped"; exit 77; }
[ "$(id -u)" -eq 0 ] || { echo "Xorg with a configuration of its own needs root: skipped"; exit 77; }
work=$(mktemp -d)
xorg_pid=""
trap '[ -n "$xorg_pid" ] && kill "$xorg_pid" 2>/dev/null && wait "$xorg_pid" 2>/dev/null; rm -rf "$work"' EXIT
cat >"$work/xorg.conf" <<'CONF'
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
  Option "ConnectedMonitors" "2"
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2944 1080
  EndSubSection
EndSection
Section "ServerLayout"
  Identifier "layout"
  Screen "screen"
EndSection
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
EndSection
CONF
for number in $(seq $((100 + $$ % 300)) 499); do
  [ -e "/tmp/.X$number-lock" ] && continue
  Xorg ":$number" -config "$work/xorg.conf" -noreset -nolisten tcp -logfile "$work/Xorg.log" >/dev/null 2>&1 &
  xorg_pid=$!
  for _ in $(seq 100); do
    kill -0 "$xorg_pid" 2>/dev/null || break
    DISPLAY=":$number" xdpyinfo >/dev/null 2>&1 && break 2
    sleep 0.1
  done
  kill "$xorg_pid" 2>/dev/null
  xorg_pid=""
done
[ -n "$xorg_pid" ] || { echo "Xorg did not start"; exit 1; }
export DISPLAY=:$number
# The second screen: a 1920x1080 mode at 50 Hz (141.5 MHz over 2544 x 1114) right of the first.
xrandr --newmode halvora_1920x1080_50 141.50 1920 2032 2232 2544 1080 1083 1088 1114 -hsync +vsync &&
  xrandr --addmode DUMMY1 halvora_1920x1080_50 &&
  xrandr --output DUMMY1 --mode halvora_1920x1080_50 --right-of DUMMY0 ||
  { echo "the second screen could not be set up"; exit 1; }
# A full query (the server polls its outputs): SDL reads the cached configuration, which only then
# holds the second screen.
xrandr >/dev/null
export HALVORA_TWO_SCREENS=1
export ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0
"$test_binary" "$@"
