#!/usr/bin/env bash
# Installs into a throw-away home, opens a quillon:// URL through gio, and checks that
# uninstall leaves the home exactly as it found it, earlier handler included.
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
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
fail() { echo "FAIL: $*" >&2; exit 1; }
listing() { (cd "$HOME" && find . -print0 | sort -z | xargs -0 ls -ld --time-style=+ | awk '{$2=""; print}'); }

# Someone else handles quillon:// before us; uninstall must give it back.
mkdir -p "$XDG_DATA_HOME/applications"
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
grep -qx 'MimeType=x-scheme-handler/quillon;' "$entry" || fail "no MimeType"
desktop-file-validate "$entry" || fail "the desktop file is not valid"
[ -s "$XDG_DATA_HOME/icons/hicolor/scalable/apps/org.quillon.Quillon.svg" ] || fail "no icon"
handler=$(gio mime x-scheme-handler/quillon)
[[ $handler == *"Default application"*org.quillon.Quillon.desktop* ]] || fail "not the default handler: $handler"

# gio reads the Exec line back and starts the installed host with the URL.
ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 "$work/beep one.wav"
url="quillon://convert?format=mp3&path=$(printf %s "$work/beep one.wav" | sed 's/ /%20/g')"
gio open "$url"
for _ in $(seq 300); do
  [ -s "$work/beep one.mp3" ] && grep -q 'Converted:' "$HOME/Library/Logs/Quillon.log" 2>/dev/null && break
  sleep 0.1
done
[ -s "$work/beep one.mp3" ] || fail "gio open did not reach the installed host"

# A second install refreshes the copy; one uninstall still undoes everything.
"$root/scripts/install" --prefix "$prefix" --bundle "$bundle" >/dev/null
rm -rf -- "$HOME/Library" "$work/beep one.mp3"
"$root/scripts/uninstall" --prefix "$prefix" >/dev/null
[ ! -e "$work/pre fix" ] || fail "the prefix folder is left: $(ls -A "$work/pre fix")"
[ "$(xdg-mime query default x-scheme-handler/quillon)" = other.desktop ] || fail "the earlier handler is not back"
[ "$(cat "$XDG_CONFIG_HOME/mimeapps.list")" = "$before_mimeapps" ] || fail "mimeapps.list differs"
[ "$(listing)" = "$before" ] || fail "the home differs: $(diff <(echo "$before") <(listing))"
if "$root/scripts/uninstall" --prefix "$prefix" 2>/dev/null; then fail "a second uninstall claims success"; fi

# Into a home without any of the folders: uninstall removes all it made.
rm -rf -- "$HOME" && mkdir -p "$HOME"
"$root/scripts/install" --bundle "$bundle" >/dev/null
[ -x "$HOME/.local/lib/quillon/Quillon.app/Contents/MacOS/Quillon" ] || fail "no default prefix"
[ "$(xdg-mime query default x-scheme-handler/quillon)" = org.quillon.Quillon.desktop ] || fail "not registered"
"$root/scripts/uninstall" >/dev/null
[ -z "$(ls -A "$HOME")" ] || fail "left in an empty home: $(cd "$HOME" && find .)"
echo "install and uninstall: ok"
