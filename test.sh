#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: native tests (the end-to-end ones
# under Xvfb included) in a release build and in a sanitizer build, the front-end's unit tests and
# the browser tests. CMAKE_BUILD_PARALLEL_LEVEL caps the jobs (default: every processor we may use).
#
# The release build's tests spend much of their time waiting for windows, servers and timers, so
# the sanitizer build compiles beside them (at the lowest priority where we may raise it again),
# its output kept aside and printed, with its result, once they have finished; then it goes on at
# the usual priority. The browser tests run on their own: Chromium raises some of its threads'
# priority where it may, and would crowd out the tests beside it.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs
# How much longer than usual the tests may take: NORVEL_TEST_TIME_SCALE multiplies every test's
# timeout and the waits inside it (tests/isolation.cmake). Unless given, it follows how busy the
# machine is before we add to it: one more for each time over that its processors are kept busy,
# rounded, at most 4 (a machine kept 60 % busy by others runs the tests with twice the time).
if [ -z "${NORVEL_TEST_TIME_SCALE:-}" ]; then
  NORVEL_TEST_TIME_SCALE=$(awk -v cpus="$(getconf _NPROCESSORS_ONLN)" \
    '{ scale = 1 + int($1 / cpus + 0.5); print (scale > 4 ? 4 : scale) }' /proc/loadavg)
fi
export NORVEL_TEST_TIME_SCALE
echo "tests run with time scale $NORVEL_TEST_TIME_SCALE"

aside=$(mktemp -d "${TMPDIR:-/tmp}/norvel-test.XXXXXX")
lane_pid=
finish() {
  # A lane still running when we stop (a failure in front, or an interrupt) stops with us.
  if [ -n "$lane_pid" ]; then kill -- "-$lane_pid" 2>/dev/null || true; wait "$lane_pid" 2>/dev/null || true; fi
  rm -rf "$aside"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# start_lane COMMAND...: runs the build in the background, its output kept in a file. It gets
# a process group of its own (job control is on while it starts), so that it and all it starts can
# be stopped together; it stays in our session, where the scheduler weighs its priority against
# the tests' (a session of its own would be weighed as a whole against ours, whatever its nice).
start_lane() {
  set -m
  "$@" </dev/null >"$aside/lane.log" 2>&1 &
  lane_pid=$!
  set +m
}

# raise_lane: puts the lane back at the usual priority, every process in it (the build tool starts
# each compiler in a process group of its own), parents before their children so that none starts
# one at the lowest priority after we looked.
raise_lane() {
  local pid=${1:-$lane_pid} child
  renice -n 0 -p "$pid" >/dev/null 2>&1 || return 0
  for child in $(pgrep -P "$pid"); do raise_lane "$child"; done
}

# finish_lane: waits for the lane, prints its output and stops the run if it failed.
finish_lane() {
  local status=0
  wait "$lane_pid" || status=$?
  lane_pid=
  echo "---- sanitizer build (ran beside the tests above) ----"
  cat "$aside/lane.log"
  if [ "$status" -ne 0 ]; then
    echo "sanitizer build failed (exit code $status)" >&2
    exit "$status"
  fi
}

"$root/scripts/build.sh" release
# Only root may raise a priority again; anyone else builds at the usual one from the start.
low=()
[ "$(id -u)" != 0 ] || low=(nice -n 19)
start_lane "${low[@]}" "$root/scripts/build.sh" asan
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"
# Left at the lowest priority, it would wait for every other busy process on the machine.
raise_lane
finish_lane

ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

if [ -d "$root/ui/tests" ]; then
  npm test --silent
fi
echo "all tests passed"
