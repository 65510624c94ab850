#!/usr/bin/env bash
# Installs what the web build and its browser test need: Debian's Emscripten and Chromium, the source
# packages of SDL2, libopenmpt, libpng and zlib (fetched into build/web/deps/src), and puppeteer-core
# from npm. Run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

# Source lists: add deb-src beside deb so apt-get source can fetch the libraries' Debian sources.
sources=/etc/apt/sources.list.d/debian.sources
updated=0
if [ -f "$sources" ] && grep -q '^Types: deb$' "$sources"; then
  $sudo_cmd sed -i 's/^Types: deb$/Types: deb deb-src/' "$sources"
  $sudo_cmd apt-get update
  updated=1
fi

packages=(emscripten chromium dpkg-dev python3 brotli)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$updated" -eq 1 ] || $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The same library versions as the native build, from Debian's source packages. Only the upstream
# (orig) tarballs are used, so a missing Debian patch archive of a security update does not matter;
# zlib falls back to the release's own version when the update's sources are gone.
src=build/web/deps/src
mkdir -p "$src"
fetch() {  # fetch PACKAGE [FALLBACK-VERSION]
  ls "$src/$1"_*.orig.tar.* >/dev/null 2>&1 && return 0
  (cd "$src" && apt-get source --download-only "$1") >/dev/null 2>&1 || true
  if ! ls "$src/$1"_*.orig.tar.* >/dev/null 2>&1 && [ -n "${2:-}" ]; then
    (cd "$src" && apt-get source --download-only "$1=$2") >/dev/null 2>&1 || true
  fi
  ls "$src/$1"_*.orig.tar.* >/dev/null 2>&1 || { echo "cannot fetch the sources of $1" >&2; return 1; }
}
fetch libsdl2
fetch libopenmpt
fetch zlib 1:1.2.13.dfsg-1
fetch libpng1.6

# The browser driver (no browser download: it drives Debian's chromium).
if [ ! -d tests/web/node_modules/puppeteer-core ]; then
  (cd tests/web && npm install --no-audit --no-fund)
fi
