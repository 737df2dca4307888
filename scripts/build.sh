#!/usr/bin/env bash
# Builds one native configuration. CMake also builds the web front-end into the build tree's own
# dist/ and embeds it (target norvel_assets), so parallel configurations never share an output.
#   scripts/build.sh release   -> build/release (RelWithDebInfo; line tables only, which is what a
#                                 backtrace needs: full debugging sections cost a third of the build)
#   scripts/build.sh asan      -> build/asan (Debug with AddressSanitizer + UBSan; line tables
#                                 only as well: the sanitizers' reports need no more)
# Both are unity builds: each target's sources compile in batches, so the big headers (JSON, Asio,
# GoogleTest, the HTTP library) are parsed once a batch instead of once a file, which halves the
# compiler's work. A file-local name must therefore be unique within its target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-release}

case "$kind" in
  release) flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
                 "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG") ;;
  asan) flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCMAKE_C_FLAGS_DEBUG=-g1
              -DNORVEL_SANITIZE=ON -DNORVEL_BUILD_BENCH=OFF) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac

cmake -S "$root" -B "$root/build/$kind" -G Ninja -DCMAKE_UNITY_BUILD=ON "${flags[@]}" >/dev/null
cmake --build "$root/build/$kind"
