#!/usr/bin/env bash
# Configures and builds the project on a machine whose only file-manager development package
# is GNOME Files': a throwaway copy of this machine (an overlay of / in a private mount and
# PID namespace, changes in a tmpfs) from which the other file managers' development packages
# are removed. Then each of the other modules, asked for by its option, must stop the
# configure and name the package to install. The real system is checked unchanged at the end.
#   tests/packaging/nautilus_only_build_test.sh SOURCE_DIR   (as root; exits 77 otherwise)
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
# What the other modules need and GNOME Files' module does not; Dolphin's on KF6 or on KF5.
other_dev_packages=(libnemo-extension-dev libcaja-extension-dev libthunarx-3-dev
  libkf6kio-dev libkf6coreaddons-dev libkf6windowsystem-dev
  libkf5kio-dev libkf5coreaddons-dev libkf5windowsystem-dev extra-cmake-modules qtbase5-dev)

if [ "${2:-}" != --inside ]; then
  source=$(cd "$1" && pwd)
  if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
    echo "SKIPPED: needs root and unshare (a private mount namespace with an overlay of /)"
    exit 77
  fi
  real_state() { dpkg-query -W -f='${Package} ${Status}\n' "${other_dev_packages[@]}" 2>&1 || true; }
  before=$(real_state)
  work=$(mktemp -d)
  trap 'rm -rf -- "$work"' EXIT
  # The PID namespace ends every process started inside when the test ends.
  unshare --mount --pid --fork --propagation private "$0" "$source" --inside "$work"
  [ "$(real_state)" = "$before" ] || fail "the real system changed: $(diff <(echo "$before") <(real_state))"
  echo "GNOME Files alone: configured and built; the other modules asked for name their packages"
  exit 0
fi

source=$1 work=$3
source "$(dirname "$0")/throwaway_root_mount.sh"
mount_throwaway_root "$work"
# The sources through an overlay of their own, for when they lie on another file system than /;
# the build tree below them lives in the tmpfs too. The root's /tmp is empty: sources under
# /tmp need their mount point made.
mkdir "$work/source-upper" "$work/source-work"
mkdir -p -- "$root$source"
mount -t overlay overlay -o "lowerdir=$source,upperdir=$work/source-upper,workdir=$work/source-work" "$root$source"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 "$@"; }

mapfile -t installed < <(in_root dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${other_dev_packages[@]}" 2>/dev/null |
  awk '$1 == "ii" { print $2 }')
if [ ${#installed[@]} -gt 0 ]; then
  in_root dpkg --remove --force-depends "${installed[@]}" >"$work/dpkg.log" 2>&1 ||
    { cat "$work/dpkg.log" >&2; fail "dpkg could not remove ${installed[*]} in the throwaway root"; }
fi

# The build tree lies beside the real one, so that ccache (when installed) finds the same
# relative paths.
build=$source/build-nautilus-only
launcher=()
if in_root sh -c 'command -v ccache' >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
in_root env CCACHE_BASEDIR="$source" cmake -S "$source" -B "$build" -G Ninja -DBUILD_TESTING=OFF "${launcher[@]}" \
  >"$work/configure.log" 2>&1 || { cat "$work/configure.log" >&2; fail "the configure failed"; }
for expected in "GNOME Files module: on" "Nemo module: off, pkg-config module libnemo-extension not found" \
  "Caja module: off" "Thunar module: off" "Dolphin module: off"; do
  grep -qF -- "$expected" "$work/configure.log" || { cat "$work/configure.log" >&2; fail "the configure did not say '$expected'"; }
done
in_root env CCACHE_BASEDIR="$source" cmake --build "$build" -j 2 >"$work/build.log" 2>&1 ||
  { tail -n 60 "$work/build.log" >&2; fail "the build failed"; }
modules=$(cd "$root$build/Quillon.app/Contents/PlugIns/QuillonExtension.appex/Contents/MacOS" && ls -- *.so)
[ "$modules" = libquillon-nautilus.so ] || fail "expected the GNOME Files module alone, built: $modules"
for program in MacOS/Quillon Resources/Shrinkmill PlugIns/QuillonExtension.appex/Contents/MacOS/QuillonExtension; do
  [ -x "$root$build/Quillon.app/Contents/$program" ] || fail "no $program in the bundle"
done
listing=$(cut -f1 "$root$build/file-manager-modules.tsv")
[ "$listing" = nautilus ] || fail "the module listing names: $listing"

# option: what the message must name
while read -r option package; do
  log=$work/configure-$option.log
  if in_root cmake -S "$source" -B "/tmp/$option" -G Ninja -DBUILD_TESTING=OFF "-D$option=ON" >"$log" 2>&1; then
    fail "$option=ON configured without its development files"
  fi
  grep -qF -- "$option is on" "$log" && grep -qF -- "$package" "$log" ||
    { cat "$log" >&2; fail "the configure with $option=ON did not name $package"; }
done <<'CASES'
QUILLON_WITH_NEMO libnemo-extension-dev
QUILLON_WITH_CAJA libcaja-extension-dev
QUILLON_WITH_THUNAR libthunarx-3-dev
QUILLON_WITH_DOLPHIN libkf6kio-dev
CASES
