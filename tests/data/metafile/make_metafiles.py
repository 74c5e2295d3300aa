#!/usr/bin/env python3
"""Writes the small Windows metafiles the picture-class tests draw, from the formats' published
record layouts. Each file is 64 x 48 pixels at 96 dpi: white, a red rectangle over the top-left
quarter (0,0)-(32,24) and a blue one over the bottom-right quarter (32,24)-(64,48).

  rects.wmf        placeable WMF (Aldus header, 96 units per inch)
  rects_plain.wmf  the same records without the placeable header (no frame: logical units are pixels)
  rects.emf        EMF whose header frame is the 64 x 48 pixel picture in 0.01 mm
  offset_placeable.wmf  placeable WMF at 1440 units per inch whose frame starts at (-1440,-720),
                   as drawing programs write them
  offset_plain.wmf no placeable header, window origin (1000,2000) and extent 64 x 48

Run it from anywhere; the files are written beside it. Where libwmf's wmf2svg and librsvg's
rsvg-convert are installed, each WMF is also drawn by them and checked at the points the tests
check."""
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
RED, BLUE = 0x000000FF, 0x00FF0000  # COLORREF: 0x00BBGGRR
W, H = 64, 48


def wmf_record(function, *params):
    words = list(params)
    return struct.pack("<IH", 3 + len(words), function) + struct.pack("<%dh" % len(words), *words)


def wmf_body(org=(0, 0), scale=1):
    ox, oy = org
    recs = [
        wmf_record(0x020B, oy, ox),  # SETWINDOWORG y, x
        wmf_record(0x020C, H * scale, W * scale),  # SETWINDOWEXT y, x
    ]
    # CREATEPENINDIRECT: style PS_NULL (5), width (0, 0), colour
    recs.append(struct.pack("<IHHhhI", 8, 0x02FA, 5, 0, 0, 0))
    recs.append(wmf_record(0x012D, 0))  # SELECTOBJECT 0 (the pen)
    for n, (colour, box) in enumerate(((RED, (0, 0, 32, 24)), (BLUE, (32, 24, 64, 48)))):
        # CREATEBRUSHINDIRECT: style BS_SOLID (0), colour, hatch
        recs.append(struct.pack("<IHHIH", 7, 0x02FC, 0, colour, 0))
        recs.append(wmf_record(0x012D, 1 + n))  # SELECTOBJECT the brush
        left, top, right, bottom = (ox + box[0] * scale, oy + box[1] * scale, ox + box[2] * scale,
                                    oy + box[3] * scale)
        recs.append(wmf_record(0x041B, bottom, right, top, left))  # RECTANGLE
    recs.append(struct.pack("<IH", 3, 0))  # EOF
    body = b"".join(recs)
    largest = max(struct.unpack_from("<I", r)[0] for r in recs)
    words = (18 + len(body)) // 2
    # META_HEADER: type 1 (memory), header size 9 words, version 3.0, size in words, objects,
    # largest record, no parameters
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 3, largest, 0)
    return header + body


def placeable(inch, org=(0, 0)):
    left, top = org
    right, bottom = left + W * inch // 96, top + H * inch // 96
    fields = [0xCDD7, 0x9AC6, 0] + [v & 0xFFFF for v in (left, top, right, bottom)] + [inch, 0, 0]
    checksum = 0
    for f in fields:
        checksum ^= f
    return struct.pack("<IHhhhhHIH", 0x9AC6CDD7, 0, left, top, right, bottom, inch, 0, checksum)


def emf():
    recs = []
    # CREATEBRUSHINDIRECT (39): handle, style, colour, hatch; SELECTOBJECT (37); RECTANGLE (43)
    recs.append(struct.pack("<III", 37, 12, 0x80000008))  # stock NULL_PEN
    for n, (colour, box) in enumerate(((RED, (0, 0, 32, 24)), (BLUE, (32, 24, 64, 48)))):
        recs.append(struct.pack("<IIIIII", 39, 24, 1 + n, 0, colour, 0))
        recs.append(struct.pack("<III", 37, 12, 1 + n))
        recs.append(struct.pack("<II4i", 43, 24, *box))
    recs.append(struct.pack("<IIIII", 14, 20, 0, 16, 20))  # EOF
    body = b"".join(recs)
    size = 108 + len(body)
    frame = (0, 0, round(W * 2540 / 96), round(H * 2540 / 96))
    header = struct.pack(
        "<II4i4iIIIIHHIIIiiii", 1, 108, 0, 0, W - 1, H - 1, *frame, 0x464D4520, 0x10000, size,
        len(recs) + 1, 3, 0, 0, 0, 0, 1920, 1080, 508, 286)
    header += struct.pack("<III", 0, 0, 0)  # no pixel format, not OpenGL
    header += struct.pack("<ii", 508000, 285750)  # device size in micrometres
    assert len(header) == 108
    return header + body


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


write("rects.wmf", placeable(96) + wmf_body())
write("rects_plain.wmf", wmf_body())
write("rects.emf", emf())
write("offset_placeable.wmf", placeable(1440, (-1440, -720)) + wmf_body((-1440, -720), 15))
write("offset_plain.wmf", wmf_body((1000, 2000)))


# The points the tests check, and their colours as 0xRRGGBB.
POINTS = [((2, 2), 0xFF0000), ((29, 21), 0xFF0000), ((34, 26), 0x0000FF), ((61, 45), 0x0000FF),
          ((48, 8), 0xFFFFFF), ((8, 40), 0xFFFFFF)]


def png_rgb(data):
    """The pixels of an 8-bit RGB or RGBA PNG without interlace, as rows of (r, g, b)."""
    pos, idat, width, height, channels = 8, b"", 0, 0, 0
    while pos < len(data):
        length, kind = struct.unpack_from(">I4s", data, pos)
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack_from(">IIBB", body)
            assert depth == 8 and colour in (2, 6), (depth, colour)
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * channels, [], bytes(width * channels)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            p = a + b - c
            pred = [0, a, b, (a + b) // 2,
                    a if abs(p - a) <= abs(p - b) and abs(p - a) <= abs(p - c) else b if abs(p - b) <= abs(p - c) else c]
            line[i] = (line[i] + pred[kind]) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = bytes(line)
    return rows


def check_against_libwmf():
    if not (shutil.which("wmf2svg") and shutil.which("rsvg-convert")):
        return
    with tempfile.TemporaryDirectory() as tmp:
        for name in sorted(f for f in os.listdir(HERE) if f.endswith(".wmf")):
            svg, png = os.path.join(tmp, "a.svg"), os.path.join(tmp, "a.png")
            subprocess.run(["wmf2svg", "-o", svg, os.path.join(HERE, name)], check=True)
            subprocess.run(["rsvg-convert", "-w", str(W), "-h", str(H), "-b", "white", "-o", png, svg], check=True)
            rows = png_rgb(open(png, "rb").read())
            for (x, y), want in POINTS:
                got = rows[y][x]
                worst = max(abs(got[i] - (want >> (16 - 8 * i) & 0xFF)) for i in range(3))
                assert worst <= 8, (name, x, y, got)


check_against_libwmf()
