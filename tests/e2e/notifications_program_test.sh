#!/usr/bin/env bash
# Desktop notifications of the real program tell the truth. The first snapshot of a profile
# unlocks a burst of pins:
#   - without a notification service on the session bus every one of them fails, and the page's
#     notification log records them as failed, none as sent;
#   - with one (a stub on this bus), the burst is one call of the notification service, its title
#     counting the pins.
#   notifications_program_test.sh <norvel> <fake-connector> <norvel-seed-storage> <norvel-notify-stub>
# Needs DISPLAY (xvfb-run) and a private session bus (dbus-run-session). Everything it starts
# listens on 127.0.0.1 or on that bus only, and is stopped on exit.
set -euo pipefail

norvel=$1
fake_connector=$2
seed_storage=$3
notify_stub=$4

source "$(dirname "$0")/program_lib.sh"

start_fake_connector "$fake_connector"

# A fresh profile whose first run is done, in English. Sets `pid`, `profile`, `data_dir` and
# `cache_dir`.
run_fresh() {  # name
  profile="$work/$1"
  mkdir -p "$profile/home" "$profile/run"
  chmod 700 "$profile/run"
  data_dir="$profile/home/data/norvel/webview"
  cache_dir="$profile/home/cache/norvel/webview"
  HOME="$profile/home" "$seed_storage" "$data_dir" "$cache_dir" didCompleteFirstRunSetup=1 \
    norvel.whatsNew.lastSeenVersion=marrowby-2026.09 didAutoShowConnectorOnboarding=1 norVel.appLanguage=en >/dev/null
  (exec_in_profile "$profile" "$norvel" --autostart 2>"$profile/err") &
  pid=$!
  track "$pid"
}

stop_run() {
  stop_process "$pid"
  eventually bash -c "! kill -0 $pid 2>/dev/null" || fail "the program did not end"
}

# The notification log's JSON text on standard input as one "state<TAB>title" line per record, the
# announcements (which never go to the desktop) left out.
records_of() {
  python3 -c 'import json, sys
text = sys.stdin.read().strip()
for record in (json.loads(text) if text else []):
    if record.get("state") != "announcement":
        print(record.get("state", "") + "\t" + record.get("title", ""))'
}
# The notification log as the page stored it, read once the program has ended.
inbox() {
  HOME="$profile/home" "$seed_storage" "$data_dir" "$cache_dir" --read norvel.notifications.inbox.records.v1 |
    sed -n 's/^norvel\.notifications\.inbox\.records\.v1=//p' | records_of
}
# The same as far as it has reached the disk, read while the program runs.
inbox_on_disk() { stored_on_disk "$data_dir" norvel.notifications.inbox.records.v1 | records_of; }
# How many records of that state (failed, delivered) have reached the disk.
stored_count() { inbox_on_disk | grep -c "^$1"$'\t' || true; }

# ---- 1. no notification service ----
run_fresh without
refusals() { grep -c 'cannot show a notification' "$profile/home/state/norvel/norvel.log" 2>/dev/null || true; }
refused() { [ "$(refusals)" -ge 1 ]; }
eventually refused || fail "no notification was tried: $(head -c 1000 "$profile/err")"
# Each refused call is recorded, and the page's storage reaches the disk a moment later: waited for
# until the disk holds a failed record for every refusal logged so far (a later one of the burst is
# waited for as well when it comes before that).
refusals_stored() { local stored; stored=$(stored_count failed); [ "$stored" -ge 1 ] && [ "$stored" -ge "$(refusals)" ]; }
eventually refusals_stored || fail "the refusals did not reach the stored log: $(refusals) refused, stored: $(inbox_on_disk | tr '\n' '|')"
stop_run
records=$(inbox)
if [ -z "$records" ]; then
  fail "without a notification service the log holds nothing"
elif grep -qv $'^failed\t' <<<"$records"; then
  fail "without a notification service the log says: $(tr '\n' '|' <<<"$records")"
else
  pass "without a notification service the log records $(wc -l <<<"$records") notification(s) as failed"
fi

# ---- 2. a notification service ----
"$notify_stub" >"$work/notify.out" 2>&1 &
track $!
eventually grep -q '^ready$' "$work/notify.out" || { cat "$work/notify.out" >&2; exit 1; }
run_fresh with
shown() { grep -q '^notify' "$work/notify.out"; }
if eventually shown; then
  # The page records the call once the service has answered, and stores it a moment later.
  delivered_stored() { [ "$(stored_count delivered)" -ge 1 ]; }
  eventually delivered_stored || fail "the shown notification did not reach the stored log: $(inbox_on_disk | tr '\n' '|')"
  # Nothing shows that no second call of the burst will come: a short window (longer on a slow
  # machine) after the first call's record was stored, in which one would have been made.
  second_call() { [ "$(grep -c '^notify' "$work/notify.out")" -ge 2 ]; }
  within 2 second_call || true
  calls=$(grep -c '^notify' "$work/notify.out")
  if [ "$calls" = 1 ]; then
    pass "the burst of pin unlocks makes one notification call"
  else
    fail "the burst made $calls notification calls: $(grep '^notify' "$work/notify.out" | cut -f2 | tr '\n' '|')"
  fi
  grep -q $'^notify\t[0-9]* pins unlocked\t' "$work/notify.out" && pass "the notification counts the burst: $(grep '^notify' "$work/notify.out" | head -n1 | cut -f2)" \
    || fail "no count in the title: $(grep '^notify' "$work/notify.out" | cut -f2 | tr '\n' '|')"
else
  fail "a first start showed no notification: $(head -c 1000 "$work/notify.out")"; head -c 2000 "$profile/err" >&2
fi
stop_run
records=$(inbox)
if grep -q $'^delivered\t' <<<"$records" && ! grep -q $'^failed\t' <<<"$records"; then
  pass "with a notification service the log records the burst as sent: $(tr '\n' '|' <<<"$records")"
else
  fail "with a notification service the log says: $(tr '\n' '|' <<<"$records")"
fi

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all notification checks passed"
