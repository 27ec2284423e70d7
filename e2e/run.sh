#!/usr/bin/env bash
# Runs every end-to-end test against the real window: starts Xvfb and openbox
# on a free display, runs tests/*.test.js one file at a time with node's test
# runner, then stops both. The exit status is the tests' result.
# QV_APP_BIN names the program (default: build/quorvale).
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export QV_APP_BIN="${QV_APP_BIN:-$here/../build/quorvale}"
if [ ! -x "$QV_APP_BIN" ]; then
  echo "e2e: no program at $QV_APP_BIN (build it first)" >&2
  exit 1
fi
if [ ! -d "$here/node_modules/webdriverio" ]; then
  (cd "$here" && npm ci --no-audit --no-fund) || exit 1
fi

display=""
for n in $(seq 90 140); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "e2e: no free X display" >&2; exit 1; }

Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT
export DISPLAY="$display"
# No accessibility bus runs under Xvfb; spare the warnings.
export NO_AT_BRIDGE=1
for _ in $(seq 50); do
  xdpyinfo >/dev/null 2>&1 && break
  sleep 0.1
done
openbox >/dev/null 2>&1 &
wm_pid=$!
sleep 0.5

cd "$here"
if [ "$#" -gt 0 ]; then files=("$@"); else files=(tests/*.test.js); fi
# The runner gets a process group of its own, so that a driver or program a
# failed test left behind is stopped with it and cannot hold the lane open.
# QV_E2E_TIMEOUT_MS lifts the per-test limit (2 minutes) for the benchmark.
setsid node --test --test-concurrency=1 --test-timeout="${QV_E2E_TIMEOUT_MS:-120000}" --test-force-exit "${files[@]}" &
runner=$!
wait "$runner"
status=$?
kill -- "-$runner" 2>/dev/null
exit "$status"
