#!/usr/bin/env bash
# Installs everything the project needs to build, run and test on Debian 12.
# Safe to run again: apt skips what is present, npm ci restores the locked tree.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config git ca-certificates lld
  # native libraries
  nlohmann-json3-dev libsimdjson-dev libcurl4-openssl-dev libssl-dev libbrotli-dev libasio-dev
  libcpp-httplib-dev libpng-dev libstb-dev libgtest-dev libgmock-dev libbenchmark-dev libspdlog-dev
  # desktop shell
  libgtk-3-dev libwebkit2gtk-4.1-dev libsecret-1-dev
  # display, session bus and keyring for tests; screenshots and window queries
  xvfb xauth x11-utils xdotool imagemagick dbus-daemon dbus-x11 gnome-keyring libglib2.0-bin libx11-dev
  # a window manager for the tests of window placement under one
  openbox
  # browser tests of the pages
  chromium
  # the installed program and its Debian package (tests/install): launcher and AppStream
  # validators, gtk-launch, and what cpack's DEB generator runs (dpkg-shlibdeps, file)
  desktop-file-utils appstream libgtk-3-bin dpkg-dev file
  # fuzzing (scripts/fuzz.sh): Debian's clang with its libFuzzer and sanitizer runtimes
  clang-16 libclang-rt-16-dev libfuzzer-16-dev
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [ -f "$root/package-lock.json" ]; then
  stamp="$root/node_modules/.norvel-lock-stamp"
  if [ ! -f "$stamp" ] || ! cmp -s "$root/package-lock.json" "$stamp"; then
    (cd "$root" && npm ci --no-audit --no-fund)
    cp "$root/package-lock.json" "$stamp"
  fi
fi
