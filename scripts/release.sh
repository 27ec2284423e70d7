#!/usr/bin/env bash
# Builds the package the self-updater installs:
#   <out>/quorvale-<version>-linux-x86_64.zip  holding exactly "quorvale",
#       "THIRD-PARTY-NOTICES.txt" and "gstreamer-1.0/libgstqvschemes.so"
#       (the media plugin the program loads from beside itself)
#   <out>/quorvale-<version>-linux-x86_64.zip.minisig  when a key is given,
#       with the trusted comment "quorvale <version> linux-x86_64"
#   <out>/THIRD-PARTY-NOTICES.txt
#
# usage: scripts/release.sh [--out DIR] [--key MINISIGN_SECRET_KEY]
#                           [--version V] [--no-build]
# The version defaults to the project's; --no-build packages the current
# build folder as it is. minisign asks for the key's password unless the
# key was made without one.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
out="$root/dist"
key=""
version=""
build=1
while (($#)); do
  case "$1" in
    --out) out="$2"; shift 2 ;;
    --key) key="$2"; shift 2 ;;
    --version) version="$2"; shift 2 ;;
    --no-build) build=0; shift ;;
    *) echo "release: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ -z "$version" ]; then
  version="$(sed -n 's/^project(quorvale VERSION \([0-9.]*\).*/\1/p' "$root/host/CMakeLists.txt")"
fi
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+([-+][0-9A-Za-z.-]+)?$ ]] || { echo "release: not a version: $version" >&2; exit 2; }
[ "$build" = 1 ] && "$root/scripts/build.sh"

bin="$root/build"
for f in quorvale THIRD-PARTY-NOTICES.txt gstreamer-1.0/libgstqvschemes.so; do
  [ -f "$bin/$f" ] || { echo "release: $bin/$f is missing; build first" >&2; exit 1; }
done

mkdir -p "$out"
out="$(cd "$out" && pwd)"
name="quorvale-$version-linux-x86_64.zip"
stage="$(mktemp -d)"
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/gstreamer-1.0"
install -m 755 "$bin/quorvale" "$stage/quorvale"
install -m 644 "$bin/THIRD-PARTY-NOTICES.txt" "$stage/THIRD-PARTY-NOTICES.txt"
install -m 644 "$bin/gstreamer-1.0/libgstqvschemes.so" "$stage/gstreamer-1.0/libgstqvschemes.so"
# Only the three files: no folder entries, no extra attributes.
rm -f "$out/$name" "$out/$name.minisig"
(cd "$stage" && zip -q -X -9 "$out/$name" quorvale THIRD-PARTY-NOTICES.txt gstreamer-1.0/libgstqvschemes.so)
cp "$stage/THIRD-PARTY-NOTICES.txt" "$out/THIRD-PARTY-NOTICES.txt"
if [ -n "$key" ]; then
  minisign -S -s "$key" -m "$out/$name" -t "quorvale $version linux-x86_64"
fi
echo "$out/$name"
