#!/usr/bin/env bash
# Converts audio and video files to audio files of one format, each written beside
# its input under a free name; inputs are only read, existing files never replaced.
#   convert_media.sh FORMAT PATH...
# FORMAT is a format word of the action URL, and the outputs' extension. The formats are read
# from convert_media.formats beside this script, one a line: the word, then the ffmpeg options
# that write it. The build writes that table from the one place that spells them.
# Prints one line per input; with $QUILLON_LOG (the log the host sends this output to) the
# notification of a failure names it. Exit status: 0 when every input was converted, 1 when
# any failed or was skipped, 64 for a usage error, 69 when ffmpeg or the formats are missing.
# Only a run that got through (0, 1) ends with the script's notification: the host tells the
# user of any other end, as it does of a script it could not start.
set -u

if [ $# -lt 2 ]; then
  echo "usage: convert_media.sh FORMAT PATH..." >&2
  exit 64
fi
format=$1
shift

# The bundled tools and the formats sit beside this script's real location; a bundle
# without the tools still works with the system's.
here=$(dirname -- "$(readlink -f -- "$0")")
formats=$here/convert_media.formats
[ -r "$formats" ] || { echo "convert_media: $formats missing" >&2; exit 69; }
codec=()
while read -r -a entry; do
  if [ ${#entry[@]} -gt 1 ] && [ "${entry[0]}" = "$format" ]; then
    codec=("${entry[@]:1}")
    break
  fi
done <"$formats"
if [ ${#codec[@]} -eq 0 ]; then
  echo "convert_media: unknown format '$format'" >&2
  exit 64
fi
tool() {
  if [ -x "$here/$1" ]; then printf '%s\n' "$here/$1"; else command -v -- "$1"; fi
}
ffmpeg=$(tool ffmpeg) || { echo "convert_media: ffmpeg not found" >&2; exit 69; }
ffprobe=$(tool ffprobe) || { echo "convert_media: ffprobe not found" >&2; exit 69; }

# Names may hold line feeds; keep each report on one line. Sets the variable named
# first instead of printing, so that no subshell runs per file.
shown() { printf -v "$1" '%s' "${2//$'\n'/\\n}"; }

# basename without a subshell: the last component, trailing slashes ignored.
base_name() {
  local path=$1
  while [ "${#path}" -gt 1 ] && [ "${path%/}" != "$path" ]; do path=${path%/}; done
  [ "$path" = / ] && { printf -v "$2" '%s' /; return; }
  printf -v "$2" '%s' "${path##*/}"
}

# The permissions a newly created file would get, instead of the temp file's 0600.
mode=$(printf '%o' $((0666 & ~0$(umask))))

partial=""
trap '[ -n "$partial" ] && rm -f -- "$partial"' EXIT
trap 'exit 130' INT TERM

# Links the finished temp file under the first free name: "name.ext", then
# "name 2.ext", "name 3.ext"..., and sets $placed to it. A hard link never replaces
# an existing file, so two runs racing for the same name cannot clobber each other.
place() {
  local temp=$1 folder=$2 stem=$3 candidate n=1
  while [ $n -le 9999 ]; do
    if [ $n -eq 1 ]; then candidate="$folder/$stem.$format"; else candidate="$folder/$stem $n.$format"; fi
    if [ ! -e "$candidate" ] && [ ! -L "$candidate" ]; then
      if ln -- "$temp" "$candidate" 2>/dev/null; then
        placed=$candidate
        return 0
      fi
      # Hard links are not available everywhere; mv -n renames without replacing.
      if [ ! -e "$candidate" ] && mv -n -- "$temp" "$candidate" 2>/dev/null && [ ! -e "$temp" ]; then
        placed=$candidate
        return 0
      fi
    fi
    n=$((n + 1))
  done
  return 1
}

converted=()
failed=()
echo "convert_media: $(date '+%Y-%m-%d %H:%M:%S') converting $# file(s) to $format"
for input in "$@"; do
  shown input_shown "$input"
  case $input in
    /*) source=$input ;;
    *) source=./$input ;;  # so that a leading dash is never read as an option
  esac
  if [ ! -f "$source" ] || [ ! -r "$source" ]; then
    echo "Failed: $input_shown: cannot be read"
    failed+=("$input")
    continue
  fi
  if ! audio=$("$ffprobe" -v error -select_streams a:0 -show_entries stream=index -of csv=p=0 "file:$source" 2>/dev/null); then
    reason=$("$ffprobe" -v error "file:$source" 2>&1 | head -n 1)
    shown reason_shown "$reason"
    echo "Failed: $input_shown: cannot be read as media ($reason_shown)"
    failed+=("$input")
    continue
  fi
  if [ -z "$audio" ]; then
    echo "Skipped: $input_shown: no audio stream"
    failed+=("$input")
    continue
  fi

  # The source always holds a slash and names a regular file; as dirname, without
  # the slashes that end the folder part.
  folder=${source%/*}
  while [ "${folder%/}" != "$folder" ]; do folder=${folder%/}; done
  [ -n "$folder" ] || folder=/
  name=${source##*/}
  stem=${name%.*}
  [ -n "$stem" ] || stem=$name
  if ! partial=$(mktemp -p "$folder" ".convert_media.XXXXXX"); then
    echo "Failed: $input_shown: cannot write in its folder"
    failed+=("$input")
    continue
  fi
  if ! "$ffmpeg" -nostdin -hide_banner -loglevel error -y -i "file:$source" \
      -map 0:a:0 -map_metadata 0 "${codec[@]}" "file:$partial"; then
    echo "Failed: $input_shown: ffmpeg could not convert it"
    rm -f -- "$partial"
    partial=""
    failed+=("$input")
    continue
  fi
  chmod "$mode" -- "$partial"
  if place "$partial" "$folder" "$stem"; then
    shown output_shown "$placed"
    echo "Converted: $input_shown → $output_shown"
    converted+=("$placed")
  else
    echo "Failed: $input_shown: no free output name"
    failed+=("$input")
  fi
  rm -f -- "$partial"
  partial=""
done

summary="${#converted[@]} converted to ${format^^}"
[ ${#failed[@]} -eq 0 ] || summary="$summary, ${#failed[@]} failed"
echo "convert_media: done: $summary"

if command -v notify-send >/dev/null 2>&1; then
  # The notification speaks the user's language from the bundle's catalog. Without gettext's
  # shell support it stays English: the same templates, filled in by the shell.
  export TEXTDOMAIN=quillon TEXTDOMAINDIR="$here/locale"
  if ! . gettext.sh 2>/dev/null; then
    eval_gettext() { eval "printf '%s' \"$1\""; }
    eval_ngettext() { if [ "$3" = 1 ]; then eval_gettext "$1"; else eval_gettext "$2"; fi; }
  fi
  converted_count=${#converted[@]} failed_count=${#failed[@]} format_name=${format^^}
  shown_summary=$(eval_ngettext '$converted_count converted to $format_name' '$converted_count converted to $format_name' "$converted_count")
  [ "$failed_count" -eq 0 ] || shown_summary="$shown_summary, $(eval_ngettext '$failed_count failed' '$failed_count failed' "$failed_count")"
  body=""
  for file in "${converted[@]}"; do base_name "$file" file_name; body+="✓ $file_name"$'\n'; done
  for file in "${failed[@]}"; do base_name "$file" file_name; body+="✗ $file_name"$'\n'; done
  # The host names the log that holds this output; a failure's reason is found there.
  if [ ${#failed[@]} -gt 0 ] && [ -n "${QUILLON_LOG:-}" ]; then body+="$(eval_gettext 'See $QUILLON_LOG for details.')"$'\n'; fi
  # Without a notification service notify-send fails or waits; neither may matter here.
  timeout 5 notify-send --app-name=Quillon "$(eval_gettext 'Audio conversion: $shown_summary')" "${body%$'\n'}" >/dev/null 2>&1 || true
fi

[ ${#failed[@]} -eq 0 ]
