#!/usr/bin/env bash
# Installs into a throw-away home, checks that no quillon:// handler is registered, runs a
# conversion through the installed command-line front, and checks that uninstall leaves the
# home exactly as it found it.
#   install_test.sh REPO_ROOT BUNDLE
set -euo pipefail
root=$1
bundle=$2
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
export HOME=$work/home
export XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config XDG_RUNTIME_DIR=$work/runtime
export XDG_DATA_DIRS=$work/nowhere XDG_CONFIG_DIRS=$work/nowhere
export QT_QPA_PLATFORM=offscreen
# The file-manager module's link goes here, not into the system's folder.
export QUILLON_NAUTILUS_EXTENSION_DIR=$work/nautilus-extensions
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY XDG_STATE_HOME
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*" >&2; exit 1; }
listing() { (cd "$HOME" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+ | awk '{$2=""; print}'); }

# Someone else handles quillon:// before us, and keeps it.
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
printf '[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true %%u\nMimeType=x-scheme-handler/quillon;\n' \
  >"$XDG_DATA_HOME/applications/other.desktop"
xdg-mime default other.desktop x-scheme-handler/quillon
before=$(listing)
before_mimeapps=$(cat "$XDG_CONFIG_HOME/mimeapps.list")

prefix="$work/pre fix/quillon"
"$root/scripts/install" --prefix "$prefix" --bundle "$bundle" >/dev/null
[ -x "$prefix/Quillon.app/Contents/MacOS/Quillon" ] || fail "the host was not copied"
[ -x "$prefix/Quillon.app/Contents/Resources/convert_media.sh" ] || fail "the script was not copied"
entry=$XDG_DATA_HOME/applications/org.quillon.Quillon.desktop
desktop-file-validate "$entry" || fail "the desktop file is not valid"
! grep -q '^MimeType=' "$entry" || fail "the desktop entry declares $(grep '^MimeType=' "$entry")"
[ -s "$XDG_DATA_HOME/icons/hicolor/scalable/apps/org.quillon.Quillon.svg" ] || fail "no icon"
[ "$(xdg-mime query default x-scheme-handler/quillon)" = other.desktop ] || fail "the install took over quillon://"
[ "$(cat "$XDG_CONFIG_HOME/mimeapps.list")" = "$before_mimeapps" ] || fail "the install changed mimeapps.list"

# The installed front starts the installed host, which runs the conversion; the log goes
# to the state folder, and nothing makes ~/Library.
front="$prefix/Quillon.app/Contents/PlugIns/QuillonExtension.appex/Contents/MacOS/QuillonExtension"
log=$HOME/.local/state/quillon/Quillon.log
ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 "$work/beep one.wav"
"$front" convertToMP3 "$work/beep one.wav" 2>"$work/front.log" || fail "the front failed: $(cat "$work/front.log")"
for _ in $(seq 300); do
  [ -s "$work/beep one.mp3" ] && grep -q 'Converted:' "$log" 2>/dev/null && break
  sleep 0.1
done
[ -s "$work/beep one.mp3" ] || fail "the front did not reach the installed host: $(cat "$work/front.log")"
grep -q 'Converted:' "$log" || fail "no conversion in $log"
[ "$(stat -c %a -- "$HOME/.local/state/quillon")" = 700 ] || fail "the log folder is not private"
[ ! -e "$HOME/Library" ] || fail "~/Library was made"

# A second install refreshes the copy; one uninstall still undoes everything.
"$root/scripts/install" --prefix "$prefix" --bundle "$bundle" >/dev/null
rm -rf -- "$HOME/.local/state" "$work/beep one.mp3"
"$root/scripts/uninstall" --prefix "$prefix" >/dev/null
[ ! -e "$work/pre fix" ] || fail "the prefix folder is left: $(ls -A "$work/pre fix")"
[ "$(xdg-mime query default x-scheme-handler/quillon)" = other.desktop ] || fail "the other handler is gone"
[ "$(cat "$XDG_CONFIG_HOME/mimeapps.list")" = "$before_mimeapps" ] || fail "mimeapps.list differs"
[ "$(listing)" = "$before" ] || fail "the home differs: $(diff <(echo "$before") <(listing))"
if "$root/scripts/uninstall" --prefix "$prefix" 2>/dev/null; then fail "a second uninstall claims success"; fi

# Into a home without any of the folders: nothing handles quillon://, and uninstall removes
# all it made.
rm -rf -- "$HOME" && mkdir -p "$HOME"
"$root/scripts/install" --bundle "$bundle" >/dev/null
[ -x "$HOME/.local/lib/quillon/Quillon.app/Contents/MacOS/Quillon" ] || fail "no default prefix"
[ -z "$(xdg-mime query default x-scheme-handler/quillon)" ] || fail "a quillon:// handler is registered"
[ ! -e "$XDG_CONFIG_HOME" ] || fail "the install made $XDG_CONFIG_HOME"
"$root/scripts/uninstall" >/dev/null
[ -z "$(ls -A "$HOME")" ] || fail "left in an empty home: $(cd "$HOME" && find .)"

# An install by an earlier version made Quillon the quillon:// handler; uninstall takes that
# back too.
"$root/scripts/install" --bundle "$bundle" >/dev/null
mkdir -p "$XDG_CONFIG_HOME"
printf 'previous_handler=\nmimeapps_existed=0\nmimeinfo_cache_existed=0\ncreated_dir=%s\n' "$XDG_CONFIG_HOME" \
  >>"$HOME/.local/lib/quillon/.quillon-install"
xdg-mime default org.quillon.Quillon.desktop x-scheme-handler/quillon
"$root/scripts/uninstall" >/dev/null
[ -z "$(xdg-mime query default x-scheme-handler/quillon)" ] || fail "the earlier version's handler is left"
[ -z "$(ls -A "$HOME")" ] || fail "left after an earlier version's install: $(cd "$HOME" && find .)"
echo "install and uninstall: ok"
