#!/usr/bin/env bash
# The program's memory while the connector floods it: the fake connector answers every poll with
# the benchmark snapshot whose providers are replaced by --providers made-up ones (100,000 make a
# 17.6 MB answer), or with one answer of --bytes bytes (--answer oversized: refused for its size),
# and the program runs with the dashboard open for --seconds, on a private X server and session
# bus. Every --interval seconds it prints the resident memory (RSS; for the program also its
# anonymous part, RssAnon) and the CPU of the program and of its WebKit web process; at the end the
# peak, the last figure and the growth over the last minute (flat is about 0), and a screenshot of
# the screen (the dashboard drawn or not) into --shots.
#
#   bench/flood-memory.sh [--build DIR] [--baseline DIR] [--seconds N] [--interval N]
#                         [--providers N] [--answer flood|oversized] [--bytes N]
#                         [--stop-above MB] [--shots DIR] [--smaps DIR]
#
#   --build DIR       the build whose program is measured (default build/release); its tools serve
#   --baseline DIR    another program measured the same way first: a build folder, or a folder
#                     holding a `norvel` binary
#   --seconds N       how long each program is flooded (default 180)
#   --stop-above MB   ends a program's run early once the program and its web process hold more
#                     than this together (default 3000), so a program that grows without end does
#                     not take the shared machine's memory; the report says so
#   --smaps DIR       keeps the program's and its web process's /proc/PID/smaps at the end, and
#                     prints where the program's resident memory lies (per mapped file and the heap)
# Needs: xvfb-run, dbus-run-session, ImageMagick's import; builds with the targets norvel,
# fake-connector and norvel-seed-storage (tests/e2e).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
baseline=""
seconds=180
interval=10
providers=100000
answer=flood
bytes=54000000
stop_above=3000
shots=""
smaps=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build=$(cd "$2" && pwd); shift 2 ;;
    --baseline) baseline=$(cd "$2" && pwd); shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --interval) interval=$2; shift 2 ;;
    --providers) providers=$2; shift 2 ;;
    --answer) answer=$2; shift 2 ;;
    --bytes) bytes=$2; shift 2 ;;
    --stop-above) stop_above=$2; shift 2 ;;
    --shots) mkdir -p "$2"; shots=$(cd "$2" && pwd); shift 2 ;;
    --smaps) mkdir -p "$2"; smaps=$(cd "$2" && pwd); shift 2 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "unknown argument: $1" >&2; exit 2 ;;
  esac
done

if [ -z "${NORVEL_FLOOD_INNER:-}" ]; then
  export NORVEL_FLOOD_INNER=1
  args=(--build "$build" --seconds "$seconds" --interval "$interval" --providers "$providers" --answer "$answer"
        --bytes "$bytes" --stop-above "$stop_above")
  [ -n "$baseline" ] && args+=(--baseline "$baseline")
  [ -n "$shots" ] && args+=(--shots "$shots")
  [ -n "$smaps" ] && args+=(--smaps "$smaps")
  exec dbus-run-session --config-file="$root/tests/support/session-bus.conf" -- xvfb-run -a -s "-screen 0 1280x800x24 -br" "$0" "${args[@]}"
fi

fake_connector=$build/tools/fake_connector/fake-connector
seed_storage=$build/tests/e2e/norvel-seed-storage
fixture=$root/tests/fixtures/snapshot-large.json
for program in "$build/src/main/norvel" "$fake_connector" "$seed_storage"; do
  [ -x "$program" ] || { echo "missing $program (build its target first)" >&2; exit 2; }
done
programs=(current)
declare -A binary=([current]=$build/src/main/norvel)
if [ -n "$baseline" ]; then
  if [ -x "$baseline/src/main/norvel" ]; then binary[baseline]=$baseline/src/main/norvel
  elif [ -x "$baseline/norvel" ]; then binary[baseline]=$baseline/norvel
  else echo "no norvel in $baseline" >&2; exit 2; fi
  programs=(baseline current)
fi

# The work folder, the processes stopped on exit, the deadline wait and the fake connector's start.
# shellcheck source=../tests/e2e/program_lib.sh
source "$root/tests/e2e/program_lib.sh"

# Making a flood's answer takes the connector some seconds before it listens on a busy machine;
# the start waits up to the run's deadline (NORVEL_TEST_SECONDS, else 300 s).
start_fake_connector "$fake_connector" --snapshot "$fixture" --mode "$answer" --providers "$providers" --bytes "$bytes"
connector_url=$NORVEL_CONNECTOR_URL
if [ "$answer" = flood ]; then
  answer_bytes=$(sed -n 's/^flood: .*, \([0-9]*\) bytes a snapshot$/\1/p' "$work/connector.out")
else
  answer_bytes=$bytes
fi

source "$root/scripts/process-figures.sh"
rss_mb() { awk '/^VmRSS:/ {printf "%.0f", $2 / 1024; found=1} END {if (!found) print 0}' "/proc/$1/status" 2>/dev/null || echo 0; }
# The anonymous part of the resident memory (the heap and stacks, not the mapped program file).
anon_mb() { awk '/^RssAnon:/ {printf "%.0f", $2 / 1024; found=1} END {if (!found) print 0}' "/proc/$1/status" 2>/dev/null || echo 0; }
web_process() {  # program pid -> the pid of its largest WebKit web process, or nothing
  local p best="" most=-1
  for p in $(descendants "$1"); do
    [ "$(cat "/proc/$p/comm" 2>/dev/null)" = WebKitWebProces ] || continue
    local m
    m=$(rss_mb "$p")
    if [ "$m" -gt "$most" ]; then most=$m; best=$p; fi
  done
  echo "$best"
}
clock_ticks=$(getconf CLK_TCK)
# One smaps file -> where its resident memory lies: the mappings of no file (heap, stacks, blocks
# of their own), the mapped files (and of these the pages written since, a library's relocations),
# and the ten mappings (by file) holding the most.
resident_by_mapping() {
  awk '/^[0-9a-f]+-[0-9a-f]+ / {name = ($6 == "") ? "[anonymous]" : $6; file = ($6 != "" && $6 !~ /^\[/); next}
       /^Rss:/ {rss[name] += $2; total += $2; if (file) files += $2}
       /^Anonymous:/ {if (file) written += $2}
       END {printf "%.0f MB: no file %.0f, files %.0f (written %.0f); the largest:", total / 1024,
              (total - files) / 1024, files / 1024, written / 1024
            for (n in rss) printf "\n%.1f %s", rss[n] / 1024, n}' "$1" |
    { read -r head; echo "$head"; sort -rn | head -10 | awk '{sub(".*/", "", $2); printf "%s%s %s", (NR > 1 ? ", " : "    "), $2, $1} END {print ""}'; }
}

echo "== flood: the connector answers $answer ($answer_bytes bytes a poll$( [ "$answer" = flood ] && echo ", $providers providers")) for $seconds s; dashboard open =="
echo "   load average $(cut -d' ' -f1-3 /proc/loadavg); memory is RSS in MB, CPU in % of one core over each interval"
summary=$work/summary
for name in "${programs[@]}"; do
  dir=$work/profiles/$name
  mkdir -p "$dir/home" "$dir/run"
  chmod 700 "$dir/run"
  HOME="$dir/home" "$seed_storage" "$dir/home/data/norvel/webview" "$dir/home/cache/norvel/webview" \
    didCompleteFirstRunSetup=1 norvel.whatsNew.lastSeenVersion=marrowby-2026.09 \
    didAutoShowConnectorOnboarding=1 >/dev/null 2>&1 || echo "cannot seed the profile $name" >&2
  env HOME="$dir/home" XDG_RUNTIME_DIR="$dir/run" XDG_DATA_HOME="$dir/home/data" XDG_CACHE_HOME="$dir/home/cache" \
    XDG_STATE_HOME="$dir/home/state" XDG_CONFIG_HOME="$dir/home/config" NORVEL_CONNECTOR_URL="$connector_url" \
    NORVEL_START_VIEW=dashboard "${binary[$name]}" >"$work/$name.out" 2>&1 &
  pid=$!
  pids+=("$pid")
  echo "-- $name --"
  printf '  %6s %12s %12s %10s %12s %10s\n' "s" "program MB" "(anon MB)" "cpu %" "web MB" "cpu %"
  start=$(date +%s)
  last_program=0; last_web=0; peak_program=0; peak_web=0; stopped=""
  declare -A samples=()
  web=""
  program_before=$(cpu_ticks "$pid"); web_before=0
  sampled=$(date +%s.%N)
  while :; do
    sleep "$interval"
    elapsed=$(( $(date +%s) - start ))
    kill -0 "$pid" 2>/dev/null || { stopped="the program ended"; break; }
    [ -z "$web" ] && { web=$(web_process "$pid"); web_before=$(cpu_ticks "${web:-0}"); }
    program_mb=$(rss_mb "$pid"); web_mb=$( [ -n "$web" ] && rss_mb "$web" || echo 0)
    program_now=$(cpu_ticks "$pid"); web_now=$( [ -n "$web" ] && cpu_ticks "$web" || echo 0)
    # Over the time since the last sample, which a busy machine stretches past the interval.
    now_s=$(date +%s.%N); span=$(awk -v a="$now_s" -v b="$sampled" 'BEGIN {print a - b}'); sampled=$now_s
    program_cpu=$(awk -v a="$program_now" -v b="$program_before" -v t="$clock_ticks" -v s="$span" 'BEGIN {printf "%.1f", (a-b)/t/s*100}')
    web_cpu=$(awk -v a="$web_now" -v b="$web_before" -v t="$clock_ticks" -v s="$span" 'BEGIN {printf "%.1f", (a-b)/t/s*100}')
    program_before=$program_now; web_before=$web_now
    printf '  %6s %12s %12s %10s %12s %10s\n' "$elapsed" "$program_mb" "$(anon_mb "$pid")" "$program_cpu" "$web_mb" "$web_cpu"
    samples[$elapsed]="$program_mb $web_mb"
    [ "$program_mb" -gt "$peak_program" ] && peak_program=$program_mb
    [ "$web_mb" -gt "$peak_web" ] && peak_web=$web_mb
    last_program=$program_mb; last_web=$web_mb
    if [ $((program_mb + web_mb)) -gt "$stop_above" ]; then stopped="stopped at $elapsed s: past $stop_above MB"; break; fi
    [ "$elapsed" -ge "$seconds" ] && break
  done
  # Growth over the last minute of the run, in MB a minute (from the samples 60 s apart or less).
  growth=$(for t in "${!samples[@]}"; do echo "$t ${samples[$t]}"; done | sort -n | awk -v end="$elapsed" '
    $1 >= end - 60 {if (!seen) {t0=$1; p0=$2; w0=$3; seen=1} t1=$1; p1=$2; w1=$3}
    END {d=t1-t0; if (d <= 0) print "- -"; else printf "%.1f %.1f", (p1-p0)*60/d, (w1-w0)*60/d}')
  if [ -n "$shots" ]; then import -window root "$shots/flood-$name.png" 2>/dev/null || true; fi
  if [ -n "$smaps" ]; then
    cp "/proc/$pid/smaps" "$smaps/smaps-$name-program" 2>/dev/null || true
    [ -n "$web" ] && { cp "/proc/$web/smaps" "$smaps/smaps-$name-web" 2>/dev/null || true; }
    echo "  program resident $(resident_by_mapping "$smaps/smaps-$name-program")"
    [ -n "$web" ] && echo "  web process resident $(resident_by_mapping "$smaps/smaps-$name-web")"
  fi
  echo "$name $peak_program $last_program $peak_web $last_web $growth ${stopped:-}" >>"$summary"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  unset samples
done

echo
echo "== summary (RSS MB; growth over the last minute in MB/min) =="
printf '%-10s %13s %13s %13s %13s %14s %14s  %s\n' "" "program peak" "program last" "web peak" "web last" "program growth" "web growth" ""
while read -r name pp pl wp wl pg wg rest; do
  printf '%-10s %13s %13s %13s %13s %14s %14s  %s\n' "$name" "$pp" "$pl" "$wp" "$wl" "$pg" "$wg" "$rest"
done <"$summary"
printf '%-10s %13s %13s %13s %13s %14s %14s\n' goal "< 150" "< 150" "< 500" "< 500" "" "about 0"
