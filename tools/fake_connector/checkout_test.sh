#!/usr/bin/env bash
# fake-connector finds its fixture files in the checkout it sits in, at run time: a copy of the
# program inside another checkout serves that checkout's files, and a copy outside any checkout
# says what is missing.
#   checkout_test.sh <fake-connector>
set -euo pipefail
program=$1
dir=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$dir"
}
trap cleanup EXIT

# A checkout of its own, with the program deep inside its build folder.
mkdir -p "$dir/checkout/tests/fixtures" "$dir/checkout/build/release/tools/fake_connector" "$dir/elsewhere"
printf '{"marker":"the other checkout"}' >"$dir/checkout/tests/fixtures/snapshot-large.json"
printf '{}' >"$dir/checkout/tests/fixtures/connector-usage.json"
printf 'ok\n' >"$dir/checkout/tests/fixtures/connector-healthz.txt"
cp "$program" "$dir/checkout/build/release/tools/fake_connector/fake-connector"

# Started from a folder outside the checkout: the program's own place decides.
(cd "$dir/elsewhere" && exec "$dir/checkout/build/release/tools/fake_connector/fake-connector" --port 0) \
  >"$dir/out" 2>"$dir/err" &
pid=$!
# Up to two minutes, times the tests' time scale (tests/isolation.cmake), on a loaded machine.
deadline=$(( $(date +%s) + 120 * ${NORVEL_TEST_TIME_SCALE:-1} ))
until port=$(sed -n 's/.*listening on http:\/\/127\.0\.0\.1:\([0-9][0-9]*\) .*/\1/p' "$dir/out" 2>/dev/null) && [ -n "$port" ]; do
  if ! kill -0 "$pid" 2>/dev/null || [ "$(date +%s)" -ge "$deadline" ]; then
    echo "the copy did not start:" >&2; cat "$dir/out" "$dir/err" >&2; exit 1
  fi
  sleep 0.1
done

exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /v1/snapshot HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
reply=$(cat <&3)
exec 3<&-
case "$reply" in
  *'"marker":"the other checkout"'*) ;;
  *) echo "expected the other checkout's snapshot, got:" >&2; echo "$reply" >&2; exit 1 ;;
esac

# Outside any checkout, with no files given: a clear message and exit code 2.
cp "$program" "$dir/elsewhere/fake-connector"
set +e
(cd "$dir/elsewhere" && exec ./fake-connector --port 0) >"$dir/out2" 2>"$dir/err2"
code=$?
set -e
if [ "$code" != 2 ] || ! grep -q 'cannot find tests/fixtures of the Nor Vel checkout' "$dir/err2"; then
  echo "outside a checkout: exit $code, stderr:" >&2; cat "$dir/err2" >&2; exit 1
fi
echo "fake-connector serves the fixtures of the checkout it sits in"
