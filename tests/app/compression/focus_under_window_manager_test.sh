#!/usr/bin/env bash
# Where the keyboard focus goes, under a real window manager (metacity on a private
# Xvfb display; run inside a private session bus): a compression window comes to the
# front and leaves the focus with the file manager, even when its host was started
# with a startup notification id; the options dialog takes the focus, activated in
# the name of the click that the launch's startup notification id carries.
# Usage: focus_under_window_manager_test.sh BUNDLE ACTION_URL_TOOL
set -euo pipefail
host="$1/Contents/MacOS/Quillon"
# The URLs that choosing these items hands over, in the words of their one definition.
preset_url=$("$2" compress20 /nonexistent/clip.mov)
custom_url=$("$2" compressCustom /nonexistent/clip.mov)

source "$(dirname -- "${BASH_SOURCE[0]}")/../x_display_test_support.sh"

fail() {
  echo "FAIL: $*" >&2
  echo "active windows, in order:" >&2
  cat "$work/active" >&2 || true
  exit 1
}

start_x_server -screen 0 1024x768x24
export DISPLAY=$display
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"
unset WAYLAND_DISPLAY DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN XDG_STATE_HOME

metacity --replace >"$work/wm.log" 2>&1 &
pids+=($!)
await "the window manager" sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"'

# Every window that becomes the active one, in order.
xprop -root -spy _NET_ACTIVE_WINDOW >"$work/active" &
pids+=($!)

window_named() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n1; }
active_is() { [ -n "$1" ] && tail -n1 "$work/active" | grep -qi "# $(printf '0x%x' "$1")\$"; }
was_ever_active() { grep -qi "# $(printf '0x%x' "$1")\$" "$work/active"; }
# A child that has exited (a zombie until waited for counts as exited).
ended() { ! kill -0 "$1" 2>/dev/null || ps -o stat= -p "$1" | grep -q Z; }
# The X server's clock: milliseconds of the monotonic clock, as Xvfb counts them.
server_time() { python3 -c 'import time; print(int(time.clock_gettime(time.CLOCK_MONOTONIC) * 1000) % 2**32)'; }

# The file manager stand-in, holding the focus.
xmessage -name files -title Files "Files" &
pids+=($!)
await "the file manager window" sh -c "xdotool search --onlyvisible --name '^Files\$' >/dev/null"
files=$(window_named '^Files$')
xdotool windowactivate --sync "$files"
await "the file manager to be active" active_is "$files"

# 1. A preset compression: its window shows without taking the focus, even with a
# startup notification id that Qt would spend on it.
DESKTOP_STARTUP_ID="files-preset_TIME$(server_time)" "$host" "$preset_url" &
first=$!
pids+=($first)
await "the compression window" sh -c "xdotool search --onlyvisible --name 'Video Compression' >/dev/null"
window=$(window_named 'Video Compression')
# A dialog asked of the same host: once it is active, the window manager has handled
# everything the host asked before, the compression window's showing included.
"$host" "$custom_url"
await "the handed-over dialog" sh -c "xdotool search --onlyvisible --name '^Quillon\$' >/dev/null"
dialog=$(window_named '^Quillon$')
await "the handed-over dialog to take the focus" active_is "$dialog"
! was_ever_active "$window" || fail "the compression window took the focus"
xdotool key Escape
kill "$first"
wait "$first" 2>/dev/null || true

# 2. The file manager's last user action is newer than anything the host has seen (as
# if the user had just clicked its menu); a fresh host brings the click's startup id.
click=$((($(server_time) + 600000) % 4294967296))
xprop -id "$files" -f _NET_WM_USER_TIME 32c -set _NET_WM_USER_TIME "$click"
xdotool windowactivate --sync "$files"
await "the file manager to be active again" active_is "$files"
DESKTOP_STARTUP_ID="files-custom_TIME$click" "$host" "$custom_url" &
second=$!
pids+=($second)
await "the dialog" sh -c "xdotool search --onlyvisible --name '^Quillon\$' >/dev/null"
dialog=$(window_named '^Quillon$')
await "the dialog to take the focus" active_is "$dialog"
# Typing goes to the size field: Escape cancels, and the idle host quits.
xdotool key Escape
await "the host to quit after the cancel" ended "$second"
echo "PASS"
