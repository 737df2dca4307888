#!/usr/bin/env bash
# The real program's pins board under an X server: on a profile that has every pin, a pin's detail
# opens from the board and its "Save proof card" lands a 1080 x 1080 PNG named for the pin in the
# profile's download folder.
#   pins_program_test.sh <norvel> <fake-connector> <norvel-seed-storage>
# Needs DISPLAY (run it under xvfb-run), xdotool and ImageMagick's import. Screenshots go to
# $NORVEL_E2E_ARTEFACTS when it is set. Everything it starts listens on 127.0.0.1 and is stopped
# on exit.
set -euo pipefail

norvel=$1
fake_connector=$2
seed_storage=$3

source "$(dirname "$0")/program_lib.sh"

shot_prefix=pins

downloaded() { [ -s "$downloads/$1" ]; }

start_fake_connector "$fake_connector"

# First run done, on the pins screen, every pin unlocked. No XDG user directories are configured,
# so downloads go to ~/Downloads.
profile="$work/profile"
mkdir -p "$profile/home" "$profile/run"
chmod 700 "$profile/run"
downloads="$profile/home/Downloads"
HOME="$profile/home" "$seed_storage" "$profile/home/data/norvel/webview" "$profile/home/cache/norvel/webview" \
  didCompleteFirstRunSetup=1 norvel.whatsNew.lastSeenVersion=marrowby-2026.09 didAutoShowConnectorOnboarding=1 \
  norvel.dashboard.selectedTab=pins norVel.appLanguage=en "$(every_pin_unlocked)" >/dev/null

exec_in_profile "$profile" NORVEL_START_VIEW=dashboard NORVEL_TRACE_REPLIES=get_snapshot "$norvel" 2>"$work/err" &
norvel_pid=$!
track "$norvel_pid"
eventually has_main || { fail "main did not open"; head -c 2000 "$work/err" >&2; exit 1; }
eventually grep -q '^norvel: reply get_snapshot ok ' "$work/err" \
  || { fail "the page never read a snapshot"; head -c 2000 "$work/err" >&2; exit 1; }
# The dashboard sits at (100, 20), 1080 x 760, on the 1280 x 800 screen (no window manager): the
# board's first tile (Billion Club, the first legend pin) is under the stat tiles. The page has
# drawn it once the tile's region shows something and holds still.
tile=(360 350 150 135)
middle=(440 170 400 460)  # where the detail opens
if ! eventually region_settled "${tile[@]}"; then
  shot board
  fail "the board's first tile was never drawn"; head -c 2000 "$work/err" >&2; exit 1
fi
shot board

board=$(region_digest "${middle[@]}")
pointer_to 435 396
xdotool click 1
# The detail opens with the focus on "Save proof card".
eventually settled_unlike "$board" "${middle[@]}" || fail "no pin detail opened over the board"
shot detail
xdotool key Return
if eventually downloaded norvel-pin-billion_club.png; then
  card="$downloads/norvel-pin-billion_club.png"
  size=$(python3 -c "import struct,sys; d=open(sys.argv[1],'rb').read(24); print('%dx%d' % struct.unpack('>II', d[16:24]) if d[:8]==b'\x89PNG\r\n\x1a\n' else 'not a png')" "$card")
  [ "$size" = 1080x1080 ] && pass "the proof card landed as a 1080x1080 PNG: $(basename "$card")" \
    || fail "the proof card is $size"
else
  fail "no proof card reached $downloads: $(ls -la "$downloads" 2>&1)"
fi
has_main && pass "main still shows" || fail "main went away"
[ "$(compgen -G "$downloads/*" | wc -l)" = 1 ] && pass "nothing else was downloaded" \
  || fail "the download folder holds: $(ls "$downloads")"

# Ended by SIGTERM, as a session ends it, the program leaves as through "Quit": the log holds the
# saved download and, last, why it quit.
log="$profile/home/state/norvel/norvel.log"
stop_process -TERM "$norvel_pid"
eventually bash -c "! kill -0 $norvel_pid 2>/dev/null" || fail "the program did not end on SIGTERM"
wait "$norvel_pid" && pass "SIGTERM ends the program with exit code 0" || fail "SIGTERM ended the program with exit code $?"
grep -q " info saved a download to $downloads/norvel-pin-billion_club.png\$" "$log" \
  && pass "the log holds the saved download" || fail "no line about the saved download in the log: $(tail -n 5 "$log" 2>&1)"
[ "$(tail -n 1 "$log" | sed 's/^[0-9-]* [0-9:.]* //')" = "info quitting on SIGTERM" ] \
  && pass "the log's last line says the program quit on SIGTERM" || fail "the log ends with: $(tail -n 1 "$log" 2>&1)"

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "all pins program checks passed"
