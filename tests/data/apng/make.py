# Writes small animated PNGs with every dispose/blend pair, sub-rectangle frames, semi-transparent
# frames and a palette file with transparency (tRNS). Needs python3-pil and python3-numpy.
from PIL import Image
import numpy as np

W, H = 12, 8

def frame(seed, alpha):
    rng = np.random.default_rng(seed)
    a = np.zeros((H, W, 4), np.uint8)
    a[..., :3] = rng.integers(0, 256, (H, W, 3))
    a[..., 3] = alpha
    # a block that changes, so that the writer stores a sub-rectangle
    y, x = rng.integers(0, H - 3), rng.integers(0, W - 4)
    a[y:y + 3, x:x + 4, 3] = rng.integers(0, 256, (3, 4))
    return Image.fromarray(a, 'RGBA')

for d in (0, 1, 2):
    for b in (0, 1):
        base = frame(1, 255)
        frames = [base]
        for i in range(1, 4):
            a = np.array(frames[-1])
            rng = np.random.default_rng(10 * d + b + i)
            y, x = rng.integers(0, H - 3), rng.integers(0, W - 5)
            a[y:y + 3, x:x + 5] = rng.integers(0, 256, (3, 5, 4))
            frames.append(Image.fromarray(a, 'RGBA'))
        frames[0].save(f'dispose{d}_blend{b}.png', save_all=True, append_images=frames[1:], duration=[40, 50, 60, 70],
                       disposal=d, blend=b, loop=2, default_image=False)

# Mixed operations per frame, semi-transparent frames.
frames = [frame(s, 100 + 30 * s) for s in range(5)]
frames[0].save('mixed.png', save_all=True, append_images=frames[1:], duration=100, disposal=[0, 1, 2, 0, 1],
               blend=[0, 1, 1, 0, 1], loop=0)

# Palette frames with transparency (tRNS).
pal = []
for i in range(256):
    pal += [(i * 16) % 256, (255 - i * 16) % 256, (i * 73) % 256]
pframes = []
for s in range(4):
    rng = np.random.default_rng(100 + s)
    idx = rng.integers(0, 16, (H, W)).astype(np.uint8)
    im = Image.fromarray(idx, 'P')
    im.putpalette(pal)
    im.info['transparency'] = bytes([0, 128] + [255] * 14)
    pframes.append(im)
pframes[0].save('palette.png', save_all=True, append_images=pframes[1:], duration=80, disposal=[0, 2, 0, 0],
                blend=[0, 1, 1, 1], loop=0, transparency=bytes([0, 128] + [255] * 14))
