#!/usr/bin/env bash
# Runs the context-menu test in one real file manager inside a private mount and process
# namespace and a private session bus: the module placed in the file manager's extension
# folder, the display and every process started are seen by nothing else on the machine.
#   file_manager_menu_test.sh FILE_MANAGER BUILD_DIR [COMPOSITOR]
# With a compositor, the file manager runs inside that headless Wayland compositor with the
# real host, and the test reads focus and stacking from the compositor
# (compositor_focus_test.py); without one, under Xvfb with a stand-in host.
# Exits 77 (skipped) when not root, when the file manager or the compositor is not installed
# or when this machine allows no private mount namespace.
set -euo pipefail
file_manager=$1 build=$2 compositor=${3:-}
here=$(cd "$(dirname "$0")" && pwd)
skip() { echo "SKIP: $*"; exit 77; }

[ "$(id -u)" -eq 0 ] || skip "placing a module where $file_manager loads it, privately, needs root"
command -v "$file_manager" >/dev/null || skip "$file_manager is not installed"
[ -z "$compositor" ] || command -v "$compositor" >/dev/null || skip "$compositor is not installed"
line=$(awk -F'\t' -v name="$file_manager" '$1 == name' "$build/file-manager-modules.tsv")
[ -n "$line" ] || { echo "no $file_manager module in $build/file-manager-modules.tsv" >&2; exit 1; }
IFS=$'\t' read -r _ module_name extension_dir <<<"$line"
module=$build/Quillon.app/Contents/PlugIns/QuillonExtension.appex/Contents/MacOS/$module_name
[ -f "$module" ] || { echo "$module is not built" >&2; exit 1; }
unshare --mount --pid --net --fork true 2>/dev/null || skip "this machine allows no private mount and network namespace"

work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
# The private bus starts what the desktop starts, except the file indexer: GNOME Files holds
# back its first folder until the indexer answers, and that can take longer than the test.
mkdir "$work/services"
for name in org.freedesktop.Tracker3.Miner.Files org.freedesktop.Tracker3.Miner.Extract \
  org.gnome.Nautilus.Tracker3.Miner.Files org.gnome.Nautilus.Tracker3.Miner.Extract; do
  printf '[D-BUS Service]\nName=%s\nExec=/bin/false\n' "$name" >"$work/services/$name.service"
done
cat >"$work/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <servicedir>$work/services</servicedir>
  <include>/usr/share/dbus-1/session.conf</include>
</busconfig>
CONF

# Everything started on the private bus keeps its files here too (the accessibility bus its
# socket, GLib and KDE their settings and caches, the test its folders and the mount points
# that only the namespace sees, so that they go once the namespace has ended).
export HOME=$work/home XDG_RUNTIME_DIR=$work/runtime TMPDIR=$work
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share XDG_CACHE_HOME=$HOME/.cache XDG_STATE_HOME=$HOME/.local/state
mkdir -p "$HOME" && mkdir -m 700 "$XDG_RUNTIME_DIR"

# A private network namespace too: X servers listen on abstract sockets, which a mount
# namespace does not separate, so a display started elsewhere could answer for ours. And a
# /tmp of its own: X servers and compositors put their sockets and lock files there whatever
# they are told. The folders the test reads and writes are carried over through descriptors
# held across that mount, wherever they lie (under /tmp too), parents first.
source_dir=$(cd "$here/../.." && pwd)
build=$(cd "$build" && pwd)
mapfile -t folders < <(printf '%s\n' "$source_dir" "$build" "$work" | awk '{ print length($0) "\t" $0 }' | sort -n | cut -f2-)
if [ -z "$compositor" ]; then
  test=("$here/file_manager_menu_test.py" "$file_manager" "$module" "$extension_dir" "$build/pictures"
    "$build/tests/support/locales")
else
  test=("$here/compositor_focus_test.py" "$compositor" "$file_manager" "$extension_dir" "$module" "$work")
fi
# The shared desktop-test helpers, read without writing a cache into the sources.
export PYTHONPATH=$source_dir/tests/support PYTHONDONTWRITEBYTECODE=1
unshare --mount --pid --net --fork --mount-proc --propagation private bash -c '
  set -e
  count=$1
  shift
  folders=("${@:1:count}")
  shift "$count"
  descriptors=()
  for folder in "${folders[@]}"; do exec {fd}<"$folder"; descriptors+=("$fd"); done
  mount -t tmpfs -o mode=1777 tmpfs /tmp
  for i in "${!folders[@]}"; do
    mkdir -p "${folders[i]}"
    mount --no-canonicalize --bind "/proc/self/fd/${descriptors[i]}" "${folders[i]}"
    eval "exec ${descriptors[i]}<&-"
  done
  exec dbus-run-session --config-file="$1" -- /usr/bin/python3 "${@:2}"' _ \
  "${#folders[@]}" "${folders[@]}" "$work/session.conf" "${test[@]}"
