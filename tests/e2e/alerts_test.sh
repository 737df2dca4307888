#!/usr/bin/env bash
# Quota alerts of the real program: the connector's weekly window goes from 75 % to 96 % used and
# the desktop's notification service (a stub on this session bus) is asked to show one alert;
# after a restart the same crossing, with the same reset time, shows nothing, because the page
# remembers the alert across runs.
#   alerts_test.sh <norvel> <fake-connector> <norvel-seed-storage> <norvel-notify-stub> <fixture>
# Needs DISPLAY (xvfb-run) and a private session bus (dbus-run-session). Everything it starts
# listens on 127.0.0.1 or on that bus only, and is stopped on exit.
set -euo pipefail

norvel=$1
fake_connector=$2
seed_storage=$3
notify_stub=$4
fixture=$5

source "$(dirname "$0")/program_lib.sh"

# The connector's snapshot, dated now, with the codex weekly window at $1 % used and a fixed
# reset time; written whole, so the connector never serves half a file.
write_snapshot() {
  python3 - "$fixture" "$1" "$work/snapshot.json" <<'PY'
import json, os, sys, time
fixture, used, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
snapshot = json.load(open(fixture))
now = time.strftime('%Y-%m-%dT%H:%M:%SZ', time.gmtime())
snapshot['generatedAt'] = now
snapshot['activity']['updatedAt'] = now
snapshot['providerInstances'] = []
codex = snapshot['providers']['codex']
snapshot['providers'] = {'codex': codex}
reset = '2031-01-06T00:00:00Z'
codex['limits'].update({'status': 'ok', 'weeklyUsedPercent': used, 'weeklyResetAt': reset, 'shortUsedPercent': 5.0})
codex['limits']['quotas'] = [
    {'id': 'codex-weekly', 'label': 'Weekly', 'window': 'weekly', 'unit': 'percent', 'usedPercent': used,
     'remainingPercent': 100.0 - used, 'resetAt': reset, 'source': 'oauth'},
]
json.dump(snapshot, open(out + '.tmp', 'w'))
os.replace(out + '.tmp', out)
PY
}

profile="$work/profile"
mkdir -p "$profile/home" "$profile/run"
chmod 700 "$profile/run"
data_dir="$profile/home/data/norvel/webview"
cache_dir="$profile/home/cache/norvel/webview"

# Started in the background, the program replaces the subshell, so `$!` is its own id.
run_norvel() {  # stderr file
  exec_in_profile "$profile" NORVEL_TRACE_REPLIES=get_snapshot LANGUAGE=C LC_ALL=C "$norvel" --autostart >/dev/null 2>"$1"
}
notifications() { grep -c '^notify' "$work/notify.out" || true; }
has_notifications() { [ "$(notifications)" -ge "$1" ]; }
page_read_snapshot() { grep -q '^norvel: reply get_snapshot ' "$1"; }
# What the fake connector says: the polls it answered and the snapshot files it took up.
served() { grep -c '^served /v1/snapshot$' "$work/connector.out" || true; }
reloads() { grep -c '^reloaded ' "$work/connector.out" || true; }
at_least() { [ "$("$1")" -ge "$2" ]; }
stored_alert_memory() {
  case "$(stored_on_disk "$data_dir" norvel.quotaAlert.fired)" in *"codex.weekly.2031-01-06"*".95"*) return 0 ;; esac
  return 1
}

# The snapshot at $1 % used, once the connector serves it.
serve_snapshot() {
  local before
  before=$(reloads)
  write_snapshot "$1"
  eventually at_least reloads $((before + 1)) || fail "the connector did not take up the $1 % snapshot"
}
# Waits until the program has polled the connector $1 more times: the page, listening, was sent
# each answer.
polls() {
  local wanted=$(( $(served) + $1 ))
  eventually at_least served "$wanted" || fail "the program polled $(served) times, not $wanted"
}

"$notify_stub" >"$work/notify.out" 2>&1 &
track $!
eventually grep -q '^ready$' "$work/notify.out" || { echo "the notification stub did not start:" >&2; cat "$work/notify.out" >&2; exit 1; }

write_snapshot 75
start_fake_connector "$fake_connector" --snapshot "$work/snapshot.json" --reload --log-requests

# Pin unlocks are switched off, so only quota alerts reach the desktop.
HOME="$profile/home" "$seed_storage" "$data_dir" "$cache_dir" didCompleteFirstRunSetup=1 \
  norvel.whatsNew.lastSeenVersion=marrowby-2026.09 didAutoShowConnectorOnboarding=1 norvel.notifications.pins=0 >/dev/null

# One run: the page reads the 75 % snapshot, then the connector serves 96 %. Sets `pid`.
crossing() {  # name of the run
  local err="$work/$1.err"
  serve_snapshot 75
  run_norvel "$err" &
  pid=$!
  track "$pid"
  eventually page_read_snapshot "$err" || { fail "$1: the page never read a snapshot"; head -c 2000 "$err" >&2; }
  # Two polls of the 75 % snapshot reach the page before the window climbs.
  polls 2
  serve_snapshot 96
}

crossing first
if eventually has_notifications 1; then
  line=$(grep -m1 '^notify' "$work/notify.out")
  case "$line" in
    *"Codex weekly limit 95% used"*"4% left"*) pass "75 % then 96 % shows one alert: ${line#notify	}" ;;
    *) fail "unexpected notification: $line" ;;
  esac
else
  fail "no notification for the crossing"; head -c 3000 "$work/first.err" >&2
fi
# More polls at 96 % and at 97 % add nothing, also a moment later.
polls 2
serve_snapshot 97
polls 2
within 3 has_notifications 2 || true
[ "$(notifications)" = 1 ] && pass "later snapshots add no alert" || fail "$(notifications) notifications after the crossing"
# The alert's memory has reached the disk: the program ends on SIGTERM as through "Quit".
eventually stored_alert_memory || fail "the page's storage never held the alert memory"
stop_process "$pid"
eventually bash -c "! kill -0 $pid 2>/dev/null" || fail "the first run did not end"
stored=$(HOME="$profile/home" "$seed_storage" "$data_dir" "$cache_dir" --read norvel.quotaAlert.fired)
case "$stored" in
  *"codex.weekly.2031-01-06"*".95"*) pass "the alert is remembered in the page's storage" ;;
  *) fail "the page's storage holds no alert memory: $stored" ;;
esac

crossing second
polls 3
within 5 has_notifications 2 || true
[ "$(notifications)" = 1 ] && pass "after a restart the same crossing shows nothing" \
  || fail "after a restart: $(notifications) notifications: $(grep '^notify' "$work/notify.out" | tail -n1)"
stop_process "$pid"

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all alert checks passed"
