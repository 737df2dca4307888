#!/usr/bin/env bash
# `cmake --install` into a scratch prefix: the tree holds the program, its launcher, its icons in
# every hicolor size and its AppStream record, and nothing else; the launcher and the record pass
# the desktop's validators; the launcher, run as a menu runs it, starts the program, whose window
# carries the class the launcher names, and its launch at log-on names the installed program. Runs
# under Xvfb, with only the loopback network.
#   install_tree_test.sh <build folder> <norvel-seed-storage>
set -uo pipefail
build=$1
seed_storage=$2
source "$(dirname "$0")/../e2e/program_lib.sh"

id=com.quenby.norvel
prefix=$work/prefix
# The install writes its list of files into the build tree; the list made for this scratch prefix
# must not outlive the test, so the build's own is put back as it was.
manifest=$build/install_manifest.txt
had_manifest=0
[ -e "$manifest" ] && cp -p "$manifest" "$work/manifest.before" && had_manifest=1
installed=0
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 && installed=1
if [ "$had_manifest" = 1 ]; then cp -p "$work/manifest.before" "$manifest"; else rm -f "$manifest"; fi
if [ "$installed" != 1 ]; then
  cat "$work/install.log" >&2
  exit 1
fi

# ---- 1. every file, and only those ----
sizes=(16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 512x512)
{
  echo bin/norvel
  echo "share/applications/$id.desktop"
  echo "share/metainfo/$id.metainfo.xml"
  echo share/doc/norvel/copyright
  echo share/doc/norvel/changelog.gz
  for size in "${sizes[@]}"; do echo "share/icons/hicolor/$size/apps/$id.png"; done
} | sort >"$work/expected"
(cd "$prefix" && find . -type f -o -type l | sed 's|^\./||' | sort) >"$work/installed"
if diff -u "$work/expected" "$work/installed" >"$work/tree.diff"; then
  pass "the tree holds exactly the program, the launcher, the record, the copyright file, the changelog and ${#sizes[@]} icons"
else
  fail "installed tree differs:"; cat "$work/tree.diff" >&2
fi
[ -x "$prefix/bin/norvel" ] && pass "the program is executable" || fail "bin/norvel is not executable"
for size in "${sizes[@]}"; do
  icon="$prefix/share/icons/hicolor/$size/apps/$id.png"
  got=$(identify -format '%m %wx%h' "$icon" 2>/dev/null)
  [ "$got" = "PNG $size" ] || fail "icon $size is '$got', expected 'PNG $size'"
done
pass "each icon is a PNG of its folder's size"

# ---- 2. the desktop's validators ----
desktop="$prefix/share/applications/$id.desktop"
if desktop-file-validate "$desktop" >"$work/desktop.out" 2>&1 && [ ! -s "$work/desktop.out" ]; then
  pass "desktop-file-validate accepts the launcher"
else
  fail "desktop-file-validate:"; cat "$work/desktop.out" >&2
fi
# The whole tree: the record, the launcher it names and the icons, as software centres read them.
if appstreamcli validate-tree --no-net --explain "$prefix" >"$work/appstream.out" 2>&1; then
  pass "appstreamcli validate-tree accepts the record"
else
  fail "appstreamcli validate-tree:"; cat "$work/appstream.out" >&2
fi

field() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(field Name)" = "Nor Vel" ] && pass "the launcher is named Nor Vel" || fail "Name is '$(field Name)'"
[ "$(field Icon)" = "$id" ] && pass "the launcher shows the installed icon" || fail "Icon is '$(field Icon)'"
[ "$(field Exec)" = norvel ] && pass "the launcher runs the program from PATH" || fail "Exec is '$(field Exec)'"
case ";$(field Categories)" in *";Utility;"*) pass "the launcher sits among the utilities" ;;
  *) fail "Categories is '$(field Categories)'" ;; esac

# ---- 3. started as the menu starts it ----
# gtk-launch finds the launcher through XDG_DATA_DIRS and runs its Exec from PATH; a fresh profile
# opens the set-up window. The window's X class must be the launcher's StartupWMClass, also when
# the program is called by another name.
profile=$work/profile
mkdir -p "$profile/home" "$profile/run" && chmod 700 "$profile/run"
wm_class=$(field StartupWMClass)
main_pid() { xprop -id "$1" _NET_WM_PID 2>/dev/null | sed -n 's/.* = //p'; }
names_pid() { [ -n "$(main_pid "$1")" ]; }
main_window() { xdotool search --onlyvisible --name '^Nor Vel$' 2>/dev/null | head -n1; }
# Ends the program that shows window $1 and waits until it is gone: the next start in the same
# profile would otherwise hand itself over to the one still ending.
stop_program() {
  local pid=
  eventually names_pid "$1" && pid=$(main_pid "$1")
  if [ -z "$pid" ]; then fail "window $1 names no process"; return; fi
  kill "$pid" 2>/dev/null
  eventually sh -c "! kill -0 $pid 2>/dev/null" || fail "the program ($pid) did not end"
}
ln -s "$prefix/bin/norvel" "$work/another-name"
for how in launcher link; do
  (
    export XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_CONFIG_HOME="$profile/home/.config" PATH="$prefix/bin:$PATH" \
    NORVEL_CONNECTOR_URL=http://127.0.0.1:9
    if [ "$how" = launcher ]; then
      exec_in_profile "$profile" gtk-launch "$id"
    else
      exec_in_profile "$profile" "$work/another-name"
    fi
  ) >"$work/$how.out" 2>&1 &
  pids+=($!)
  if eventually has_main && window=$(main_window) && [ -n "$window" ]; then
    class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*= "\([^"]*\)", "\([^"]*\)"/\2/p')
    [ "$class" = "$wm_class" ] && pass "started by $how: the window's class is $wm_class" \
      || fail "started by $how: the window's class is '$class', the launcher names '$wm_class'"
    stop_program "$window"
  else
    fail "started by $how: no window"; head -c 2000 "$work/$how.out" >&2
  fi
done

# ---- 4. launch at log-on names the installed program ----
# A profile whose first run is done and whose user once chose launch at log-on, but has no entry:
# the page puts the entry back at start, naming the program that runs.
profile=$work/profile-autostart
mkdir -p "$profile/home" "$profile/run" && chmod 700 "$profile/run"
HOME="$profile/home" "$seed_storage" "$profile/home/data/norvel/webview" "$profile/home/cache/norvel/webview" \
  didCompleteFirstRunSetup=1 norvel.whatsNew.lastSeenVersion=marrowby-2026.09 didAutoShowConnectorOnboarding=1 \
  norvel.launchAtLogin.enabled=1 >/dev/null
entry=$profile/home/.config/autostart/norvel.desktop
(
  export XDG_DATA_DIRS="$prefix/share:/usr/share" XDG_CONFIG_HOME="$profile/home/.config" PATH="$prefix/bin:$PATH" \
    NORVEL_CONNECTOR_URL=http://127.0.0.1:9
  exec_in_profile "$profile" gtk-launch "$id"
) >"$work/autostart.out" 2>&1 &
pids+=($!)
if eventually test -s "$entry"; then
  exec_line=$(sed -n 's/^Exec=//p' "$entry")
  [ "$exec_line" = "$prefix/bin/norvel --autostart" ] && pass "the log-on entry runs the installed program" \
    || fail "the log-on entry runs '$exec_line', expected '$prefix/bin/norvel --autostart'"
else
  fail "no log-on entry was written"; head -c 2000 "$work/autostart.out" >&2
fi
eventually has_main && window=$(main_window) && [ -n "$window" ] && stop_program "$window"

echo "$failures failed"
[ "$failures" -eq 0 ]
