# Sourced by the sound server tests: skips (exit 77) without PulseAudio, starts a private server in
# $pulse_dir with a null sink "rig" as the default sink and exports the environment that reaches it.
# The caller stops it with stop_pulse (e.g. in its EXIT trap).
for tool in pulseaudio pactl parec; do
  command -v $tool >/dev/null || { echo "$tool missing (scripts/install-deps.sh installs it): skipped"; exit 77; }
done
pulse_dir=$(mktemp -d)
export XDG_RUNTIME_DIR=$pulse_dir HOME=$pulse_dir PULSE_SERVER=unix:$pulse_dir/pulse/native
pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --disable-shm=yes \
  -L "module-null-sink sink_name=rig rate=44100" -L module-native-protocol-unix >"$pulse_dir/server.log" 2>&1 &
pulse_pid=$!
stop_pulse() {
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null && wait "$pulse_pid" 2>/dev/null
  pulse_pid=""
  rm -rf "$pulse_dir"
}
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
if ! pactl set-default-sink rig 2>/dev/null; then
  echo "the PulseAudio server did not start: skipped"; sed -n 1,5p "$pulse_dir/server.log"; stop_pulse; exit 77
fi
