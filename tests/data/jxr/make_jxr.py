#!/usr/bin/env python3
"""JPEG XR pictures for the picture-class tests, written with the reference encoder (JxrEncApp,
Debian's libjxr-tools) and checked against the reference decoder (JxrDecApp).

Without arguments it writes, beside itself, the fixtures kept in the tree. Each is 64 x 48:
white, a red rectangle over the top-left quarter (0,0)-(32,24), a blue one over the bottom-right
quarter (32,24)-(64,48).
  rects.wdp        24-bit BGR, lossless
  rects_lossy.wdp  the same at quality 0.8
and, with alpha: the red rectangle opaque, the blue one half transparent, the rest white and
fully transparent:
  alpha32.wdp, alpha32_lossy.wdp  32bppBGRA (-c 22), alpha 128 over the blue
  alpha64.wdp, alpha64_lossy.wdp  64bppRGBA (-c 23), red 0xFF7F and alpha 0x8180 over the blue,
                                  which round to 255 and 129 (truncated: 254 and 128)
It prints the reference decoder's values at the points the tests check.
Not made here: crash-in-jxrlib.wdp, rects.wdp with bytes changed by fuzzing (fuzz/run
decoder_jxr), on which jxrlib's entropy decoder reads far outside its memory and the decoder
program dies; the picture class must report that and carry on. Nor abort-in-jxrlib.wdp, found by
fuzzing too: 119 bytes on which one of jxrlib's own assertions ends the decoder program.

  make_jxr.py --table FOLDER NAME:OPTIONS...
writes, for each NAME, FOLDER/NAME.wdp made by `JxrEncApp -i <source> OPTIONS` from a source
picture in the pixel format that OPTIONS' "-c" names, and FOLDER/NAME.argb: the reference
decoder's output of it as a viewer shows it, two little-endian 32-bit words (width, height)
followed by the pixels as 32-bit words 0xAARRGGBB, rows top-down. The pictures are 64 x 150, so
a decoder that works in bands of rows meets more than one: bands of colour at full and partial
alpha, a ramp from below black to above white, and a pattern of every value. The reference's
samples become 8 bits thus: integers scaled (16-bit ones rounded), fixed-point, half, float
and shared-exponent samples taken as linear light through the sRGB curve (alpha linear),
CMYK as the image library turns it into RGB, bilevel by the file's white-is-zero flag.
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL)


# ------------------------------------------------------------------ writing sources

def tiff(path, width, height, samples, bits, sample_format, photometric, alpha, pixels):
    """An uncompressed one-strip TIFF; `pixels` gives each pixel's samples as stored."""
    code = {(1, 1): None, (8, 1): "B", (16, 1): "H", (16, 2): "h", (16, 3): "e", (32, 2): "i", (32, 3): "f"}
    if bits == 1:
        stride = (width + 7) // 8
        rows = bytearray(stride * height)
        for y in range(height):
            for x in range(width):
                if pixels(x, y)[0]:
                    rows[y * stride + x // 8] |= 0x80 >> (x % 8)
        data = bytes(rows)
    else:
        fmt = "<%d%s" % (samples, code[(bits, sample_format)])
        data = b"".join(struct.pack(fmt, *pixels(x, y)) for y in range(height) for x in range(width))
    arrays = b""
    entries = []

    def array(values):
        nonlocal arrays
        at = 8 + len(arrays)
        arrays += struct.pack("<%dH" % len(values), *values)
        return at

    entries = [(256, 3, 1, width), (257, 3, 1, height),
               (258, 3, samples, array([bits] * samples) if samples > 1 else bits),
               (259, 3, 1, 1), (262, 3, 1, photometric), (273, 4, 1, None), (277, 3, 1, samples),
               (278, 3, 1, height), (279, 4, 1, len(data)), (284, 3, 1, 1)]
    if alpha:
        entries.append((338, 3, 1, 2))  # unassociated alpha
    if sample_format != 1:
        entries.append((339, 3, samples, array([sample_format] * samples) if samples > 1 else sample_format))
    ifd_at = 8 + len(arrays)
    data_at = ifd_at + 2 + 12 * len(entries) + 4
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        value = data_at if tag == 273 else value
        if kind == 3 and count == 1:
            ifd += struct.pack("<HHIHH", tag, kind, count, value, 0)
        else:
            ifd += struct.pack("<HHII", tag, kind, count, value)
    with open(path, "wb") as f:
        f.write(b"II*\0" + struct.pack("<I", ifd_at) + arrays + ifd + struct.pack("<I", 0) + data)


def bmp24(path, width, height, colour):
    rows = b""
    for y in reversed(range(height)):
        row = b"".join(bytes(reversed(colour(x, y))) for x in range(width))
        rows += row + b"\0" * (-len(row) % 4)
    head = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 3780, 3780, 0, 0)
    with open(path, "wb") as f:
        f.write(head + info + rows)


TW, TH = 64, 150


def table_pixel(x, y):
    """Red, green, blue (linear values, beyond [0, 1] in the ramp) and alpha."""
    if y < 50:
        return (1.0, 0.0, 0.0, 1.0) if x < 32 else (0.5, 0.25, 0.75, 0.0)
    if y < 100:
        if x < 32:
            return (0.0, 0.0, 1.0, 0.5)
        t = (x - 32) / 31 * 1.5 - 0.25
        return (t, 1 - t, t * t, 0.75)
    s = (math.sin(x * 0.3 + y * 0.17) + 1) / 2
    return (s, (x * 4 % 256) / 255, ((x ^ y) & 255) / 255, (y - 100) / 49)


# The pixel formats of the encoder's -c codes: samples, bits, TIFF sample format and photometric
# interpretation, and whether the last sample is alpha.
FORMATS = {
    2: (1, 8, 1, 1, False), 3: (1, 16, 1, 1, False), 4: (1, 16, 2, 1, False), 5: (1, 16, 3, 1, False),
    7: (1, 32, 2, 1, False), 8: (1, 32, 3, 1, False), 9: (3, 8, 1, 2, False), 10: (3, 16, 1, 2, False),
    11: (3, 16, 2, 2, False), 12: (3, 16, 3, 2, False), 14: (3, 32, 2, 2, False), 15: (3, 32, 3, 2, False),
    22: (4, 8, 1, 2, True), 23: (4, 16, 1, 2, True), 24: (4, 16, 2, 2, True), 25: (4, 16, 3, 2, True),
    27: (4, 32, 2, 2, True), 28: (4, 32, 3, 2, True), 32: (5, 8, 1, 5, True),
}
# Made by the encoder from a source in another format: 24bppBGR, 16bppBGR555 and 565 and
# 32bppBGR from 24bppRGB, 32bppRGBE from float RGB.
FROM = {0: 9, 29: 9, 30: 9, 34: 9, 16: 15}


def stored(value, bits, sample_format):
    if sample_format == 1:
        return max(0, min((1 << bits) - 1, round(value * ((1 << bits) - 1))))
    if sample_format == 2:
        return round(max(-3.9, min(3.9, value)) * (8192 if bits == 16 else 1 << 24))
    return value


def table_source(folder, code):
    if code == 1:
        path = os.path.join(folder, "source1.tif")
        tiff(path, TW, TH, 1, 1, 1, 1, False, lambda x, y: [((x // 4 + y // 4) % 2) ^ (x >= 32)])
        return path
    code = FROM.get(code, code)
    samples, bits, sample_format, photometric, alpha = FORMATS[code]
    path = os.path.join(folder, "source%d.tif" % code)

    def pixel(x, y):
        r, g, b, a = table_pixel(x, y)
        if photometric == 1:
            values = [0.3 * r + 0.6 * g + 0.1 * b]
        elif photometric == 5:
            r, g, b = [max(0.0, min(1.0, v)) for v in (r, g, b)]
            k = 1 - max(r, g, b)
            values = [(1 - v - k) / (1 - k) if k < 1 else 0.0 for v in (r, g, b)] + [k]
        else:
            values = [r, g, b]
        if alpha:
            values.append(a)
        return [stored(v, bits, sample_format) for v in values]

    tiff(path, TW, TH, samples, bits, sample_format, photometric, alpha, pixel)
    return path


# ------------------------------------------------------------------ reading the reference

def read_tiff(path):
    d = open(path, "rb").read()
    at = struct.unpack_from("<I", d, 4)[0]
    tags = {}
    for i in range(struct.unpack_from("<H", d, at)[0]):
        tag, kind, count, value = struct.unpack_from("<HHII", d, at + 2 + 12 * i)
        if kind == 3 and count == 1:
            value &= 0xFFFF
        elif kind == 3 and count == 2:
            value = [value & 0xFFFF, value >> 16]
        elif kind == 3:
            value = list(struct.unpack_from("<%dH" % count, d, value))
        tags[tag] = value if isinstance(value, list) else [value]
    return d[tags[273][0]:tags[273][0] + tags[279][0]], tags


def to_byte(v):
    if not v > 0:
        return 0
    if v >= 1:
        return 255
    return int(v * 255 + 0.5)


def from_linear(v):
    if not v > 0:
        return 0
    if v >= 1:
        return 255
    return to_byte(v * 12.92 if v <= 0.0031308 else 1.055 * v ** (1 / 2.4) - 0.055)


def widen(v, bits):
    return (v * 255 + ((1 << bits) - 1) // 2) // ((1 << bits) - 1)


def reference(wdp, code, folder):
    """The reference decoder's output of `wdp` as 0xAARRGGBB words."""
    out = os.path.join(folder, "reference.tif")
    run("JxrDecApp", "-i", wdp, "-o", out)
    data, t = read_tiff(out)
    width, height, samples = t[256][0], t[257][0], t[277][0]
    bits, photometric = t[258], t[262][0]
    sample_format = t.get(339, [1])[0]
    alpha = t.get(338, [0])[0] in (1, 2)
    pixels = []
    if bits[0] == 1:
        stride = (width + 7) // 8
        for y in range(height):
            for x in range(width):
                bit = data[y * stride + x // 8] >> (7 - x % 8) & 1
                pixels.append(0xFFFFFFFF if bit == (photometric == 1) else 0xFF000000)
        return width, height, pixels
    if bits in ([5, 5, 5], [5, 6, 5]):
        for i in range(width * height):
            v = struct.unpack_from("<H", data, 2 * i)[0]
            if bits[1] == 5:
                r, g, b = widen(v >> 10 & 31, 5), widen(v >> 5 & 31, 5), widen(v & 31, 5)
            else:
                r, g, b = widen(v >> 11, 5), widen(v >> 5 & 63, 6), widen(v & 31, 5)
            pixels.append(0xFF000000 | r << 16 | g << 8 | b)
        return width, height, pixels
    b = bits[0]
    fmt = {(8, 1): "B", (16, 1): "H", (16, 2): "h", (16, 3): "e", (32, 2): "i", (32, 3): "f"}[(b, sample_format)]
    values = struct.unpack_from("<%d%s" % (width * height * samples, fmt), data)

    def linear(v):
        if sample_format == 1:
            return v / ((1 << b) - 1)
        if sample_format == 2:
            return v / (8192 if b == 16 else 1 << 24)
        return v

    def colour(v):
        if sample_format == 1:
            return v if b == 8 else (v * 255 + 32767) // 65535
        return from_linear(linear(v))

    for i in range(width * height):
        s = values[i * samples:(i + 1) * samples]
        a = (colour(s[-1]) if sample_format == 1 else to_byte(linear(s[-1]))) if alpha else 255
        if code == 16:  # shared exponent
            scale = 2.0 ** (s[3] - 136) if s[3] else 0.0
            r, g, bl = [from_linear(c * scale) for c in s[:3]]
        elif photometric == 5:
            k = colour(s[3])
            r, g, bl = [255 - (colour(c) - colour(c) * k // 255 + k) for c in s[:3]]
        elif photometric in (0, 1):
            r = g = bl = colour(s[0])
        else:
            r, g, bl = [colour(c) for c in s[:3]]
        pixels.append(a << 24 | r << 16 | g << 8 | bl)
    return width, height, pixels


def make_table(folder, cases):
    work = tempfile.mkdtemp()
    try:
        for case in cases:
            name, options = case.split(":", 1)
            options = options.split()
            code = int(options[options.index("-c") + 1])
            wdp = os.path.join(folder, name + ".wdp")
            run("JxrEncApp", "-i", table_source(work, code), "-o", wdp, *options)
            width, height, pixels = reference(wdp, code, work)
            with open(os.path.join(folder, name + ".argb"), "wb") as f:
                f.write(struct.pack("<II", width, height) + struct.pack("<%dI" % len(pixels), *pixels))
    finally:
        shutil.rmtree(work)


# ------------------------------------------------------------------ the fixtures in the tree

def make_fixtures():
    work = tempfile.mkdtemp()
    try:
        os.chdir(HERE)

        def rects(x, y):
            if x < 32 and y < 24:
                return (255, 0, 0)
            if x >= 32 and y >= 24:
                return (0, 0, 255)
            return (255, 255, 255)

        source = os.path.join(work, "rects.bmp")
        bmp24(source, 64, 48, rects)
        run("JxrEncApp", "-i", source, "-o", "rects.wdp")
        run("JxrEncApp", "-i", source, "-o", "rects_lossy.wdp", "-q", "0.8")
        for f in ("rects", "rects_lossy"):
            width, height, got = reference(f + ".wdp", 9, work)
            worst = max(abs((g >> s & 255) - c) for i, g in enumerate(got)
                        for s, c in zip((16, 8, 0), rects(i % 64, i // 64)))
            assert (width, height) == (64, 48) and worst <= (0 if f == "rects" else 16), (f, worst)

        for bits, code in ((8, 22), (16, 23)):
            full = (1 << bits) - 1

            def pixel(x, y):
                if x < 32 and y < 24:
                    return (full if bits == 8 else 0xFF7F, 0, 0, full)
                if x >= 32 and y >= 24:
                    return (0, 0, full, 128 if bits == 8 else 0x8180)
                return (full, full, full, 0)

            source = os.path.join(work, "alpha%d.tif" % bits)
            tiff(source, 64, 48, 4, bits, 1, 2, True, pixel)
            name = "alpha%d" % (bits * 4)
            run("JxrEncApp", "-i", source, "-o", name + ".wdp", "-c", str(code))
            run("JxrEncApp", "-i", source, "-o", name + "_lossy.wdp", "-c", str(code), "-q", "0.8")
            for f in (name, name + "_lossy"):
                _, _, got = reference(f + ".wdp", code, work)
                points = [(2, 2), (29, 21), (34, 26), (61, 45), (48, 8), (8, 40)]
                print(f + ":", ", ".join("0x%08X" % got[y * 64 + x] for x, y in points))
    finally:
        shutil.rmtree(work)


if __name__ == "__main__":
    if len(sys.argv) >= 2 and sys.argv[1] == "--table":
        make_table(sys.argv[2], sys.argv[3:])
    else:
        make_fixtures()
