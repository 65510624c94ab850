#!/usr/bin/env bash
# An X server without a window manager and with openbox: full screen covers the whole screen (every
# quarter of the screen shows the scene), and --window is centred at its real size, fully on screen.
# When the X server goes away mid-show the run ends with one line and exit code 0.
set -u
halvora=$1
command -v ffmpeg >/dev/null || { echo "ffmpeg missing: skipped"; exit 77; }
XVFB_SIZE=1024x768x24
. "$(cd "$(dirname "$0")/.." && pwd)/app/xvfb.sh"
work=$(mktemp -d)
app=""
wm=""
trap '[ -n "$app" ] && kill $app 2>/dev/null; [ -n "$wm" ] && kill $wm 2>/dev/null; stop_xvfb; rm -rf "$work"' EXIT
status=0
# Full screen and --window under the window manager named by $1 ("none" or "openbox"): a screenshot
# of order 9:20, light rays in real time: stars in the upper quarters, the arch and the ground below.
check_placement() {
  for how in full-screen --window; do
    flag=$how; [ "$how" = full-screen ] && flag=""
    rm -f "$work/trace.csv"
    PULSE_SERVER=unix:/nonexistent "$halvora" --no-dialog $flag --mode 320x240 --start 9:20 \
      --trace "$work/trace.csv" >/dev/null 2>&1 &
    app=$!
    window=""
    for _ in $(seq 100); do
      window=$(xdotool search --name '^Halvora$' 2>/dev/null | head -n 1)
      # The trace is written beside its target (.trace.csv.XXXXXX.part) and renamed into place at the end.
      [ -n "$window" ] && [ "$(cat "$work"/.trace.csv.*.part 2>/dev/null | wc -l)" -gt 3 ] && break
      sleep 0.1
    done
    [ -n "$window" ] || { echo "$1, $how: no Halvora window"; exit 1; }
    # The client area on the screen (xdotool's geometry is off under a reparenting window manager).
    read -r X Y WIDTH HEIGHT <<<"$(xwininfo -id "$window" | awk '/Absolute upper-left X/ { x = $NF }
      /Absolute upper-left Y/ { y = $NF } /Width:/ { w = $NF } /Height:/ { h = $NF } END { print x, y, w, h }')"
    ffmpeg -loglevel error -y -f x11grab -video_size 1024x768 -i "$DISPLAY" ${SHOT:+-frames:v 1 "$SHOT$1$how.png"} \
      -frames:v 1 -f rawvideo -pix_fmt gray "$work/screen.gray"
    kill $app; wait $app 2>/dev/null; app=""
    # Mean brightness (0..255) of each quarter of the screen, and of the window's client area.
    means=$(od -An -v -tu1 -w1024 "$work/screen.gray" | awk -v x="$X" -v y="$Y" -v w="$WIDTH" -v h="$HEIGHT" '{
        for (i = 1; i <= NF; ++i) { q = (NR > 384) * 2 + (i > 512); s[q] += $i
          if (NR > y && NR <= y + h && i > x && i <= x + w) m += $i } }
      END { printf "%d %d %d %d %d", s[0] / 196608, s[1] / 196608, s[2] / 196608, s[3] / 196608, m / (w * h) }')
    read -r q0 q1 q2 q3 inside <<<"$means"
    echo "$1, $how: window ${WIDTH}x${HEIGHT} at $X,$Y; quarters $q0 $q1 $q2 $q3, window $inside"
    if [ "$how" = full-screen ]; then
      [ "$WIDTH" -eq 1024 ] && [ "$HEIGHT" -eq 768 ] && [ "$q0" -gt 4 ] && [ "$q1" -gt 4 ] && [ "$q2" -gt 4 ] &&
        [ "$q3" -gt 4 ] || status=1
    else
      # Centred: exactly without a window manager; a window manager's frame (title bar, border) may
      # push the client area down and right by its size.
      slack=0; [ "$1" = none ] || slack=32
      [ "$WIDTH" -eq 320 ] && [ "$HEIGHT" -eq 240 ] && [ "$X" -ge 352 ] && [ "$X" -le $((352 + slack)) ] &&
        [ "$Y" -ge 264 ] && [ "$Y" -le $((264 + slack)) ] && [ "$inside" -gt 4 ] || status=1
    fi
  done
}
check_placement none
if command -v openbox >/dev/null; then
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  # Ready once it names itself on the root window.
  for _ in $(seq 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
  check_placement openbox
  kill $wm; wait $wm 2>/dev/null; wm=""
else
  echo "openbox missing (scripts/install-deps.sh installs it): its case skipped"
fi

PULSE_SERVER=unix:/nonexistent "$halvora" --no-dialog --window --mode 320x240 --start 9:20 \
  --trace "$work/trace.csv" >/dev/null 2>"$work/err.log" &
app=$!
sleep 2
stop_xvfb
wait $app
rc=$?
app=""
err=$(grep -v "no audio device" "$work/err.log")
echo "X server gone: exit code $rc, stderr: $err"
[ $rc -eq 0 ] && [ "$err" = "halvora: the display went away" ] || status=1
exit $status
