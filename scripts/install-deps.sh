#!/usr/bin/env bash
# Installs every Debian package that the build, the tests and the tools need. Run as root.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config git
  libsdl2-dev libopenmpt-dev libpng-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  openmpt123 xmp ffmpeg sox xvfb xauth x11-utils xdotool
  libpulse-dev pulseaudio pulseaudio-utils openbox weston libwayland-dev libweston-10-dev
  xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils
  dpkg-dev desktop-file-utils appstream lintian man-db
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
  $sudo_cmd apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi
