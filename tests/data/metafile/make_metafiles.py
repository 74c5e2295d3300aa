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
  text.wmf, text.emf  160 x 48: black text ("Vemmix", and in the EMF also Korean) in Arial at the
                   top, over a green picture record (a 2 x 2 bitmap stretched over
                   (0,24)-(160,48)): what the decoder needs fonts and image decoding for
  described.emf    rects.emf with the header fig2dev writes: a description of the program
                   alone, right after the header's first 88 bytes
  few_handles.emf  rects.emf whose header counts one object handle where its records make two
  reversed.emf     rects.emf with each box given from its bottom-right corner, the blue one as
                   a rectangle whose corners are rounded with an 8 x 8 ellipse (a radius of 4,
                   which leaves (34,26) inside it)
  glyphs.emf       text.emf with the text as the font's glyph numbers
  bitmap_outside.emf  text.emf whose picture record's bitmap lies past the record's end
  hatch_lines.emf, hatch_lines.wmf  96 x 64: boxes of 32 x 32 filled with blue hatched brushes,
                   horizontal, vertical and cross from left to right; the top row with the
                   background opaque in yellow, the bottom row with it transparent over green
  hatch_diagonal.emf, hatch_diagonal.wmf  the same with the forward diagonal, backward diagonal
                   and diagonal cross hatches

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


def placeable(inch, org=(0, 0), size=(W, H)):
    left, top = org
    right, bottom = left + size[0] * inch // 96, top + size[1] * inch // 96
    fields = [0xCDD7, 0x9AC6, 0] + [v & 0xFFFF for v in (left, top, right, bottom)] + [inch, 0, 0]
    checksum = 0
    for f in fields:
        checksum ^= f
    return struct.pack("<IHhhhhHIH", 0x9AC6CDD7, 0, left, top, right, bottom, inch, 0, checksum)


def emf(description=None, handles=3, reversed_boxes=False):
    """`description`: a text placed right after the header's first 88 bytes, where the fields of
    the header's extensions would be, as fig2dev writes it; `handles`: the header's count of
    object handles; `reversed_boxes`: the red box as RECTANGLE and the blue one as ROUNDRECT
    with corners of an 8 x 8 ellipse, each from its bottom-right corner to its top-left one."""
    recs = []
    # CREATEBRUSHINDIRECT (39): handle, style, colour, hatch; SELECTOBJECT (37); RECTANGLE (43)
    recs.append(struct.pack("<III", 37, 12, 0x80000008))  # stock NULL_PEN
    for n, (colour, box) in enumerate(((RED, (0, 0, 32, 24)), (BLUE, (32, 24, 64, 48)))):
        recs.append(struct.pack("<IIIIII", 39, 24, 1 + n, 0, colour, 0))
        recs.append(struct.pack("<III", 37, 12, 1 + n))
        if not reversed_boxes:
            recs.append(struct.pack("<II4i", 43, 24, *box))
        elif n == 0:
            recs.append(struct.pack("<II4i", 43, 24, box[2], box[3], box[0], box[1]))
        else:  # ROUNDRECT (44): the box and the size of the ellipse its corners are of
            recs.append(struct.pack("<II4i2i", 44, 32, box[2], box[3], box[0], box[1], 8, 8))
    recs.append(struct.pack("<IIIII", 14, 20, 0, 16, 20))  # EOF
    body = b"".join(recs)
    text = b""
    if description is not None:
        text = (description + "\0").encode("utf-16-le")
        text += b"\0" * (-len(text) % 4)
    header_size = 88 + len(text) if text else 108
    frame = (0, 0, round(W * 2540 / 96), round(H * 2540 / 96))
    header = struct.pack(
        "<II4i4iIIIIHHIIIiiii", 1, header_size, 0, 0, W - 1, H - 1, *frame, 0x464D4520, 0x10000,
        header_size + len(body), len(recs) + 1, handles, 0, len(description) + 1 if text else 0, 88 if text else 0,
        0, 1920, 1080, 508, 286)
    if text:
        header += text
    else:
        header += struct.pack("<III", 0, 0, 0)  # no pixel format, not OpenGL
        header += struct.pack("<ii", 508000, 285750)  # device size in micrometres
    assert len(header) == header_size
    return header + body


TW = 160
GREEN_DIB_BITS = bytes([0, 160, 0] * 2 + [0, 0]) * 2  # two rows of two BGR pixels, padded to 4


def dib_header(w, h):
    return struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(GREEN_DIB_BITS), 3780, 3780, 0, 0)


def text_wmf():
    face = b"Arial".ljust(32, b"\0")
    text = b"Vemmix"
    recs = [
        wmf_record(0x020B, 0, 0),
        wmf_record(0x020C, H, TW),
        # STRETCHDIB, SRCCOPY: the picture over the lower half
        struct.pack("<IHIH8h", (28 + 40 + len(GREEN_DIB_BITS)) // 2, 0x0F43, 0x00CC0020, 0,
                    2, 2, 0, 0, 24, TW, 24, 0) + dib_header(2, 2) + GREEN_DIB_BITS,
        # CREATEFONTINDIRECT: 20 units high, normal weight, then select it
        struct.pack("<IH5h8B", (6 + 18 + 32) // 2, 0x02FB, -20, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0) + face,
        wmf_record(0x012D, 0),
        wmf_record(0x0102, 1),  # SETBKMODE transparent
        struct.pack("<IHI", 5, 0x0209, 0),  # SETTEXTCOLOR black
        struct.pack("<IHH", (6 + 2 + len(text) + 4) // 2, 0x0521, len(text)) + text + struct.pack("<hh", 2, 4),
        struct.pack("<IH", 3, 0),
    ]
    body = b"".join(recs)
    largest = max(struct.unpack_from("<I", r)[0] for r in recs)
    return struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, 1, largest, 0) + body


def text_emf(glyphs=False, bitmap_outside=False):
    """`glyphs`: the text given as the font's glyph numbers (ETO_GLYPH_INDEX), which the library
    finds the font's file for; `bitmap_outside`: the picture record's bitmap header placed past
    the record's end."""
    text = "Vemmix 벰믹".encode("utf-16-le")
    chars = len(text) // 2
    logfont = struct.pack("<5i8B", -20, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0) + "Arial".encode("utf-16-le").ljust(64, b"\0")
    bmi = dib_header(2, 2)
    stretch = struct.pack("<4i6i4I2I2i", 0, 24, TW - 1, H - 1, 0, 24, 0, 0, 2, 2,
                          0x10000 if bitmap_outside else 80, len(bmi), 80 + len(bmi),
                          len(GREEN_DIB_BITS), 0, 0x00CC0020, TW, 24)
    dx = struct.pack("<%di" % chars, *([12] * chars))
    string_at = 76
    ext = struct.pack("<4iIff", 0, 0, TW - 1, 23, 1, 0, 0) + struct.pack(
        "<2iIII4iI", 2, 20, chars, string_at, 0x10 if glyphs else 0, 0, 0, 0, 0,
        string_at + len(text) + (len(text) % 4))
    ext_body = ext + text + b"\0" * (len(text) % 4) + dx
    recs = [
        struct.pack("<II", 81, 8 + len(stretch) + len(bmi) + len(GREEN_DIB_BITS)) + stretch + bmi + GREEN_DIB_BITS,
        struct.pack("<III", 82, 8 + 4 + len(logfont), 1) + logfont,
        struct.pack("<III", 37, 12, 1),
        struct.pack("<III", 18, 12, 1),  # SETBKMODE transparent
        struct.pack("<III", 24, 12, 0),  # SETTEXTCOLOR black
        struct.pack("<II", 84, 8 + len(ext_body)) + ext_body,
        struct.pack("<IIIII", 14, 20, 0, 16, 20),
    ]
    body = b"".join(recs)
    frame = (0, 0, round(TW * 2540 / 96), round(H * 2540 / 96))
    header = struct.pack(
        "<II4i4iIIIIHHIIIiiii", 1, 108, 0, 0, TW - 1, H - 1, *frame, 0x464D4520, 0x10000, 108 + len(body),
        len(recs) + 1, 2, 0, 0, 0, 0, 1920, 1080, 508, 286) + struct.pack("<IIIii", 0, 0, 0, 508000, 285750)
    return header + body


HW, HH = 96, 64
YELLOW, GREEN = 0x0000FFFF, 0x00008000
HATCH_STYLES = {"lines": (0, 1, 4), "diagonal": (2, 3, 5)}  # HS_HORIZONTAL, HS_VERTICAL, HS_CROSS...


def hatch_emf(styles):
    recs = [struct.pack("<III", 37, 12, 0x80000008)]  # stock NULL_PEN
    # CREATEBRUSHINDIRECT (39) green, SELECTOBJECT (37), RECTANGLE (43) under the bottom row
    recs += [struct.pack("<IIIIII", 39, 24, 1, 0, GREEN, 0), struct.pack("<III", 37, 12, 1),
             struct.pack("<II4i", 43, 24, 0, 32, HW, HH)]
    recs += [struct.pack("<III", 25, 12, YELLOW), struct.pack("<III", 18, 12, 2)]  # SETBKCOLOR, opaque
    for n, style in enumerate(styles):
        recs += [struct.pack("<IIIIII", 39, 24, 2 + n, 2, BLUE, style), struct.pack("<III", 37, 12, 2 + n),
                 struct.pack("<II4i", 43, 24, 32 * n, 0, 32 * n + 32, 32)]
    recs.append(struct.pack("<III", 18, 12, 1))  # SETBKMODE transparent
    for n in range(len(styles)):
        recs += [struct.pack("<III", 37, 12, 2 + n), struct.pack("<II4i", 43, 24, 32 * n, 32, 32 * n + 32, HH)]
    recs.append(struct.pack("<IIIII", 14, 20, 0, 16, 20))  # EOF
    body = b"".join(recs)
    frame = (0, 0, round(HW * 2540 / 96), round(HH * 2540 / 96))
    header = struct.pack(
        "<II4i4iIIIIHHIIIiiii", 1, 108, 0, 0, HW - 1, HH - 1, *frame, 0x464D4520, 0x10000, 108 + len(body),
        len(recs) + 1, 2 + len(styles), 0, 0, 0, 0, 1920, 1080, 508, 286) + struct.pack("<IIIii", 0, 0, 0, 508000, 285750)
    return header + body


def hatch_wmf(styles):
    recs = [struct.pack("<IHHhhI", 8, 0x02FA, 5, 0, 0, 0), wmf_record(0x012D, 0)]  # PS_NULL pen, selected
    # CREATEBRUSHINDIRECT green, SELECTOBJECT, RECTANGLE under the bottom row
    recs += [struct.pack("<IHHIH", 7, 0x02FC, 0, GREEN, 0), wmf_record(0x012D, 1), wmf_record(0x041B, HH, HW, 32, 0)]
    recs += [struct.pack("<IHI", 5, 0x0201, YELLOW), wmf_record(0x0102, 2)]  # SETBKCOLOR, SETBKMODE opaque
    for n, style in enumerate(styles):
        recs += [struct.pack("<IHHIH", 7, 0x02FC, 2, BLUE, style), wmf_record(0x012D, 2 + n),
                 wmf_record(0x041B, 32, 32 * n + 32, 0, 32 * n)]
    recs.append(wmf_record(0x0102, 1))  # transparent
    for n in range(len(styles)):
        recs += [wmf_record(0x012D, 2 + n), wmf_record(0x041B, HH, 32 * n + 32, 32, 32 * n)]
    recs.append(struct.pack("<IH", 3, 0))
    body = b"".join(recs)
    largest = max(struct.unpack_from("<I", r)[0] for r in recs)
    return placeable(96, size=(HW, HH)) + struct.pack("<HHHIHIH", 1, 9, 0x0300, (18 + len(body)) // 2, 2 + len(styles), largest, 0) + body


def write(name, data):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(data)


write("rects.wmf", placeable(96) + wmf_body())
write("rects_plain.wmf", wmf_body())
write("rects.emf", emf())
write("offset_placeable.wmf", placeable(1440, (-1440, -720)) + wmf_body((-1440, -720), 15))
write("offset_plain.wmf", wmf_body((1000, 2000)))
write("text.wmf", text_wmf())
write("text.emf", text_emf())
write("described.emf", emf(description="Converted from rects.fig using fig2dev 3.2.8b for winnt"))
write("few_handles.emf", emf(handles=1))
write("reversed.emf", emf(reversed_boxes=True))
write("glyphs.emf", text_emf(glyphs=True))
write("bitmap_outside.emf", text_emf(bitmap_outside=True))
for family, styles in HATCH_STYLES.items():
    write("hatch_%s.emf" % family, hatch_emf(styles))
    write("hatch_%s.wmf" % family, hatch_wmf(styles))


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
        for name in sorted(f for f in os.listdir(HERE) if f.endswith(".wmf") and not f.startswith(("text", "hatch"))):
            svg, png = os.path.join(tmp, "a.svg"), os.path.join(tmp, "a.png")
            subprocess.run(["wmf2svg", "-o", svg, os.path.join(HERE, name)], check=True)
            subprocess.run(["rsvg-convert", "-w", str(W), "-h", str(H), "-b", "white", "-o", png, svg], check=True)
            rows = png_rgb(open(png, "rb").read())
            for (x, y), want in POINTS:
                got = rows[y][x]
                worst = max(abs(got[i] - (want >> (16 - 8 * i) & 0xFF)) for i in range(3))
                assert worst <= 8, (name, x, y, got)


check_against_libwmf()
