# Shared by the real-program tests (sourced): a work folder that goes away on exit together with
# every process recorded in `pids`, counting of passed and failed checks, and a deadline wait.

work=$(mktemp -d)
# A process is known by its number and the time the kernel started it: on a busy machine the numbers
# of processes that have ended come round again within minutes, and a signal sent by number alone
# could then reach some other program on the machine.
pids=()
declare -A started=()
start_time() {  # pid: when its process started (clock ticks since boot); nothing once it is gone
  local stat fields
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
  read -ra fields <<<"${stat##*) }"
  echo "${fields[19]}"
}
track() {  # pid...: processes the test started, stopped on exit
  local pid
  for pid; do pids+=("$pid"); started[$pid]=$(start_time "$pid"); done
}
# stop_process [-SIGNAL] pid...: signals each process (TERM unless told) that is still the one
# tracked; fails if one is not.
stop_process() {
  local signal=-TERM pid now status=0
  if [[ $1 == -* ]]; then signal=$1; shift; fi
  for pid; do
    now=$(start_time "$pid")
    if [ -n "$now" ] && [ "$now" = "${started[$pid]-}" ]; then kill "$signal" "$pid" || status=1; else status=1; fi
  done
  return "$status"
}
cleanup() {
  for pid in "${pids[@]}"; do stop_process "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # The web view's own processes may still be writing their caches for a moment.
  local tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && return 0; sleep 0.5; done
  echo "could not remove $work" >&2
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
# A command that fails outside any check ends the test (set -e): say which, rather than end silently.
stopped_by() {  # exit status, command, line
  [[ $- != *e* ]] || echo "FAIL: stopped where \"$2\" exited $1 (line $3)" >&2
}
set -E  # functions and subshells report too
trap 'stopped_by $? "$BASH_COMMAND" $LINENO' ERR
pass() { echo "ok: $*"; }

# How much longer than usual waits may take on this machine: NORVEL_TEST_TIME_SCALE, a whole number
# from 1 that the build hands each test with its TIMEOUT (tests/isolation.cmake).
time_scale=${NORVEL_TEST_TIME_SCALE:-1}
# The one deadline of the test's waits: NORVEL_TEST_SECONDS (set by its CMake declaration a minute
# under the test's TIMEOUT, else 300) times the time scale after it started, generous for a loaded
# two-core machine. A test that passes never reaches it; one that fails says what it waited for
# once it has.
test_deadline=$(( $(date +%s) + ${NORVEL_TEST_SECONDS:-300} * time_scale ))

# X clients run with a bound of their own: a server that stops answering (one held grabbed by
# another client) fails a poll and lets the test's deadline speak, instead of stopping the test
# where no wait of ours can end it. A capture of the whole screen is slow on a loaded machine.
xdotool() { timeout -k 2 30 xdotool "$@"; }
xprop() { timeout -k 2 30 xprop "$@"; }
xwininfo() { timeout -k 2 30 xwininfo "$@"; }
import() { timeout -k 2 90 import "$@"; }

# Moves the pointer to X Y and waits until it is there. xdotool's own wait (--sync) waits for a move
# it can see: asked for the place the pointer already has, it holds for a quarter of a minute.
pointer_to() {
  [ "$(xdotool getmouselocation 2>/dev/null | awk '{print $1, $2}')" != "x:$1 y:$2" ] || return 0
  xdotool mousemove --sync "$1" "$2"
}

# Polls a command until it succeeds or the test's deadline passes.
eventually() {
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -ge "$test_deadline" ] && return 1
    sleep 0.1
  done
}

# Polls a command for a window of $1 seconds (times the time scale) only: whether something happens
# that should not, or not yet.
within() {
  local deadline=$(( $(date +%s) + $1 * time_scale )); shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# The seed-storage argument of a profile that has every pin already (the pins' badge images name
# them all), so no unlock ceremony covers what a test looks at.
every_pin_unlocked() {
  local images ids
  images="$(dirname "${BASH_SOURCE[0]}")/../../ui/assets/pins"
  ids=$(cd "$images" && ls pin_*.png | sed 's/^pin_\(.*\)\.png$/"\1":"2026-01-01T00:00:00Z"/' | paste -sd, -)
  echo "norvel.pins.unlocked={$ids}"
}

# Starts the fake connector (its program, then its options) on a free loopback port, stopped on
# exit, and exports its address as NORVEL_CONNECTOR_URL; waits up to the test's deadline for it to
# listen.
start_fake_connector() {
  local program=$1; shift
  # The file goes first: the shell opens it anew in the child it forks, which a busy machine may
  # run after the wait below has looked, and a file left by an earlier start would show its port.
  rm -f "$work/connector.out"
  "$program" --port 0 "$@" >"$work/connector.out" 2>&1 &
  track $!
  eventually grep -q 'listening on http:[^ ]* ' "$work/connector.out" || { echo "the fake connector did not start:" >&2; cat "$work/connector.out" >&2; exit 1; }
  export NORVEL_CONNECTOR_URL
  NORVEL_CONNECTOR_URL=$(sed -n 's/.*listening on \(http:[^ ]*\) .*/\1/p' "$work/connector.out")
}

# Runs a command in place of the calling shell with HOME and the XDG folders inside the profile
# folder $1 (its home/ and run/); further NAME=value arguments go to env before the command.
exec_in_profile() {
  local profile=$1; shift
  exec env XDG_RUNTIME_DIR="$profile/run" HOME="$profile/home" XDG_DATA_HOME="$profile/home/data" \
    XDG_CACHE_HOME="$profile/home/cache" XDG_STATE_HOME="$profile/home/state" "$@"
}

# What the pages' local storage holds on disk under key $2, in the web view data folder $1 (empty
# when nothing): read while the program runs, without a web view of its own.
stored_on_disk() {
  python3 - "$1/localstorage/norvel-app_localhost_0.localstorage" "$2" <<'PY'
import sqlite3, sys
try:
    db = sqlite3.connect('file:' + sys.argv[1] + '?mode=ro', uri=True, timeout=5)
    row = db.execute('SELECT value FROM ItemTable WHERE key = ?', (sys.argv[2],)).fetchone()
except sqlite3.Error:
    row = None
print(row[0].decode('utf-16-le') if row else '')
PY
}

# Whether Nor Vel's main window is mapped.
has_main() { [ -n "$(xdotool search --onlyvisible --name '^Nor Vel$' 2>/dev/null | head -n1)" ]; }

# The screen's region W x H at X, Y (arguments X Y W H) as a PPM file $work/region.ppm: one
# capture, which a loaded machine makes slowly.
capture_region() {
  import -window root -crop "$3x$4+$1+$2" +repage "ppm:$work/region.ppm" 2>/dev/null
}
# The digest of the last capture, and whether it shows something drawn: not one flat colour (a
# page not drawn yet) but pixels whose colours differ clearly.
captured_digest() { md5sum <"$work/region.ppm" | cut -d' ' -f1; }
captured_drawn() {
  python3 - "$work/region.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
# P6 header: magic, width, height, maximum, each followed by one whitespace byte.
fields, at = [], 0
while len(fields) < 4:
    while data[at:at + 1].isspace(): at += 1
    end = at
    while not data[end:end + 1].isspace(): end += 1
    fields.append(data[at:end]); at = end
pixels = data[at + 1:]
sys.exit(0 if any(max(pixels[c::3]) - min(pixels[c::3]) > 12 for c in range(3)) else 1)
PY
}
# A digest of the pixels in the region (X Y W H).
region_digest() { capture_region "$@" && captured_digest; }
# Whether the region (X Y W H) is drawn and stays as it is for half a second: the page has drawn it
# and is done. With settled_unlike DIGEST X Y W H, it must also differ from an earlier digest.
region_settled() { capture_region "$@" && captured_settles "$@"; }
settled_unlike() {
  local before=$1; shift
  capture_region "$@" && [ "$(captured_digest)" != "$before" ] && captured_settles "$@"
}
captured_settles() {  # X Y W H, after capture_region
  local first
  captured_drawn || return 1
  first=$(captured_digest)
  sleep 0.5  # the span over which the region must not change
  [ "$(region_digest "$@")" = "$first" ]
}

# The whole screen as <shot_prefix>_<name>.png, kept when artefacts are asked for.
shot() {
  [ -n "${NORVEL_E2E_ARTEFACTS:-}" ] || return 0
  mkdir -p "$NORVEL_E2E_ARTEFACTS"
  import -window root "$NORVEL_E2E_ARTEFACTS/${shot_prefix}_$1.png" 2>/dev/null || true
}
