#!/usr/bin/env bash
# `cpack -G DEB` (scripts/package.sh): the Debian package holds the installed tree under /usr and nothing else, names
# the program's version, and depends on run-time packages only (the libraries the program links,
# as dpkg-shlibdeps finds them), never on a development package. Needs no network.
#   package_test.sh <build folder>
set -uo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

id=com.quenby.norvel
manifest_before=$(cat "$build/install_manifest.txt" 2>/dev/null || echo none)
if ! "$(dirname "$0")/../../scripts/package.sh" "$build" "$work/out" >"$work/cpack.log" 2>&1; then
  cat "$work/cpack.log" >&2
  exit 1
fi
# A later `cmake --install` of the build must not find the package's list of /usr files there.
[ "$(cat "$build/install_manifest.txt" 2>/dev/null || echo none)" = "$manifest_before" ] \
  && pass "the build tree's install list is as it was" || fail "packaging left its install list in the build tree"
version=$(sed -n 's/.*app_version = "\([0-9.]*\)".*/\1/p' "$(dirname "$0")/../../src/shell/app_context.hpp")
deb=$(ls "$work/out"/norvel_*.deb 2>/dev/null)
[ "$deb" = "$work/out/norvel_${version}_amd64.deb" ] && pass "the package is norvel_${version}_amd64.deb" \
  || { fail "package file: '$deb'"; exit 1; }

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = norvel ] && [ "$(field Version)" = "$version" ] && pass "package norvel, version $version" \
  || fail "package '$(field Package)' version '$(field Version)'"

depends=$(field Depends)
echo "Depends: $depends"
for needed in libgtk-3-0 libwebkit2gtk-4.1-0 libsecret-1-0 libcurl4 libssl3 libpng16-16 libc6; do
  case ", $depends" in *", $needed "* | *", $needed,"* | *", $needed") ;; *) fail "Depends lacks $needed" ;; esac
done
if tr ',|' '\n\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | grep -- '-dev$'; then
  fail "Depends names a development package"
else
  pass "Depends names run-time packages only"
fi

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $NF }' | sort >"$work/files"
{
  echo ./usr/bin/norvel
  echo "./usr/share/applications/$id.desktop"
  echo "./usr/share/metainfo/$id.metainfo.xml"
  echo ./usr/share/doc/norvel/copyright
  echo ./usr/share/doc/norvel/changelog.gz
  for size in 16x16 22x22 24x24 32x32 48x48 64x64 128x128 256x256 512x512; do
    echo "./usr/share/icons/hicolor/$size/apps/$id.png"
  done
} | sort >"$work/expected"
if diff -u "$work/expected" "$work/files" >"$work/files.diff"; then
  pass "the package holds exactly the installed tree under /usr"
else
  fail "package contents differ:"; cat "$work/files.diff" >&2
fi
# Nothing of ours is written by a maintainer script, so removing the package removes every file.
if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -Eq 'preinst|postinst|prerm|postrm'; then
  fail "the package carries maintainer scripts"
else
  pass "no maintainer scripts"
fi
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/bin/norvel >"$work/norvel"
file "$work/norvel" | grep -q ', stripped' && pass "the program is stripped" || fail "the program keeps its debug information"
# A maintainer with an address, and a long description of its own below the summary line.
[[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] && pass "Maintainer '$(field Maintainer)'" \
  || fail "Maintainer without an address: '$(field Maintainer)'"
summary=$(field Description | head -n 1)
second=$(field Description | sed -n '2s/^ //p')
[ -n "$second" ] && [ "$second" != "$summary" ] && pass "the long description does not repeat the summary" \
  || fail "long description starts '$second' under the summary '$summary'"
# Lintian, where it is installed, finds no error in the package.
if command -v lintian >/dev/null; then
  if lintian --fail-on error --tag-display-limit 0 "$deb" >"$work/lintian.log" 2>&1; then
    pass "lintian reports no error"
  else
    fail "lintian reports errors:"; cat "$work/lintian.log" >&2
  fi
fi
echo "package size: $(stat -c %s "$deb") bytes"

echo "$failures failed"
[ "$failures" -eq 0 ]
