#!/usr/bin/env bash
# The real program under an X server: start modes, the page bridge, the single instance, what a
# right click offers, what a file dropped from another program does, the first pin's unlock on the
# desktop, and the overlay bar filled by the main page (its screenshot lands in e2e-artefacts/ of
# the build tree).
#   program_test.sh <norvel> <fake-connector> <norvel-seed-storage> <norvel-drag-source>
#                   <norvel-notify-stub>
# Needs DISPLAY (run it under xvfb-run), xdotool and xwininfo. Everything it starts listens on
# 127.0.0.1 only and is stopped on exit.
set -euo pipefail

norvel=$1
fake_connector=$2
seed_storage=$3
drag_source=$4
notify_stub=$5

source "$(dirname "$0")/program_lib.sh"

visible_main_windows() { xdotool search --onlyvisible --name '^Nor Vel$' 2>/dev/null || true; }
# "WxH+X+Y" of the first visible main window, as the X server has it (no window manager runs).
main_geometry() {
  xwininfo -id "$(visible_main_windows | head -n1)" | awk '
    /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print w "x" h "+" x "+" y}'
}
has_visible_main() { [ -n "$(visible_main_windows)" ]; }
running() { kill -0 "$1" 2>/dev/null; }
# The program's mapped override-redirect windows (class "norvel"): its menus and other popups on
# screen, one id per line.
popups() {
  xwininfo -root -children -int 2>/dev/null | awk '$1 ~ /^[0-9]+$/ {print $1}' | while read -r id; do
    info=$(xwininfo -id "$id" -stats 2>/dev/null) || continue
    case "$info" in *"Map State: IsViewable"*"Override Redirect State: yes"*) ;; *) continue ;; esac
    xprop -id "$id" WM_CLASS 2>/dev/null | grep -q '"norvel"' && echo "$id"
  done
}
has_popup() { [ -n "$(popups)" ]; }
mode_of() { stat -c %a "$1" 2>/dev/null || echo missing; }

# A fresh profile and private runtime folder per instance family, so the single-instance socket
# and the web view's storage stay inside the test.
new_profile() {
  local dir="$work/$1"
  mkdir -p "$dir/home" "$dir/run"
  chmod 700 "$dir/run"
  echo "$dir"
}
# The web view's folders of a profile, as the program derives them from XDG_DATA_HOME and
# XDG_CACHE_HOME below.
data_dir() { echo "$1/home/data/norvel/webview"; }
cache_dir() { echo "$1/home/cache/norvel/webview"; }
# Started in the background, the program replaces the subshell, so `$!` is its own id. PATH starts
# with a folder of fake openers that record what the program hands to the browser.
# With without_runtime_dir=1 it starts without XDG_RUNTIME_DIR.
run_norvel() {  # profile, stderr file, arguments...
  local profile=$1 err=$2; shift 2
  local runtime=(XDG_RUNTIME_DIR="$profile/run")
  [ "${without_runtime_dir:-}" = 1 ] && runtime=(-u XDG_RUNTIME_DIR)
  exec env "${runtime[@]}" HOME="$profile/home" XDG_DATA_HOME="$profile/home/data" \
    XDG_CACHE_HOME="$profile/home/cache" XDG_STATE_HOME="$profile/home/state" NORVEL_TRACE_REPLIES=get_snapshot \
    PATH="$work/openers:$PATH" \
    "$norvel" "$@" 2>"$err"
}
# A profile whose first run is done: set-up finished and this release's what's-new seen. WebKit
# itself writes the page's local storage for the program's origin, through the seeding helper on
# the same folders; reading it back in a new process proves it reached the disk.
seed_profile() {
  local profile=$1 stored
  # First run done, this release's news seen, and the connector set-up already offered once (a
  # start without a connector would otherwise open it).
  local keys=(didCompleteFirstRunSetup norvel.whatsNew.lastSeenVersion didAutoShowConnectorOnboarding)
  HOME="$profile/home" "$seed_storage" "$(data_dir "$profile")" "$(cache_dir "$profile")" \
    didCompleteFirstRunSetup=1 norvel.whatsNew.lastSeenVersion=marrowby-2026.09 \
    didAutoShowConnectorOnboarding=1 >/dev/null
  stored=$(HOME="$profile/home" "$seed_storage" "$(data_dir "$profile")" "$(cache_dir "$profile")" --read "${keys[@]}")
  if [ "$stored" != $'didCompleteFirstRunSetup=1\nnorvel.whatsNew.lastSeenVersion=marrowby-2026.09\ndidAutoShowConnectorOnboarding=1' ]; then
    echo "seeding $profile failed: '$stored'" >&2
    return 1
  fi
}
replies() { grep -c '^norvel: reply get_snapshot ' "$1" || true; }

mkdir -p "$work/openers"
for opener in xdg-open gio; do
  printf '#!/bin/sh\necho "$*" >> "%s/opened"\n' "$work" >"$work/openers/$opener"
  chmod +x "$work/openers/$opener"
done

# ---- 0. --help: the usage on standard output and exit 0, without a display ----
set +e
help=$(env -u DISPLAY "$norvel" --help 2>&1)
code=$?
set -e
case "$help" in
  "Usage: norvel [--autostart]"*"--autostart"*"--help"*) [ "$code" = 0 ] && pass "--help prints the usage and exits 0" \
                                                             || fail "--help exited $code" ;;
  *) fail "--help printed: ${help:0:300}" ;;
esac

# ---- the fake connector on a port of its choosing ----
start_fake_connector "$fake_connector"
[ -n "$NORVEL_CONNECTOR_URL" ] || { echo "no connector address" >&2; exit 1; }

# ---- 1. a start view opens main; the page's get_snapshot is answered through the bridge ----
first=$(new_profile first)
seed_profile "$first" || fail "the first profile could not be seeded"
NORVEL_START_VIEW=Dashboard run_norvel "$first" "$first/err" &
first_pid=$!
track "$first_pid"
if eventually has_visible_main; then
  # The dashboard is centred on the 1280 x 800 screen.
  geometry=$(main_geometry)
  [ "$geometry" = "1080x760+100+20" ] && pass "main opens on the dashboard at 1080x760+100+20" \
    || fail "main has geometry '$geometry', not 1080x760+100+20"
else
  fail "main did not open for NORVEL_START_VIEW=Dashboard"
fi
if eventually grep -q '^norvel: reply get_snapshot ok ' "$first/err"; then
  reply=$(grep -m1 '^norvel: reply get_snapshot ok ' "$first/err")
  case "$reply" in
    *'"connectorVersion":"26.47.2"'*) pass "get_snapshot answered with the connector's snapshot" ;;
    *' ok null') pass "get_snapshot answered (null: the page asked before the first poll)" ;;
    *) fail "unexpected get_snapshot reply: ${reply:0:200}" ;;
  esac
else
  fail "no get_snapshot reply reached the page"; head -c 2000 "$first/err" >&2
fi

# ---- 1b. a right click on the page offers no browser menu ----
# The dashboard fills the window from (100, 20); its middle holds no text field.
if has_visible_main; then
  if has_popup; then fail "a popup shows before any right click"; fi
  pointer_to 640 400
  xdotool click 3
  if within 2 has_popup; then
    fail "a right click on the page opened a menu"
    xdotool key Escape
  else
    pass "a right click on the page opens no menu"
  fi
fi

# ---- 1c. a file dragged in from another program is neither opened nor navigated to ----
# Another program's window at the screen's top-left corner drags a file; a second one, lower down,
# takes file drops and shows that the drag works at all.
if has_visible_main; then
  dropped="$work/dropped.html"
  echo '<p>dropped</p>' >"$dropped"
  "$drag_source" --source "file://$dropped" 0 0 >"$work/source.out" 2>&1 &
  track $!
  "$drag_source" --target 0 640 >"$work/target.out" 2>&1 &
  track $!
  eventually grep -q '^ready$' "$work/source.out" && eventually grep -q '^ready$' "$work/target.out" \
    || fail "the drag helpers did not come up"
  drag_to() {  # x y: press on the source, pass GTK's drag threshold, move there and let go
    pointer_to 40 60
    xdotool mousedown 1
    local step
    for step in 1 2 3 4 5 6 7 8 9 10; do
      pointer_to $((40 + ($1 - 40) * step / 10)) $((60 + ($2 - 60) * step / 10))
      sleep 0.05  # paces the drag as a hand would
    done
    xdotool mouseup 1
  }
  drag_to 60 700
  eventually grep -q "^received file://$dropped\$" "$work/target.out" && pass "a file drag works on this display" \
    || fail "the control drop did not arrive: $(cat "$work/source.out" "$work/target.out")"
  before=$(replies "$first/err")
  drag_to 640 400
  ended() { [ "$(grep -c '^drag ended$' "$work/source.out")" = 2 ]; }
  eventually ended || fail "the drag onto main did not end"
  requested=$(grep -c '^data requested$' "$work/source.out" || true)
  [ "$requested" = 1 ] && pass "the program never asked for the dropped file" \
    || fail "the dragged file was asked for $requested times (1 is the control's)"
  # A page that was replaced would load again and ask for the snapshot again.
  reloaded() { [ "$(replies "$first/err")" != "$before" ]; }
  if within 2 reloaded; then fail "the page loaded again after the drop"; else pass "the page stayed as it was"; fi
  [ -e "$work/opened" ] && fail "the drop opened: $(cat "$work/opened")" || pass "nothing was opened"
  has_visible_main && pass "main still shows after the drop" || fail "main went away after the drop"
  stop_process "${pids[@]: -2}" || true  # the two helpers
fi

# ---- 1d. the pages' web process dies: the program logs it, every page loads again and paints ----
# The main page asks for the snapshot again as it loads; its window shows the dashboard again.
web_processes() {  # of the first instance: its descendants named WebKitWebProcess
  ps -e -o pid=,ppid=,comm= | awk -v root="$first_pid" '
    { parent[$1] = $2; name[$1] = $3 }
    END { for (p in name) if (name[p] ~ /^WebKitWebProces/) for (up = parent[p]; up > 1; up = parent[up]) if (up == root) { print p; break } }'
}
# The mean brightness of main's area on screen (0 black, 1 white), from a screenshot.
main_brightness() {
  import -window root -crop 1080x760+100+20 "$work/main-now.png" 2>/dev/null &&
    convert "$work/main-now.png" -format '%[fx:mean]' info: 2>/dev/null
}
painted_like() {  # reference brightness: within 0.02 of it
  local now
  now=$(main_brightness) || return 1
  python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) < 0.02 else 1)" "$now" "$1"
}
# The dashboard greets the pins the fake usage unlocks with ceremonies queued in the page's memory
# only; a page that loads again does not show them, so they are closed (Escape, one at a time) and
# the reference is the plain dashboard once two looks a second apart agree.
close_ceremonies() {
  xdotool windowfocus --sync "$(visible_main_windows | head -n1)" 2>/dev/null || true
  local _
  for _ in $(seq 1 60); do
    xdotool key Escape
    sleep 0.25  # paces the presses: the next ceremony comes with a render
  done
}
steady_brightness() {
  local one two
  one=$(main_brightness) || return 1
  sleep 1
  two=$(main_brightness) || return 1
  python3 -c "import sys; sys.exit(0 if abs(float(sys.argv[1]) - float(sys.argv[2])) < 0.005 else 1)" "$one" "$two" || return 1
  echo "$two"
}
if has_visible_main; then
  close_ceremonies
  until painted_before=$(steady_brightness); do
    [ "$(date +%s)" -ge "$test_deadline" ] && { painted_before=0; break; }
  done
  before=$(replies "$first/err")
  victims=$(web_processes)
  if [ "$(echo "$victims" | grep -c .)" = 1 ]; then
    kill -KILL "$victims"
    more_replies() { [ "$(replies "$first/err")" -gt "$before" ]; }
    log="$first/home/state/norvel/norvel.log"
    eventually grep -q "the pages' web process crashed; every page loads again" "$log" \
      && pass "the program logs the end of its pages' web process" \
      || fail "no log line about the web process; the log: $(tail -n 5 "$log" 2>&1)"
    eventually more_replies && pass "the main page loaded again and asked for the snapshot" \
      || fail "the main page never asked for the snapshot again ($before replies before, $(replies "$first/err") now)"
    eventually painted_like "$painted_before" && pass "main paints the dashboard again" \
      || fail "main's brightness is $(main_brightness), was $painted_before before the web process died"
    running "$first_pid" && pass "the program keeps running" || fail "the program ended with its web process"
    [ "$(web_processes | grep -c .)" = 1 ] && pass "one new web process serves the pages" \
      || fail "web processes now: $(web_processes | tr '\n' ' ')"
  else
    fail "expected one web process of the program, found: $(echo "$victims" | tr '\n' ' ')"
  fi
fi

# ---- 2. a second start hands over and exits 0; the first keeps running ----
for args in "" "--autostart"; do
  set +e
  # shellcheck disable=SC2086 # no argument, or the one argument
  # A second start sets up GTK, WebKit and its embedded pages before it asks the first instance: on a machine
  # many times oversubscribed that alone took longer than 30 s.
  timeout 90 env HOME="$first/home" XDG_RUNTIME_DIR="$first/run" XDG_STATE_HOME="$first/home/state" "$norvel" $args \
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

# ---- 3. the popover without a tray click sits in the work area's bottom-right corner; with the ----
# ---- developer switch a right click offers the inspector (which also shows that popups() sees menus)
# 460 wide with a 10 pixel margin: x = 1280 - 460 - 10, and its bottom at 800 - 10. It is 680 high
# until the page reports the height of its content, and that height once it has (which on a busy
# machine may come before the window first shows).
popover=$(new_profile popover)
seed_profile "$popover" || fail "the popover profile could not be seeded"
stop_process "$first_pid"
eventually bash -c "! kill -0 $first_pid 2>/dev/null" || fail "the first instance did not end"
NORVEL_START_VIEW=popover NORVEL_DEVTOOLS=1 run_norvel "$popover" "$popover/err" &
popover_pid=$!
track "$popover_pid"
if eventually has_visible_main; then
  # Judged on the read that saw it: the page's own height report may resize it a moment later.
  in_corner() {  # WxH+X+Y
    [[ $1 =~ ^460x([0-9]+)\+810\+([0-9]+)$ ]] && (( BASH_REMATCH[1] >= 420 && BASH_REMATCH[1] + BASH_REMATCH[2] == 790 ))
  }
  popover_placed() { geometry=$(main_geometry); in_corner "$geometry"; }
  eventually popover_placed || true
  in_corner "$geometry" && pass "the popover opens in the bottom-right corner at $geometry" \
    || fail "the popover has geometry '$geometry', not 460 wide with its bottom-right corner at 1270,790"
  pointer_to 1040 450
  xdotool click 3
  if eventually has_popup; then
    pass "with NORVEL_DEVTOOLS=1 a right click opens the inspector's menu"
    # Escape reaches the menu once it holds the keyboard, which may take a moment after it shows.
    close_menu() { xdotool key Escape; sleep 0.3; ! has_popup; }
    eventually close_menu || fail "the menu did not close"
  else
    fail "with NORVEL_DEVTOOLS=1 a right click opened no menu"
  fi
else
  fail "main did not open for NORVEL_START_VIEW=popover"
fi
stop_process "$popover_pid"
eventually bash -c "! kill -0 $popover_pid 2>/dev/null" || fail "the popover instance did not end"

# ---- 4. --autostart stays in the tray on a profile whose first run is done ----
# Without XDG_RUNTIME_DIR: the single-instance socket goes into a private folder of the state
# folder (XDG_STATE_HOME, else ~/.local/state), never into a shared one.
tray=$(new_profile tray)
seed_profile "$tray" || fail "the tray profile could not be seeded"
without_runtime_dir=1 run_norvel "$tray" "$tray/err" --autostart &
tray_pid=$!
track "$tray_pid"
# The hidden main page still loads and asks for the snapshot: the program is up.
if eventually grep -q '^norvel: reply get_snapshot ' "$tray/err"; then
  # Past the 0.9 s after which a start without --autostart shows main.
  if within 3 has_visible_main; then fail "--autostart showed a window"; else pass "--autostart shows nothing"; fi
  running "$tray_pid" && pass "--autostart keeps running in the tray" || fail "--autostart instance ended"
else
  fail "--autostart instance did not come up"; head -c 2000 "$tray/err" >&2
fi
instance="$tray/home/state/norvel/run"
if [ -S "$instance/instance.sock" ] && [ "$(mode_of "$instance")" = 700 ]; then
  pass "without XDG_RUNTIME_DIR the instance socket is in a private folder of the state folder"
else
  fail "instance folder $instance: mode $(mode_of "$instance"), $(ls -la "$instance" 2>&1 | head -5)"
fi
set +e
env -u XDG_RUNTIME_DIR HOME="$tray/home" XDG_STATE_HOME="$tray/home/state" timeout 30 "$norvel" \
  2>"$work/tray-second.err"
code=$?
set -e
[ "$code" = 0 ] && pass "a second start finds it there and exits 0" || fail "second start exited $code: $(cat "$work/tray-second.err")"
for folder in "$(data_dir "$tray")" "$(cache_dir "$tray")"; do
  [ "$(mode_of "$folder")" = 700 ] && pass "$(basename "$(dirname "$(dirname "$folder")")") web view folder is private" \
    || fail "$folder has mode $(mode_of "$folder")"
done
stop_process "$tray_pid"
eventually bash -c "! kill -0 $tray_pid 2>/dev/null" || fail "the tray instance did not end"

# ---- 4a. links planted at the web view folders are never written through ----
planted=$(new_profile planted)
mkdir -p "$planted/home/data/norvel" "$planted/home/cache/norvel" "$planted/elsewhere/data" "$planted/elsewhere/cache"
ln -s "$planted/elsewhere/data" "$(data_dir "$planted")"
ln -s "$planted/elsewhere/cache" "$(cache_dir "$planted")"
run_norvel "$planted" "$planted/err" &
planted_pid=$!
track "$planted_pid"
# The page has loaded, kept its first-run keys and asked for the snapshot.
if eventually grep -q '^norvel: reply get_snapshot ' "$planted/err"; then
  stop_process "$planted_pid"
  eventually bash -c "! kill -0 $planted_pid 2>/dev/null" || fail "the planted instance did not end"
  written=$(find "$planted/elsewhere" -mindepth 2 | head -n3)
  [ -z "$written" ] && pass "nothing was written through links at the web view folders" \
    || fail "written through the planted links: $written"
  grep -q "the pages' storage is kept in memory for this run" "$planted/home/state/norvel/norvel.log" \
    && pass "the log says why the pages' storage is not kept" || fail "no log line about the web view folders"
else
  fail "the instance with planted links did not come up"; head -c 2000 "$planted/err" >&2
fi

# ---- 4b. a first launch shows set-up, even under --autostart (the page's own first-run routing) ----
fresh=$(new_profile fresh)
run_norvel "$fresh" "$fresh/err" --autostart &
fresh_pid=$!
track "$fresh_pid"
eventually has_visible_main && pass "a first launch under --autostart shows set-up" \
  || fail "a first launch under --autostart showed nothing"
stop_process "$fresh_pid"
eventually bash -c "! kill -0 $fresh_pid 2>/dev/null" || fail "the fresh instance did not end"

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

# ---- 6. the first snapshot of a fresh profile unlocks First Light and tells the desktop ----
# A private session bus with a notification daemon of the test's own.
dbus-daemon --config-file="$(dirname "$0")/../support/session-bus.conf" --fork --print-address=3 --print-pid=4 3>"$work/bus.address" 4>"$work/bus.pid"
track "$(cat "$work/bus.pid")"
bus_address=$(head -n1 "$work/bus.address")
DBUS_SESSION_BUS_ADDRESS=$bus_address "$notify_stub" >"$work/notifications" 2>&1 &
track $!
eventually grep -q '^ready$' "$work/notifications" || fail "the notification daemon did not start: $(cat "$work/notifications")"
pins=$(new_profile pins)
HOME="$pins/home" "$seed_storage" "$(data_dir "$pins")" "$(cache_dir "$pins")" \
  didCompleteFirstRunSetup=1 norvel.whatsNew.lastSeenVersion=marrowby-2026.09 didAutoShowConnectorOnboarding=1 \
  norVel.appLanguage=en >/dev/null || fail "the pins profile could not be seeded"
DBUS_SESSION_BUS_ADDRESS=$bus_address run_norvel "$pins" "$pins/err" --autostart &
pins_pid=$!
track "$pins_pid"
# The first snapshot unlocks a burst of pins: one notification, alone or counting the burst.
first_light() {
  grep -q $'^notify\tFirst Light pin unlocked\t첫 토큰 사용이 기록된 날$' "$work/notifications" ||
    grep -qE $'^notify\t[0-9]+ pins unlocked\t(.*, )?First Light(, |$)' "$work/notifications"
}
if eventually first_light; then
  pass "the unlock of First Light reached the desktop's notification daemon"
else
  fail "no First Light notification; the daemon saw: $(head -c 1000 "$work/notifications")"; head -c 2000 "$pins/err" >&2
fi
grep -q 'Corvane Cat' "$work/notifications" && fail "the release pin was announced" || pass "the release pin is granted silently"
stop_process "$pins_pid"
eventually bash -c "! kill -0 $pins_pid 2>/dev/null" || fail "the pins instance did not end"

# ---- 7. the overlay bar shows the quota text the main page sends it ----
# The release's overlay announcement counts as seen and the machine's load stays off the bar, so
# only the quota text can make the bar wider than its narrowest 180 pixels.
overlay=$(new_profile overlay)
HOME="$overlay/home" "$seed_storage" "$(data_dir "$overlay")" "$(cache_dir "$overlay")" \
  didCompleteFirstRunSetup=1 norvel.whatsNew.lastSeenVersion=marrowby-2026.09 didAutoShowConnectorOnboarding=1 \
  norvel.overlay.lastReleaseRevealVersion=marrowby-2026.09 norVel.overlay.showResources=0 >/dev/null \
  || fail "the overlay profile could not be seeded"
run_norvel "$overlay" "$overlay/err" --autostart &
overlay_pid=$!
track "$overlay_pid"
overlay_width() {
  local id
  id=$(xdotool search --onlyvisible --name '^Nor Vel Overlay$' 2>/dev/null | head -n1)
  [ -n "$id" ] && xwininfo -id "$id" | awk '/^ *Width:/ {print $NF}'
}
wide_overlay() { [ "$(overlay_width)" -gt 240 ] 2>/dev/null; }
if eventually wide_overlay; then
  pass "the overlay bar makes room for the quota text ($(overlay_width) pixels wide)"
else
  fail "the overlay bar is $(overlay_width) pixels wide: no quota text reached it"
fi
artefacts="${NORVEL_BINARY_DIR:-.}/e2e-artefacts"
mkdir -p "$artefacts"
# The picture once the page has painted the bar (a black screen has a mean of 0).
painted() {
  import -window root "$artefacts/program_overlay.png" 2>/dev/null &&
    [ "$(convert "$artefacts/program_overlay.png" -format '%[fx:mean>0.001]' info:)" = 1 ]
}
eventually painted || fail "no screenshot of the painted overlay"
stop_process "$overlay_pid"
eventually bash -c "! kill -0 $overlay_pid 2>/dev/null" || fail "the overlay instance did not end"

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all program checks passed"
