#!/usr/bin/env bash
# Builds the Debian package with CPack from the build tree, checks its name, version, file list and
# found dependencies, runs the packaged program from an unrelated folder, and runs lintian on it.
# Skips (77) where cpack or dpkg-deb are missing.
# Usage: install_package.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
for tool in cpack dpkg-deb dpkg-shlibdeps dpkg; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed, the package cannot be built"; exit 77; }
done
work=$(mktemp -d /tmp/halvora-install-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

(cd "$build" && cpack --config CPackConfig.cmake -G DEB -B "$work/out") >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB"; }
deb=$work/out/halvora_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { ls "$work/out"; fail "no $(basename "$deb")"; }
echo "built $(basename "$deb")"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' | LC_ALL=C sort >"$work/files"
diff -u <(LC_ALL=C sort "$here/files.txt") "$work/files" || fail "the package's files differ from files.txt"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libsdl2-2.0-0 libopenmpt0 libpng16-16; do
  grep -q "\b$library\b (>= " <<<"$depends" || fail "Depends lacks $library: $depends"
done
echo "Depends: $depends"

dpkg-deb -x "$deb" "$work/root"
mkdir "$work/elsewhere"
(cd "$work/elsewhere" && "$work/root/usr/bin/halvora" --headless --fps 60 --start 40) >"$work/run.log" 2>&1 ||
  { cat "$work/run.log"; fail "the packaged program did not exit 0"; }
echo "ran the packaged program from an unrelated folder: exit 0"

if command -v lintian >/dev/null; then
  lintian --info --display-info --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' | tee "$work/lintian.log" || true
  ! grep -q '^E:' "$work/lintian.log" || fail "lintian reports errors"
  echo "lintian: no errors"
else
  echo "lintian not installed: not checked"
fi
echo "package: ok"
