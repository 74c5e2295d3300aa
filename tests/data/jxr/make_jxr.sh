#!/usr/bin/env bash
# Writes the JPEG XR pictures the picture-class tests read, with the reference encoder
# (JxrEncApp, Debian's libjxr-tools), and checks each against the reference decoder
# (JxrDecApp). Each is 64 x 48: white, a red rectangle over the top-left quarter (0,0)-(32,24),
# a blue one over the bottom-right quarter (32,24)-(64,48).
#   rects.wdp        24-bit BGR, lossless
#   rects_lossy.wdp  the same at quality 0.8
# and, with alpha: the red rectangle opaque, the blue one half transparent, the rest white and
# fully transparent:
#   alpha32.wdp, alpha32_lossy.wdp  32bppBGRA (-c 22), alpha 128 over the blue
#   alpha64.wdp, alpha64_lossy.wdp  64bppRGBA (-c 23), red 0xFF7F and alpha 0x8180 over the
#                                   blue, which round to 255 and 129 (truncated: 254 and 128)
# Not made here: crash-in-jxrlib.wdp, rects.wdp with bytes changed by fuzzing (fuzz/run
# decoder_jxr), on which jxrlib's entropy decoder reads far outside its memory and the decoder
# program dies; the picture class must report that and carry on. Nor abort-in-jxrlib.wdp, found
# by fuzzing too: 119 bytes on which one of jxrlib's own assertions ends the decoder program.
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp/rects.bmp" <<'PY'
import struct, sys
W, H = 64, 48
def colour(x, y):
    if x < 32 and y < 24: return (0, 0, 255)    # B, G, R: red
    if x >= 32 and y >= 24: return (255, 0, 0)  # blue
    return (255, 255, 255)
rows = b"".join(bytes(c for x in range(W) for c in colour(x, y)) for y in reversed(range(H)))
head = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
info = struct.pack("<IiiHHIIiiII", 40, W, H, 1, 24, 0, len(rows), 3780, 3780, 0, 0)
open(sys.argv[1], "wb").write(head + info + rows)
PY
JxrEncApp -i "$tmp/rects.bmp" -o rects.wdp >/dev/null
JxrEncApp -i "$tmp/rects.bmp" -o rects_lossy.wdp -q 0.8 >/dev/null
python3 - "$tmp/alpha32.tif" "$tmp/alpha64.tif" <<'PY'
import struct, sys
W, H = 64, 48
def pixel(x, y, bits):
    full = (1 << bits) - 1
    if x < 32 and y < 24: return (full if bits == 8 else 0xFF7F, 0, 0, full)
    if x >= 32 and y >= 24: return (0, 0, full, 128 if bits == 8 else 0x8180)
    return (full, full, full, 0)
def tiff(path, bits):
    # Uncompressed RGBA, one strip, the fourth sample unassociated alpha.
    data = b"".join(struct.pack("<4" + "BH"[bits // 16], *pixel(x, y, bits)) for y in range(H) for x in range(W))
    bps = struct.pack("<4H", *[bits] * 4)
    entries = [(256, 3, 1, W), (257, 3, 1, H), (258, 3, 4, 8), (259, 3, 1, 1), (262, 3, 1, 2), (273, 4, 1, 0),
               (277, 3, 1, 4), (278, 3, 1, H), (279, 4, 1, len(data)), (284, 3, 1, 1), (338, 3, 1, 2)]
    ifd_at = 8 + len(bps)
    data_at = ifd_at + 2 + 12 * len(entries) + 4
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        value = data_at if tag == 273 else value
        ifd += struct.pack("<HHI", tag, kind, count) + struct.pack("<HH" if kind == 3 and count == 1 else "<I",
                                                                   *([value, 0] if kind == 3 and count == 1 else [value]))
    open(path, "wb").write(b"II*\0" + struct.pack("<I", ifd_at) + bps + ifd + struct.pack("<I", 0) + data)
tiff(sys.argv[1], 8)
tiff(sys.argv[2], 16)
PY
JxrEncApp -i "$tmp/alpha32.tif" -o alpha32.wdp -c 22 >/dev/null
JxrEncApp -i "$tmp/alpha32.tif" -o alpha32_lossy.wdp -c 22 -q 0.8 >/dev/null
JxrEncApp -i "$tmp/alpha64.tif" -o alpha64.wdp -c 23 >/dev/null
JxrEncApp -i "$tmp/alpha64.tif" -o alpha64_lossy.wdp -c 23 -q 0.8 >/dev/null
for f in alpha32 alpha32_lossy alpha64 alpha64_lossy; do
  case $f in alpha32*) c=22 ;; *) c=23 ;; esac
  JxrDecApp -i $f.wdp -o "$tmp/$f.out.tif" -c $c >/dev/null
  # The reference decoder's colour and alpha, 16-bit values rounded to 8 bits, at the points
  # the tests check (their expected values are these).
  python3 - "$tmp/$f.out.tif" $f <<'PY'
import struct, sys
d = open(sys.argv[1], "rb").read()
at = struct.unpack_from("<I", d, 4)[0]
tags = {}
for i in range(struct.unpack_from("<H", d, at)[0]):
    tag, kind, count = struct.unpack_from("<HHI", d, at + 2 + 12 * i)
    tags[tag] = struct.unpack_from("<H" if kind == 3 else "<I", d, at + 2 + 12 * i + 8)[0]
w, bits, start = tags[256], 16 if sys.argv[2].startswith("alpha64") else 8, tags[273]
def argb(x, y):
    v = struct.unpack_from("<4" + "BH"[bits // 16], d, start + (y * w + x) * bits // 2)
    r, g, b, a = v if bits == 8 else [(c * 255 + 32767) // 65535 for c in v]
    return "0x%02X%02X%02X%02X" % (a, r, g, b)
print(sys.argv[2] + ":", ", ".join(argb(x, y) for x, y in [(2, 2), (29, 21), (34, 26), (61, 45), (48, 8), (8, 40)]))
PY
done
for f in rects rects_lossy; do
  JxrDecApp -i $f.wdp -o "$tmp/$f.bmp" >/dev/null
  python3 - "$tmp/$f.bmp" "$tmp/rects.bmp" $f <<'PY'
import sys
def pixels(path):
    d = open(path, "rb").read()
    off = int.from_bytes(d[10:14], "little"); bpp = int.from_bytes(d[28:30], "little") // 8
    w = int.from_bytes(d[18:22], "little"); h = int.from_bytes(d[22:26], "little")
    stride = (w * bpp + 3) // 4 * 4
    return [tuple(d[off + y * stride + x * bpp: off + y * stride + x * bpp + 3]) for y in range(h) for x in range(w)]
got, want = pixels(sys.argv[1]), pixels(sys.argv[2])
tolerance = 0 if sys.argv[3] == "rects" else 16
worst = max(abs(a - b) for g, w in zip(got, want) for a, b in zip(g, w))
assert len(got) == len(want) and worst <= tolerance, (sys.argv[3], worst)
PY
done
