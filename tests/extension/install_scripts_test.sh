#!/usr/bin/env bash
# Installs the file-manager actions for a copy of the extension into a temporary home,
# checks what each file manager gets, runs one installed command line, then uninstalls
# and expects the home exactly as it was, the user's own Thunar action included.
#   install_scripts_test.sh SOURCE_DIR BUILT_EXTENSION_DIR
set -euo pipefail
source_dir=$1 built=$2
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

export HOME=$work/home XDG_DATA_HOME= XDG_CONFIG_HOME=
unset XDG_DATA_HOME XDG_CONFIG_HOME
export QUILLON_NAUTILUS_EXTENSION_DIR=$work/nautilus/extensions-4
mkdir -p "$HOME/.config/Thunar" "$HOME/.local/share" "$work/nautilus"
cat >"$HOME/.config/Thunar/uca.xml" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<actions>
<action>
	<icon>utilities-terminal</icon>
	<name>Open Terminal Here</name>
	<unique-id>1-1</unique-id>
	<command>exo-open --working-directory %f --launch TerminalEmulator</command>
	<patterns>*</patterns>
	<directories/>
</action>
</actions>
XML

prefix="$work/my apps"
appex="$prefix/Quillon.app/Contents/PlugIns/QuillonExtension.appex/Contents/MacOS"
mkdir -p "$appex"
cp "$built/QuillonExtension" "$built/libquillon-nautilus.so" "$appex/"
snapshot() { (cd "$work" && find home nautilus -printf '%p %y %m\n' | sort && find home -type f -exec md5sum {} + | sort); }
before=$(snapshot)

"$source_dir/scripts/install-extension" --prefix "$prefix" >/dev/null
"$source_dir/scripts/install-extension" --prefix "$prefix" >/dev/null  # a reinstall replaces, never doubles

[ "$(readlink "$QUILLON_NAUTILUS_EXTENSION_DIR/libquillon-nautilus.so")" = "$appex/libquillon-nautilus.so" ] ||
  fail "module link"
for menu in convert compress; do
  [ -x "$HOME/.local/share/kio/servicemenus/quillon-$menu.desktop" ] || fail "Dolphin $menu menu not executable"
done
grep -q -x 'Actions=compressQuick;_SEPARATOR_;compress10;compress20;compress50;compress100;compressCustom;' \
  "$HOME/.local/share/kio/servicemenus/quillon-compress.desktop" || fail "Dolphin compression entries"
grep -q -x 'X-KDE-Submenu=Convert to Audio…' "$HOME/.local/share/kio/servicemenus/quillon-convert.desktop" ||
  fail "Dolphin conversion title"
[ "$(ls "$HOME/.local/share/nemo/actions" | wc -l)" = 9 ] || fail "Nemo wants one action per entry"
grep -q -x 'Extensions=mp4;mov;m4v;mkv;webm;avi;' "$HOME/.local/share/nemo/actions/quillon-compress10.nemo_action" ||
  fail "Nemo compression takes videos only"
[ "$(grep -c '<unique-id>quillon-' "$HOME/.config/Thunar/uca.xml")" = 9 ] || fail "Thunar actions"
grep -q '<unique-id>1-1</unique-id>' "$HOME/.config/Thunar/uca.xml" || fail "the user's Thunar action went"

# The installed command line reaches the front with the selection (here the host is absent).
exec_line=$(sed -n 's/^Exec=//p' "$HOME/.local/share/nemo/actions/quillon-compress10.nemo_action")
exec_line=${exec_line//%F/\"$work/clip one.mov\"}
output=$(cd "$work" && eval "$exec_line" 2>&1) && fail "a missing host must fail"
[[ "$output" == "Quillon handed conversion to host $prefix/Quillon.app: "* ]] || fail "front output: $output"

"$source_dir/scripts/uninstall-extension" --prefix "$prefix" >/dev/null
after=$(snapshot)
[ "$before" = "$after" ] || { diff <(echo "$before") <(echo "$after") >&2; fail "uninstall left changes"; }
[ ! -e "$prefix/.quillon-extension-install" ] || fail "manifest left behind"

# A home without any Thunar file gets one, and loses it again.
rm "$HOME/.config/Thunar/uca.xml"
before=$(snapshot)
"$source_dir/scripts/install-extension" --prefix "$prefix" >/dev/null
[ -f "$HOME/.config/Thunar/uca.xml" ] || fail "no uca.xml made"
"$source_dir/scripts/uninstall-extension" --prefix "$prefix" >/dev/null
[ "$before" = "$(snapshot)" ] || fail "second uninstall left changes"
echo ok
