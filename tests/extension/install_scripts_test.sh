#!/usr/bin/env bash
# Places the modules of a stand-in bundle with scripts/install-extension into temporary
# extension folders and removes them again with scripts/uninstall-extension:
#  - a bundle that a user other than root could change is refused, nothing placed;
#  - as root, in a private mount namespace whose /mnt holds a root-owned bundle: one link per
#    installed file manager (none for one that is not installed), a reinstall replaces, the
#    uninstall leaves the folders exactly as they were, including the folder it created.
#   install_scripts_test.sh user|root SOURCE_DIR
# The root part exits 77 (skipped) where it cannot run.
set -euo pipefail
part=$1 source_dir=$2
fail() { echo "FAIL: $*" >&2; exit 1; }

# Builds a bundle under $1 whose modules go to folders under $2; nautilus and nemo are
# installed (on QUILLON_FILE_MANAGER_PATH), caja is not; nemo's folder does not exist yet.
make_bundle() {
  local prefix=$1 folders=$2 contents=$1/Quillon.app/Contents/PlugIns/QuillonExtension.appex/Contents
  mkdir -p "$contents/MacOS" "$contents/Resources" "$folders/nautilus/extensions-4" "$folders/bin"
  for name in nautilus nemo caja; do touch "$contents/MacOS/libquillon-$name.so"; done
  touch "$contents/MacOS/QuillonExtension"
  printf '%s\t%s\t%s\n' \
    nautilus libquillon-nautilus.so "$folders/nautilus/extensions-4" \
    nemo libquillon-nemo.so "$folders/nemo/extensions-3.0" \
    caja libquillon-caja.so "$folders/caja/extensions-2.0" >"$contents/Resources/file-manager-modules.tsv"
  printf '#!/bin/sh\n' >"$folders/bin/nautilus"
  cp "$folders/bin/nautilus" "$folders/bin/nemo"
  chmod 755 "$folders/bin/nautilus" "$folders/bin/nemo"
}
snapshot() { (cd "$1" && find . -printf '%p %y %m %l\n' | sort); }

if [ "$part" = user ]; then
  work=$(mktemp -d)
  trap 'rm -rf -- "$work"' EXIT
  export QUILLON_FILE_MANAGER_PATH=$work/folders/bin
  # A bundle in a temporary folder: /tmp is writable by everyone.
  make_bundle "$work/user" "$work/folders"
  before=$(snapshot "$work/folders")
  output=$("$source_dir/scripts/install-extension" --prefix "$work/user" 2>&1) || fail "a refusal is no failure: $output"
  [[ "$output" == *"sudo apt install ./build/quillon*.deb"* ]] || fail "the refusal says how to install: $output"
  [[ "$output" == *"caja is not installed"* ]] || fail "an absent file manager is named: $output"
  [ "$before" = "$(snapshot "$work/folders")" ] || fail "a refused bundle was linked"
  [ ! -e "$work/user/.quillon-extension-install" ] || fail "a manifest without anything installed"
  echo ok
  exit 0
fi
if [ "$part" = root ]; then
  if [ "$(id -u)" -ne 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "SKIP: a root-owned install needs root and a private mount namespace"
    exit 77
  fi
  exec unshare --mount --propagation private "$0" as-root "$source_dir"
fi
[ "$part" = as-root ] || { echo "usage: install_scripts_test.sh user|root SOURCE_DIR" >&2; exit 64; }

# --- as root, in a private mount namespace ---------------------------------------------------
mount -t tmpfs -o mode=755 tmpfs /mnt
work=/mnt
export QUILLON_FILE_MANAGER_PATH=$work/folders/bin
make_bundle "$work/apps" "$work/folders"
modules=$work/apps/Quillon.app/Contents/PlugIns/QuillonExtension.appex/Contents/MacOS
before=$(snapshot "$work/folders")

"$source_dir/scripts/install-extension" --prefix "$work/apps" >/dev/null
"$source_dir/scripts/install-extension" --prefix "$work/apps" >/dev/null  # a reinstall replaces, never doubles
[ "$(readlink "$work/folders/nautilus/extensions-4/libquillon-nautilus.so")" = "$modules/libquillon-nautilus.so" ] ||
  fail "GNOME Files link"
[ "$(readlink "$work/folders/nemo/extensions-3.0/libquillon-nemo.so")" = "$modules/libquillon-nemo.so" ] ||
  fail "Nemo link in the folder made for it"
[ ! -e "$work/folders/caja" ] || fail "a module for a file manager that is not installed"

"$source_dir/scripts/uninstall-extension" --prefix "$work/apps" >/dev/null
[ "$before" = "$(snapshot "$work/folders")" ] || fail "uninstall left changes: $(diff <(echo "$before") <(snapshot "$work/folders"))"
[ ! -e "$work/apps/.quillon-extension-install" ] || fail "manifest left behind"

# One file or folder that another user could change is enough to refuse.
for change in "chmod g+w $modules/libquillon-nautilus.so $modules/libquillon-nemo.so" "chown 1234 $work/apps/Quillon.app" "chmod o+w $work/apps"; do
  rm -rf "$work/apps"
  make_bundle "$work/apps" "$work/folders"
  $change
  output=$("$source_dir/scripts/install-extension" --prefix "$work/apps" 2>&1)
  [[ "$output" == *"Install the Debian packages instead"* ]] || fail "$change: not refused: $output"
  [ "$before" = "$(snapshot "$work/folders")" ] || fail "$change: linked anyway"
done
echo ok
