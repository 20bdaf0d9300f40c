#!/usr/bin/env bash
# Runs inside the throwaway root, as its root: install, use as a normal user, purge.
#   throwaway_root_steps.sh PACKAGE_DIR   (holds the .deb files and file-manager-modules.tsv)
set -euo pipefail
dir=$1
# The host inherits gio's standard error; it is shown only when something fails.
host_log=/tmp/host.log
fail() { echo "FAIL: $*" >&2; [ ! -s "$host_log" ] || sed 's/^/host: /' "$host_log" >&2; exit 1; }
export DEBIAN_FRONTEND=noninteractive PATH=/usr/sbin:/usr/bin:/sbin:/bin

debs=("$dir"/*.deb)
packages=()
for deb in "${debs[@]}"; do packages+=("$(dpkg-deb -f "$deb" Package)"); done
# What each path of the packages was before: purge must remove what install added and
# nothing that was there already.
mapfile -t paths < <(for deb in "${debs[@]}"; do dpkg-deb -c "$deb"; done |
  awk '{ sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+ +\./, ""); sub(/ -> .*$/, ""); sub(/\/$/, ""); print }' | sort -u)
existed=()
for path in "${paths[@]}"; do [ -e "$path" ] || [ -L "$path" ] && existed+=("$path"); done

# Dependencies come from the archive; with them present nothing is downloaded.
apt-get -o DPkg::Lock::Timeout=600 install -y -q "${debs[@]}" >/tmp/apt-install.log 2>&1 ||
  { cat /tmp/apt-install.log >&2; fail "apt-get could not install the packages"; }
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" | grep -q 'install ok installed' || fail "$package is not installed"
done

# Every file another program loads or the desktop runs belongs to root and only root may
# change it.
while read -r path; do
  owner=$(stat -c '%U:%G' -- "$path")
  [ "$owner" = root:root ] || fail "$path belongs to $owner"
  if [ ! -L "$path" ]; then
    mode=$(stat -c '%a' -- "$path")
    (( (8#$mode & 8#022) == 0 )) || fail "$path is writable by others than root (mode $mode)"
  fi
done < <(dpkg -L "${packages[@]}" | grep -v -x -e '' -e '/.' | sort -u)

# Each file manager's extension folder holds its module, a link into the bundle.
while IFS=$'\t' read -r file_manager module extension_dir; do
  case $extension_dir in /*) ;; *) extension_dir=/usr/$extension_dir ;; esac
  target=$(readlink -f -- "$extension_dir/$module") || fail "no $module in $extension_dir"
  [ "$target" = "/usr/lib/quillon/Quillon.app/Contents/PlugIns/QuillonExtension.appex/Contents/MacOS/$module" ] ||
    fail "$extension_dir/$module leads to $target, not into the bundle"
  [ -f "$target" ] || fail "the $file_manager module $target is missing"
done <"$dir/file-manager-modules.tsv"

# As a normal user: no quillon:// handler is registered; the command-line front's compress
# and convert actions leave their outputs beside the originals; the logs go to the state
# folder ($XDG_STATE_HOME/quillon when that is set) and nothing makes ~/Library.
useradd --create-home --shell /bin/bash quillon-test
user_home=/home/quillon-test
uid=$(id -u quillon-test)
runtime=/run/user/$uid
install -d -m 700 -o quillon-test -g quillon-test "$runtime"
as_user() {
  setpriv --reuid=quillon-test --regid=quillon-test --init-groups -- \
    env -i HOME="$user_home" USER=quillon-test PATH=/usr/bin:/bin XDG_RUNTIME_DIR="$runtime" \
    QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 "$@"
}
handler=$(as_user xdg-mime query default x-scheme-handler/quillon)
[ -z "$handler" ] || fail "xdg-mime names '$handler' as the quillon:// handler"
! grep -q '^MimeType=' /usr/share/applications/org.quillon.Quillon.desktop ||
  fail "the desktop entry declares $(grep '^MimeType=' /usr/share/applications/org.quillon.Quillon.desktop)"
front=/usr/lib/quillon/Quillon.app/Contents/PlugIns/QuillonExtension.appex/Contents/MacOS/QuillonExtension

# A compression of a clip and of a damaged file: one output, one failure.
clip="$user_home/Clips/holiday clip.mov"
as_user mkdir -p "$user_home/Clips"
as_user ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=25 -f lavfi -i sine=duration=2 \
  -t 2 -c:v libx264 -pix_fmt yuv420p -c:a aac "$clip"
as_user sh -c 'head -c 65536 /dev/zero | tr "\0" "x" >"$1"' sh "$user_home/Clips/damaged.mov"
output="$user_home/Clips/holiday clip_under-10MB.mp4"
as_user "$front" compress10 "$clip" "$user_home/Clips/damaged.mov" 2>"$host_log" ||
  fail "the front could not hand the compression over"
# Guard limits only; each loop ends as soon as its event happens.
for _ in $(seq 1800); do [ -s "$output" ] && break; sleep 0.1; done
[ -s "$output" ] || fail "no $output after the front's compress10"
for _ in $(seq 1800); do pgrep -x Shrinkmill >/dev/null || break; sleep 0.1; done
! pgrep -x Shrinkmill >/dev/null || fail "the worker did not end"
host=$(pgrep -x Quillon) || fail "the host is not running with its compression window"
# The finished window stays open for the user; no one is there to close it.
kill -TERM $host
for _ in $(seq 600); do kill -0 $host 2>/dev/null || break; sleep 0.1; done
! kill -0 $host 2>/dev/null || fail "the host did not end"
[ "$(stat -c %U -- "$output")" = quillon-test ] || fail "the output does not belong to the user"
state=$user_home/.local/state/quillon
[ -f "$state/Vantrel Compression.log" ] || fail "no compression log in $state"
[ "$(stat -c '%U %a' -- "$state")" = "quillon-test 700" ] || fail "$state is $(stat -c '%U %a' -- "$state")"

# A conversion with XDG_STATE_HOME set: the host quits by itself once it has ended.
tone="$user_home/Clips/tone.wav"
as_user ffmpeg -nostdin -v error -f lavfi -i sine=duration=1 "$tone"
as_user env XDG_STATE_HOME="$user_home/elsewhere" "$front" convertToMP3 "$tone" 2>>"$host_log" ||
  fail "the front could not hand the conversion over"
for _ in $(seq 600); do
  grep -q 'convert_media: done' "$user_home/elsewhere/quillon/Quillon.log" 2>/dev/null && break
  sleep 0.1
done
grep -q 'Converted: ' "$user_home/elsewhere/quillon/Quillon.log" 2>/dev/null ||
  fail "no conversion in $user_home/elsewhere/quillon/Quillon.log"
[ "$(stat -c %U -- "$user_home/Clips/tone.mp3")" = quillon-test ] || fail "no tone.mp3 of the user's"
[ ! -e "$state/Quillon.log" ] || fail "the conversion log ignored XDG_STATE_HOME"
for _ in $(seq 600); do pgrep -x Quillon >/dev/null || break; sleep 0.1; done
! pgrep -x Quillon >/dev/null || fail "the host did not quit after the conversion"
[ ! -e "$user_home/Library" ] || fail "~/Library was made: $(find "$user_home/Library")"

# Purging the application takes its module packages with it, as the README says.
apt-get -o DPkg::Lock::Timeout=600 purge -y -q quillon >/tmp/apt-purge.log 2>&1 ||
  { cat /tmp/apt-purge.log >&2; fail "apt-get could not purge the packages"; }
for package in "${packages[@]}"; do
  ! dpkg-query -W -f='${Status}\n' "$package" 2>/dev/null | grep -qv 'not-installed' ||
    fail "$package is still known to dpkg after the purge: $(dpkg-query -W -f='${Status}' "$package")"
done
for path in "${paths[@]}"; do
  was=0
  for known in "${existed[@]}"; do [ "$known" = "$path" ] && { was=1; break; }; done
  if [ $was = 1 ]; then
    [ -e "$path" ] || [ -L "$path" ] || fail "purge removed $path, which was there before"
  else
    ! [ -e "$path" ] && ! [ -L "$path" ] || fail "purge left $path"
  fi
done
echo "installed ${packages[*]} ($(grep -m1 'newly installed' /tmp/apt-install.log)); used as a user; purged without leftovers"
