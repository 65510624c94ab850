#!/usr/bin/env bash
# The picture against the sound on a real sound server: a private PulseAudio server with a null sink,
# the presentation in a window under a bare Xvfb playing into it, the sink's monitor recorded with
# parec. Passes when the median offset (song time shown minus song time heard at each presentation)
# is within 10 ms over the run and in each second of it, the sound starts within 100 ms of the last
# frame at the start position (the clock waits there for the sound) while the picture already moves, and a known 40 ms --audio-latency shifts the measured
# offset by 40 ms: the difference is the rig's own error, within 10 ms (usually within 1).
# RIG_BUSY=N adds N busy processes beside the presentation.
set -u
halvora=$1
rig=$2
order=40
. "$(cd "$(dirname "$0")/.." && pwd)/app/xvfb.sh"
. "$(dirname "$0")/pulse.sh"
work=$(mktemp -d)
busy=()
cleanup() {
  for p in "${busy[@]}"; do kill "$p" 2>/dev/null; done
  stop_pulse
  stop_xvfb
  rm -rf "$work"
}
trap cleanup EXIT

# One recorded run; prints the rig's RESULT line: median offset, sound start, picture moving.
run() {
  rm -f "$work/stream"; mkfifo "$work/stream"
  "$rig" record "$work/rec.raw" "$work/rec.stamps" <"$work/stream" &
  local recorder=$!
  parec -d rig.monitor --format=s16le --rate=44100 --channels=2 --raw --latency-msec=5 >"$work/stream" &
  local parec=$!
  sleep 0.5
  "$halvora" --no-dialog --window --mode 320x240 --start $order --trace "$work/trace.csv" "$@" \
    >"$work/run.log" 2>&1
  local rc=$?
  sleep 0.3
  kill $parec 2>/dev/null
  wait $recorder 2>/dev/null
  if [ $rc -ne 0 ] || [ -s "$work/run.log" ]; then echo "halvora $* ended with $rc:" >&2; cat "$work/run.log" >&2; return 1; fi
  "$rig" measure wenmoor.it $order "$work/trace.csv" "$work/rec.raw" "$work/rec.stamps" | tee /dev/stderr | grep RESULT
}
for _ in $(seq "${RIG_BUSY:-0}"); do yes >/dev/null & busy+=($!); done

# One measurement: the plain run, then one with 40 ms fed in, which tells the rig's own error.
attempt() {
  local plain shifted offset start moving worst offset40
  plain=$(run) || return 2
  shifted=$(run --audio-latency 40) || return 2
  read -r _ offset start moving worst <<<"$plain"
  read -r _ offset40 _ _ _ <<<"$shifted"
  awk -v o="$offset" -v s="$start" -v m="$moving" -v w="$worst" -v o40="$offset40" 'BEGIN {
    err = (o40 - o) + 40
    printf "offset %.1f ms (%.1f in its worst second), sound start %.1f ms after the first frame, rig error %.1f ms (40 ms fed, %.1f measured)\n",
           o, w, s, err, o - o40
    ok = (o <= 10 && o >= -10) && (w <= 10 && w >= -10) && (s <= 100 && s >= -100) && m == 1 && (err <= 10 && err >= -10)
    exit ok ? 0 : 1 }'
}
# A sound server that stalls for a tenth of a second or more (the rig reports the silence it then
# inserts) leaves the picture ahead of the sound until the sound has caught up; one more
# measurement tells such a moment on a busy machine from a real offset.
attempt && exit 0
[ $? -eq 2 ] && exit 1
echo "measuring once more" >&2
attempt
