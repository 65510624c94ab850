#!/usr/bin/env bash
# Installs what is needed, builds the release preset and starts the presentation beside its module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)" --target halvora
cd build/release
exec ./halvora "$@"
