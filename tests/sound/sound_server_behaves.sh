#!/usr/bin/env bash
# The sound server as it behaves, met by the show in a window: a socket that accepts and never
# answers (the show starts within 2 s of it, without sound), a server stopped (SIGSTOP) or its sink
# suspended (the picture goes on; Escape and SIGTERM end the run within 1 s), and a server killed
# and started again (the sound comes back).
set -u
halvora=$1
. "$(cd "$(dirname "$0")/.." && pwd)/app/xvfb.sh"
work=$(mktemp -d)
trap 'kill -CONT "${pulse_pid:-}" 2>/dev/null; stop_pulse 2>/dev/null; kill "${listener:-}" 2>/dev/null; stop_xvfb; rm -rf "$work"' EXIT
status=0
now_ms() { date +%s%3N; }
fail() { echo "FAILED: $*"; status=1; }

# Starts the show from 40:0 (about 5.8 s) in a window with a trace; sets $app.
start_show() {
  "$halvora" --no-dialog --window --mode 320x240 --start 40 --trace "$work/trace.csv" \
    2>"$work/err.log" >/dev/null &
  app=$!
}
# Asks the show to stop ($1: TERM or Escape) and checks that it ends within 1 s with its documented
# exit code (128 + 15 for SIGTERM, 0 for Escape).
stop_within_1s() {
  local how=$1 what=$2 begin rc
  begin=$(now_ms)
  if [ "$how" = TERM ]; then kill -TERM "$app"; else xdotool search --sync --name . key Escape >/dev/null 2>&1 || kill -TERM "$app"; fi
  for _ in $(seq 30); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
  local took=$(( $(now_ms) - begin ))
  if kill -0 "$app" 2>/dev/null; then
    fail "$what: still running 1.5 s after $how"; kill -KILL "$app"; wait "$app" 2>/dev/null; return
  fi
  wait "$app"; rc=$?
  echo "$what: $how ended the run in $took ms, exit code $rc"
  [ "$took" -le 1000 ] || fail "$what: $how took $took ms"
  local expected=0
  [ "$how" = TERM ] && expected=143
  [ "$rc" -eq "$expected" ] || fail "$what: exit code $rc"
}
# The longest step between the song times of consecutive frames in the trace, in ms.
longest_step() { awk -F, 'NR > 2 && $4 - prev > max { max = $4 - prev } NR > 1 { prev = $4 } END { print max + 0 }' "$work/trace.csv"; }

# A socket that accepts and never answers.
python3 - "$work/q.sock" <<'EOF' &
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(8)
held = []
end = time.time() + 60
s.settimeout(1)
while time.time() < end:
    try:
        held.append(s.accept()[0])
    except socket.timeout:
        pass
EOF
listener=$!
for _ in $(seq 50); do [ -S "$work/q.sock" ] && break; sleep 0.1; done
begin=$(now_ms)
PULSE_SERVER=unix:$work/q.sock "$halvora" --no-dialog --window --mode 320x240 --start 41 --trace "$work/trace.csv" \
  2>"$work/err.log" >/dev/null
rc=$?
took=$(( $(now_ms) - begin ))
echo "unanswering server: exit code $rc after $took ms, stderr: $(cat "$work/err.log")"
[ "$rc" -eq 0 ] || fail "unanswering server: exit code $rc"
# Start-up waits 2 s for the server (and SDL's own try at it as long again), then one short order.
[ "$took" -lt 9000 ] || fail "unanswering server: $took ms"
[ "$(cat "$work/err.log")" = "halvora: no audio device, playing without sound" ] || fail "unanswering server: stderr"
kill "$listener" 2>/dev/null; wait "$listener" 2>/dev/null; listener=""

. "$(dirname "$0")/pulse.sh"

# Stopped server: the picture goes on, and the stop request is honoured.
for how in TERM Escape; do
  start_show
  sleep 2
  kill -STOP "$pulse_pid"
  sleep 1.5
  stop_within_1s "$how" "server stopped"
  kill -CONT "$pulse_pid"
  step=$(longest_step)
  echo "server stopped: longest song-time step between frames $step ms"
  [ "$step" -le 250 ] || fail "server stopped: the picture froze for $step ms"
done

# Suspended sink: the same.
start_show
sleep 2
pactl suspend-sink rig 1
sleep 1.5
stop_within_1s TERM "sink suspended"
pactl suspend-sink rig 0
step=$(longest_step)
echo "sink suspended: longest song-time step between frames $step ms"
[ "$step" -le 250 ] || fail "sink suspended: the picture froze for $step ms"

# Killed and started again: the sound comes back at the song's position.
start_show
sleep 1.5
kill "$pulse_pid"; wait "$pulse_pid" 2>/dev/null
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --disable-shm=yes \
  -L "module-null-sink sink_name=rig rate=44100" -L module-native-protocol-unix >"$pulse_dir/server2.log" 2>&1 &
pulse_pid=$!
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink rig
parec -d rig.monitor --format=s16le --rate=44100 --channels=2 --raw --latency-msec=5 >"$work/after.raw" 2>/dev/null &
recorder=$!
sleep 2.5
kill "$recorder" 2>/dev/null; wait "$recorder" 2>/dev/null
stop_within_1s TERM "server restarted"
peak=$(python3 -c "
import array, sys
a = array.array('h', open(sys.argv[1], 'rb').read()[: (1 << 24) & ~1])
print(max((abs(v) for v in a), default=0))" "$work/after.raw")
echo "server restarted: peak $peak in $(stat -c %s "$work/after.raw") bytes recorded after the restart; stderr: $(cat "$work/err.log")"
[ "$peak" -gt 1000 ] || fail "server restarted: no sound came back"
exit $status
