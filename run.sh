#!/usr/bin/env bash
# Installs what is missing, builds, and starts Nor Vel. Arguments are passed to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" release
exec "$root/build/release/src/main/norvel" "$@"
