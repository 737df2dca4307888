#!/usr/bin/env bash
# Measures the desktop program at start and at rest, beside a bare GTK + WebKitGTK window, on a
# private X server (Xvfb, black root) and a private session bus with a tray host that reads the
# icon and tool tip back whenever they change, as a panel does. The fake connector serves the
# benchmark snapshot (tests/fixtures/snapshot-large.json, 78 KB; its pet runs) with its times
# stamped at each request, as a running connector's snapshot is fresh.
#
#   scripts/measure-desktop.sh [--build DIR] [--baseline DIR] [--runs N] [--idle SECONDS]
#                              [--repeat N] [--rest STATES]
#
#   --build DIR      the build to measure (default build/release); its tools are used for all
#   --baseline DIR   another build's program to measure in the same run, side by side
#   --runs N         start-ups per program (default 5; the median is reported; 0 skips them)
#   --idle SECONDS   length of each idle window (default 30)
#   --repeat N       windows per state and program, interleaved (default 1; the summary gives
#                    the median of the CPU figures)
#   --rest STATES    the states measured (default "tray tray-off dashboard popover ceremony pet
#                    toast bare"):
#                      tray       the tray only (--autostart), the pet sprinting, the overlay bar
#                                 shown (the default): at rest
#                      tray-off   the same with the overlay bar switched off
#                      tray-asleep the tray only, the overlay bar shown, the agents asleep
#                      dashboard  the dashboard open and still (the agents asleep, every pin had)
#                      popover    the popover open and still
#                      dashboard-off, popover-off  the same with the overlay bar switched off, so
#                                 that the bar's share of the still window shows apart
#                      ceremony   the dashboard open while a pin's unlock ceremony floats
#                      ceremony-off the same with the overlay bar switched off
#                      pet        the dashboard open with the pet sprinting in the page
#                      pet-off    the same with the overlay bar switched off
#                      popover-pet the popover open with the pet sprinting in it
#                      appearance the dashboard's Appearance open and still (the agents asleep,
#                                 the default pack): the pet picker's previews stand, but for the
#                                 pets that move in their sleep
#                      appearance-pet the same with the agents busy: every preview runs
#                      picker     the same scrolled down to the pet picker (a page script given by
#                                 NORVEL_PAGE_PROBE scrolls it into view)
#                      pins       the dashboard's pins board open (the agents asleep)
#                      toast      the tray only, the overlay off, a news toast sliding in every
#                                 8 s (a page script asks for it; see NORVEL_PAGE_PROBE)
#                      bare       bare-webview's window
#
# Every profile the program starts on has finished its first run (set-up done, this release's
# what's-new seen, the connector set-up offered), written into the page's storage beforehand by
# norvel-seed-storage; a fresh profile would open set-up at once instead.
# Start-up: exec to the main window mapped and exec to content in it (desktop-probe), for the
# program opening the dashboard (NORVEL_START_VIEW=dashboard, which waits 0.9 s on purpose) and
# for bare-webview showing a tiny page. The runs interleave the programs.
# The states (above), and bare-webview showing its page, each settled for 8 s (Appearance's 28 s:
# its sheets load first) and then watched for the idle window. "Still" states are served a copy of the snapshot whose agents sleep (no
# process, stage "sleeping"), so no pet moves; the others the snapshot as it is (its pet sprints).
# Each window measures CPU time from /proc/<pid>/stat (utime + stime, all threads, including
# threads that ended; so the machine's load shows as little as it can), wake-ups
# as each thread's voluntary context switches (/proc/<pid>/task/*/status; its preemptions apart, as
# they follow the machine's load) and its CPU time (schedstat; a thread started within the window
# counts from its start and is marked "(new)"; one that ended within it shows only in the
# process's CPU), private memory as RssAnon (/proc/<pid>/status), each WebKit process apart,
# and the tray host's reads. A summary at the end puts the figures beside the bare window and the goals.
# Needs: xvfb-run, dbus-run-session; builds with the targets norvel, fake-connector,
# bare-webview, desktop-probe, norvel-tray-host and norvel-seed-storage (tests/e2e).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
baseline=""
runs=5
idle=30
rest="tray tray-off dashboard popover ceremony pet toast bare"
repeat=1
settle=8
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --baseline) baseline=$(cd "$2" && pwd); shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --idle) idle=$2; shift 2 ;;
    --rest) rest=$2; shift 2 ;;
    --repeat) repeat=$2; shift 2 ;;
    -h|--help) sed -n '2,60p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ -z "${NORVEL_MEASURE_INNER:-}" ]; then
  export NORVEL_MEASURE_INNER=1
  args=(--build "$build" --runs "$runs" --idle "$idle" --repeat "$repeat" --rest "$rest")
  [ -n "$baseline" ] && args+=(--baseline "$baseline")
  exec dbus-run-session --config-file="$root/tests/support/session-bus.conf" -- xvfb-run -a -s "-screen 0 1280x800x24 -br" "$0" "${args[@]}"
fi

norvel=$build/src/main/norvel
fake_connector=$build/tools/fake_connector/fake-connector
bare=$build/tools/bare_webview/bare-webview
probe=$build/tools/desktop_probe/desktop-probe
tray_host=$build/tools/tray_host/norvel-tray-host
seed_storage=$build/tests/e2e/norvel-seed-storage
fixture=$root/tests/fixtures/snapshot-large.json
for program in "$norvel" "$fake_connector" "$bare" "$probe" "$tray_host" "$seed_storage"; do
  [ -x "$program" ] || { echo "missing $program (build its target first)" >&2; exit 2; }
done
programs=(current)
declare -A binary=([current]=$norvel)
if [ -n "$baseline" ]; then
  [ -x "$baseline/src/main/norvel" ] || { echo "missing $baseline/src/main/norvel" >&2; exit 2; }
  programs=(baseline current)
  binary[baseline]=$baseline/src/main/norvel
fi

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

eventually() {  # seconds, command...
  local deadline=$(( $(date +%s) + $1 )); shift
  until "$@" >/dev/null 2>&1; do
    [ "$(date +%s)" -ge "$deadline" ] && return 1
    sleep 0.05
  done
}

"$tray_host" >"$work/host.out" 2>&1 &
host_pid=$!
pids+=("$host_pid")
eventually 10 grep -q 'tray host ready' "$work/host.out" || { cat "$work/host.out" >&2; exit 1; }

# Two connectors: the benchmark snapshot as it is (the pet sprints), and a copy whose agents sleep.
python3 - "$fixture" "$work/sleeping.json" <<'PY'
import json, sys
snapshot = json.load(open(sys.argv[1]))
activity = snapshot["activity"]
activity.update(processCount=0, runnableProcessCount=0, totalCPUPercent=0.0, activityScore=0.0, motionStage="sleeping",
                countsByProvider={}, processes=[])
json.dump(snapshot, open(sys.argv[2], "w"))
PY
start_connector() {  # name snapshot variable: sets the variable to its address
  # Not in a subshell: its pid must reach the list that cleanup ends.
  "$fake_connector" --port 0 --snapshot "$2" >"$work/connector-$1.out" 2>&1 &
  pids+=($!)
  eventually 10 grep -q 'listening on' "$work/connector-$1.out" || { cat "$work/connector-$1.out" >&2; exit 1; }
  printf -v "$3" '%s' "$(sed -n 's/.*listening on \(http:[^ ]*\).*/\1/p' "$work/connector-$1.out")"
}
start_connector running "$fixture" connector_url
start_connector sleeping "$work/sleeping.json" sleeping_url

# Every pin already had, so that no unlock ceremony covers a still screen.
every_pin=$(cd "$root/ui/assets/pins" && ls pin_*.png | sed 's/^pin_\(.*\)\.png$/"\1":"2026-01-01T00:00:00Z"/' | paste -sd, -)
# The news toast state's page script: the main page asks for a toast every 8 s.
cat >"$work/toast-driver.js" <<'JS'
if (location.pathname === '/index.html' || location.pathname === '/') {
  setInterval(() => window.__NORVEL__?.core.invoke('show_news_toast', { title: 'New AI news', body: 'Agents learn to share the quota', source: 'Norvel Discover', theme: 'light', pack: 'classic' }), 8000);
}
JS

# The picker state's page script: the main page scrolls the pet picker into view once it shows.
cat >"$work/picker-driver.js" <<'JS'
if (location.pathname === '/index.html' || location.pathname === '/') {
  const find = setInterval(() => {
    const picker = document.querySelector('.appearance-mascot-card');
    if (!picker) return;
    clearInterval(find);
    picker.scrollIntoView({ block: 'start' });
  }, 250);
}
JS

# A new profile per start: its own single-instance socket, web storage and log. The program's
# profiles have finished their first run: WebKit itself writes the page's storage through the
# seeding helper on the same folders.
profile_env() {  # name [further storage entries...] -> prints env assignments
  local dir="$work/profiles/$1"
  if [ ! -d "$dir" ]; then
    mkdir -p "$dir/home" "$dir/run"
    chmod 700 "$dir/run"
    if [ "${1%%-*}" != bare ]; then
      HOME="$dir/home" "$seed_storage" "$dir/home/data/norvel/webview" "$dir/home/cache/norvel/webview" \
        didCompleteFirstRunSetup=1 norvel.whatsNew.lastSeenVersion=marrowby-2026.09 \
        didAutoShowConnectorOnboarding=1 norvel.overlay.lastReleaseRevealVersion=marrowby-2026.09 \
        "${@:2}" >/dev/null 2>&1 || echo "cannot seed the profile $1" >&2
    fi
  fi
  echo "HOME=$dir/home XDG_RUNTIME_DIR=$dir/run XDG_DATA_HOME=$dir/home/data XDG_CACHE_HOME=$dir/home/cache XDG_STATE_HOME=$dir/home/state XDG_CONFIG_HOME=$dir/home/config"
}

median() { sort -n | awk '{v[NR]=$1} END {if (NR == 0) print "-"; else if (NR % 2) print v[(NR+1)/2]; else printf "%.1f\n", (v[NR/2]+v[NR/2+1])/2}'; }

# ---- start-up ----
if [ "$runs" -gt 0 ]; then
echo "== start-up: exec to window mapped / to content, median of $runs (ms); load average $(cut -d' ' -f1-3 /proc/loadavg) =="
for run in $(seq 1 "$runs"); do
  for name in "${programs[@]}" bare; do
    # shellcheck disable=SC2046 # the assignments are meant to split
    if [ "$name" = bare ]; then
      line=$("$probe" --title "Bare WebKitGTK" -- env $(profile_env "bare-$run") "$bare" || true)
    else
      line=$("$probe" --title "Nor Vel" -- env $(profile_env "$name-start-$run") NORVEL_START_VIEW=dashboard \
        NORVEL_CONNECTOR_URL="$connector_url" "${binary[$name]}" || true)
    fi
    echo "run $run $name: ${line:-no content}" >>"$work/startup.log"
    map=$(sed -n 's/.*map_ms=\([0-9.]*\).*/\1/p' <<<"$line")
    content=$(sed -n 's/.*content_ms=\([0-9.]*\).*/\1/p' <<<"$line")
    [ -n "$map" ] && echo "$map" >>"$work/map-$name"
    [ -n "$content" ] && echo "$content" >>"$work/content-$name"
  done
done
cat "$work/startup.log"
bare_content=$(median <"$work/content-bare" 2>/dev/null || echo -)
printf '%-10s %10s %12s %26s\n' program mapped content "content - 900 ms / bare"
for name in "${programs[@]}" bare; do
  map=$(median <"$work/map-$name" 2>/dev/null || echo -)
  content=$(median <"$work/content-$name" 2>/dev/null || echo -)
  ratio="-"
  if [ "$name" != bare ] && [ "$content" != - ] && [ "$bare_content" != - ]; then
    ratio=$(awk -v c="$content" -v b="$bare_content" 'BEGIN {printf "%.2f", (c - 900) / b}')
  fi
  printf '%-10s %10s %12s %26s\n' "$name" "$map" "$content" "$ratio"
done
printf '%-10s %10s %12s %26s\n' goal "" "" "<= 1.10"
fi

# ---- at rest ----
clock_ticks=$(getconf CLK_TCK)

source "$(dirname "${BASH_SOURCE[0]}")/process-figures.sh"


# pid -> one line per thread: "tid comm run_ns voluntary involuntary" (context switches: a
# voluntary one is a wait the thread entered, so each is followed by one wake-up; involuntary ones
# are preemptions, which grow with the machine's load)
thread_stats() {
  local task
  for task in /proc/"$1"/task/*; do
    [ -r "$task/schedstat" ] || continue
    local name
    # A thread that ended since the check is passed over (under set -e its failed read ended the
    # whole measurement, without a word).
    name=$(tr ' ' '_' <"$task/comm") || continue
    [ "${task##*/}" = "$1" ] && name="main:$name"
    printf '%s %s %s %s\n' "${task##*/}" "$name" "$(awk '{print $1}' "$task/schedstat")" \
      "$(awk '/^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2} END {print v, n}' "$task/status")"
  done 2>/dev/null
}

# pid -> private anonymous memory in kB (RssAnon)
anon_kb() { awk '/^RssAnon:/ {print $2; found=1} END {if (!found) print 0}' "/proc/$1/status" 2>/dev/null || echo 0; }

host_counts() {
  local lines
  lines=$(grep -c '^items ' "$work/host.out" || true)
  kill -USR1 "$host_pid"
  eventually 5 bash -c "[ \$(grep -c '^items ' '$work/host.out') -gt $lines ]" || true
  grep '^items ' "$work/host.out" | tail -n1
}

now() { date +%s.%N; }

# One line per measured state for the summary:
# "name state cpu_program cpu_tree wakeups_per_s anon_program_MB anon_tree_MB"
summary=$work/summary

# What a state starts: the program's arguments, its environment and the storage it is seeded with.
state_setup() {  # state -> sets args, state_env, seed
  args=(); seed=(); state_env=(NORVEL_CONNECTOR_URL="$connector_url")
  case "$1" in
    tray) args=(--autostart) ;;
    tray-off) args=(--autostart); seed=(norVel.overlay.enabled=0) ;;
    tray-asleep) args=(--autostart); state_env=(NORVEL_CONNECTOR_URL="$sleeping_url") ;;
    dashboard) state_env=(NORVEL_CONNECTOR_URL="$sleeping_url" NORVEL_START_VIEW=dashboard); seed=("norvel.pins.unlocked={$every_pin}") ;;
    popover) state_env=(NORVEL_CONNECTOR_URL="$sleeping_url" NORVEL_START_VIEW=popover); seed=("norvel.pins.unlocked={$every_pin}") ;;
    dashboard-off|popover-off) state_env=(NORVEL_CONNECTOR_URL="$sleeping_url" NORVEL_START_VIEW=${1%-off})
      seed=("norvel.pins.unlocked={$every_pin}" norVel.overlay.enabled=0) ;;
    ceremony) state_env=(NORVEL_CONNECTOR_URL="$sleeping_url" NORVEL_START_VIEW=dashboard) ;;
    ceremony-off) state_env=(NORVEL_CONNECTOR_URL="$sleeping_url" NORVEL_START_VIEW=dashboard); seed=(norVel.overlay.enabled=0) ;;
    pet) state_env+=(NORVEL_START_VIEW=dashboard); seed=("norvel.pins.unlocked={$every_pin}") ;;
    pet-off) state_env+=(NORVEL_START_VIEW=dashboard); seed=("norvel.pins.unlocked={$every_pin}" norVel.overlay.enabled=0) ;;
    popover-pet) state_env+=(NORVEL_START_VIEW=popover); seed=("norvel.pins.unlocked={$every_pin}") ;;
    appearance) state_env=(NORVEL_CONNECTOR_URL="$sleeping_url" NORVEL_START_VIEW=dashboard)
      seed=("norvel.pins.unlocked={$every_pin}" norvel.dashboard.selectedTab=appearance) ;;
    appearance-pet) state_env+=(NORVEL_START_VIEW=dashboard); seed=("norvel.pins.unlocked={$every_pin}" norvel.dashboard.selectedTab=appearance) ;;
    picker) state_env+=(NORVEL_START_VIEW=dashboard NORVEL_PAGE_PROBE="$work/picker-driver.js")
      seed=("norvel.pins.unlocked={$every_pin}" norvel.dashboard.selectedTab=appearance) ;;
    pins) state_env=(NORVEL_CONNECTOR_URL="$sleeping_url" NORVEL_START_VIEW=dashboard)
      seed=("norvel.pins.unlocked={$every_pin}" norvel.dashboard.selectedTab=pins) ;;
    toast) args=(--autostart); state_env+=(NORVEL_PAGE_PROBE="$work/toast-driver.js"); seed=(norVel.overlay.enabled=0) ;;
    *) echo "unknown state $1" >&2; exit 2 ;;
  esac
}

measure_idle() {  # name state round
  local name=$1 state=$2 round=${3:-1} pid args=() env_text state_env=() seed=()
  # shellcheck disable=SC2086 # the assignments are meant to split
  if [ "$name" = bare ]; then
    env_text=$(profile_env "$name-idle-$state-$round")
    env $env_text "$bare" >"$work/$name-$state.out" 2>&1 &
  else
    state_setup "$state"
    env_text=$(profile_env "$name-idle-$state-$round" "${seed[@]}")
    env $env_text "${state_env[@]}" "${binary[$name]}" "${args[@]}" >"$work/$name-$state.out" 2>&1 &
  fi
  pid=$!
  pids+=("$pid")
  # Appearance loads the picker's thirty sprite sheets, which takes the page 10 to 20 s on a
  # loaded machine (a drawn placeholder runs until then): those states settle longer.
  case "$state" in
    appearance*|picker) sleep $((settle + 20)) ;;
    *) sleep "$settle" ;;
  esac
  if ! kill -0 "$pid" 2>/dev/null; then echo "$name ($state) ended early" >&2; cat "$work/$name-$state.out" >&2; return; fi

  local family web before_host after_host p t0 t1 seconds
  family=$(descendants "$pid")
  declare -A ticks_before=() ticks_after=()
  before_host=$(host_counts)
  t0=$(now)
  for p in $family; do ticks_before[$p]=$(cpu_ticks "$p"); done
  thread_stats "$pid" >"$work/threads-before"
  web=$(for p in $family; do if [ "$(cat "/proc/$p/comm" 2>/dev/null)" = WebKitWebProces ]; then echo "$p"; fi; done)
  for p in $web; do thread_stats "$p"; done >"$work/web-threads-before"
  sleep "$idle"
  thread_stats "$pid" >"$work/threads-after"
  for p in $web; do thread_stats "$p"; done >"$work/web-threads-after"
  for p in $family; do ticks_after[$p]=$(cpu_ticks "$p"); done
  t1=$(now)
  after_host=$(host_counts)
  # Every rate is over the window as it really was.
  seconds=$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}')

  echo "-- $name, $state (${seconds} s, load average $(cut -d' ' -f1-3 /proc/loadavg)) --"
  printf '  %-22s %8s %12s\n' process "cpu %" "RssAnon MB"
  local cpu_program=0 cpu_tree=0 anon_program=0 anon_tree=0
  for p in $family; do
    [ -r "/proc/$p/stat" ] || continue
    local comm cpu anon
    comm=$(cat "/proc/$p/comm")
    [ "$comm" = bwrap ] && continue
    cpu=$(awk -v a="${ticks_after[$p]:-0}" -v b="${ticks_before[$p]:-0}" -v t="$clock_ticks" -v s="$seconds" 'BEGIN {printf "%.2f", (a - b) / t / s * 100}')
    anon=$(awk -v k="$(anon_kb "$p")" 'BEGIN {printf "%.1f", k / 1024}')
    printf '  %-22s %8s %12s\n' "$comm[$p]" "$cpu" "$anon"
    cpu_tree=$(awk -v a="$cpu_tree" -v b="$cpu" 'BEGIN {print a + b}')
    anon_tree=$(awk -v a="$anon_tree" -v b="$anon" 'BEGIN {print a + b}')
    if [ "$p" = "$pid" ]; then cpu_program=$cpu; anon_program=$anon; fi
  done
  # Wake-ups of the program's own threads, busiest first.
  local wakeups
  wakeups=$(awk -v s="$seconds" 'NR == FNR {n[$1]=$4; next} {total+=$4-n[$1]} END {printf "%.1f", total/s}' \
    "$work/threads-before" "$work/threads-after")
  awk -v s="$seconds" -v name="$name" 'NR == FNR {ns[$1]=$3; n[$1]=$4; p[$1]=$5; next}
    {born=!($1 in n); d=$4-n[$1]; e=$5-p[$1]; total+=d; preempted+=e; ms=($3-ns[$1])/1e6
      line[$1]=sprintf("    %-18s %8.1f wake-ups/s %8.1f ms %6.1f preempted/s%s", $2, d/s, ms, e/s, born ? " (new)" : ""); key[$1]=d}
    END {printf "  %s wake-ups: %.1f/s (preempted %.1f/s)\n", name, total/s, preempted/s; m=0; for (t in key) order[++m]=t
      for (i=1;i<=m;i++) for (j=i+1;j<=m;j++) if (key[order[j]] > key[order[i]]) {x=order[i]; order[i]=order[j]; order[j]=x}
      for (i=1;i<=m && i<=8;i++) print line[order[i]]}' "$work/threads-before" "$work/threads-after"
  # The web process's busiest threads, by CPU time.
  awk -v s="$seconds" 'NR == FNR {ns[$1]=$3; n[$1]=$4; next}
    {born=!($1 in n); ms=($3-ns[$1])/1e6; line[$1]=sprintf("    %-18s %8.1f wake-ups/s %8.1f ms%s", $2, ($4-n[$1])/s, ms, born ? " (new)" : ""); key[$1]=ms}
    END {m=0; for (t in key) order[++m]=t; if (m) print "  web process threads:"
      for (i=1;i<=m;i++) for (j=i+1;j<=m;j++) if (key[order[j]] > key[order[i]]) {x=order[i]; order[i]=order[j]; order[j]=x}
      for (i=1;i<=m && i<=10;i++) print line[order[i]]}' "$work/web-threads-before" "$work/web-threads-after"
  awk -v b="$before_host" -v a="$after_host" -v s="$seconds" 'BEGIN {
    split(b, x, " "); split(a, y, " ");
    printf "  tray host read: %.1f icons/s, %.2f tooltips/s\n", (y[4]-x[4])/s, (y[8]-x[8])/s }'
  echo "$name $state $cpu_program $cpu_tree $wakeups $anon_program $anon_tree" >>"$summary"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

echo
echo "== states: $rest; the poller every 2 s =="
for round in $(seq 1 "$repeat"); do
  for state in $rest; do
    if [ "$state" = bare ]; then
      measure_idle bare window "$round"
    else
      for name in "${programs[@]}"; do measure_idle "$name" "$state" "$round"; done
    fi
  done
done

goal_of() {  # state -> the goals of its row
  case "$1" in
    tray) echo "< 0.5 < 1.5" ;;
    tray-off) echo "- < 1.0" ;;
    tray-asleep) echo "< 0.5 < 1.5" ;;
    dashboard|popover|dashboard-off|popover-off) echo "- < 3" ;;
    appearance|appearance-pet|picker|ceremony|pet|popover-pet|pins) echo "- < 5" ;;
    ceremony-off|pet-off|toast) echo "- < 20" ;;
    *) echo "- -" ;;
  esac
}
echo
echo "== summary (program alone / with its web processes; medians of $repeat window(s)) =="
printf '%-22s %9s %10s %11s %9s %12s %14s\n' "" "cpu %" "tree cpu %" "wake-ups/s" "anon MB" "tree anon MB" "goal cpu/tree"
awk '{key=$1 ", " $2; if (!(key in seen)) {seen[key]=1; order[++n]=key}
      cpu[key]=cpu[key] " " $3; tree[key]=tree[key] " " $4; wake[key]=wake[key] " " $5; anon[key]=$6; anon_tree[key]=$7}
  function median(list,   v, m, i, j, x) { m=split(list, v, " "); for (i=1;i<=m;i++) for (j=i+1;j<=m;j++) if (v[j]+0 < v[i]+0) {x=v[i]; v[i]=v[j]; v[j]=x}
    return (m % 2) ? v[(m+1)/2] : (v[m/2] + v[m/2+1]) / 2 }
  END {for (i=1;i<=n;i++) {k=order[i]; printf "%s|%.2f|%.2f|%.1f|%s|%s\n", k, median(cpu[k]), median(tree[k]), median(wake[k]), anon[k], anon_tree[k]}}' "$summary" |
while IFS='|' read -r label cpu tree wakeups anon anon_tree; do
  printf '%-22s %9s %10s %11s %9s %12s %14s\n' "$label" "$cpu" "$tree" "$wakeups" "$anon" "$anon_tree" "$(goal_of "${label#*, }")"
done
printf '%-22s %9s %10s %11s %9s %12s\n' "goal at rest" "" "" "< 30" "< 30" "< 120"
