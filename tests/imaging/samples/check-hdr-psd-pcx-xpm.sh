#!/usr/bin/env bash
# tests/imaging/samples/check-hdr-psd-pcx-xpm.sh [BUILD_DIR] — checks the Radiance HDR, PSD, PCX
# and XPM codecs against ImageMagick (imagemagick, in deps/bench.txt):
#   - the XPM icons of psmisc, python3.11 and imagemagick-6.q16 (downloaded and unpacked into
#     BUILD_DIR/samples, not installed) are decoded by both and compared;
#   - files ImageMagick writes from its built-in pictures (rose:, granite:) are decoded by both;
#   - files our writers make are read by ImageMagick and compared with the picture they came from.
# Transparent pixels are compared as transparent black. Not part of ./test: run it by hand.
set -uo pipefail
cd "$(dirname "$0")/../../.."
build=${1:-${VM_BUILD_DIR:-build}}
check=$build/tests/imaging/imaging_sample_check
tool=$build/bench/imaging/vm_imgtool
cmake --build "$build" --target imaging_sample_check vm_imgtool >/dev/null || exit 1
command -v convert >/dev/null || { echo "ImageMagick is missing (apt-get install imagemagick)"; exit 1; }
cache=$build/samples
mkdir -p "$cache"
for pkg in psmisc python3.11 imagemagick-6.q16; do
  if ! ls "$cache"/${pkg}_*.deb >/dev/null 2>&1; then
    (cd "$cache" && apt-get download "$pkg") || { echo "cannot download $pkg"; exit 1; }
    dpkg -x "$cache"/${pkg}_*.deb "$cache/x"
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0
run() { if "$check" "$@"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi; }
# ImageMagick's decode of the first (merged) image as 8-bit RGBA PNG, fully transparent pixels
# made transparent black. HDR values are taken as they stand: ImageMagick would turn its linear
# RGB into sRGB, which this codec does not do.
ref() {
  local cs=()
  case $1 in *.hdr) cs=(-set colorspace sRGB) ;; esac
  convert "$1[0]" "${cs[@]}" -background black -alpha background -depth 8 png32:"$2"
}

# Among them colours of 12 hexadecimal digits (#RRRRGGGGBBBB) and symbolic names ("s" keys).
# The library keeps the high byte of a 16-bit component, ImageMagick rounds: one level apart.
for f in "$cache"/x/usr/share/pixmaps/*.xpm; do
  base=$(basename "$f")
  ref "$f" "$work/$base.png" && run png "$f" "$work/$base.png" 1
done
# Colours of 3, 9 and 12 digits, and a symbolic name next to a colour.
printf '%s\n' '/* XPM */' 'static char *x[] = {' '"4 1 4 1",' '"a c #F80",' '"b c #123456789",' \
  '"c c #FFFF80000000",' '"d s iconColor1 c #00FF00",' '"abcd"};' >"$work/digits.xpm"
ref "$work/digits.xpm" "$work/digits.xpm.png" && run png "$work/digits.xpm" "$work/digits.xpm.png" 1

# Files ImageMagick writes.
made() { convert "$1" "${@:3}" "$work/$2" && ref "$work/$2" "$work/$2.png" && run png "$work/$2" "$work/$2.png" "${TOL:-0}"; }
made rose: rose24.pcx
made rose: rose8.pcx -colors 200 -type palette
# Four planes: red, green, blue, alpha.
made rose: rosealpha.pcx -alpha set -channel A -fx '0.5+i/w/2' +channel
made rose: rose.psd
made rose: rose16.psd -depth 16
made rose: rosegrey.psd -colorspace gray
# With graded alpha ImageMagick's merged image is matted on white, so only the load is checked.
convert rose: -alpha set -channel A -fx 'i/w' +channel "$work/rosealpha.psd" && run loads "$work/rosealpha.psd"
TOL=2 made rose: rosecmyk.psd -colorspace cmyk
TOL=2 made rose: rose.hdr -set colorspace RGB
made granite: granite.xpm
made rose: rose.xpm -colors 64

# Files our writers make, read by ImageMagick: PSD and HDR opaque (ImageMagick mattes a PSD's
# merged image with alpha), XPM with alpha 0 or 255 (it keeps no more).
ours() {  # EXT SOURCE_PAM TOLERANCE
  convert "$2" png32:"$work/$1.src.png" && "$tool" encode "$2" "$work/ours.$1" >/dev/null &&
    ref "$work/ours.$1" "$work/ours.$1.png" && run png "$work/ours.$1.png" "$work/$1.src.png" "$3"
}
convert rose: -alpha set -channel A -fx 'j<h/2?0:1' +channel -background black -alpha background -depth 8 \
  pam:"$work/binary.pam"
convert rose: -depth 8 pam:"$work/opaque.pam"
ours psd "$work/opaque.pam" 0
ours xpm "$work/binary.pam" 0
ours hdr "$work/opaque.pam" 2
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
