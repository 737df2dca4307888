#!/bin/sh
# norvel-feed names the connector it polls without the URL's user name and password.
#   credentials_test.sh <norvel-feed>
set -eu
feed=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# Port 1 on loopback refuses, so the feed falls back to a process scan and prints that snapshot.
NORVEL_CONNECTOR_URL='http://agent:hunter2@127.0.0.1:1' "$feed" >"$dir/out" 2>"$dir/err" &
pid=$!
i=0
while [ ! -s "$dir/out" ] && [ $i -lt 1200 ]; do sleep 0.1; i=$((i + 1)); done  # up to 2 minutes on a loaded machine
kill "$pid"
wait "$pid" || true

if ! grep -q '^norvel-feed: polling http://127.0.0.1:1$' "$dir/err"; then
  echo "expected the URL without credentials on stderr, got:" >&2
  cat "$dir/err" >&2
  exit 1
fi
if grep -q 'hunter2\|agent@' "$dir/err" "$dir/out"; then
  echo "credentials leaked:" >&2
  cat "$dir/err" "$dir/out" >&2
  exit 1
fi
[ -s "$dir/out" ] || { echo "no snapshot line printed" >&2; exit 1; }
echo "norvel-feed kept the credentials out of its output"
