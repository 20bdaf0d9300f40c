#!/usr/bin/env bash
# The compression window's texts as a screen reader gets them, through the accessibility
# bus, on a German desktop: the host on a private Xvfb display (run inside a private session
# bus, which starts the accessibility bus), in a German locale that the build made.
# Usage: window_accessibility_test.sh BUNDLE LOCALES_DIR ACTION_URL_TOOL
set -euo pipefail
host="$1/Contents/MacOS/Quillon"
here=$(dirname -- "${BASH_SOURCE[0]}")

source "$here/../x_display_test_support.sh"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

start_x_server -screen 0 1024x768x24
export DISPLAY=$display
export HOME="$work/home" XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=xcb
export QT_ACCESSIBILITY=1 QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset LC_ALL LC_MESSAGES LC_NUMERIC WAYLAND_DISPLAY DESKTOP_STARTUP_ID XDG_ACTIVATION_TOKEN XDG_STATE_HOME
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

# The locale for the test's processes only: this shell has no use for it.
url=$("$3" compress20 /nonexistent/clip.mov)
# The shared desktop-test helpers, read without writing a cache into the sources.
export PYTHONPATH="$here/../../support" PYTHONDONTWRITEBYTECODE=1
LANG=de_DE.UTF-8 LANGUAGE=de LOCPATH=$2 /usr/bin/python3 "$here/window_accessibility_test.py" "$host" "$url"
