#!/usr/bin/env bash
# Builds everything and runs every test: host (CTest), page (Vitest against the
# real host through quorvale-stdio) and end to end (the real window under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/build.sh"
export QV_STDIO_BIN="$root/build/quorvale-stdio"
export QV_APP_BIN="$root/build/quorvale"

echo "== host tests"
(cd "$root/build" && ctest --output-on-failure --parallel "$(nproc)")

echo "== fuzz targets (about 15 s each, side by side)"
"$root/scripts/fuzz.sh" 15

echo "== page tests"
(cd "$root/ui" && npx biome check src && npx vitest run)

echo "== end-to-end tests"
# Two lanes, each on a display of its own, halve the window time.
QV_E2E_SHARDS="${QV_E2E_SHARDS:-2}" "$root/e2e/run.sh"

echo "== benchmarks (figures only)"
# Benchmarks that have a full scale run small here (scripts/bench.sh alone runs them full).
QV_BENCH_FULL=0 "$root/scripts/bench.sh" || echo "(a benchmark failed to run; figures above are incomplete)"
echo "all tests passed"
