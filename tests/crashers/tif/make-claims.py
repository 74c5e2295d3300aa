#!/usr/bin/env python3
# Writes the TIFF files of this folder that claim pieces or sizes no reader should allocate for
# (see ../README.md). Run from this folder; needs only Python.
import struct, zlib

def tiff(name, tags, data):
    """A little-endian TIFF: the data at offset 8, then one directory of (tag, type, value)."""
    out = bytearray(b'II*\0\0\0\0\0') + data
    if len(out) % 2:
        out += b'\0'
    struct.pack_into('<I', out, 4, len(out))
    out += struct.pack('<H', len(tags))
    for tag, typ, val in sorted(tags):
        out += struct.pack('<HHIHH', tag, typ, 1, val, 0) if typ == 3 else struct.pack('<HHII', tag, typ, 1, val)
    open(name, 'wb').write(out + bytes(4))

# 64 x 64 grey, deflated, in one tile that claims 65536 x 65536 (4 GiB) or 16384 x 16384 pixels.
pixels = zlib.compress(bytes(64 * 64), 9)
for side in (65536, 16384):
    tiff('tiles-%d-square-on-64x64.tif' % side,
         [(256, 3, 64), (257, 3, 64), (258, 3, 8), (259, 3, 8), (262, 3, 1), (277, 3, 1),
          (322, 4, side), (323, 4, side), (324, 4, 8), (325, 4, len(pixels))], pixels)
# A strip picture of 4294967295 x 4294967295 pixels: libtiff cannot compute its strip size.
tiff('size-4294967295-square.tif',
     [(256, 4, 0xFFFFFFFF), (257, 4, 0xFFFFFFFF), (258, 3, 8), (259, 3, 8), (262, 3, 1), (277, 3, 1),
      (273, 4, 8), (278, 4, 0xFFFFFFFF), (279, 4, len(pixels))], pixels)
