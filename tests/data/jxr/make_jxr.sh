#!/usr/bin/env bash
# Writes the JPEG XR pictures the picture-class tests read, with the reference encoder
# (JxrEncApp, Debian's libjxr-tools), and checks each against the reference decoder
# (JxrDecApp). Each is 64 x 48: white, a red rectangle over the top-left quarter (0,0)-(32,24),
# a blue one over the bottom-right quarter (32,24)-(64,48).
#   rects.wdp        24-bit BGR, lossless
#   rects_lossy.wdp  the same at quality 0.8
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
