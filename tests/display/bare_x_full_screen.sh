#!/usr/bin/env bash
# An X server without a window manager: full screen covers the whole screen (every quarter of the
# screen shows the scene), and --window is centred at its real size, fully on screen. When the X
# server goes away mid-show the run ends with one line and exit code 0.
set -u
halvora=$1
command -v ffmpeg >/dev/null || { echo "ffmpeg missing: skipped"; exit 77; }
XVFB_SIZE=1024x768x24
. "$(cd "$(dirname "$0")/.." && pwd)/core/xvfb.sh"
work=$(mktemp -d)
app=""
trap '[ -n "$app" ] && kill $app 2>/dev/null; stop_xvfb; rm -rf "$work"' EXIT
status=0
# Order 9:20, light rays in real time: stars in the upper quarters, the arch and the ground below.
for how in full-screen --window; do
  flag=$how; [ "$how" = full-screen ] && flag=""
  PULSE_SERVER=unix:/nonexistent "$halvora" --no-dialog $flag --mode 320x240 --start 9:20 \
    --trace "$work/trace.csv" >/dev/null 2>&1 &
  app=$!
  window=""
  for _ in $(seq 100); do
    window=$(xdotool search --name '^Halvora$' 2>/dev/null | head -n 1)
    [ -n "$window" ] && [ -f "$work/trace.csv" ] && [ "$(wc -l < "$work/trace.csv")" -gt 3 ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "$how: no Halvora window"; exit 1; }
  eval "$(xdotool getwindowgeometry --shell "$window")"
  ffmpeg -loglevel error -y -f x11grab -video_size 1024x768 -i "$DISPLAY" ${SHOT:+-frames:v 1 "$SHOT$how.png"} -frames:v 1 -f rawvideo -pix_fmt gray \
    "$work/screen.gray"
  kill $app; wait $app 2>/dev/null; app=""
  # Mean brightness (0..255) of each quarter of the screen, and of its middle 320 x 240.
  means=$(od -An -v -tu1 -w1024 "$work/screen.gray" | awk '{
      for (i = 1; i <= NF; ++i) { q = (NR > 384) * 2 + (i > 512); s[q] += $i
        if (NR > 264 && NR <= 504 && i > 352 && i <= 672) m += $i } }
    END { printf "%d %d %d %d %d", s[0] / 196608, s[1] / 196608, s[2] / 196608, s[3] / 196608, m / 76800 }')
  read -r q0 q1 q2 q3 middle <<<"$means"
  echo "$how: window ${WIDTH}x${HEIGHT} at $X,$Y; quarters $q0 $q1 $q2 $q3, middle $middle"
  if [ "$how" = full-screen ]; then
    [ "$WIDTH" -eq 1024 ] && [ "$HEIGHT" -eq 768 ] && [ "$q0" -gt 4 ] && [ "$q1" -gt 4 ] && [ "$q2" -gt 4 ] &&
      [ "$q3" -gt 4 ] || status=1
  else
    [ "$WIDTH" -eq 320 ] && [ "$HEIGHT" -eq 240 ] && [ "$X" -eq 352 ] && [ "$Y" -eq 264 ] && [ "$middle" -gt 4 ] ||
      status=1
  fi
done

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
