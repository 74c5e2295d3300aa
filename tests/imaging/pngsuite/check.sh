#!/usr/bin/env bash
# tests/imaging/pngsuite/check.sh [BUILD_DIR] — decodes the PNG test files that Debian ships with
# the Go sources (golang-1.19-src: image/png/testdata, a PNG suite subset with .sng pixel dumps)
# and compares every pixel. The package is large, so it is downloaded and unpacked into
# BUILD_DIR/pngsuite (not installed) and the check is not part of ./test: run it by hand.
set -uo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-${VM_BUILD_DIR:-build}}
cache=$build/pngsuite
cmake --build "$build" --target imaging_pngsuite_check >/dev/null || exit 1
mkdir -p "$cache"
if ! ls "$cache"/golang-1.19-src_*.deb >/dev/null 2>&1; then
  (cd "$cache" && apt-get download golang-1.19-src) || { echo "cannot download golang-1.19-src"; exit 1; }
fi
data=$cache/x/usr/share/go-1.19/src/image/png/testdata
[ -d "$data" ] || dpkg -x "$cache"/golang-1.19-src_*.deb "$cache/x"
"$build/tests/imaging/imaging_pngsuite_check" "$data"
