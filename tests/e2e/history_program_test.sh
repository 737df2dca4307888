#!/usr/bin/env bash
# The real program's history screens under an X server: on a profile with two months of history,
# the activity screen's "Export CSV" and the reports screen's "Save share card" land their files in
# the profile's download folder, and "Print to PDF" opens GTK's print dialog over the report
# preview, which the test closes again.
#   history_program_test.sh <norvel> <fake-connector> <norvel-seed-storage>
# Needs DISPLAY (run it under xvfb-run), xdotool, xwininfo and ImageMagick's import. Screenshots go
# to $NORVEL_E2E_ARTEFACTS when it is set. Everything it starts listens on 127.0.0.1 and is stopped
# on exit.
set -euo pipefail

norvel=$1
fake_connector=$2
seed_storage=$3

source "$(dirname "$0")/program_lib.sh"

shot_prefix=history

print_dialog() { xdotool search --onlyvisible --name '^Print$' 2>/dev/null | head -n1; }
has_print_dialog() { [ -n "$(print_dialog)" ]; }
no_print_dialog() { [ -z "$(print_dialog)" ]; }
# Sends Escape to the print dialog shown now; GTK may replace the dialog's window between the
# lookup and the key, so a vanished window is looked up again on the next try.
close_print_dialog() {
  local dialog
  dialog=$(print_dialog)
  [ -n "$dialog" ] || return 0
  xdotool windowactivate --sync "$dialog" 2>/dev/null || xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool key --window "$dialog" Escape 2>/dev/null || true
  sleep 0.5
  no_print_dialog
}
downloaded() { compgen -G "$downloads/$1" >/dev/null; }

start_fake_connector "$fake_connector"

# A profile whose first run is done, on the history screen, with sixty days of history and every
# pin (no unlock ceremony covers the screens). No XDG user directories are configured, so
# downloads go to ~/Downloads.
profile="$work/profile"
mkdir -p "$profile/home" "$profile/run"
chmod 700 "$profile/run"
downloads="$profile/home/Downloads"
# The history ends on the day it is made; the page names its range after its own today, which is
# the next day when the test runs across midnight. The fixture's last day lies in the range either
# way.
history_day=$(date +%F)
history=$(python3 - "$history_day" <<'EOF'
import datetime, json, sys
today = datetime.date.fromisoformat(sys.argv[1])
days = {str(today - datetime.timedelta(days=back)): {"codex": {"tokens": 100000 + back * 1000, "estUSD": 0.5}, "claude": {"tokens": 50000}} for back in range(60)}
print(json.dumps({"days": days, "baselines": {}}))
EOF
)
HOME="$profile/home" "$seed_storage" "$profile/home/data/norvel/webview" "$profile/home/cache/norvel/webview" \
  didCompleteFirstRunSetup=1 norvel.whatsNew.lastSeenVersion=marrowby-2026.09 didAutoShowConnectorOnboarding=1 \
  norvel.dashboard.selectedTab=history norVel.appLanguage=en "norvel.dailyUsageHistory.v2=$history" \
  "$(every_pin_unlocked)" >/dev/null

exec_in_profile "$profile" NORVEL_START_VIEW=dashboard NORVEL_TRACE_REPLIES=get_snapshot "$norvel" 2>"$work/err" &
track $!
eventually has_main || { fail "main did not open"; head -c 2000 "$work/err" >&2; exit 1; }
eventually grep -q '^norvel: reply get_snapshot ok ' "$work/err" \
  || { fail "the page never read a snapshot"; head -c 2000 "$work/err" >&2; exit 1; }
# The dashboard sits at (100, 20), 1080 x 760, on the 1280 x 800 screen (no window manager): the
# activity screen's "Export CSV" is at the right of its header, the reports screen's "Today" under
# its archive, below the whole cover picture. A screen is drawn once what is clicked next shows and holds still; the page's
# title (under the overlay bar's row) tells the screens apart.
export_csv=(786 40 116 34)
title=(330 62 220 30)
content=(316 60 864 640)  # the screen above the footer, where a toast shows
if ! eventually region_settled "${export_csv[@]}"; then
  shot activity
  fail "the activity screen was never drawn"; head -c 2000 "$work/err" >&2; exit 1
fi
shot activity

# ---- the CSV ----
pointer_to 843 58
xdotool click 1
if eventually downloaded 'norvel-history-*.csv'; then
  csv=$(compgen -G "$downloads/norvel-history-*.csv")
  if [ "$(head -n1 "$csv")" = "date,provider,tokens,est_cost_usd_estimated" ] && grep -q "^$history_day,codex,[0-9]*,0.5000\$" "$csv"; then
    pass "the exported CSV landed in the download folder: $(basename "$csv")"
  else
    fail "the CSV reads: $(head -c 300 "$csv")"
  fi
  # Thirty days up to the page's today: the history's day, or today's once midnight has passed.
  named=""
  for end in "$history_day" "$(date +%F)"; do
    if [ "$(basename "$csv")" = "norvel-history-$(date -d "$end -29 days" +%F)-$end.csv" ]; then named=$end; fi
  done
  if [ -n "$named" ]; then
    pass "the CSV is named after the range"
  else
    fail "the CSV is named $(basename "$csv")"
  fi
else
  fail "no CSV reached $downloads: $(ls -la "$downloads" 2>&1)"
fi

# ---- the share card ----
activity=$(region_digest "${title[@]}")
xdotool key Right  # the next subview: reports
# The route's render; then the focus goes to "Today" and on to the document card.
eventually settled_unlike "$activity" "${title[@]}" || fail "the reports screen never showed"
eventually region_settled "${content[@]}" || fail "the reports screen never held still"
shot reports
pointer_to 683 631
xdotool click 1
# The keys reach the page after the click (one X connection, in order); the click's own render is
# done before they go.
eventually region_settled "${content[@]}" || fail "the reports screen never held still after the click"
xdotool key Tab Tab Tab Tab Return  # HTML preview, Save HTML, Print to PDF, Save share card
if eventually downloaded 'norvel-report-weekly-*.png'; then
  card=$(compgen -G "$downloads/norvel-report-weekly-*.png")
  size=$(python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(24); print('%dx%d' % struct.unpack('>II', d[16:24]) if d[:8]==b'\x89PNG\r\n\x1a\n' else 'not a png')" "$card")
  [ "$size" = 1080x1080 ] && pass "the share card landed as a 1080x1080 PNG: $(basename "$card")" \
    || fail "the share card is $size"
else
  fail "no share card reached $downloads: $(ls -la "$downloads" 2>&1)"
fi

# ---- printing ----
xdotool key shift+Tab Return  # Print to PDF
if eventually has_print_dialog; then
  pass "the print dialog opened"
  shot print
  eventually close_print_dialog && pass "the test closed the print dialog" || fail "the print dialog stayed open"
else
  fail "no print dialog appeared"
fi
has_main && pass "main still shows" || fail "main went away"
[ "$(compgen -G "$downloads/*" | wc -l)" = 2 ] && pass "nothing else was downloaded" \
  || fail "the download folder holds: $(ls "$downloads")"

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all history program checks passed"
