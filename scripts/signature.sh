#!/usr/bin/env bash
# Prints the whole-show signature: SHA-256 of a fixed-step Y4M + WAV capture of the whole
# presentation at 640x480/32 and at 320x240/24. Any change meant to keep results must keep it.
# usage: scripts/signature.sh [BUILD_DIR]   (default build/release; the captures go to a scratch folder)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build/release}" && pwd)"
scratch="$(mktemp -d "${TMPDIR:-/tmp}/halvora-signature.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cd "$build"
for run in "640x480 32" "320x240 24"; do
  set -- $run
  ./halvora --fps 60 --mode "$1" --depth "$2" --capture "$scratch/show-$1.y4m" 2>/dev/null
  y4m=$(sha256sum < "$scratch/show-$1.y4m" | cut -d' ' -f1)
  wav=$(sha256sum < "$scratch/show-$1.wav" | cut -d' ' -f1)
  rm -f "$scratch/show-$1.y4m" "$scratch/show-$1.wav"
  echo "$1/$2 y4m $y4m"
  echo "$1/$2 wav $wav"
done
