#!/usr/bin/env python3
# Writes the files of tests/crashers/{tga,pgm,png,gif,jpg,jp2,tif} that declare far more picture than
# they hold (see README.md). Run from tests/crashers/; needs ImageMagick's convert and opj_compress.
import struct, subprocess, tempfile, zlib, os

def tga(name, w, h, data):
    open(name, 'wb').write(struct.pack('<BBBHHBHHHHBB', 0, 0, 10, 0, 0, 0, 0, 0, w, h, 24, 0x20) + data)

def chunk(t, d):
    return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d) & 0xffffffff)

tga('tga/huge-rle-23-bytes.tga', 23170, 23170, bytes([0xFF, 1, 2, 3, 0]))
tga('tga/rle-beyond-data.tga', 16000, 16000, bytes([0xFF, 1, 2, 3]))
head = b'P5\n60000 60000\n255\n'
open('pgm/huge-83-bytes.pgm', 'wb').write(head + bytes(83 - len(head)))
open('pgm/beyond-data.pgm', 'wb').write(b'P5\n16000 16000\n255\n' + bytes(64))
open('png/tall-1x2147483647.png', 'wb').write(
    b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 2147483647, 8, 0, 0, 0, 0)) +
    chunk(b'IDAT', zlib.compress(b'\0\0')) + chunk(b'IEND', b''))

# GIF frames whose descriptor claims a huge picture over two bytes of LZW data (clear, end).
def gif(name, w, h):
    open(name, 'wb').write(b'GIF89a' + struct.pack('<HHBBB', w, h, 0x80, 0, 0) + bytes(6) +
                           b',' + struct.pack('<HHHHB', 0, 0, w, h, 0) + bytes([2, 1, 0x2C, 0]) + b';')
gif('gif/frame-20000-square.gif', 20000, 20000)
gif('gif/frame-beyond-data.gif', 16000, 16000)

tmp = tempfile.mkdtemp()
run = lambda *a: subprocess.run(a, check=True, capture_output=True)
# A 16 x 16 baseline JPEG whose frame header says 16384 x 16384.
run('convert', '-size', '16x16', 'xc:gray50', '-quality', '50', tmp + '/small.jpg')
d = bytearray(open(tmp + '/small.jpg', 'rb').read())
struct.pack_into('>HH', d, d.find(b'\xff\xc0') + 5, 16384, 16384)
open('jpg/baseline-16384-beyond-data.jpg', 'wb').write(d)
# A progressive JPEG whose last scan is repeated 600 times (610 scans).
run('convert', '-seed', '1', '-size', '16x16', 'plasma:', '-interlace', 'JPEG', '-quality', '50', tmp + '/prog.jpg')
p = open(tmp + '/prog.jpg', 'rb').read()
last, end = p.rfind(b'\xff\xda'), p.rfind(b'\xff\xd9')
open('jpg/progressive-610-scans.jpg', 'wb').write(p[:end] + p[last:end] * 600 + p[end:])
# An 8 x 8 RGB codestream whose image and tile size say 2147483647 x 2147483647.
run('convert', '-size', '8x8', 'xc:orange', '-depth', '8', tmp + '/g.ppm')
run('opj_compress', '-i', tmp + '/g.ppm', '-o', tmp + '/g.j2k', '-n', '1')
d = bytearray(open(tmp + '/g.j2k', 'rb').read())
struct.pack_into('>IIIIII', d, 8, 2147483647, 2147483647, 0, 0, 2147483647, 2147483647)
open('jp2/codestream-2147483647-square.j2k', 'wb').write(d)

# 17 pages of 4096 x 4096 grey, all pointing at one deflated strip of zeros.
W = H = 4096
strip = zlib.compress(bytes(W * H), 9)
out = bytearray(b'II*\x00\0\0\0\0')
strip_at = len(out)
out += strip + (b'\0' if len(strip) % 2 else b'')
tags = [(256, 4, W), (257, 4, H), (258, 3, 8), (259, 3, 8), (262, 3, 1), (273, 4, strip_at), (277, 3, 1),
        (278, 4, H), (279, 4, len(strip))]
ifds = []
for page in range(17):
    ifds.append(len(out))
    out += struct.pack('<H', len(tags))
    for tag, typ, val in tags:
        out += struct.pack('<HHIHH', tag, typ, 1, val, 0) if typ == 3 else struct.pack('<HHII', tag, typ, 1, val)
    out += bytes(4)
for k, at in enumerate(ifds):
    struct.pack_into('<I', out, at + 2 + 12 * len(tags), ifds[k + 1] if k + 1 < len(ifds) else 0)
struct.pack_into('<I', out, 4, ifds[0])
open('tif/17-pages-sharing-one-strip.tif', 'wb').write(out)

# A 1 x 1 PNG whose text chunk claims 1.3 GB over 13 bytes; libpng would allocate the claim before
# finding the data missing. The picture classes and the GDI+ layer read it with libpng, the image
# library with its own reader.
itxt = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', 1, 1, 8, 0, 0, 0, 0)) +
        struct.pack('>I', 1300000000) + b'iTXt' + b'abc\0\0\0\0\0hello')
for folder in ('png', 'vcl_png', 'gdiplus'):
    os.makedirs(folder, exist_ok=True)
    open(folder + '/itxt-claims-1300000000-bytes.png', 'wb').write(itxt)

# 16384 grey components of 16 x 12: the size marker (3 bytes a component) and the start of one
# tile-part, 49 KB that OpenJPEG would set up and decode 16384 planes for.
open(tmp + '/c.raw', 'wb').write(bytes(16 * 12 * 16384))
run('opj_compress', '-i', tmp + '/c.raw', '-o', tmp + '/c.j2k', '-F', '16,12,16384,8,u', '-n', '1')
d = bytearray(open(tmp + '/c.j2k', 'rb').read())
sot = d.find(b'\xff\x90')
tile = d[sot:sot + 12]
tile[6:10] = bytes(4)  # the tile-part runs to the end marker
open('jp2/16384-components.j2k', 'wb').write(bytes(d[:sot]) + bytes(tile) + b'\xff\x93' + bytes(64) + b'\xff\xd9')
