#!/usr/bin/env bash
# fake-connector stamps the snapshot's times at each request, as a running connector's snapshot is
# fresh, and serves the file unchanged with --as-is. The fixture dates from 2020 and writes one
# time as epoch milliseconds, so a stamped reply shows today in both forms.
#   stamp_test.sh <fake-connector>
set -euo pipefail
program=$1
dir=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

printf '%s' '{"schemaVersion":4,"generatedAt":"2020-01-01T00:00:00Z","servedAt":1577836800000,"activity":{"status":"ok","updatedAt":"2020-01-01T00:00:00Z","motionStage":"running"},"providers":{}}' \
  >"$dir/snapshot.json"

start() {  # arguments of the program
  "$program" --port 0 --snapshot "$dir/snapshot.json" "$@" >"$dir/out" 2>"$dir/err" &
  pid=$!
  for _ in $(seq 100); do grep -q 'listening on' "$dir/out" && break; sleep 0.1; done
  port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9]*\).*/\1/p' "$dir/out")
  [ -n "$port" ] || { cat "$dir/out" "$dir/err" >&2; fail "the program did not start"; }
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=; }
snapshot() {
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /v1/snapshot HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  sed '1,/^\r$/d' <&3
  exec 3<&-
}
# Seconds between a stamped time and now; the time is an ISO text or epoch milliseconds.
age() {
  local stamped=$1
  case "$stamped" in
    *T*Z) stamped=$(date -u -d "$stamped" +%s) ;;
    *) stamped=$((stamped / 1000)) ;;
  esac
  echo $(( $(date -u +%s) - stamped ))
}
within_seconds() {  # json key
  local value
  value=$(grep -o "\"$2\":[^,}]*" <<<"$1" | head -n1 | cut -d: -f2- | tr -d '"')
  [ -n "$value" ] || fail "no $2 in: $1"
  local seconds
  seconds=$(age "$value")
  [ "${seconds#-}" -le 5 ] || fail "$2 is $value, $seconds s from now"
}

start
first=$(snapshot)
within_seconds "$first" generatedAt
within_seconds "$first" servedAt
within_seconds "$(grep -o '"activity":{[^}]*}' <<<"$first")" updatedAt
grep -q '"motionStage":"running"' <<<"$first" || fail "the rest of the snapshot changed: $first"
sleep 1.1
second=$(snapshot)
[ "$first" != "$second" ] || fail "the second request got the first one's times"
stop

start --as-is
grep -q 'snapshot as is' "$dir/out" || fail "--as-is is not announced: $(cat "$dir/out")"
[ "$(snapshot)" = "$(cat "$dir/snapshot.json")" ] || fail "--as-is changed the file: $(snapshot)"
stop

# The flood: the file's envelope, stamped, with made-up providers in place of its own.
start --mode flood --providers 3
flood=$(snapshot)
within_seconds "$flood" generatedAt
for id in flood-000000 flood-000001 flood-000002; do grep -q "\"$id\":{" <<<"$flood" || fail "no $id in: $flood"; done
grep -q 'flood-000003' <<<"$flood" && fail "more providers than asked: $flood"
node -e 'JSON.parse(require("fs").readFileSync(0, "utf8"))' <<<"$flood" || fail "the flood is not JSON: $flood"
stop

# An answer of a given size.
start --mode oversized --bytes 5000
[ "$(snapshot | wc -c)" -eq 5000 ] || fail "the oversized answer is $(snapshot | wc -c) bytes"
stop
echo "fake-connector stamps the snapshot's times, serves the file as is on request, floods and oversizes"
