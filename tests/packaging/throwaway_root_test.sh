#!/usr/bin/env bash
# Installs the packages into a throwaway copy of this machine, uses them as a normal user
# and purges them. The copy is an overlay of / whose changes live in a tmpfs of a private
# mount and PID namespace: nothing reaches the real system, which is checked at the end.
#   tests/packaging/throwaway_root_test.sh BUILD_DIR DEB...   (as root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1; shift
fail() { echo "FAIL: $*" >&2; exit 1; }

if [ "${1:-}" != --inside ]; then
  packages=()
  for deb in "$@"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
  real_state() {
    for package in "${packages[@]}"; do dpkg-query -W -f='${Package} ${Status}\n' "$package" 2>/dev/null || true; done
    ls -d /usr/lib/quillon /usr/share/applications/org.quillon.Quillon.desktop 2>/dev/null || true
    getent passwd quillon-test || true
  }
  before=$(real_state)
  work=$(mktemp -d)
  trap 'rm -rf -- "$work"' EXIT
  # The PID namespace ends every process started inside (the host too) when the test ends.
  unshare --mount --pid --fork --propagation private "$0" "$build" --inside "$work" "$@"
  [ "$(real_state)" = "$before" ] || fail "the real system changed: $(diff <(echo "$before") <(real_state))"
  echo "throwaway root: install, use and purge ok; the real system is unchanged"
  exit 0
fi

work=$2; shift 2
debs=("$@")
source "$here/throwaway_root_mount.sh"
mount_throwaway_root "$work"
mount --rbind /sys "$root/sys"
mount -t tmpfs tmpfs "$root/run"
mkdir -p "$root/run/lock"
# Name resolution for apt, should a dependency need downloading: resolv.conf may be a bind
# mount or a link into /run, neither of which the overlay shows.
cp -L --remove-destination /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true

mkdir -m 755 "$root/tmp/packages"
cp -- "${debs[@]}" "$build/file-manager-modules.tsv" "$root/tmp/packages/"
chmod 644 "$root"/tmp/packages/*
cp -- "$here/throwaway_root_steps.sh" "$root/tmp/steps.sh"
chroot "$root" /bin/bash /tmp/steps.sh /tmp/packages
