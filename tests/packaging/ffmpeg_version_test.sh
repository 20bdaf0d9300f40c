#!/usr/bin/env bash
# Configuring stops with a clear message for an ffmpeg older than 5.1 and goes on for newer
# ones, read from what stand-in programs print for -version.
#   ffmpeg_version_test.sh CMAKE cmake/FfmpegVersion.cmake
set -euo pipefail
cmake=$1
check=$2
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# first line of -version | expected: stop, go, or warn (goes on with a warning)
while IFS='|' read -r line expected; do
  printf '#!/bin/sh\nprintf "%%s\\n" "%s" "built with gcc 12"\n' "$line" >"$work/ffmpeg"
  chmod +x "$work/ffmpeg"
  status=0
  "$cmake" -DQUILLON_FFMPEG="$work/ffmpeg" -P "$check" >"$work/out" 2>&1 || status=$?
  case $expected in
    stop)
      [ $status -ne 0 ] || fail "'$line' was accepted"
      grep -q 'needs ffmpeg 5.1 or later' "$work/out" || fail "'$line': no clear message: $(cat "$work/out")" ;;
    go)
      [ $status -eq 0 ] || fail "'$line' was refused: $(cat "$work/out")"
      ! grep -q 'Warning' "$work/out" || fail "'$line' warned: $(cat "$work/out")" ;;
    warn)
      [ $status -eq 0 ] || fail "'$line' was refused: $(cat "$work/out")"
      grep -q 'Cannot tell the version' "$work/out" || fail "'$line' did not warn: $(cat "$work/out")" ;;
  esac
done <<'CASES'
ffmpeg version 4.4.2-0ubuntu0.22.04.1 Copyright (c) 2000-2021 the FFmpeg developers|stop
ffmpeg version n5.0.3 Copyright (c) 2000-2022 the FFmpeg developers|stop
ffmpeg version 5.1.9-0+deb12u1 Copyright (c) 2000-2026 the FFmpeg developers|go
ffmpeg version n6.0 Copyright (c) 2000-2023 the FFmpeg developers|go
ffmpeg version 10.0 Copyright (c) 2000-2030 the FFmpeg developers|go
ffmpeg version N-112233-gabcdef0 Copyright (c) 2000-2026 the FFmpeg developers|warn
CASES

# A program that cannot run stops it too.
status=0
"$cmake" -DQUILLON_FFMPEG="$work/missing" -P "$check" >"$work/out" 2>&1 || status=$?
[ $status -ne 0 ] || fail "a missing ffmpeg was accepted"
echo "ffmpeg version check: ok"
