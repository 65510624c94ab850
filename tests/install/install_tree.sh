#!/usr/bin/env bash
# Installs the build into a temporary root (DESTDIR, prefix /usr), checks the files installed, runs
# the installed program from an unrelated folder, and validates the desktop entry, the AppStream
# metadata and the manual page.
# Usage: install_tree.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/halvora-install-tree.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" || { cat "$work/install.log"; fail "cmake --install"; }
(cd "$root" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) >"$work/files"
diff -u <(LC_ALL=C sort "$here/files.txt") "$work/files" || fail "the installed files differ from files.txt"

halvora=$root/usr/bin/halvora
mkdir "$work/elsewhere"
cd "$work/elsewhere"
[ "$("$halvora" --version)" = "halvora $version" ] || fail "--version does not print halvora $version"
"$halvora" --headless --fps 60 --start 40 >"$work/run.log" 2>&1 || { cat "$work/run.log"; fail "the installed program did not exit 0"; }
echo "ran the installed program from $PWD: exit 0"

# A module in the working directory wins over the installed one: an empty one fails to load.
: >wenmoor.it
set +e; out=$("$halvora" --headless --fps 60 --start 40 2>&1); rc=$?; set -e
[ $rc -eq 1 ] && [ "$out" = "fmod load error: Unknown file format" ] || fail "working-directory module: exit $rc, '$out'"
rm wenmoor.it

# The data folder missing: one line naming the places looked at, exit 1.
mv "$root/usr/share/halvora" "$root/usr/share/halvora.away"
set +e; out=$("$halvora" --headless --fps 60 --start 40 2>&1); rc=$?; set -e
expected="fmod load error: File not found. Looked for wenmoor.it in $PWD, $root/usr/bin, $root/usr/share/halvora"
[ $rc -eq 1 ] && [ "$out" = "$expected" ] || fail "no module anywhere: exit $rc, '$out' (expected '$expected')"
mv "$root/usr/share/halvora.away" "$root/usr/share/halvora"

# Validators, where installed (scripts/install-deps.sh installs them).
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$root/usr/share/applications/halvora.desktop" || fail "desktop-file-validate"
  echo "desktop-file-validate: clean"
else
  echo "desktop-file-validate not installed: not checked"
fi
if command -v appstreamcli >/dev/null; then
  # --no-net: the screenshot's address is not fetched (the machine may be offline).
  appstreamcli validate-tree --no-net "$root" >"$work/appstream.log" 2>&1 || true
  cat "$work/appstream.log"
  ! grep -q '^ *E:' "$work/appstream.log" || fail "appstreamcli reports errors"
  grep -q 'halvora.metainfo.xml' "$work/appstream.log" || grep -q 'Validation was successful' "$work/appstream.log" ||
    fail "appstreamcli did not see the metadata"
else
  echo "appstreamcli not installed: not checked"
fi
if command -v man >/dev/null; then
  page=$root/usr/share/man/man6/halvora.6.gz
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err" || fail "man -l"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err"; fail "man -l warns"; }
  for section in NAME SYNOPSIS OPTIONS KEYS "EXIT STATUS" FILES ENVIRONMENT; do
    grep -q "^$section" "$work/man.txt" || fail "the manual page has no $section section"
  done
  grep -q "halvora $version" "$work/man.txt" || fail "the manual page does not carry version $version"
  # Every option of --help is in the manual page.
  for option in $("$halvora" --help | grep -o -- '--[a-z-]*' | sort -u); do
    grep -q -- "$option" "$work/man.txt" || fail "the manual page lacks $option"
  done
  echo "man -l: renders, every option present"
else
  echo "man not installed: not checked"
fi
echo "install tree: ok"
