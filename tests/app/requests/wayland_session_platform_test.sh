#!/usr/bin/env bash
# The host's platform in a Wayland session's environment (no Qt platform chosen, a
# Wayland display): it reaches the X display, standing in for XWayland here, only
# with the key that display demands, from XAUTHORITY or from mutter's key file in
# the runtime folder; without a key it tries native Wayland first.
# Usage: wayland_session_platform_test.sh BUNDLE ACTION_URL_TOOL
set -euo pipefail
host="$1/Contents/MacOS/Quillon"
url=$("$2" compress20 /nonexistent/clip.mov)
ulimit -c 0  # the keyless start aborts, finding no platform that admits it

source "$(dirname -- "${BASH_SOURCE[0]}")/../x_display_test_support.sh"

fail() {
  echo "FAIL: $*" >&2
  cat "$work/host.log" >&2 2>/dev/null || true
  exit 1
}

# A key that fits any display: family "wild", no address, no display number.
python3 - "$work/key" <<'PY'
import os, struct, sys
def text(b): return struct.pack(">H", len(b)) + b
with open(sys.argv[1], "wb") as out:
    out.write(struct.pack(">H", 0xFFFF) + text(b"") + text(b"") + text(b"MIT-MAGIC-COOKIE-1") + text(os.urandom(16)))
PY

# An X server that refuses every client without the key.
start_x_server -auth "$work/key" -screen 0 800x600x24
# The test's own X tools hold the key throughout.
export DISPLAY=$display XAUTHORITY=$work/key
xdotool getmouselocation >/dev/null || fail "the test cannot reach its own X server"
if XAUTHORITY=/dev/null xdotool getmouselocation >/dev/null 2>&1; then fail "the X server admits clients without the key"; fi

runtime="$work/runtime"
mkdir -p "$work/home" && mkdir -m 700 "$runtime"
window_shown() { xdotool search --onlyvisible --name 'Video Compression' >/dev/null 2>&1; }
# The window, or the host's end, which fails the case at once.
window_or_end() {
  window_shown && return 0
  kill -0 "$host_pid" 2>/dev/null || fail "the host ended without a window"
  return 1
}

# Starts the host as a Wayland session would, with the extra variables given.
start_host() {
  env -u QT_QPA_PLATFORM -u XAUTHORITY -u XDG_SESSION_TYPE -u DESKTOP_STARTUP_ID -u XDG_ACTIVATION_TOKEN \
    HOME="$work/home" XDG_RUNTIME_DIR="$runtime" WAYLAND_DISPLAY=no-compositor-here DISPLAY="$display" \
    "$@" "$host" "$url" 2>>"$work/host.log" &
  host_pid=$!
  pids+=($host_pid)
}
stop_host() {
  kill "$host_pid"
  wait "$host_pid" 2>/dev/null || true
  await "the window to go" sh -c "! xdotool search --onlyvisible --name 'Video Compression' >/dev/null 2>&1"
}

# 1. The key in the environment.
start_host XAUTHORITY="$work/key"
await "the window through X with XAUTHORITY" window_or_end
stop_host

# 2. No key in the environment: mutter's key file stands in.
cp "$work/key" "$runtime/.mutter-Xwaylandauth.T3ST01"
start_host
await "the window through X with mutter's key" window_or_end
stop_host

# 3. No key at all: native Wayland first, which is not there; then X, which refuses
# the host; it ends without a window.
rm "$runtime/.mutter-Xwaylandauth.T3ST01"
start_host
if wait "$host_pid"; then fail "the host started without any display"; fi
window_shown && fail "the host reached X without a key"
# Qt names each platform it fails to start, in the order it tries them, whether the plugin is
# missing or cannot connect; a mere mention of Wayland elsewhere proves nothing.
tried=$(grep -o 'Qt platform plugin "[^"]*"' "$work/host.log" | cut -d'"' -f2 | paste -sd' ')
[ "$tried" = "wayland xcb" ] || fail "the host tried the platforms '$tried', not native Wayland and then X"
echo "PASS"
