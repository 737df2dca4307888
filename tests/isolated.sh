#!/usr/bin/env bash
# Runs one test command in folders of its own, so that tests run side by side (ctest -j) share no
# home, runtime folder, X display, session bus or keyring:
#   isolated.sh [--display] [--bus] [--keyring] -- <command> [arguments...]
# - always: a fresh folder (mktemp -d) holding HOME, the XDG folders (config, data, cache, state),
#   a private XDG_RUNTIME_DIR and TMPDIR; removed when the command ends. The caller's session bus
#   is forgotten (DBUS_SESSION_BUS_ADDRESS unset) unless --bus gives the test one of its own.
# - --display: an X server (Xvfb, 1280 x 800 x 24, never reset) on a display number no other test
#   holds (a lock per number in /tmp, also across network namespaces) and lets in only the
#   holder of this test's cookie; and a private session bus as with --bus. Without one, GLib
#   would start a bus through the display (dbus-launch --autolaunch), which holds the X server
#   grabbed while it starts and outlives the test: seen hanging every X client of a test for good.
# - --bus: a private session bus (dbus-run-session) that ends with the command. It starts no service
#   of the machine's (tests/support/session-bus.conf): what a test talks to, it starts itself.
# - --keyring: on that bus, an unlocked Secret Service keyring (gnome-keyring, password "x"); the
#   command starts once it holds its bus name, so no call starts a second one by activation.
# The exit code is the command's. NORVEL_WAIT_SECONDS (default 120) times NORVEL_TEST_TIME_SCALE
# (tests/isolation.cmake; default 1) bounds the waits for the X server and the keyring to come up.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

display=0
bus=0
keyring=0
while [ $# -gt 0 ]; do
  case "$1" in
    --display) display=1; bus=1 ;;
    --bus) bus=1 ;;
    --keyring) bus=1; keyring=1 ;;
    --) shift; break ;;
    *) echo "isolated.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done
[ $# -ge 1 ] || { echo "isolated.sh: no command given" >&2; exit 2; }
limit=$(( ${NORVEL_WAIT_SECONDS:-120} * ${NORVEL_TEST_TIME_SCALE:-1} ))

dir=$(mktemp -d "${TMPDIR:-/tmp}/norvel-isolated.XXXXXX")
server=
child=
cleanup() {
  if [ -n "$child" ]; then kill "$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; fi
  # Only while the server still runs as our job: once it has ended, its number may have gone to
  # another process on the machine.
  if [ -n "$server" ] && jobs -pr | grep -qx "$server"; then
    kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true
  fi
  # A daemon the command's bus started (a keyring, say) leaves its process group but keeps this
  # runtime folder in its environment; left running, it holds the caller's output open.
  # One grep reads every process's environment (a test per process would cost seconds of CPU
  # on a busy machine); it runs without the variable, so it does not find itself.
  local file pid strays=()
  while IFS= read -r file; do
    pid=${file#/proc/}
    pid=${pid%/environ}
    [ "$pid" = "$$" ] || strays+=("$pid")
  done < <(env -u XDG_RUNTIME_DIR grep -lzxF "XDG_RUNTIME_DIR=$dir/run" /proc/[0-9]*/environ 2>/dev/null || true)
  if [ "${#strays[@]}" -gt 0 ]; then
    # After a failure, what was still running tells what the command may have waited on.
    if [ "${code:-1}" != 0 ]; then
      echo "isolated.sh: ending what the command left running:" >&2
      ps -o pid=,etime=,args= -p "$(IFS=,; echo "${strays[*]}")" >&2 2>/dev/null || true
    fi
    kill "${strays[@]}" 2>/dev/null || true
  fi
  # A keyring or web process that outlived its bus may still be writing for a moment.
  local tries
  for tries in $(seq 20); do rm -rf "$dir" 2>/dev/null && return 0; sleep 0.5; done
  echo "isolated.sh: could not remove $dir" >&2
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

mkdir -p "$dir/home" "$dir/config" "$dir/data" "$dir/cache" "$dir/state" "$dir/run" "$dir/tmp"
chmod 700 "$dir/run"
export HOME="$dir/home" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/data" XDG_CACHE_HOME="$dir/cache" \
  XDG_STATE_HOME="$dir/state" XDG_RUNTIME_DIR="$dir/run" TMPDIR="$dir/tmp"
unset DBUS_SESSION_BUS_ADDRESS

if [ "$display" = 1 ]; then
  # The server reads every cookie in its file; the client's file names the display once known.
  cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
  : >"$dir/server-auth"
  : >"$dir/xauthority"
  xauth -q -f "$dir/server-auth" add :0 . "$cookie"
  # The display number is chosen here, not by the server (-displayfd alone): in a network namespace
  # of its own (tests/e2e/loopback_only.sh) a server finds every number free, since the abstract
  # socket it tries is private to the namespace, and two tests' servers end up sharing one number
  # and its socket and lock files in /tmp. A lock on a file per number, held by this script and
  # everything it starts, keeps the number to one test; a number some other server holds is
  # passed over.
  # -noreset: without it the server starts over whenever its last client leaves, and a client
  # that connects meanwhile (the program starting while a test polls with xdotool) is refused.
  deadline=$(( $(date +%s) + limit ))
  number=300
  while :; do
    if [ "$number" -gt 999 ] || [ "$(date +%s)" -ge "$deadline" ]; then
      echo "isolated.sh: no X server came up within ${limit} s:" >&2
      cat "$dir/xvfb.log" >&2 2>/dev/null
      exit 1
    fi
    exec 4>>"/tmp/norvel-test-display-$number.lock"
    if ! flock -n 4 || [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ]; then
      exec 4>&-
      number=$((number + 1))
      continue
    fi
    : >"$dir/display-number"
    Xvfb ":$number" -displayfd 3 -auth "$dir/server-auth" -nolisten tcp -noreset -screen 0 1280x800x24 \
      3>"$dir/display-number" >"$dir/xvfb.log" 2>&1 &
    server=$!
    until grep -q '^[0-9][0-9]*$' "$dir/display-number" 2>/dev/null || ! kill -0 "$server" 2>/dev/null ||
      [ "$(date +%s)" -ge "$deadline" ]; do
      sleep 0.05
    done
    grep -q '^[0-9][0-9]*$' "$dir/display-number" 2>/dev/null && break
    # Taken after all (a server outside our tests): the next number.
    kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; server=
    exec 4>&-
    number=$((number + 1))
  done
  export DISPLAY=":$(head -n1 "$dir/display-number")" XAUTHORITY="$dir/xauthority"
  xauth -q -f "$XAUTHORITY" add "$DISPLAY" . "$cookie"
else
  unset DISPLAY XAUTHORITY
fi
unset WAYLAND_DISPLAY

# No bus is ever started through the display: dbus-launch --autolaunch holds the X server grabbed
# while it starts, and one that hangs there stops every X client of the test for good. Whatever
# looks for a bus without finding the test's own is told there is none.
mkdir -p "$dir/bin"
printf '#!/bin/sh\necho "dbus-launch is not available in this test" >&2\nexit 1\n' >"$dir/bin/dbus-launch"
chmod 755 "$dir/bin/dbus-launch"
export PATH="$dir/bin:$PATH"

command=("$@")
if [ "$keyring" = 1 ]; then
  command=(sh -c '
    printf x | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    if ! gdbus wait --session --timeout "$0" org.freedesktop.secrets; then
      echo "isolated.sh: the keyring did not take its bus name within $0 s" >&2
      exit 1
    fi
    exec "$@"' "$limit" "${command[@]}")
fi
if [ "$bus" = 1 ]; then
  command=(dbus-run-session --config-file="$here/support/session-bus.conf" -- "${command[@]}")
fi

# In the background, so that a stop signal reaches the trap (which ends the command) at once.
set +e
"${command[@]}" &
child=$!
wait "$child"
code=$?
child=
set -e
exit "$code"
