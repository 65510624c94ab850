#!/usr/bin/env bash
# The web build and its browser test: builds the page and the native executable, then drives the page
# in headless Chromium. Skips (exit 0, with a message) only where Emscripten or Chromium cannot be installed.
set -euo pipefail
cd "$(dirname "$0")/.."
started=$(date +%s)
if ! bash scripts/install-web-deps.sh || ! command -v emcc >/dev/null || ! command -v chromium >/dev/null; then
  echo "SKIPPED: the web test needs Debian's emscripten and chromium, which could not be installed here" >&2
  exit 0
fi
bash scripts/build-web.sh
bash scripts/install-deps.sh
cmake --preset release >/dev/null
nice -n 10 cmake --build --preset release -j2 --target halvora
node tests/web/web.test.mjs build/web/site build/release/halvora
echo "web build and browser test: $(($(date +%s) - started)) s"
