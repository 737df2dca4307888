#!/usr/bin/env bash
# The real program under an X server: start modes, the page bridge and the single instance.
#   program_test.sh <norvel> <fake-connector>
# Needs DISPLAY (run it under xvfb-run), xdotool and xwininfo. Everything it starts listens on
# 127.0.0.1 only and is stopped on exit.
set -euo pipefail

norvel=$1
fake_connector=$2

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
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

visible_main_windows() { xdotool search --onlyvisible --name '^Nor Vel$' 2>/dev/null || true; }
# "WxH+X+Y" of the first visible main window, as the X server has it (no window manager runs).
main_geometry() {
  xwininfo -id "$(visible_main_windows | head -n1)" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print w "x" h "+" x "+" y}'
}
has_visible_main() { [ -n "$(visible_main_windows)" ]; }
running() { kill -0 "$1" 2>/dev/null; }

# A fresh profile and private runtime folder per instance family, so the single-instance socket
# and the web view's storage stay inside the test.
new_profile() {
  local dir="$work/$1"
  mkdir -p "$dir/home" "$dir/run"
  chmod 700 "$dir/run"
  echo "$dir"
}
# Started in the background, the program replaces the subshell, so `$!` is its own id.
run_norvel() {  # profile, stderr file, arguments...
  local profile=$1 err=$2; shift 2
  exec env HOME="$profile/home" XDG_RUNTIME_DIR="$profile/run" XDG_DATA_HOME="$profile/home/data" \
    XDG_CACHE_HOME="$profile/home/cache" XDG_STATE_HOME="$profile/home/state" NORVEL_TRACE_REPLIES=get_snapshot \
    "$norvel" "$@" 2>"$err"
}

# ---- the fake connector on a port of its choosing ----
"$fake_connector" --port 0 >"$work/connector.out" 2>&1 &
pids+=($!)
eventually 10 grep -q 'listening on' "$work/connector.out" || { cat "$work/connector.out" >&2; exit 1; }
export NORVEL_CONNECTOR_URL
NORVEL_CONNECTOR_URL=$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/connector.out")
[ -n "$NORVEL_CONNECTOR_URL" ] || { echo "no connector address" >&2; exit 1; }

# ---- 1. a start view opens main; the page's get_snapshot is answered through the bridge ----
first=$(new_profile first)
NORVEL_START_VIEW=Dashboard run_norvel "$first" "$first/err" &
first_pid=$!
pids+=("$first_pid")
if eventually 60 has_visible_main; then
  # The dashboard is centred on the 1280 x 800 screen.
  geometry=$(main_geometry)
  [ "$geometry" = "1080x760+100+20" ] && pass "main opens on the dashboard at 1080x760+100+20" \
    || fail "main has geometry '$geometry', not 1080x760+100+20"
else
  fail "main did not open for NORVEL_START_VIEW=Dashboard"
fi
if eventually 60 grep -q '^norvel: reply get_snapshot ok ' "$first/err"; then
  reply=$(grep -m1 '^norvel: reply get_snapshot ok ' "$first/err")
  case "$reply" in
    *'"connectorVersion":"26.47.2"'*) pass "get_snapshot answered with the connector's snapshot" ;;
    *' ok null') pass "get_snapshot answered (null: the page asked before the first poll)" ;;
    *) fail "unexpected get_snapshot reply: ${reply:0:200}" ;;
  esac
else
  fail "no get_snapshot reply reached the page"; head -c 2000 "$first/err" >&2
fi

# ---- 2. a second start hands over and exits 0; the first keeps running ----
for args in "" "--autostart"; do
  set +e
  # shellcheck disable=SC2086 # no argument, or the one argument
  timeout 30 env HOME="$first/home" XDG_RUNTIME_DIR="$first/run" XDG_STATE_HOME="$first/home/state" "$norvel" $args \
    2>"$work/second.err"
  code=$?
  set -e
  [ "$code" = 0 ] && pass "second start '$args' exits 0" || { fail "second start '$args' exited $code"; cat "$work/second.err" >&2; }
done
running "$first_pid" && pass "the first instance keeps running" || fail "the first instance ended"

# The log: in the state folder, private, and no wait on the main thread reported in it.
log="$first/home/state/norvel/norvel.log"
if [ -f "$log" ] && [ "$(stat -c %a "$first/home/state/norvel")" = 700 ]; then
  pass "the log is in a private state folder"
else
  fail "no log at $log, or its folder is not private"
fi
if grep -q 'blocking call on the main thread' "$log" 2>/dev/null; then
  fail "the main thread waited: $(grep -m3 'blocking call on the main thread' "$log")"
else
  pass "nothing waited on the main thread"
fi
count=$(visible_main_windows | wc -l)
[ "$count" = 1 ] && pass "still one main window" || fail "$count visible main windows after the second starts"

# ---- 3. the popover without a tray click sits in the work area's bottom-right corner ----
# 460 x 680 with a 10 pixel margin: x = 1280 - 460 - 10, y = 800 - 680 - 10.
popover=$(new_profile popover)
kill "$first_pid"
eventually 20 bash -c "! kill -0 $first_pid 2>/dev/null" || fail "the first instance did not end"
NORVEL_START_VIEW=popover run_norvel "$popover" "$popover/err" &
popover_pid=$!
pids+=("$popover_pid")
if eventually 60 has_visible_main; then
  popover_placed() { [ "$(main_geometry)" = "460x680+810+110" ]; }
  eventually 10 popover_placed || true
  geometry=$(main_geometry)
  [ "$geometry" = "460x680+810+110" ] && pass "the popover opens at 460x680+810+110" \
    || fail "the popover has geometry '$geometry', not 460x680+810+110"
else
  fail "main did not open for NORVEL_START_VIEW=popover"
fi
kill "$popover_pid"
eventually 20 bash -c "! kill -0 $popover_pid 2>/dev/null" || fail "the popover instance did not end"

# ---- 4. --autostart stays in the tray ----
tray=$(new_profile tray)
run_norvel "$tray" "$tray/err" --autostart &
tray_pid=$!
pids+=("$tray_pid")
# The hidden main page still loads and asks for the snapshot: the program is up.
if eventually 60 grep -q '^norvel: reply get_snapshot ' "$tray/err"; then
  # Past the 0.9 s after which a start without --autostart shows main.
  if eventually 3 has_visible_main; then fail "--autostart showed a window"; else pass "--autostart shows nothing"; fi
  running "$tray_pid" && pass "--autostart keeps running in the tray" || fail "--autostart instance ended"
else
  fail "--autostart instance did not come up"; head -c 2000 "$tray/err" >&2
fi

# ---- 5. no display: a clear message and a non-zero exit ----
none=$(new_profile none)
set +e
env -u DISPLAY -u WAYLAND_DISPLAY HOME="$none/home" XDG_RUNTIME_DIR="$none/run" XDG_STATE_HOME="$none/home/state" \
  timeout 30 "$norvel" 2>"$none/err"
code=$?
set -e
if [ "$code" = 101 ] && grep -q '^failed to run Nor Vel: ' "$none/err"; then
  pass "no display: exit 101 with '$(head -n1 "$none/err")'"
else
  fail "no display: exit $code, stderr: $(head -c 300 "$none/err")"
fi

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all program checks passed"
