#!/usr/bin/env bash
# Runs present_screen_test on an Xvfb screen of the given size and depth (e.g. 1920x1080x24), with
# the test arguments that follow.
set -u
test_binary=$1
XVFB_SIZE=$2
shift 2
. "$(cd "$(dirname "$0")/.." && pwd)/app/xvfb.sh"
trap 'stop_xvfb' EXIT
"$test_binary" "$@"
