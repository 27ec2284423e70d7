#!/usr/bin/env bash
# Runs every end-to-end test against the real window: starts Xvfb and openbox
# on a free display, runs tests/*.test.js one file at a time with node's test
# runner, then stops both. The exit status is the tests' result.
# QV_APP_BIN names the program (default: build/quorvale).
# QV_E2E_SHARDS=N splits the files over N lanes, each on a display (and web
# cache) of its own, run side by side; each lane still runs one file at a
# time, and a lane's output is printed whole when it ends.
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
# No accessibility bus runs under Xvfb; spare the warnings.
export NO_AT_BRIDGE=1

cd "$here"
if [ "$#" -gt 0 ]; then files=("$@"); else files=(tests/*.test.js); fi
shards="${QV_E2E_SHARDS:-1}"
((shards > ${#files[@]})) && shards=${#files[@]}
((shards < 1)) && shards=1

work="$(mktemp -d)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb and openbox on the first free display and sets `display`.
start_display() {
  local n
  display=""
  for n in $(seq 90 160); do
    if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
  done
  [ -n "$display" ] || return 1
  Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do
    DISPLAY="$display" xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
  done
  DISPLAY="$display" openbox >/dev/null 2>&1 &
  pids+=($!)
  sleep 0.5
}

# The runner gets a process group of its own, so that a driver or program a
# failed test left behind is stopped with it and cannot hold the lane open.
# QV_E2E_TIMEOUT_MS lifts the per-test limit (2 minutes) for the benchmark.
run_lane() {
  export DISPLAY="$1"; shift
  setsid node --test --test-concurrency=1 --test-timeout="${QV_E2E_TIMEOUT_MS:-120000}" \
    --test-force-exit "$@" &
  local runner=$!
  wait "$runner"
  local status=$?
  kill -- "-$runner" 2>/dev/null
  return "$status"
}

if ((shards == 1)); then
  start_display || { echo "e2e: no free X display" >&2; exit 1; }
  run_lane "$display" "${files[@]}"
  exit $?
fi

# Largest files first, each to the lane with the fewest bytes so far: file
# size is a fair stand-in for how long a file runs.
declare -a load lane_files
for ((i = 0; i < shards; i++)); do load[i]=0; lane_files[i]=""; done
while read -r size file; do
  best=0
  for ((i = 1; i < shards; i++)); do ((load[i] < load[best])) && best=$i; done
  load[best]=$((load[best] + size))
  lane_files[best]+="$file "
done < <(for f in "${files[@]}"; do echo "$(stat -c %s "$f") $f"; done | sort -rn)

lane_pids=()
for ((i = 0; i < shards; i++)); do
  start_display || { echo "e2e: no free X display" >&2; exit 1; }
  # shellcheck disable=SC2086 # the lane's files are a space-separated list
  (export XDG_CACHE_HOME="$work/cache-$i"; run_lane "$display" ${lane_files[i]} \
    >"$work/lane-$i.log" 2>&1) &
  lane_pids+=($!)
done
status=0
for ((i = 0; i < shards; i++)); do
  wait "${lane_pids[i]}" || status=1
  echo "== end-to-end lane $((i + 1)) of $shards: ${lane_files[i]}"
  cat "$work/lane-$i.log"
done
exit "$status"
