#!/usr/bin/env bash
# The program's command line, as a process sees it: "--autostart" and "--help" are taken, anything
# else is refused with the usage on standard error and exit status 2 before anything starts.
# Without a display, a command line that is taken goes on to start and stops at the display
# (exit 101), which tells it apart from one refused.
#   arguments_test.sh <norvel>
set -euo pipefail
norvel=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -p "$dir/home" "$dir/run"
chmod 700 "$dir/run"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# arguments (one word each, separated by "|") ; exit status ; first line of standard output ;
# first line of standard error
cases=(
  "|101||failed to run Nor Vel: "
  "--autostart|101||failed to run Nor Vel: "
  "--autostart --autostart|101||failed to run Nor Vel: "
  "--help|0|Usage: norvel [--autostart]|"
  "--autostart --help|0|Usage: norvel [--autostart]|"
  "--bogus|2||norvel: unknown option '--bogus'"
  "--Autostart|2||norvel: unknown option '--Autostart'"
  "--autostart=yes|2||norvel: unknown option '--autostart=yes'"
  "-h|2||norvel: unknown option '-h'"
  "--help --bogus|2||norvel: unknown option '--bogus'"
  "snapshot|2||norvel: unexpected argument 'snapshot'"
  "snapshot --json|2||norvel: unexpected argument 'snapshot'"
  "norvel://settings|2||norvel: unexpected argument 'norvel://settings'"
  "--autostart extra|2||norvel: unexpected argument 'extra'"
)

for row in "${cases[@]}"; do
  IFS='|' read -r words want_code want_out want_err <<<"$row"
  read -ra args <<<"$words"
  set +e
  env -u DISPLAY -u WAYLAND_DISPLAY HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_STATE_HOME="$dir/home/state" \
    timeout 120 "$norvel" "${args[@]}" >"$dir/out" 2>"$dir/err"
  code=$?
  set -e
  out=$(head -n1 "$dir/out")
  err=$(head -n1 "$dir/err")
  what="norvel ${words:-(no arguments)}"
  [ "$code" = "$want_code" ] || fail "$what: exit $code, not $want_code ($(head -c 300 "$dir/err"))"
  [ "$out" = "$want_out" ] || fail "$what: standard output starts '$out', not '$want_out'"
  [[ $err == "$want_err"* ]] || fail "$what: standard error starts '$err', not '$want_err'"
  # A refused command line shows the usage after the reason.
  if [ "$want_code" = 2 ] && ! grep -q '^Usage: norvel \[--autostart\]' "$dir/err"; then
    fail "$what: no usage on standard error"
  fi
done

[ "$failures" = 0 ] || { echo "$failures check(s) failed" >&2; exit 1; }
echo "the command line takes --autostart and --help and refuses anything else with exit status 2"
