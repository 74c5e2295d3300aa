#!/usr/bin/env python3
"""Writes the small Windows metafiles the picture-class tests draw, from the formats' published
record layouts. Each file is 64 x 48 pixels at 96 dpi: white, a red rectangle over the top-left
quarter (0,0)-(32,24) and a blue one over the bottom-right quarter (32,24)-(64,48).

  rects.wmf        placeable WMF (Aldus header, 96 units per inch)
  rects_plain.wmf  the same records without the placeable header (no frame: logical units are pixels)
  rects.emf        EMF whose header frame is the 64 x 48 pixel picture in 0.01 mm

Run it from anywhere; the files are written beside it."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
RED, BLUE = 0x000000FF, 0x00FF0000  # COLORREF: 0x00BBGGRR
W, H = 64, 48


def wmf_record(function, *params):
    words = list(params)
    return struct.pack("<IH", 3 + len(words), function) + struct.pack("<%dh" % len(words), *words)


def wmf_body():
    recs = [
        wmf_record(0x020B, 0, 0),  # SETWINDOWORG y, x
        wmf_record(0x020C, H, W),  # SETWINDOWEXT y, x
    ]
    # CREATEPENINDIRECT: style PS_NULL (5), width (0, 0), colour
    recs.append(struct.pack("<IHHhhI", 8, 0x02FA, 5, 0, 0, 0))
    recs.append(wmf_record(0x012D, 0))  # SELECTOBJECT 0 (the pen)
    for n, (colour, box) in enumerate(((RED, (0, 0, 32, 24)), (BLUE, (32, 24, 64, 48)))):
        # CREATEBRUSHINDIRECT: style BS_SOLID (0), colour, hatch
        recs.append(struct.pack("<IHHIH", 7, 0x02FC, 0, colour, 0))
        recs.append(wmf_record(0x012D, 1 + n))  # SELECTOBJECT the brush
        left, top, right, bottom = box
        recs.append(wmf_record(0x041B, bottom, right, top, left))  # RECTANGLE
    recs.append(struct.pack("<IH", 3, 0))  # EOF
    body = b"".join(recs)
    largest = max(struct.unpack_from("<I", r)[0] for r in recs)
    words = (18 + len(body)) // 2
    # META_HEADER: type 1 (memory), header size 9 words, version 3.0, size in words, objects,
    # largest record, no parameters
    header = struct.pack("<HHHIHIH", 1, 9, 0x0300, words, 3, largest, 0)
    return header + body


def placeable(inch):
    fields = [0xCDD7, 0x9AC6, 0, 0, 0, W, H, inch, 0, 0]
    checksum = 0
    for f in fields:
        checksum ^= f
    return struct.pack("<IHhhhhHIH", 0x9AC6CDD7, 0, 0, 0, W, H, inch, 0, checksum)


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
