#!/usr/bin/env bash
# tests/imaging/samples/check-tga-pnm-dds.sh [BUILD_DIR] — TGA, portable-map and DDS files that
# ImageMagick writes, decoded by the library and compared with ImageMagick's own PNG decode of the
# same file; then files the library writes, decoded by ImageMagick and compared with the source.
# Needs imagemagick (deps/bench.txt). Not part of ./test: run it by hand.
set -uo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-${VM_BUILD_DIR:-build}}
check=$build/tests/imaging/imaging_sample_check
tool=$(find "$build/bench" -type f -name vm_imgtool -perm -u+x 2>/dev/null | head -n 1)
cmake --build "$build" --target imaging_sample_check vm_imgtool >/dev/null || exit 1
tool=${tool:-$(find "$build/bench" -type f -name vm_imgtool -perm -u+x | head -n 1)}
im=$(command -v convert-im6.q16 || command -v convert-im6 || true)
[ -n "$im" ] || { echo "ImageMagick is missing (apt-get install imagemagick)"; exit 1; }

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
passed=0 failed=0
run() { if "$check" "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi; }
# ImageMagick's decode as 8-bit RGBA PNG. It keeps a TGA's stored row order and records the
# origin as an orientation: -auto-orient applies it (its own TGA writer stores the top row first
# while it marks the origin bottom left, so its files show flipped in other readers).
ref() { "$im" "$1" -auto-orient "${@:3}" -depth 8 -define png:color-type=6 "$2"; }

# Sources: colour, colour with a ramp of alpha, grey; odd sizes so that rows and blocks do not line up.
"$im" -seed 7 -size 61x37 plasma:fractal "$dir/rgb.png"
"$im" "$dir/rgb.png" \( -size 61x37 gradient:white-black \) -alpha off -compose CopyOpacity -composite "$dir/rgba.png"
"$im" "$dir/rgb.png" -colorspace Gray "$dir/gray.png"
# Block layouts keep whole 4 x 4 blocks: their images are 64 x 40 for 61 x 37.
"$im" "$dir/rgb.png" -resize 64x40! "$dir/rgb64.png"
"$im" "$dir/rgba.png" -resize 64x40! "$dir/rgba64.png"

# Files ImageMagick writes, read by the library.
read_case() {  # NAME SOURCE TOLERANCE CONVERT-OPTIONS...
  local name=$1 src=$2 tol=$3
  shift 3
  "$im" "$dir/$src" "$@" "$dir/$name" || { echo "FAIL $name: ImageMagick cannot write it"; failed=$((failed + 1)); return; }
  ref "$dir/$name" "$dir/$name.ref.png"
  run png "$dir/$name" "$dir/$name.ref.png" "$tol"
}
read_case raw.tga rgb.png 0 -compress None
read_case rle.tga rgb.png 0 -compress RLE
read_case alpha.tga rgba.png 0 -compress RLE
read_case gray.tga gray.png 0 -type Grayscale
read_case palette.tga rgb.png 0 -colors 200 -type Palette -compress RLE
read_case plain.pbm gray.png 0 -threshold 50% -compress None
read_case raw.pbm gray.png 0 -threshold 50%
read_case plain.pgm gray.png 0 -compress None
read_case raw.pgm gray.png 0
read_case deep.pgm gray.png 0 -depth 16
read_case plain.ppm rgb.png 0 -compress None
read_case raw.ppm rgb.png 0
read_case deep.ppm rgb.png 0 -depth 16
# 16-bit alpha to 8 bits: the library and ImageMagick may round one level apart.
read_case alpha.pam rgba.png 1
read_case deep.pam rgba.png 1 -depth 16
read_case none.dds rgba.png 0 -define dds:compression=none -define dds:mipmaps=0
read_case mips.dds rgb.png 0 -define dds:compression=none -define dds:mipmaps=3
read_case dxt1.dds rgb64.png 4 -define dds:compression=dxt1 -define dds:mipmaps=0
read_case dxt5.dds rgba64.png 4 -define dds:compression=dxt5 -define dds:mipmaps=0
# A block layout of a size that is not made of whole blocks keeps its real size (61 x 37).
read_case odd.dds rgb.png 4 -define dds:compression=dxt1 -define dds:mipmaps=0
# Float maps store the bottom row first; both readers show the top row on top.
read_case colour.pfm rgb.png 1

# Files the library writes, read by ImageMagick.
"$im" "$dir/rgba.png" -depth 8 "$dir/rgba.pam"
"$im" "$dir/rgb.png" -depth 8 "$dir/rgb.pam"
"$im" "$dir/gray.png" -depth 8 -type Grayscale "$dir/gray.pam"
for out in rgba.tga rgb.tga gray.tga rgb.ppm gray.pgm rgba.pam rgba.dds rgb.dds gray.dds rgb.pfm; do
  src=${out%.*}.pam
  if "$tool" encode "$dir/$src" "$dir/ours-$out" >/dev/null; then
    ref "$dir/ours-$out" "$dir/ours-$out.png"
    run png "$dir/$src" "$dir/ours-$out.png" 0
  else
    echo "FAIL ours-$out: the library cannot write it"
    failed=$((failed + 1))
  fi
done
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
