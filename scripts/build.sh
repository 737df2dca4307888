#!/usr/bin/env bash
# Builds the front-end (when present) and one native configuration.
#   scripts/build.sh release   -> build/release (RelWithDebInfo)
#   scripts/build.sh asan      -> build/asan (Debug with AddressSanitizer + UBSan)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}

if [ -f "$root/vite.config.js" ] && [ ! "${NORVEL_SKIP_UI_BUILD:-}" = 1 ]; then
  (cd "$root" && npm run --silent build)
fi

case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DNORVEL_SANITIZE=ON -DNORVEL_BUILD_BENCH=OFF) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$root/build/$kind" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$root/build/$kind"
