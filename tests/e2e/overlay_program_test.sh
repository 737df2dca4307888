#!/usr/bin/env bash
# The real program's overlay bar under an X server, with real pointer input from xdotool: dragged
# with the button held, the bar follows the pointer and stays where it is dropped (also after the
# program's own re-placement and the next payloads), and that place is what the page stores; ten
# drags in a row each move it, and its tooltip goes with it or away. Its
# "⋯" menu opens inside the screen at the top and at the bottom of the work area, in English and
# Korean, at 100 % and 150 %, and where the user placed the bar in the screen's lower half: the
# window grows to hold the menu, away from the screen's edge, with the bar where it was, a click
# elsewhere closes it, and "Hide overlay" can be clicked and hides the bar.
#   overlay_program_test.sh <norvel> <fake-connector> <norvel-seed-storage>
# Needs DISPLAY (run it under xvfb-run; no window manager), xdotool, xwininfo and ImageMagick's
# import. Screenshots go to $NORVEL_E2E_ARTEFACTS when it is set. Everything it starts listens on
# 127.0.0.1 and is stopped on exit.
set -euo pipefail

norvel=$1
fake_connector=$2
seed_storage=$3

source "$(dirname "$0")/program_lib.sh"

shot_prefix=overlay
screen_height=$(xwininfo -root | awk '/^ *Height:/ {print $NF}')

overlay_id() { xdotool search --onlyvisible --name '^Nor Vel Overlay$' 2>/dev/null | head -n1; }
has_overlay() { [ -n "$(overlay_id)" ]; }
no_overlay() { [ -z "$(overlay_id)" ]; }
# "x y width height" of the overlay window, as the X server has it now.
overlay_geometry() {
  local id
  id=$(overlay_id)
  [ -n "$id" ] || return 1
  xwininfo -id "$id" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}'
}
# Whether the overlay is as wide as a bar with quota text (the bare bar is at most 180 wide).
has_quota_text() { local g; g=($(overlay_geometry)) && [ "${g[2]}" -gt 200 ]; }
# Whether the overlay shows its bar (a window not painted yet is black) and has kept its geometry
# for a second: the page has settled and takes pointer input.
settled() {
  local id before
  id=$(overlay_id)
  [ -n "$id" ] || return 1
  [ "$(import -window "$id" png:- 2>/dev/null | convert - -format '%[fx:mean>0.02]' info: 2>/dev/null)" = 1 ] || return 1
  before=$(overlay_geometry)
  sleep 1
  [ "$(overlay_geometry)" = "$before" ]
}
near() { local d=$(($1 - $2)); [ "${d#-}" -le "$3" ]; }
# Whether no window but the overlay shows at x y (with no window manager nothing else of ours
# should, but the tooltip the web view shows for the "⋯" button under a pointer that rested on it
# may lie over the menu).
only_overlay_at() {
  local id child
  id=$(overlay_id)
  [ -n "$id" ] || return 1
  for child in $(xwininfo -root -children | awk '$1 ~ /^0x/ {print $1}'); do
    [ "$((child))" = "$((id))" ] && continue
    xwininfo -id "$child" 2>/dev/null | awk -v px="$1" -v py="$2" '
      /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF}
      /Map State:/ {viewable = $NF == "IsViewable"}
      END {exit !(viewable && px >= x && px < x + w && py >= y && py < y + h)}' && return 1
  done
  return 0
}
# Moves the pointer to x y on the overlay and clicks there once nothing covers the overlay at it.
click_overlay_at() {
  pointer_to "$1" "$2"
  eventually only_overlay_at "$1" "$2" || return 1
  xdotool click 1
}
# The tail of the program's log, after a failed check.
show_log() {
  echo "--- the program's log:" >&2
  find "$profile" -name norvel.log -exec tail -n 30 {} + >&2 || true
  tail -n 30 "$profile/err" >&2 || true
}

start_fake_connector "$fake_connector"

# One run of the program in a fresh profile whose first run is done, with the overlay on and its
# announcement seen; further NAME=value arguments are stored in the page's storage. Sets `pid`,
# `profile` and `data_dir`.
run_with() {  # name, storage...
  local name=$1; shift
  profile="$work/$name"
  mkdir -p "$profile/home" "$profile/run"
  chmod 700 "$profile/run"
  data_dir="$profile/home/data/norvel/webview"
  HOME="$profile/home" "$seed_storage" "$data_dir" "$profile/home/cache/norvel/webview" \
    didCompleteFirstRunSetup=1 norvel.whatsNew.lastSeenVersion=marrowby-2026.09 didAutoShowConnectorOnboarding=1 \
    norvel.overlay.lastReleaseRevealVersion=marrowby-2026.09 norVel.overlay.showResources=0 "$(every_pin_unlocked)" \
    "$@" >/dev/null
  (exec_in_profile "$profile" "$norvel" --autostart 2>"$profile/err") &
  pid=$!
  track "$pid"
  eventually has_quota_text || { fail "$name: no overlay with quota text"; head -c 2000 "$profile/err" >&2; return 1; }
  eventually settled || { fail "$name: the overlay did not settle ($(overlay_geometry))"; return 1; }
}

stop_run() {
  stop_process "$pid"
  eventually bash -c "! kill -0 $pid 2>/dev/null" || fail "the program did not end"
}

# ---- 1. the drag ----
run_with drag norVel.appLanguage=en
read -r x y w h <<<"$(overlay_geometry)"
shot before-drag
# Press on the quota text, move in steps with the button held, release.
grab_x=$((x + 70)); grab_y=$((y + h / 2))
pointer_to "$grab_x" "$grab_y"
xdotool mousedown 1
for step in 1 2 3 4 5 6 7 8 9 10; do
  pointer_to $((grab_x + step * 30)) $((grab_y + step * 40))
  sleep 0.05
done
dropped_x=$((x + 300)); dropped_y=$((y + 400))
# The window system moves the window after the pointer: the bar's last step may still be on its way.
follows() { local g; g=($(overlay_geometry)) && near "${g[0]}" "$dropped_x" 12 && near "${g[1]}" "$dropped_y" 12; }
eventually follows || true
read -r held_x held_y _ _ <<<"$(overlay_geometry)"
xdotool mouseup 1
if near "$held_x" "$dropped_x" 12 && near "$held_y" "$dropped_y" 12; then
  pass "the bar follows the pointer while held ($x,$y -> $held_x,$held_y)"
else
  fail "while held the bar is at $held_x,$held_y, not near $dropped_x,$dropped_y"
fi
# Watched past the program's re-placement (every 3 s) and a few payloads (every 2 s).
moved_away() { local g; g=($(overlay_geometry)) && ! { near "${g[0]}" "$held_x" 4 && near "${g[1]}" "$held_y" 4; }; }
if within 7 moved_away; then
  fail "the bar went back to $(overlay_geometry) after the drop at $held_x,$held_y"
  show_log
else
  read -r after_x after_y _ _ <<<"$(overlay_geometry)"
  pass "the bar stays where it was dropped ($after_x,$after_y)"
fi
shot after-drop
# ---- 1b. ten drags in a row, each after the pointer rested on the bar and its tooltip showed ----
# The program's mapped override-redirect windows other than the bar (its tooltips), "x y w h" each.
# One search finds the program's mapped windows and only those few are looked at closely: a look at
# every window on the screen costs a process or two each, which a loaded machine runs slowly.
tooltips() {
  local id info bar
  bar=$(overlay_id)
  for id in $(xdotool search --onlyvisible --classname '^norvel$' 2>/dev/null); do
    [ "$id" = "$bar" ] && continue
    info=$(xwininfo -id "$id" -stats 2>/dev/null) || continue
    case "$info" in *"Map State: IsViewable"*"Override Redirect State: yes"*) ;; *) continue ;; esac
    awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print x, y, w, h}' <<<"$info"
  done
}
has_tooltip() { [ -n "$(tooltips)" ]; }
# Whether every tooltip on screen lies within 80 pixels of the pointer at x y (or none shows).
tooltips_near() {
  local tx ty tw th
  while read -r tx ty tw th; do
    [ -n "$tx" ] || continue
    [ $(( $1 < tx - 80 || $1 > tx + tw + 80 || $2 < ty - 80 || $2 > ty + th + 80 )) = 0 ] || return 1
  done <<<"$(tooltips)"
}
moved_ok=0
tooltip_ok=0
for drag in 1 2 3 4 5 6 7 8 9 10; do
  read -r x y w h <<<"$(overlay_geometry)"
  grab_x=$((x + 70)); grab_y=$((y + h / 2))
  # Odd drags go down and right, even ones back up and left: the bar stays on the screen.
  sign=$(( drag % 2 ? 1 : -1 ))
  pointer_to "$grab_x" "$grab_y"
  within 5 has_tooltip || true
  xdotool mousedown 1
  for step in 1 2 3 4 5 6; do
    pointer_to $((grab_x + sign * step * 20)) $((grab_y + sign * step * 25))
    sleep 0.05
  done
  target_x=$((x + sign * 120)); target_y=$((y + sign * 150))
  follows() { local g; g=($(overlay_geometry)) && near "${g[0]}" "$target_x" 12 && near "${g[1]}" "$target_y" 12; }
  eventually follows || true
  xdotool mouseup 1
  if follows; then
    moved_ok=$((moved_ok + 1))
  else
    fail "drag $drag of ten did not move the bar: it is at $(overlay_geometry), not near $target_x,$target_y"
  fi
  # The pointer rests on the moved bar: a tooltip shows beside it or none does; one still on its way
  # away is waited for.
  pointer_x=$((grab_x + sign * 120)); pointer_y=$((grab_y + sign * 150))
  if eventually tooltips_near "$pointer_x" "$pointer_y"; then
    tooltip_ok=$((tooltip_ok + 1))
  else
    fail "drag $drag: a tooltip stays away from the pointer at $pointer_x,$pointer_y: $(tooltips | tr '\n' ';')"
    shot "tooltip-after-drag-$drag"
  fi
  eventually settled || true
done
[ "$moved_ok" = 10 ] && pass "ten drags in a row each moved the bar"
[ "$tooltip_ok" = 10 ] && pass "after each drag the bar's tooltip went with it or away"
shot after-ten-drags

# The page stores the place the native side reports; its storage reaches the disk in a moment.
read -r after_x after_y _ _ <<<"$(overlay_geometry)"
stored_here() {
  local sx sy
  sx=$(stored_on_disk "$data_dir" norVel.overlay.customX) && sy=$(stored_on_disk "$data_dir" norVel.overlay.customY) &&
    [ -n "$sx" ] && [ -n "$sy" ] && near "${sx%.*}" "$after_x" 4 && near "${sy%.*}" "$after_y" 4
}
eventually stored_here || true
stop_run
stored=$(HOME="$profile/home" "$seed_storage" "$data_dir" "$profile/home/cache/norvel/webview" \
  --read norVel.overlay.customX norVel.overlay.customY)
stored_x=$(sed -n 's/^norVel\.overlay\.customX=//p' <<<"$stored")
stored_y=$(sed -n 's/^norVel\.overlay\.customY=//p' <<<"$stored")
if [ -n "${stored_x:-}" ] && near "$stored_x" "$after_x" 4 && near "${stored_y:-0}" "$after_y" 4; then
  pass "the page stored the dropped place ($stored_x,$stored_y)"
else
  fail "the page stored '$stored' for a drop at $after_x,$after_y"
fi

# ---- 2. the menu, at both edges, in both languages, at both sizes ----
menu_case() {  # position (top, bottom, or mid: a place of its own in the screen's lower half), language, scale
  local position=$1 language=$2 scale=$3 name="menu-$1-$2-$3"
  local place=("norVel.overlay.position=$position")
  [ "$position" != mid ] || place=(norVel.overlay.position=top norVel.overlay.customX=400 "norVel.overlay.customY=$((screen_height * 5 / 8))")
  run_with "$name" "${place[@]}" "norVel.appLanguage=$language" "norVel.overlay.scale=$scale" || return 0
  local x y w h ox oy ow oh
  read -r x y w h <<<"$(overlay_geometry)"
  # "⋯" sits at the bar's right end, 20 pixels inside the window.
  click_overlay_at "$(python3 -c "print(round($x + $w - 20 - 17 * $scale))")" $((y + h / 2)) \
    || fail "$name: something covers the overlay's \"⋯\" ($(xwininfo -root -children | grep -c "^ *0x") windows)"
  grown() { local g; g=($(overlay_geometry)) && [ "${g[3]}" -ge $((h + 50)) ]; }
  if ! eventually grown; then
    fail "$name: the window did not grow for the menu ($(overlay_geometry))"
    shot "$name-not-grown"
    show_log
    stop_run
    return 0
  fi
  eventually settled || true
  read -r ox oy ow oh <<<"$(overlay_geometry)"
  shot "$name"
  if [ "$oy" -ge 0 ] && [ $((oy + oh)) -le "$screen_height" ]; then
    pass "$name: the open menu is on screen ($ox,$oy ${ow}x$oh)"
  else
    fail "$name: the open menu leaves the screen ($ox,$oy ${ow}x$oh on a screen $screen_height high)"
  fi
  # The bar stays put: the window grows away from the nearer edge, upwards by exactly the menu's
  # height in the lower half of the screen, also where the bar was placed by the user.
  if [ "$position" = top ]; then
    [ "$oy" = "$y" ] && pass "$name: the menu opens under the bar" || fail "$name: the window moved from y $y to $oy"
  else
    [ $((oy + oh)) = $((y + h)) ] && pass "$name: the menu opens over the bar" || fail "$name: the window's bottom moved from $((y + h)) to $((oy + oh))"
  fi
  # A click elsewhere on the desktop closes it.
  pointer_to 640 400
  xdotool click 1
  shrunk() { local g; g=($(overlay_geometry)) && [ "${g[3]}" -lt "$oh" ]; }
  eventually shrunk && pass "$name: a click elsewhere closes the menu" || fail "$name: the menu stayed open ($(overlay_geometry))"
  # Open again and press "Hide overlay", the item next to the bar when the menu is over it, the
  # last one when it is under it. The bar may still be going back to its own size: a "⋯" read off
  # a window in between would be a click on the quota text.
  if ! eventually settled; then
    fail "$name: the overlay did not settle after its menu closed ($(overlay_geometry))"
    stop_run
    return 0
  fi
  read -r x y w h <<<"$(overlay_geometry)"
  click_overlay_at "$(python3 -c "print(round($x + $w - 20 - 17 * $scale))")" $((y + h / 2)) \
    || fail "$name: something covers the overlay's \"⋯\" ($(xwininfo -root -children | grep -c "^ *0x") windows)"
  if ! eventually grown; then
    fail "$name: the menu did not open again ($(overlay_geometry))"
    shot "$name-not-grown-again"
    show_log
    stop_run
    return 0
  fi
  # The window grows first and then moves up over a bottom bar: read it once it is on the screen.
  inside() { local g; g=($(overlay_geometry)) && [ "${g[1]}" -ge 0 ] && [ $((g[1] + g[3])) -le "$screen_height" ]; }
  eventually inside || true
  eventually settled || true  # the page lays the menu out in the grown window
  read -r ox oy ow oh <<<"$(overlay_geometry)"
  # The scaled content sits 8 pixels inside the window's top and bottom, 20 inside its sides. The
  # menu is two 30-pixel items in 4 pixels of padding, 6 from the bar: "Hide overlay" is centred 19
  # pixels above the content's bottom under the bar, 51 below its top over it.
  local item_y item_x
  item_x=$(python3 -c "print(round($ox + $ow - 20 - 40 * $scale))")
  if [ "$position" = top ]; then
    item_y=$(python3 -c "print(round($oy + $oh - 8 - 19 * $scale))")
  else
    item_y=$(python3 -c "print(round($oy + 8 + 51 * $scale))")
  fi
  # The pointer rested on "⋯" while the menu opened: the button's tooltip may cover the item
  # until the pointer leaves the button.
  click_overlay_at "$item_x" "$item_y" || fail "$name: something covers \"Hide overlay\" ($(xwininfo -root -children | grep -c "^ *0x") windows)"
  eventually no_overlay && pass "$name: \"Hide overlay\" is there to click, and hides the bar" \
    || { fail "$name: \"Hide overlay\" at y $item_y did not hide the bar"; shot "$name-hide"; show_log; }
  stop_run
}

menu_case top en 1
menu_case mid en 1
menu_case bottom ko 1.5
menu_case top ko 1.5
menu_case bottom en 1

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all overlay program checks passed"
