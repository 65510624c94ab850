#!/usr/bin/env bash
# Builds the asan preset (AddressSanitizer + UndefinedBehaviorSanitizer) without the benchmarks, runs
# its test suite (the libFuzzer runs aside: the release suite runs them, with sanitizers of their own)
# and one whole headless fixed-step run at 320x240 beside the module; fails on any sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset asan -DHALVORA_BUILD_BENCH=OFF
cmake --build --preset asan -j"$(nproc)"
# The real-time desktop tests (the sync rig, Wayland) run in the release suite: their timing does not
# hold at the sanitizers' speed.
ctest --preset asan -LE 'fuzz|realtime'
cd build/asan
report=$(mktemp)
trap 'rm -f "$report"' EXIT
status=0
UBSAN_OPTIONS=print_stacktrace=1 ./halvora --headless --fps 30 --mode 320x240 --no-dialog 2>"$report" || status=$?
cat "$report" >&2
if [ "$status" -ne 0 ] || grep -Eq 'Sanitizer|runtime error' "$report"; then
    echo "whole headless run under the sanitizers: exit $status, see the report above" >&2
    exit 1
fi
echo "whole headless run under the sanitizers: exit 0, no report"
