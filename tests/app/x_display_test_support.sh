# What the host's X display tests share: a work folder and the processes they start,
# both gone at exit, a wait for a condition, and a private X server.
# The sourcing script defines fail(), with its own diagnostics.

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# Waits for a condition to hold; the limit only guards against a hang.
await() {
  local what=$1
  shift
  for ((i = 0; i < 1200; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  fail "timed out waiting for $what"
}

# Starts Xvfb on a free display with the extra arguments given and sets $display to it.
# -noreset: when its last client leaves, an X server resets and drops every connection
# still being set up, so a host connecting just as a test's probe leaves would be refused.
start_x_server() {
  Xvfb -displayfd 3 "$@" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  await "the X server" test -s "$work/display"
  display=":$(cat "$work/display")"
}
