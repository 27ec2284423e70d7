#!/usr/bin/env bash
# Runs every benchmark and prints its figures. Benchmarks never fail the tests.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
for b in "$root"/build/bench_*; do
  [ -x "$b" ] || continue
  echo "-- $(basename "$b")"
  timeout 900 "$b" || echo "($(basename "$b") exited with $?)"
done
