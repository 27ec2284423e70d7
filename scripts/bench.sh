#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Benchmarks never fail the tests.
# Full scales run unless QV_BENCH_FULL=0 (the test command sets it, to keep
# within its time); then the benchmarks that read it run small.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
export QV_BENCH_FULL="${QV_BENCH_FULL:-1}"
for b in "$root"/build/bench_*; do
  [ -x "$b" ] || continue
  echo "-- $(basename "$b")"
  timeout 900 "$b" || echo "($(basename "$b") exited with $?)"
done
# The fuzz targets: 10 million executions each at full scale, 10,000 when small.
echo "-- fuzz targets"
if [ "$QV_BENCH_FULL" != 0 ]; then fuzz_runs=10000000; else fuzz_runs=10000; fi
QV_FUZZ_RUNS="$fuzz_runs" timeout 7200 "$root/scripts/fuzz.sh" || echo "(fuzz targets exited with $?)"
if compgen -G "$root/ui/bench/*.bench.ts" >/dev/null; then
  echo "-- page benchmarks"
  (cd "$root/ui" && QV_STDIO_BIN="${QV_STDIO_BIN:-$root/build/quorvale-stdio}" timeout 1800 npx vitest run --config vitest.bench.config.ts --reporter=verbose) ||
    echo "(page benchmarks exited with $?)"
fi
if compgen -G "$root/e2e/bench/*.bench.js" >/dev/null; then
  echo "-- end-to-end benchmarks"
  QV_STDIO_BIN="${QV_STDIO_BIN:-$root/build/quorvale-stdio}" QV_E2E_TIMEOUT_MS=3600000 timeout 3600 \
    "$root/e2e/run.sh" "$root"/e2e/bench/*.bench.js || echo "(end-to-end benchmarks exited with $?)"
  # The grade-to-paint timing over 200 grades at full scale (the test lane times 60).
  if [ "$QV_BENCH_FULL" != 0 ]; then
    QV_BENCH_GRADES=200 timeout 1200 "$root/e2e/run.sh" tests/study.test.js ||
      echo "(grade timing exited with $?)"
  fi
fi
