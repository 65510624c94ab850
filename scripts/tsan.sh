#!/usr/bin/env bash
# ThreadSanitizer runs of every path where threads meet: builds the tsan preset (the executable and
# the tests these runs need), then runs
#   - the fixed-step show on two threads (rows shared with the worker, the next step's sound
#     rendered on it while a frame is drawn), and the same capture to Y4M + WAV;
#   - the real-time headless show on the silent output's render thread, once stopped for 2 s
#     (SIGSTOP, SIGCONT) on the way;
#   - the sound layer's and the show's own tests (outputs, clocks, worker, preparation thread);
#   - the executable's tests of stop signals in every phase (start-up, the chooser, a message box,
#     the show, a capture whose encoder is blocked or gone), memory exhaustion, two captures at once;
#   - the sound server met as it behaves: a private PulseAudio server stopped, its sink suspended,
#     killed and started again, a socket that never answers (skipped without PulseAudio or Xvfb).
# Every report goes to build/tsan/reports/. Fails when any run left a report that the suppressions
# (scripts/tsan.supp: third-party code only, each with its reason) do not cover. The tests' own
# verdicts are listed too: a timing check may miss under the sanitizer's slowdown, which is no report.
#
#   bash scripts/tsan.sh            # about 15 minutes on two cores (the build aside)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/install-deps.sh >/dev/null
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$(nproc)" --target halvora program_tests sound_test module_test show_tests \
  bad_module_test

reports=$root/build/tsan/reports
rm -rf "$reports"
mkdir -p "$reports"
# exitcode=0: a report does not change a run's exit code, so the tests still check their own.
export TSAN_OPTIONS="log_path=$reports/tsan halt_on_error=0 exitcode=0 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
cd build/tsan
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {  # run WHAT COMMAND...: one run, its exit code said
  local what=$1 rc=0
  shift
  "$@" >"$work/out.log" 2>&1 || rc=$?
  echo "$what: exit code $rc"
}
run "fixed-step show, two threads" ./halvora --headless --fps 30 --mode 320x240 --start 38
run "fixed-step capture, two threads" ./halvora --fps 30 --mode 320x240 --start 40 --capture "$work/c.y4m"
run "real-time headless show, silent output" ./halvora --headless --mode 320x240 --start 40:64 --trace "$work/t.csv"
./halvora --headless --mode 320x240 --start 40 >/dev/null 2>&1 &
show=$!
sleep 2; kill -STOP "$show"; sleep 2; kill -CONT "$show"
rc=0; wait "$show" || rc=$?
echo "real-time headless show stopped for 2 s: exit code $rc"

tests_rc=0
# The executable's tests of the threaded paths (the whole-show ones would take the better part of an
# hour at the sanitizer's speed; the runs above cover the show's frames).
program_tests='StopSignalsEndEveryPhaseWithinTwoSeconds|CaptureSurvivesAnEncoderThatStopsAndTakesAnyFileName'
program_tests+='|InterruptedCaptureKeepsValidFiles|TwoCapturesToOneNameBothComplete|RealTimeSongClockFollowsTheWallClock'
program_tests+='|EveryFailureLeavesExistingFilesAsTheyWereAndNothingNew|UnusualTargetsAreTaken|WithoutADisplayTheWindowedRunEndsCleanly'
# Two whole shows in the show's tests are left out: at the sanitizer's speed they take half an hour,
# and the fixed-step show on two threads has run above.
(cd "$root" && ctest --preset tsan -E 'NOT_BUILT|WholeHeadlessShowHasTheSameFramesOnOneThread|StepsFromAHostQueueMatchTheBlockingLoop' \
  -R "^(SoundTest|Module|BadModule|Show|Worker)\\.|FixedStepClockTest|^Program\\.($program_tests)\$|^(stop_signals|chooser_keys|window_escape|sound_server_behaves|sound_server_lost)\$" \
  ) || tests_rc=$?

cd "$root"
found=0
for log in "$reports"/tsan*; do
  [ -e "$log" ] || continue
  if grep -q 'WARNING: ThreadSanitizer' "$log"; then
    found=$((found + 1))
    echo "---- $log"
    cat "$log"
  fi
done
echo "tests under ThreadSanitizer: ctest exit code $tests_rc"
if [ "$found" -gt 0 ]; then
  echo "ThreadSanitizer: $found process(es) reported (above)" >&2
  exit 1
fi
echo "ThreadSanitizer: no report"
