#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build/fuzz) and fuzzes them.
#   scripts/fuzz.sh [-t SECONDS] [-r RUNS] [-p PARALLEL] [-m] [TARGET...]
#     -t  time per target (default 60 s); -r stops a target after that many runs instead
#     -p  targets fuzzed at once, one process each (default 3; the machine is shared)
#     -m  instead of fuzzing, add to fuzz/<target>/corpus the inputs found so far that reach
#         code (edges) the committed corpus does not; keeps the committed corpus small
#     TARGET: folder names under fuzz/ (default: all of them)
# Each target reads its committed corpus (fuzz/<target>/corpus and regressions) and keeps what it
# finds in build/fuzz/work/<target>; a crash lands in build/fuzz/findings/<target>/. The summary
# prints the runs each target made and whether it found anything. Copy a finding into
# fuzz/<target>/regressions/ once it is fixed: the normal test build replays it from then on.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=60
runs=""
parallel=3
merge=false
while getopts "t:r:p:m" option; do
  case "$option" in
    t) seconds=$OPTARG ;;
    r) runs=$OPTARG ;;
    p) parallel=$OPTARG ;;
    m) merge=true ;;
    *) sed -n '2,12p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for folder in "$root"/fuzz/*/; do
    [ -f "$folder/target.cpp" ] && targets+=("$(basename "$folder")")
  done
fi

clang_cxx=$(command -v clang++-16 || command -v clang++ || true)
clang_c=$(command -v clang-16 || command -v clang || true)
if [ -z "$clang_cxx" ]; then
  echo "fuzz.sh: clang is missing (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

build="$root/build/fuzz"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVEL_FUZZ=ON \
  -DNORVEL_BUILD_GUI=OFF -DNORVEL_BUILD_BENCH=OFF \
  -DCMAKE_C_COMPILER="$clang_c" -DCMAKE_CXX_COMPILER="$clang_cxx" >/dev/null
cmake --build "$build" --parallel "${CMAKE_BUILD_PARALLEL_LEVEL:-4}" \
  --target $(printf 'fuzz_%s ' "${targets[@]}")

dict_of() {
  case "$1" in
    gpu_text) echo "$root/fuzz/gpu.dict" ;;
    asset_path | percent_decode) echo "$root/fuzz/url.dict" ;;
    proc_files) echo "$root/fuzz/proc.dict" ;;
    autostart_entry) echo "$root/fuzz/desktop_entry.dict" ;;
    credential_file) echo "$root/fuzz/credentials.dict" ;;
    *) echo "$root/fuzz/json.dict" ;;
  esac
}

fuzz_one() {
  local name=$1
  local work="$build/work/$name" findings="$build/findings/$name" log="$build/logs/$name.log"
  rm -rf "$findings"
  mkdir -p "$work" "$findings" "$(dirname "$log")"
  local limit=(-max_total_time="$seconds")
  [ -n "$runs" ] && limit=(-runs="$runs")
  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
    "$build/fuzz/fuzz_$name" "${limit[@]}" -dict="$(dict_of "$name")" -max_len=8192 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" \
    "$work" "$root/fuzz/$name/corpus" "$root/fuzz/$name/regressions" >"$log" 2>&1
}

merge_one() {
  local name=$1
  local corpus="$root/fuzz/$name/corpus" staging="$build/merge/$name"
  rm -rf "$staging"
  mkdir -p "$staging"
  cp "$corpus"/* "$staging"/
  # A small set that covers the same edges: hit counts and comparisons would keep thousands of
  # near-copies.
  "$build/fuzz/fuzz_$name" -set_cover_merge=1 -use_counters=0 -use_cmp=0 -use_value_profile=0 \
    "$staging" "$build/work/$name" >"$build/logs/$name.merge.log" 2>&1
  local before added
  before=$(ls "$corpus" | wc -l)
  cp -n "$staging"/* "$corpus"/
  added=$(($(ls "$corpus" | wc -l) - before))
  echo "$name: $added inputs added to fuzz/$name/corpus"
}

if $merge; then
  mkdir -p "$build/logs"
  for name in "${targets[@]}"; do merge_one "$name"; done
  exit 0
fi

pids=()
status=0
for name in "${targets[@]}"; do
  fuzz_one "$name" &
  pids+=($!)
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do sleep 1; done
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done

echo "target runs finding"
for name in "${targets[@]}"; do
  log="$build/logs/$name.log"
  total=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  finding=none
  if ls "$build/findings/$name"/* >/dev/null 2>&1; then finding=$(ls "$build/findings/$name" | head -1); fi
  echo "$name ${total:-?} $finding"
done
exit $status
