#!/usr/bin/env bash
# tests/imaging/samples/check.sh [BUILD_DIR] — decodes real-world TIFF and JPEG 2000 files that
# Debian ships (golang-golang-x-image-dev: TIFFs with PNG references; python3-glymur: JPEG 2000
# samples) and compares them with their references. The packages are downloaded and unpacked
# into BUILD_DIR/samples (not installed); the JPEG 2000 references are made with opj_decompress
# (libopenjp2-tools). Not part of ./test: run it by hand.
set -uo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-${VM_BUILD_DIR:-build}}
cache=$build/samples
check=$build/tests/imaging/imaging_sample_check
cmake --build "$build" --target imaging_sample_check >/dev/null || exit 1
mkdir -p "$cache"
for pkg in golang-golang-x-image-dev python3-glymur; do
  if ! ls "$cache"/${pkg}_*.deb >/dev/null 2>&1; then
    (cd "$cache" && apt-get download "$pkg") || { echo "cannot download $pkg"; exit 1; }
    dpkg -x "$cache"/${pkg}_*.deb "$cache/x"
  fi
done
command -v opj_decompress >/dev/null || { echo "opj_decompress is missing (apt-get install libopenjp2-tools)"; exit 1; }

tiff=$cache/x/usr/share/gocode/src/golang.org/x/image/testdata
jp2=$cache/x/usr/lib/python3/dist-packages/glymur/data
passed=0 failed=0
run() { if "$check" "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi; }

for f in video-001 video-001-strip-64 video-001-tile-64x64 video-001-uncompressed video-001-16bit; do
  run png "$tiff/$f.tiff" "$tiff/video-001.png"
done
run png "$tiff/blue-purple-pink.lzwcompressed.tiff" "$tiff/blue-purple-pink.png"
run png "$tiff/bw-gopher_ccittGroup3.tiff" "$tiff/bw-gopher.png"
run png "$tiff/bw-gopher_ccittGroup4.tiff" "$tiff/bw-gopher.png"
run same "$tiff/bw-deflate.tiff" "$tiff/bw-uncompressed.tiff"
run same "$tiff/bw-packbits.tiff" "$tiff/bw-uncompressed.tiff"
run same "$tiff/video-001-gray-16bit.tiff" "$tiff/video-001-gray.tiff"
for f in video-001-paletted no_rps no_compress; do run loads "$tiff/$f.tiff"; done

refs=$(mktemp -d)
trap 'rm -rf "$refs"' EXIT
for f in "$jp2"/*.jp2 "$jp2"/*.j2k "$jp2"/*.jpx; do
  [ -f "$f" ] || continue
  base=$(basename "$f")
  if opj_decompress -i "$f" -o "$refs/$base.pnm" >/dev/null 2>&1; then
    # opj_decompress writes one .pgm per component when the components differ in size or count.
    ref=$(ls "$refs/$base".p?m "$refs/$base".pnm 2>/dev/null | head -n 1)
    run pnm "$f" "$ref"
  else
    run loads "$f"
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
