#!/usr/bin/env bash
# Stop signals in the phases that wait on the user, in a real window under Xvfb: the chooser and a
# message box (a load error's). Each of SIGINT, SIGTERM, SIGHUP and SIGQUIT ends the run within 2 s
# with 128 + its number, leaves no file behind (the trace's temporary included) and no process of
# ours (the message box is shown by a process of its own).
set -u
halvora=$1
. "$(dirname "$0")/xvfb.sh"
work=$(mktemp -d)
app=""
trap 'stop_xvfb; [ -n "$app" ] && kill $app 2>/dev/null; rm -rf "$work"' EXIT

status=0
# phase NAME WINDOW-TITLE ARGS...: starts halvora, waits for the window, then sends each signal in turn.
phase() {
  local name=$1 title=$2
  shift 2
  for signal in INT TERM HUP QUIT; do
    mkdir -p "$work/out"
    "$halvora" "$@" --trace "$work/out/t.csv" >"$work/log" 2>&1 &
    app=$!
    local window=""
    for _ in $(seq 200); do
      # By its title (WM_NAME: SDL's message box sets no other name).
      window=$(xwininfo -root -tree 2>/dev/null | grep -E "\"$title\"" | head -n 1)
      [ -n "$window" ] && break
      sleep 0.1
    done
    if [ -z "$window" ]; then
      echo "$name: no window '$title'"; cat "$work/log"; status=1; kill -9 $app; wait $app; continue
    fi
    local children
    children=$(pgrep -P $app)
    local start=$(date +%s%N)
    kill -$signal $app
    for _ in $(seq 40); do kill -0 $app 2>/dev/null || break; sleep 0.05; done
    if kill -0 $app 2>/dev/null; then
      echo "$name: SIG$signal did not end the run within 2 s"; status=1; kill -9 $app; wait $app; continue
    fi
    wait $app
    local rc=$? ms=$((($(date +%s%N) - start) / 1000000))
    local expected=$((128 + $(kill -l $signal)))
    local left
    left=$(ls -A "$work/out")
    echo "$name: SIG$signal -> exit $rc after $ms ms${left:+, left: $left}"
    [ $rc -eq $expected ] || { echo "  expected exit $expected"; cat "$work/log"; status=1; }
    [ -z "$left" ] || status=1
    for child in $children; do
      sleep 0.2
      # Ended, or a zombie waiting for a parent that reaps (it is no longer ours).
      case "$(ps -o stat= -p "$child" 2>/dev/null)" in
        "" | Z*) ;;
        *) echo "  process $child still running"; kill "$child"; status=1 ;;
      esac
    done
    rm -rf "$work/out"
  done
}

phase chooser 'Halvora' --window --fps 50 --start 40
phase "message box" 'fmod load error' --window --no-dialog --fps 50 --module "$work/none.it"
exit $status
