#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Benchmarks never fail the tests.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
# Full scales unless the caller (the test command) asks for the small ones.
export QV_BENCH_FULL="${QV_BENCH_FULL:-1}"
for b in "$root"/build/bench_*; do
  [ -x "$b" ] || continue
  echo "-- $(basename "$b")"
  timeout 900 "$b" || echo "($(basename "$b") exited with $?)"
done
if compgen -G "$root/ui/bench/*.bench.ts" >/dev/null; then
  echo "-- page benchmarks"
  (cd "$root/ui" && QV_STDIO_BIN="${QV_STDIO_BIN:-$root/build/quorvale-stdio}" timeout 1800 npx vitest run --config vitest.bench.config.ts --reporter=verbose) ||
    echo "(page benchmarks exited with $?)"
fi
