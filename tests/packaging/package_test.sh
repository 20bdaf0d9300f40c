#!/usr/bin/env bash
# Builds the Debian packages and checks them: lintian, the desktop file and the AppStream
# metainfo, then (as root) installs, uses and purges them in a throwaway root.
#   tests/packaging/package_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }

rm -f -- "$build"/quillon*.deb
log=$build/packaging/package.log
cmake --build "$build" --target package >"$log" 2>&1 || { cat "$log" >&2; fail "cmake could not build the packages"; }
mapfile -t debs < <(find "$build" -maxdepth 1 -name 'quillon*.deb' | sort)
[ ${#debs[@]} -ge 2 ] || fail "expected the application and at least one module package, got: ${debs[*]}"

# Errors and warnings fail.
lintian --fail-on error,warning "${debs[@]}" >"$log" 2>&1 ||
  { grep -v '^running with root privileges' "$log" >&2; fail "lintian reports errors or warnings"; }

contents=$(mktemp -d)
trap 'rm -rf -- "$contents"' EXIT
dpkg-deb -x "$build"/quillon_*.deb "$contents"
appstreamcli validate --no-net "$contents"/usr/share/metainfo/*.metainfo.xml || fail "appstreamcli rejects the metainfo"
desktop-file-validate "$contents"/usr/share/applications/*.desktop || fail "the desktop file is not valid"
! grep -q '^MimeType=' "$contents"/usr/share/applications/*.desktop || fail "the desktop file handles a MIME type"

# No file of the packages names the other platform's places or programs, in 8-bit text or
# in Qt's UTF-16 literals. ("MacOS" stays: the bundle's folder names are the layout.)
for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$contents"; done
for word in Finder "Library/Logs" "your Mac"; do
  utf16=$(printf %s "$word" | sed 's|.|&\\x00|g')
  found=$(LC_ALL=C grep -rlaP "\Q$word\E|$utf16" "$contents" || true)
  [ -z "$found" ] || fail "'$word' in: $found"
done
echo "packages: lintian, metainfo and desktop file clean, no other platform's words (${#debs[@]} packages)"

if [ "$(id -u)" -ne 0 ]; then
  echo "SKIPPED: the install/use/purge test needs root (a private mount namespace with an overlay of /)"
  exit 0
fi
"$here/throwaway_root_test.sh" "$build" "${debs[@]}"
