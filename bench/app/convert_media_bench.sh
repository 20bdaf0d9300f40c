#!/usr/bin/env bash
# Cost per input of the conversion script when it only reports (5,000 missing files),
# beside a bare bash loop that tests and reports the same names, measured in the same run.
#   bench/app/convert_media_bench.sh [BUILD_DIR]    (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
script=${1:-$root/build}/Quillon.app/Contents/Resources/convert_media.sh
count=5000
inputs=()
for ((i = 0; i < count; i++)); do inputs+=("/nonexistent/quillon-bench/file $i.wav"); done
now() { date +%s%N; }

start=$(now)
# No notification service: the summary's notification fails at once.
DISPLAY= DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent "$script" mp3 "${inputs[@]}" >/dev/null 2>&1 || true
middle=$(now)
for input in "${inputs[@]}"; do
  [ -f "$input" ] || printf 'Failed: %s: cannot be read\n' "$input"
done >/dev/null
end=$(now)

awk -v s="$start" -v m="$middle" -v e="$end" -v n="$count" 'BEGIN {
  script = (m - s) / 1e6; bare = (e - m) / 1e6
  printf "convert_media.sh, %d missing inputs: %9.1f ms (%.3f ms per input)\n", n, script, script / n
  printf "bare bash loop, same inputs:        %9.1f ms (%.3f ms per input)\n", bare, bare / n
  printf "ratio script / bare loop:           %9.1f\n", script / bare
}'
