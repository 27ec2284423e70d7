#!/usr/bin/env bash
# Builds the page, then the host with the page compiled in.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
"$root/scripts/setup.sh"
(cd "$root/ui" && npm run --silent build)
cmake --build "$root/build" --parallel "$(nproc)"
