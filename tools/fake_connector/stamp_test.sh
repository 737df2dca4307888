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

# How long the program may take to start: two minutes, times the tests' time scale
# (tests/isolation.cmake) on a loaded machine.
start_seconds=$(( 120 * ${NORVEL_TEST_TIME_SCALE:-1} ))
starts=0
start() {  # arguments of the program; sets `pid`, `port` and `out`, the file of its standard output
  # Each run writes a file of its own: the shell opens the redirection in the child it forks,
  # which a busy machine may run well after this function reads on, and a file shared with the
  # run before would show that run's port.
  starts=$((starts + 1))
  out="$dir/out.$starts"
  "$program" --port 0 --snapshot "$dir/snapshot.json" "$@" >"$out" 2>"$dir/err" &
  pid=$!
  local deadline=$(( $(date +%s) + start_seconds ))
  port=
  until port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9][0-9]*\) .*/\1/p' "$out" 2>/dev/null) && [ -n "$port" ]; do
    kill -0 "$pid" 2>/dev/null || { cat "$out" "$dir/err" >&2; fail "the program ended before it listened"; }
    [ "$(date +%s)" -lt "$deadline" ] || { cat "$out" "$dir/err" >&2; fail "the program did not start within $start_seconds s"; }
    sleep 0.1
  done
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=; }
# Asks for the snapshot: its body in `reply`, and in `asked` and `answered` the clock (epoch
# milliseconds) just before the request and just after the answer.
snapshot() {
  asked=$(date +%s%3N)
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /v1/snapshot HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
  reply=$(sed '1,/^\r$/d' <&3)
  exec 3<&-
  answered=$(date +%s%3N)
}
# Whether the time under a JSON key of the text was stamped while the last request was served:
# between the clock read before it (down to its whole second, as an ISO text holds no more) and
# the clock read after it. The time is an ISO text or epoch milliseconds.
stamped_during_request() {  # json key
  local value stamped
  value=$(grep -o "\"$2\":[^,}]*" <<<"$1" | head -n1 | cut -d: -f2- | tr -d '"')
  [ -n "$value" ] || fail "no $2 in: $1"
  case "$value" in
    *T*Z) stamped=$(date -u -d "$value" +%s%3N) ;;
    *) stamped=$value ;;
  esac
  [ "$stamped" -ge $((asked / 1000 * 1000)) ] && [ "$stamped" -le "$answered" ] \
    || fail "$2 is $value ($stamped), not between the request at $asked and its answer at $answered"
}

start
snapshot
first=$reply
stamped_during_request "$first" generatedAt
stamped_during_request "$first" servedAt
stamped_during_request "$(grep -o '"activity":{[^}]*}' <<<"$first")" updatedAt
grep -q '"motionStage":"running"' <<<"$first" || fail "the rest of the snapshot changed: $first"
# A later request is stamped anew: asked until its times differ (servedAt counts milliseconds).
deadline=$(( $(date +%s) + start_seconds ))
while snapshot && [ "$reply" = "$first" ]; do
  [ "$(date +%s)" -lt "$deadline" ] || fail "every later request got the first one's times"
  sleep 0.01
done
stamped_during_request "$reply" servedAt
stop

start --as-is
grep -q 'snapshot as is' "$out" || fail "--as-is is not announced: $(cat "$out")"
snapshot
[ "$reply" = "$(cat "$dir/snapshot.json")" ] || fail "--as-is changed the file: $reply"
stop

# The flood: the file's envelope, stamped, with made-up providers in place of its own.
start --mode flood --providers 3
snapshot
flood=$reply
stamped_during_request "$flood" generatedAt
for id in flood-000000 flood-000001 flood-000002; do grep -q "\"$id\":{" <<<"$flood" || fail "no $id in: $flood"; done
grep -q 'flood-000003' <<<"$flood" && fail "more providers than asked: $flood"
node -e 'JSON.parse(require("fs").readFileSync(0, "utf8"))' <<<"$flood" || fail "the flood is not JSON: $flood"
stop

# An answer of a given size.
start --mode oversized --bytes 5000
snapshot
[ "${#reply}" -eq 5000 ] || fail "the oversized answer is ${#reply} bytes"
stop
echo "fake-connector stamps the snapshot's times, serves the file as is on request, floods and oversizes"
