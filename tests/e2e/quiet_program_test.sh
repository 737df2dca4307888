#!/usr/bin/env bash
# The real program runs nothing where nobody looks. Its pages carry the activity probe of
# tests/fixtures (NORVEL_PAGE_PROBE), which prints what each page keeps running every two seconds
# on standard error. In the tray only (--autostart) the main page, which no window shows, requests
# no animation frame, re-arms no timer under a second, keeps no interval under a second, runs no
# animation and, while the snapshots arrive, changes nothing in its document; the overlay bar
# shows, and once its bubble has risen nothing animates or re-arms a short timer in it: its
# sprinting cat is drawn by the program over the page, which then changes only when its text does.
# With the dashboard open, only the animations the design names run there, and the finite ones end.
#   quiet_program_test.sh <norvel> <fake-connector> <norvel-seed-storage>
# Needs DISPLAY (run it under xvfb-run) and xdotool. Everything it starts listens on 127.0.0.1 and
# is stopped on exit.
set -euo pipefail

norvel=$1
fake_connector=$2
seed_storage=$3

source "$(dirname "$0")/program_lib.sh"

shot_prefix=quiet
probe=$(cd "$(dirname "$0")/../fixtures" && pwd)/page-activity-probe.js

start_fake_connector "$fake_connector"

new_seeded_profile() {  # name -> the profile folder, its first run done
  local profile="$work/$1"
  mkdir -p "$profile/home" "$profile/run"
  chmod 700 "$profile/run"
  HOME="$profile/home" "$seed_storage" "$profile/home/data/norvel/webview" "$profile/home/cache/norvel/webview" \
    didCompleteFirstRunSetup=1 norvel.whatsNew.lastSeenVersion=marrowby-2026.09 didAutoShowConnectorOnboarding=1 \
    norVel.appLanguage=en >/dev/null
  echo "$profile"
}

# The probe's reports of one page ("/index.html" or "/overlay.html"), one JSON object a line.
reports() { sed -n 's/.*norvel-activity \({.*}\).*/\1/p' "$1" | grep -F "\"page\":\"$2\"" || true; }
report_count() { reports "$1" "$2" | wc -l; }
# At least $3 reports of page $2 in output $1.
has_reports() { [ "$(report_count "$1" "$2")" -ge "$3" ]; }

# Checks the last reports of a page with a Python expression over `r` (one report).
check_reports() {  # output page how-many description expression
  local lines
  lines=$(reports "$1" "$2" | tail -n "$3")
  if python3 -c '
import json, sys
expression = sys.argv[1]
bad = [line for line in sys.stdin.read().splitlines() if not eval(expression, {}, {"r": json.loads(line)})]
if bad:
    print("\n".join(bad))
    sys.exit(1)
' "$5" <<<"$lines" >"$work/bad" 2>&1; then
    pass "$4"
  else
    fail "$4: $(cat "$work/bad")"
  fi
}

# ---- 1. in the tray only: the main page no window shows, and the overlay bar ----
tray=$(new_seeded_profile tray)
exec_in_profile "$tray" NORVEL_PAGE_PROBE="$probe" "$norvel" --autostart 2>"$work/tray.out" &
tray_pid=$!
track "$tray_pid"
# Start-up, the first snapshots and the release bubble take a few reports; the last two count. (The
# hidden page's timers, the probe's too, run late: WebKit slows them down.)
if eventually has_reports "$work/tray.out" /index.html 5 && eventually has_reports "$work/tray.out" /overlay.html 5; then
  check_reports "$work/tray.out" /index.html 2 "the hidden main page reports itself hidden" 'r["hidden"] is True'
  check_reports "$work/tray.out" /index.html 2 "the hidden main page keeps nothing running" \
    'r["rafPending"] == 0 and r["rafCallbacks"] == 0 and r["rearms"] == 0 and r["shortIntervals"] == 0 and r["running"] == []'
  # A snapshot arrives every 2 s: the hidden page takes it in and changes nothing in its document.
  check_reports "$work/tray.out" /index.html 2 "the hidden main page writes nothing into its document" 'r["mutations"] == 0'
  check_reports "$work/tray.out" /overlay.html 2 "the overlay bar shows, and at rest runs no animation and no frame loop of its cat" \
    'r["hidden"] is False and r["rafPending"] == 0 and r["running"] == [] and r["shortIntervals"] == 0 and r["rearms"] == 0'
else
  fail "the pages did not report: $(head -c 2000 "$work/tray.out")"
fi
shot tray
stop_process "$tray_pid" 2>/dev/null || true

# ---- 2. the dashboard open: only the named animations, and the finite ones end ----
shown=$(new_seeded_profile shown)
exec_in_profile "$shown" NORVEL_PAGE_PROBE="$probe" NORVEL_START_VIEW=dashboard "$norvel" 2>"$work/shown.out" &
track $!
eventually has_main || fail "main did not open"
shown_reports() { [ "$(reports "$work/shown.out" /index.html | grep -c '"hidden":false' || true)" -ge 4 ]; }
if eventually shown_reports; then
  check_reports "$work/shown.out" /index.html 2 "the shown dashboard runs only the named animations, and no frame loop" \
    'r["hidden"] is False and r["rafPending"] == 0 and set(r["running"]) <= {"ceremony-float", "status-pulse", "loading-spin"}'
else
  fail "the shown dashboard did not report: $(head -c 2000 "$work/shown.out")"
fi
shot dashboard

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all quiet program checks passed"
