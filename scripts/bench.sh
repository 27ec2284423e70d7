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
if [ -x "${QV_APP_BIN:-$root/build/quorvale}" ]; then
  # The real window under Xvfb: opening Study on the large collection (a tenth
  # of it when QV_BENCH_FULL=0) and the 50-formula card; at full scale also the
  # grade-to-paint timing over 200 grades (the test lane times 60).
  echo "-- window benchmarks"
  collection="$(cd "$root/ui" && QV_STDIO_BIN="${QV_STDIO_BIN:-$root/build/quorvale-stdio}" timeout 1800 npx vite-node bench/prepareCollection.ts | tail -n 1)"
  QV_BENCH_COLLECTION="$collection" timeout 1200 "$root/e2e/run.sh" bench/study-window.bench.js ||
    echo "(window benchmarks exited with $?)"
  if [ "$QV_BENCH_FULL" != 0 ]; then
    QV_BENCH_GRADES=200 timeout 1200 "$root/e2e/run.sh" tests/study.test.js ||
      echo "(grade timing exited with $?)"
  fi
fi
