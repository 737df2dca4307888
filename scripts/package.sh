#!/usr/bin/env bash
# Builds the Debian package of a build (CPack's DEB generator) into a folder:
#   scripts/package.sh [BUILD] [OUT]    (defaults: build/release, build/package)
# CPack installs into a staging folder through the build's install script, which also writes the
# list of what it installed into the build tree (install_manifest.txt, naming /usr paths). That
# list is put back as it was afterwards, so that a later `cmake --install` of the build, by
# another user or into another prefix, finds only its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
out=${2:-$root/build/package}
manifest=$build/install_manifest.txt
saved=$(mktemp)
trap 'rm -f "$saved"' EXIT
had=0
[ -e "$manifest" ] && cp -p "$manifest" "$saved" && had=1
status=0
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out" || status=$?
if [ "$had" = 1 ]; then cp -p "$saved" "$manifest"; else rm -f "$manifest"; fi
exit "$status"
