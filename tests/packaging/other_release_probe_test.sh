#!/usr/bin/env bash
# scripts/test probes for what the other release's stage needs before it runs anything: on a
# root machine that allows no private mount namespace it says so in one line, and under CI
# it fails at once. Stand-ins for id, unshare and cmake make that machine; the cmake stand-in
# records a build that should never start.
#   other_release_probe_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
fail() { echo "FAIL: $*" >&2; exit 1; }

stand_ins=$(mktemp -d)
trap 'rm -rf -- "$stand_ins"' EXIT
printf '#!/bin/sh\n[ "$1" = -u ] && echo 0 || exec /usr/bin/id "$@"\n' >"$stand_ins/id"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$stand_ins/unshare"
printf '#!/bin/sh\ntouch "%s/built"\nexit 1\n' "$stand_ins" >"$stand_ins/cmake"
chmod +x "$stand_ins"/*

status=0
output=$(PATH="$stand_ins:$PATH" CI=true "$source_dir/scripts/test" </dev/null 2>&1) || status=$?
[ "$status" -eq 1 ] || fail "exit status $status under CI: $output"
[ ! -e "$stand_ins/built" ] || fail "the suite started before the probe failed"
[ "$(printf '%s\n' "$output" | wc -l)" -eq 1 ] || fail "more than one line: $output"
if grep -qE '^VERSION_ID="?1[23]"?$' /etc/os-release; then
  [[ "$output" == *"no private mount namespace"*"under CI that is a failure"* ]] || fail "not said: $output"
fi
echo "ok: $output"
