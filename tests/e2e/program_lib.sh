# Shared by the real-program tests (sourced): a work folder that goes away on exit together with
# every process recorded in `pids`, counting of passed and failed checks, and a deadline wait.

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  # The web view's own processes may still be writing their caches for a moment.
  local tries
  for tries in 1 2 3 4 5 6 7 8 9 10; do rm -rf "$work" 2>/dev/null && return 0; sleep 0.5; done
  echo "could not remove $work" >&2
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Polls a command until it succeeds or the deadline (seconds) passes.
eventually() {
  local deadline=$(( $(date +%s) + $1 )); shift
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
# exit, and exports its address as NORVEL_CONNECTOR_URL; waits connector_start_seconds (default
# 10) for it to listen.
start_fake_connector() {
  local program=$1; shift
  "$program" --port 0 "$@" >"$work/connector.out" 2>&1 &
  pids+=($!)
  eventually "${connector_start_seconds:-10}" grep -q 'listening on' "$work/connector.out" || { cat "$work/connector.out" >&2; exit 1; }
  export NORVEL_CONNECTOR_URL
  NORVEL_CONNECTOR_URL=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/connector.out")
}

# Runs a command in place of the calling shell with HOME and the XDG folders inside the profile
# folder $1 (its home/ and run/); further NAME=value arguments go to env before the command.
exec_in_profile() {
  local profile=$1; shift
  exec env XDG_RUNTIME_DIR="$profile/run" HOME="$profile/home" XDG_DATA_HOME="$profile/home/data" \
    XDG_CACHE_HOME="$profile/home/cache" XDG_STATE_HOME="$profile/home/state" "$@"
}

# Whether Nor Vel's main window is mapped.
has_main() { [ -n "$(xdotool search --onlyvisible --name '^Nor Vel$' 2>/dev/null | head -n1)" ]; }

# The whole screen as <shot_prefix>_<name>.png, kept when artefacts are asked for.
shot() {
  [ -n "${NORVEL_E2E_ARTEFACTS:-}" ] || return 0
  mkdir -p "$NORVEL_E2E_ARTEFACTS"
  import -window root "$NORVEL_E2E_ARTEFACTS/${shot_prefix}_$1.png" 2>/dev/null || true
}
