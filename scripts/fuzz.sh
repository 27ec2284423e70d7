#!/usr/bin/env bash
# Builds the fuzz targets (host/fuzz, clang with libFuzzer, ASan and UBSan)
# into build-fuzz and runs each one on a corpus seeded from fixtures made by
# real tools, plus the kept regression inputs (host/fuzz/regressions/<target>).
#
#   scripts/fuzz.sh [seconds]   each target for about that long (default 15)
#   QV_FUZZ_RUNS=N              instead, each target for N executions
#
# The targets run side by side. Prints one line per target with its executions
# and crashes; exits non-zero when a target crashed (its input is left in
# build-fuzz/crashes/<target>).
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/build-fuzz"
seconds="${1:-15}"
runs="${QV_FUZZ_RUNS:-}"

CXX=clang++ CC=clang cmake -S "$root/host/fuzz" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null ||
  { echo "[fuzz] configure failed" >&2; exit 1; }
cmake --build "$out" --parallel "$(nproc)" >/dev/null || { echo "[fuzz] build failed" >&2; exit 1; }

seeds="$out/seeds"
if [ ! -f "$seeds/.made" ]; then
  rm -rf "$seeds"
  mkdir -p "$seeds"/{zip_reader,apkg_media_map,minisign,json_args,bridge_line,identity_line}
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
  printf 'Glaciers carve valleys.\n%.0s' $(seq 200) > "$work/a.txt"
  head -c 3000 /dev/urandom > "$work/r.bin"
  (cd "$work" &&
    zip -q -9 "$seeds/zip_reader/deflate.zip" a.txt r.bin &&
    zip -q -0 "$seeds/zip_reader/stored.zip" a.txt &&
    for m in Deflate64 BZip2 LZMA; do 7z a -bso0 -tzip -mm=$m "$seeds/zip_reader/$m.zip" a.txt >/dev/null; done &&
    python3 "$root/host/tests/archive/make_zip.py" "$seeds/zip_reader/xz-zstd.zip" a.txt=a.txt:xz r.txt=a.txt:zstd)
  # The media map in both forms, as the package writer of the tests makes them.
  printf '{"0":"a.png","1":"b c.mp3"}' > "$seeds/apkg_media_map/legacy.json"
  printf '\n\x09\n\x05a.png\x10\x03\n\x09\n\x07b c.mp3' | zstd -q -c > "$seeds/apkg_media_map/modern.zst"
  # A real key and signature.
  minisign -G -W -p "$work/k.pub" -s "$work/k.key" >/dev/null 2>&1 &&
    minisign -S -s "$work/k.key" -m "$work/a.txt" -t "quorvale 1.2.3" >/dev/null 2>&1 &&
    cp "$work/k.pub" "$seeds/minisign/key.pub" && cp "$work/a.txt.minisig" "$seeds/minisign/sig.minisig" &&
    base64 -w0 "$work/a.txt.minisig" > "$seeds/minisign/sig.b64"
  printf '{"id":1,"cmd":"sql_select","args":{"db":"sqlite:collection.db","query":"SELECT 1","values":[1,"a",null,2.5]}}' > "$seeds/json_args/select.json"
  printf '{"id":2,"cmd":"exec_atomic_batch","args":{"dbName":"collection.db","statements":[{"sql":"x","params":[]}]}}' > "$seeds/json_args/batch.json"
  printf '{"type":"hello","version":1,"requestId":"r-1","token":"abc","client":{"name":"deck","version":"1.0"}}' > "$seeds/bridge_line/hello.json"
  printf '{"type":"command","version":1,"requestId":"r.2","commandId":"review.show-answer"}' > "$seeds/bridge_line/command.json"
  cp "$root/ui/src/obsidian/fixtures/golden-note.md" "$root/e2e/fixtures/landforms.md" "$seeds/identity_line/"
  printf '\xef\xbb\xbf---\ntitle: x\n---\nbody\n' > "$seeds/identity_line/bom.md"
  touch "$seeds/.made"
fi

targets=(zip_reader apkg_media_map minisign json_args bridge_line identity_line)
if [ -n "$runs" ]; then limit=(-runs="$runs"); else limit=(-max_total_time="$seconds"); fi
# The targets run side by side, each on one core.
for target in "${targets[@]}"; do
  corpus="$out/corpus/$target"
  crashes="$out/crashes/$target"
  mkdir -p "$corpus" "$crashes"
  regressions="$root/host/fuzz/regressions/$target"
  dirs=("$corpus" "$seeds/$target")
  [ -d "$regressions" ] && dirs+=("$regressions")
  ("$out/fuzz_$target" "${limit[@]}" -max_len=65536 -rss_limit_mb=2048 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$crashes/" "${dirs[@]}" >"$out/$target.log" 2>&1
   echo $? >"$out/$target.status") &
done
wait

failed=0
for target in "${targets[@]}"; do
  log="$out/$target.log"
  status="$(cat "$out/$target.status")"
  execs="$(grep -m1 'stat::number_of_executed_units' "$log" | awk '{print $2}')"
  found="$(find "$out/crashes/$target" -type f | wc -l)"
  echo "fuzz $target: ${execs:-0} executions, $found crashes (exit $status)"
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    tail -n 30 "$log"
  fi
done
exit "$failed"
