#!/usr/bin/env bash
# Installs the build into temporary prefixes with `cmake --install --prefix` and checks that the
# installed tree names its own prefix: the desktop entry runs the installed host, every link
# resolves, the modules' links lead into the prefix's bundle, and no file names /usr's bundle.
#   tests/packaging/install_prefix_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
bundle_below_prefix=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:[^=]*=//p' "$build/CMakeCache.txt")/quillon/Quillon.app

# prefix below the work folder | the Exec= line the desktop entry must hold
while IFS='|' read -r below exec; do
  prefix=$work/$below
  cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install --prefix $prefix failed"; }
  host=$prefix/$bundle_below_prefix/Contents/MacOS/Quillon
  [ -x "$host" ] || fail "no host at $host"
  desktop=$prefix/share/applications/org.quillon.Quillon.desktop
  [ -f "$desktop" ] || fail "no desktop entry at $desktop"
  expected=${exec//@HOST@/$host}
  actual=$(grep '^Exec=' "$desktop")
  [ "$actual" = "$expected" ] || fail "$desktop holds '$actual', not '$expected'"
  ! command -v desktop-file-validate >/dev/null || desktop-file-validate "$desktop" || fail "$desktop is not valid"

  modules=0
  while IFS= read -r -d '' link; do
    target=$(readlink -f -- "$link") && [ -e "$target" ] || fail "$link leads nowhere ($(readlink -- "$link"))"
    case $link in
      */Contents/Resources/ffmpeg | */Contents/Resources/ffprobe) ;;
      *)
        [ "$target" = "$(cd "$prefix" && pwd -P)/$bundle_below_prefix/Contents/PlugIns/QuillonExtension.appex/Contents/MacOS/$(basename -- "$link")" ] ||
          fail "$link leads to $target, not into the bundle below $prefix"
        modules=$((modules + 1)) ;;
    esac
  done < <(find "$prefix" -type l -print0)
  [ $modules -ge 1 ] || fail "no module link below $prefix"
  found=$(grep -rlF "/usr/$bundle_below_prefix" "$prefix" || true)
  [ -z "$found" ] || fail "files below $prefix name /usr's bundle: $found"
done <<'CASES'
opt/q|Exec=@HOST@ %u
with space/q|Exec="@HOST@" %u
CASES
echo "cmake --install --prefix: desktop entry and links lead into the prefix"
