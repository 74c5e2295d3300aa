# Composes an animated PNG by the published APNG rules in floating point and writes its
# full-canvas frames as 8-bit RGBA, one after the other: python3 compose.py in.png out.rgba.
# Each frame is decoded on its own by Python's imaging library.
import io
import struct
import sys
import zlib

import numpy as np
from PIL import Image


def chunks(d):
    i = 8
    while i < len(d):
        n, = struct.unpack('>I', d[i:i + 4])
        yield d[i + 4:i + 8], d[i + 8:i + 8 + n]
        i += 12 + n


def chunk(t, c):
    return struct.pack('>I', len(c)) + t + c + struct.pack('>I', zlib.crc32(t + c) & 0xffffffff)


def compose(path):
    d = open(path, 'rb').read()
    ihdr, extra, frames, cur = None, b'', [], None
    for t, c in chunks(d):
        if t == b'IHDR':
            ihdr = c
        elif t in (b'PLTE', b'tRNS'):
            extra += chunk(t, c)
        elif t == b'fcTL':
            _, w, h, x, y, _, _, do, bo = struct.unpack('>IIIIIHHBB', c)
            cur = dict(w=w, h=h, x=x, y=y, d=do, b=bo, data=b'')
            frames.append(cur)
        elif t == b'IDAT' and cur is not None:
            cur['data'] += c
        elif t == b'fdAT':
            cur['data'] += c[4:]
    width, height = struct.unpack('>II', ihdr[:8])
    canvas, out = np.zeros((height, width, 4)), []
    for f in frames:
        png = (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>II', f['w'], f['h']) + ihdr[8:]) + extra +
               chunk(b'IDAT', f['data']) + chunk(b'IEND', b''))
        src = np.array(Image.open(io.BytesIO(png)).convert('RGBA')).astype(float) / 255
        before = canvas.copy()
        reg = canvas[f['y']:f['y'] + f['h'], f['x']:f['x'] + f['w']]
        if f['b'] == 0:
            reg[...] = src
        else:
            sa, da = src[..., 3:], reg[..., 3:]
            a = sa + da * (1 - sa)
            reg[..., :3] = np.where(a > 0, (src[..., :3] * sa + reg[..., :3] * da * (1 - sa)) / np.maximum(a, 1e-12), 0)
            reg[..., 3:] = a
        out.append(np.round(canvas * 255).astype(np.uint8))
        if f['d'] == 1:
            reg[...] = 0
        elif f['d'] == 2:
            canvas = before
    return np.array(out)


compose(sys.argv[1]).tofile(sys.argv[2])
