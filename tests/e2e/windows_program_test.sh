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
# Whether main shows and has kept its geometry for a second: the window manager has answered.
settled_geometry=""
main_settled() {
  local before
  before=$(main_geometry) || return 1
  [ -n "$before" ] || return 1
  sleep 1
  settled_geometry=$(main_geometry) || return 1
  [ "$settled_geometry" = "$before" ]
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
# Clicks at x y once the region around it is drawn and still: the page shows what is there.
click_drawn() {
  eventually region_settled $(($1 - 20)) $(($2 - 8)) 40 16 || return 1
  xdotool mousemove --sync "$1" "$2" click 1
}
open_popover() {
  if has_main; then "$close_window" "$(main_id)"; eventually no_main || return 1; fi
  start_norvel 2>/dev/null
  eventually main_settled
}
close_main() { "$close_window" "$(main_id)" && eventually no_main; }
popover_placed() { has_main && is_popover "$(main_geometry)"; }

eventually has_main || { fail "main did not open"; show_log; exit 1; }
close_main || true

# ---- 1. "Open dashboard" in the popover opens the dashboard at its own size ----
# The dashboard's 1080 x 760 (the window manager's answer, once it keeps it for a second): the
# popover's height at the dashboard's least width came back often under openbox.
is_dashboard() { local g; g=($1); [ "${g[2]}" = 1080 ] && [ "${g[3]}" = 760 ]; }
wrong=0
for round in $(seq "$rounds"); do
  open_popover || { fail "round $round: the popover did not open"; continue; }
  read -r x y w h <<<"$settled_geometry"
  click_drawn $((x + w - 84)) $((y + h - 30)) || { fail "round $round: \"Open dashboard\" was not drawn"; continue; }
  eventually main_settled || { fail "round $round: the dashboard did not settle"; continue; }
  if ! is_dashboard "$settled_geometry"; then
    fail "round $round: the dashboard opened at $settled_geometry"
    [ "$wrong" -gt 0 ] || shot dashboard-wrong
    wrong=$((wrong + 1))
  fi
done
[ "$wrong" = 0 ] && pass "$rounds times \"Open dashboard\" opened the dashboard at its own size"
shot dashboard

# ---- 2. popover -> AI News -> Back -> What's new, each click as soon as its page is drawn ----
# The window is never left to settle between the views: each click follows the window manager's
# first answer, and only What's new's size is judged, once it stays.
aux_shown() { local g; g=($(main_geometry)); [ -n "${g[2]:-}" ] && [ "${g[2]}" != 460 ]; }
popover_shown() { has_main && is_popover "$(main_geometry)"; }
wrong=0
for round in $(seq "$rounds"); do
  open_popover || { fail "round $round: the popover did not open"; continue; }
  read -r x y w h <<<"$settled_geometry"
  click_drawn $((x + 85)) $((y + h - 69)) || { fail "round $round: \"AI News\" was not drawn"; continue; }
  eventually aux_shown || { fail "round $round: AI News did not open"; continue; }
  read -r x y w h <<<"$(main_geometry)"
  click_drawn $((x + 50)) $((y + 32)) || { fail "round $round: \"Back\" was not drawn"; continue; }
  eventually popover_shown || { fail "round $round: Back left main at $(main_geometry)"; continue; }
  read -r x y w h <<<"$(main_geometry)"
  click_drawn $((x + 375)) $((y + h - 69)) || { fail "round $round: \"What's new\" was not drawn"; continue; }
  eventually main_settled || { fail "round $round: What's new did not settle"; continue; }
  if ! is_dashboard "$settled_geometry"; then
    fail "round $round: What's new opened at $settled_geometry"
    [ "$wrong" -gt 0 ] || shot whats-new-wrong
    wrong=$((wrong + 1))
  fi
done
[ "$wrong" = 0 ] && pass "$rounds times popover, AI News, Back, What's new opened What's new at its own size"
shot whats-new

# ---- 3. the web process ends while the dashboard shows; the popover after the reload ----
web_process() { ps -o pid=,comm= --ppid "$pid" | awk '$2 ~ /^WebKitWebProces/ {print $1}' | head -n1; }
open_popover || true
# Its button is clicked where the popover stands in its corner: a window that held still somewhere
# else for a moment (a busy machine) would send the click to the empty screen.
eventually popover_placed || fail "the popover did not open in its corner before the crash: $(main_geometry)"
read -r x y w h <<<"$(main_geometry)"
click_drawn $((x + w - 84)) $((y + h - 30)) || fail "\"Open dashboard\" was not drawn before the crash"
eventually main_settled || true
ended=$(web_process)
kill -ABRT "$ended"
reloaded() { local now; now=$(web_process); [ -n "$now" ] && [ "$now" != "$ended" ]; }
eventually reloaded || fail "the pages' web process did not come back"
# A window is judged once it took its view's place or half a minute went by: a busy machine is slow
# to place it, and a window left at a wrong size stays there.
wrong=0
for round in $(seq "$rounds"); do
  open_popover || { fail "round $round: the popover did not open after the reload"; continue; }
  if ! within 30 popover_placed; then
    fail "round $round after the reload: the popover is at $(main_geometry)"
    [ "$wrong" -gt 0 ] || shot reload-wrong
    wrong=$((wrong + 1))
  fi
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
