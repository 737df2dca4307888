#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: native tests (the end-to-end ones
# under Xvfb included) in a release build and in a sanitizer build, the front-end's unit tests and
# the browser tests. CMAKE_BUILD_PARALLEL_LEVEL caps the jobs (default: every processor we may use).
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL=$jobs

"$root/scripts/build.sh" release
ctest --test-dir "$root/build/release" --output-on-failure -j "$jobs"

"$root/scripts/build.sh" asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"

if [ -d "$root/ui/tests" ]; then
  (cd "$root" && npm test --silent)
fi
echo "all tests passed"
