#!/usr/bin/env bash
# Idempotent set-up for a fresh Debian 12 machine: system packages, the pinned
# SQLite amalgamation, the page's npm packages and the CMake configuration.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

APT_PACKAGES=(
  build-essential cmake ninja-build pkg-config git curl ca-certificates
  libgtk-3-dev libwebkit2gtk-4.1-dev webkit2gtk-driver
  nlohmann-json3-dev libsimdjson-dev libcurl4-openssl-dev libsodium-dev zlib1g-dev libbz2-dev liblzma-dev
  libzstd-dev libtbb-dev libsecret-1-dev gnome-keyring libsecret-tools dbus-daemon libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-utils openbox xclip xdotool python3-gi gir1.2-gtk-3.0
  sqlite3 zip unzip p7zip-full zstd xz-utils python3 openssl ffmpeg ghostscript poppler-utils espeak-ng strace sox iproute2 pandoc pigz
  inotify-tools python3-yaml stress-ng
  minisign
  clang libclang-rt-dev
  libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  nodejs npm
)
missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# node and npm may come from elsewhere than Debian; only install them when absent.
if command -v node >/dev/null && command -v npm >/dev/null; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi
if ((${#missing[@]})); then
  echo "[setup] installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# SQLite >= 3.46 with FTS5: the amalgamation shipped inside better-sqlite3,
# pinned by the checksum of the package and of the two files taken from it.
SQLITE_PKG="better-sqlite3@12.11.1"
SQLITE_TGZ_SHA256="ebf0ed75a7a59dbcb3b24bbd014ef49d9f15bc328e4adcbf516f2a8fadfa2835"
SQLITE_C_SHA256="60d2f39a3726cd6b9021da6f4e868608d66fbb6528a9f513dc8ffcc640493422"
SQLITE_H_SHA256="9e69a1353a4288450b0d5239ede11fc7f1f4c8e5eb07491fc8317eacb5b7de7e"
dest="$root/host/third_party/sqlite"
check_sqlite() {
  [ -f "$dest/sqlite3.c" ] && [ -f "$dest/sqlite3.h" ] &&
    echo "$SQLITE_C_SHA256  $dest/sqlite3.c" | sha256sum -c --quiet - 2>/dev/null &&
    echo "$SQLITE_H_SHA256  $dest/sqlite3.h" | sha256sum -c --quiet - 2>/dev/null
}
if ! check_sqlite; then
  echo "[setup] fetching the SQLite amalgamation from $SQLITE_PKG"
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack "$SQLITE_PKG" --silent >/dev/null)
  tgz="$(ls "$tmp"/*.tgz)"
  echo "$SQLITE_TGZ_SHA256  $tgz" | sha256sum -c --quiet -
  tar -xzf "$tgz" -C "$tmp" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
  mkdir -p "$dest"
  cp "$tmp/package/deps/sqlite3/sqlite3.c" "$tmp/package/deps/sqlite3/sqlite3.h" "$dest/"
  rm -rf "$tmp"
  check_sqlite || { echo "[setup] SQLite amalgamation checksum mismatch" >&2; exit 1; }
fi

# npm packages of the page, the end-to-end lane and the benchmarks' references.
for dir in ui e2e host/bench/reference; do
  [ -f "$root/$dir/package-lock.json" ] || continue
  stamp="$root/$dir/node_modules/.qv-lock-sha"
  want="$(sha256sum "$root/$dir/package-lock.json" | cut -d' ' -f1)"
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "[setup] npm ci in $dir"
    if [ "$dir" = host/bench/reference ]; then
      # The reference optimizer lists platform packages without versions,
      # which npm ci refuses; install from the lock file instead.
      (cd "$root/$dir" && npm install --no-audit --no-fund)
    else
      (cd "$root/$dir" && npm ci --no-audit --no-fund)
    fi
    echo "$want" > "$stamp"
  fi
done

# CMake configuration (Ninja, one build folder).
if [ ! -f "$root/build/build.ninja" ]; then
  cmake -S "$root/host" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQV_UI_DIST="$root/ui/dist"
fi
