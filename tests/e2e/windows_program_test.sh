#!/usr/bin/env bash
# The real program's windows under a window manager (openbox), with real pointer input from
# xdotool: "Open dashboard" in the popover, and What's new after AI News and Back, open at the app
# window's own size; after the pages' web process ended while the dashboard showed and every page loaded
# again, the popover, opened again and again, opens at its own width in the work area's
# bottom-right corner. The window manager's close of the overlay bar
# switches its setting off, as its own "Hide overlay" does.
#   windows_program_test.sh <norvel> <fake-connector> <norvel-seed-storage> <norvel-close-window>
# Needs DISPLAY (run it under xvfb-run), openbox, xdotool, xwininfo and ImageMagick's import.
# A check fails on a wrong size only: every wait is for a condition, up to the test's deadline.
set -euo pipefail

norvel=$1
fake_connector=$2
seed_storage=$3
close_window=$4
rounds=${NORVEL_WINDOW_ROUNDS:-50}

source "$(dirname "$0")/program_lib.sh"

shot_prefix=windows
screen_width=$(xwininfo -root | awk '/^ *Width:/ {print $NF}')
screen_height=$(xwininfo -root | awk '/^ *Height:/ {print $NF}')

openbox --sm-disable >"$work/openbox.out" 2>&1 &
track $!
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
eventually wm_running || { echo "openbox did not start:" >&2; cat "$work/openbox.out" >&2; exit 1; }

main_id() { xdotool search --onlyvisible --name '^Nor Vel$' 2>/dev/null | head -n1; }
has_main() { [ -n "$(main_id)" ]; }
no_main() { [ -z "$(main_id)" ]; }
# "x y width height" of the main window's own area, as the X server has it now.
geometry_of() {
  xwininfo -id "$1" 2>/dev/null | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
main_geometry() { local id; id=$(main_id); [ -n "$id" ] && geometry_of "$id"; }
# Whether main's geometry is the same now and a moment later: the window manager has answered.
kept_geometry=""
main_kept() {
  local before
  before=$(main_geometry) || return 1
  [ -n "$before" ] || return 1
  sleep 0.3
  kept_geometry=$(main_geometry) || return 1
  [ "$kept_geometry" = "$before" ]
}
show_log() {
  echo "--- the program's log:" >&2
  find "$profile" -name norvel.log -exec tail -n 30 {} + >&2 || true
  tail -n 30 "$profile/err" >&2 || true
}

start_fake_connector "$fake_connector"

profile="$work/profile"
mkdir -p "$profile/home" "$profile/run"
chmod 700 "$profile/run"
data_dir="$profile/home/data/norvel/webview"
HOME="$profile/home" "$seed_storage" "$data_dir" "$profile/home/cache/norvel/webview" \
  didCompleteFirstRunSetup=1 norvel.whatsNew.lastSeenVersion=marrowby-2026.09 didAutoShowConnectorOnboarding=1 \
  norvel.overlay.lastReleaseRevealVersion=marrowby-2026.09 norVel.appLanguage=en "$(every_pin_unlocked)" >/dev/null
# A second start while main is hidden opens the popover, as a tray click does.
start_norvel() { (exec_in_profile "$profile" "$norvel" "$@"); }
exec_in_profile "$profile" "$norvel" 2>"$profile/err" &
pid=$!
track "$pid"

# The popover: 460 wide with its bottom-right corner 10 pixels inside the work area's (openbox
# keeps no panel, so the work area is the screen).
is_popover() {
  local g; g=($1)
  [ "${g[2]}" = 460 ] && [ $((g[0] + g[2])) = $((screen_width - 10)) ] && [ $((g[1] + g[3])) = $((screen_height - 10)) ]
}
# The screen point DX DY inside main as the X server has it now: a negative DX counts from main's
# right edge, a negative DY from its bottom.
main_point() {
  local g px=$1 py=$2
  g=($(main_geometry)) || return 1
  [ -n "${g[3]:-}" ] || return 1
  if [ "$px" -ge 0 ]; then px=$((g[0] + px)); else px=$((g[0] + g[2] + px)); fi
  if [ "$py" -ge 0 ]; then py=$((g[1] + py)); else py=$((g[1] + g[3] + py)); fi
  echo "$px $py"
}
# Clicks the point DX DY of main once the region around it is drawn and still: the page shows what
# is there. The point is taken again at each look, so a window the manager moves meanwhile is
# followed rather than left behind.
drawn_point=""
drawn_in_main() {
  local p
  p=($(main_point "$@")) || return 1
  [ -n "${p[1]:-}" ] || return 1
  region_settled $((p[0] - 20)) $((p[1] - 8)) 40 16 && drawn_point="${p[*]}"
}
click_in_main() {
  eventually drawn_in_main "$@" || return 1
  pointer_to $drawn_point
  xdotool click 1
}
popover_placed() { has_main && is_popover "$(main_geometry)"; }
# Opens the popover as a tray click does (main closed first when it shows); open_popover also waits
# for it in its corner: every click after it
# is aimed at the popover where it stands, never at a window still on its way there.
start_popover() {
  if has_main; then "$close_window" "$(main_id)"; eventually no_main || return 1; fi
  start_norvel 2>/dev/null
}
open_popover() { start_popover && eventually popover_placed; }
close_main() { "$close_window" "$(main_id)" && eventually no_main; }
# A view is judged once it took its place and kept it: a busy machine is slow to place a window, so
# the wait is for the place, up to the test's deadline; one left at a wrong size never passes.
is_dashboard() { local g; g=($1); [ "${g[2]}" = 1080 ] && [ "${g[3]}" = 760 ]; }
dashboard_kept() { main_kept && is_dashboard "$kept_geometry"; }
# A round judged wrong: says so, and keeps a screenshot of the first such round of a section as
# <shot name>; each section counts from wrong=0.   wrong_round SHOT MESSAGE
wrong_round() {
  fail "$2"
  [ "$wrong" -gt 0 ] || shot "$1"
  wrong=$((wrong + 1))
}

eventually has_main || { fail "main did not open"; show_log; exit 1; }
close_main || true

# ---- 1. "Open dashboard" in the popover opens the dashboard at its own size ----
# The dashboard's 1080 x 760: the popover's height at the dashboard's least width came back often
# under openbox.
wrong=0
for round in $(seq "$rounds"); do
  open_popover || { fail "round $round: the popover is at $(main_geometry)"; continue; }
  click_in_main -84 -30 || { fail "round $round: \"Open dashboard\" was not drawn"; continue; }
  eventually dashboard_kept || wrong_round dashboard-wrong "round $round: the dashboard opened at $(main_geometry)"
done
[ "$wrong" = 0 ] && pass "$rounds times \"Open dashboard\" opened the dashboard at its own size"
shot dashboard

# ---- 2. popover -> AI News -> Back -> What's new, each click as soon as its page is drawn ----
# The window is never left to settle between the views: each click follows the window manager's
# first answer, and only What's new's size is judged.
aux_shown() { local g; g=($(main_geometry)); [ -n "${g[2]:-}" ] && [ "${g[2]}" != 460 ]; }
wrong=0
for round in $(seq "$rounds"); do
  open_popover || { fail "round $round: the popover is at $(main_geometry)"; continue; }
  click_in_main 85 -69 || { fail "round $round: \"AI News\" was not drawn"; continue; }
  eventually aux_shown || { fail "round $round: AI News did not open"; continue; }
  click_in_main 50 32 || { fail "round $round: \"Back\" was not drawn"; continue; }
  eventually popover_placed || { fail "round $round: Back left main at $(main_geometry)"; continue; }
  click_in_main 375 -69 || { fail "round $round: \"What's new\" was not drawn"; continue; }
  eventually dashboard_kept || wrong_round whats-new-wrong "round $round: What's new opened at $(main_geometry)"
done
[ "$wrong" = 0 ] && pass "$rounds times popover, AI News, Back, What's new opened What's new at its own size"
shot whats-new

# ---- 3. the web process ends while the dashboard shows; the popover after the reload ----
web_process() { ps -o pid=,comm= --ppid "$pid" | awk '$2 ~ /^WebKitWebProces/ {print $1}' | head -n1; }
open_popover || fail "the popover did not open in its corner before the crash: $(main_geometry)"
click_in_main -84 -30 || fail "\"Open dashboard\" was not drawn before the crash"
eventually dashboard_kept || true
ended=$(web_process)
kill -ABRT "$ended"
reloaded() { local now; now=$(web_process); [ -n "$now" ] && [ "$now" != "$ended" ]; }
eventually reloaded || fail "the pages' web process did not come back"
# The popover is judged once it took its place and kept it, as the dashboard is above.
popover_kept() { main_kept && is_popover "$kept_geometry"; }
wrong=0
for round in $(seq "$rounds"); do
  start_popover || true
  eventually popover_kept || wrong_round reload-wrong "round $round after the reload: the popover is at $(main_geometry)"
done
[ "$wrong" = 0 ] && pass "$rounds times after the reload the popover opened at its width in the corner"
shot popover-after-reload

# ---- 4. the window manager's close of the overlay bar switches it off ----
close_main || true
overlay_id() { xdotool search --onlyvisible --name '^Nor Vel Overlay$' 2>/dev/null | head -n1; }
has_overlay() { [ -n "$(overlay_id)" ]; }
no_overlay() { [ -z "$(overlay_id)" ]; }
if eventually has_overlay; then
  "$close_window" "$(overlay_id)"
  eventually no_overlay || fail "the overlay bar stayed after the window manager's close"
  stored() { [ "$(stored_on_disk "$data_dir" norVel.overlay.enabled)" = 0 ]; }
  eventually stored && pass "the window manager's close hides the bar and its setting follows" \
    || fail "the bar's setting says '$(stored_on_disk "$data_dir" norVel.overlay.enabled)' after the window manager's close"
else
  fail "the overlay bar did not show"
fi

stop_process "$pid"
eventually bash -c "! kill -0 $pid 2>/dev/null" || fail "the program did not end"
[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all window program checks passed"
