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
# TIFF layouts ImageMagick writes: alpha in tiles and in separate planes, associated alpha, float
# RGB; compared with ImageMagick's own decode (alpha kept at 128 and above, where rounding the
# division by alpha stays within one level).
if command -v convert >/dev/null; then
  convert rose: -alpha set -channel A -fx '0.5+i/w/2' +channel png32:"$refs/rose.png"
  tif() {  # NAME CONVERT-OPTIONS...
    local name=$1
    shift
    convert "$refs/rose.png" -depth 8 "$@" "$refs/$name" && convert "$refs/$name" png32:"$refs/$name.png" &&
      run png "$refs/$name" "$refs/$name.png" 1
  }
  tif tiles.tif -define tiff:tile-geometry=16x16 -compress zip
  tif planes.tif -interlace plane
  tif assoc.tif -define tiff:alpha=associated
  tif assoc-tiles.tif -define tiff:alpha=associated -define tiff:tile-geometry=32x32
  # ImageMagick warns about a tag it writes itself and exits with 1: the file is fine.
  convert rose: -depth 32 -define quantum:format=floating-point "$refs/float.tif" 2>/dev/null
  convert "$refs/float.tif" png32:"$refs/float.tif.png" 2>/dev/null; run png "$refs/float.tif" "$refs/float.tif.png" 1
else
  echo "ImageMagick is missing: its TIFF layouts are not checked"
fi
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
