// A graphics object over a bitmap's memory, and drawing images into it.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "GdipGuard.h"
#include "GdipPixels.h"

namespace gdip {

using namespace detail;

namespace detail {

namespace {

// Drawing targets must be a supported format that is not indexed. GdipGetImageGraphicsContext and
// DrawImageInto refuse any other format with InvalidParameter.
bool CanDrawOn(PixelFormat f) { return IsSupportedFormat(f) && !IsIndexedFormat(f); }

// True when no pixel of the current frame can be translucent: the format has no alpha and, for an
// indexed format, every palette entry has alpha 0xFF. An empty palette counts as opaque.
bool IsOpaque(const GpImage& image) {
  const FrameInfo& i = image.info;
  if (IsAlphaFormat(i.format)) return false;
  if (IsIndexedFormat(i.format))
    for (ARGB c : i.palette)
      if ((c >> 24) != 0xFF) return false;
  return true;
}

// Division by 255, rounded to nearest: 255 * 128 = 32640 gives (32640 + 127) / 255 = 128.
inline uint32_t Div255(uint32_t v) { return (v + 127) / 255; }

// Straight-alpha source over a row of the target (which is opaque when it has no alpha).
void Compose(const ARGB* src, ARGB* dst, int n, bool dstHasAlpha) {
  // Source-over per pixel: a fully opaque source pixel replaces the target, a fully transparent
  // one leaves it, and only the rest are blended.
  for (int i = 0; i < n; ++i) {
    ARGB s = src[i];
    uint32_t a = s >> 24;
    if (a == 255) {
      dst[i] = s;
      continue;
    }
    if (a == 0) continue;
    ARGB d = dst[i];
    uint32_t da = dstHasAlpha ? d >> 24 : 255;
    // The target's alpha scaled by what the source leaves uncovered. Over an opaque target this is
    // exactly 255 - a, so oa comes out 255: a = 128 gives dw = 127.
    uint32_t dw = Div255(da * (255 - a));  // the target's share
    uint32_t oa = a + dw;
    if (oa == 0) {
      dst[i] = 0;
      continue;
    }
    // The alpha-weighted mean of the two straight colours, rounded by oa / 2: source 200, target
    // 100, a = 128, dw = 127 gives (25600 + 12700 + 127) / 255 = 150.
    auto ch = [&](int sh) { return (((s >> sh) & 0xFF) * a + ((d >> sh) & 0xFF) * dw + oa / 2) / oa; };
    dst[i] = (oa << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
  }
}

struct Axis {
  int dst0;    // first target pixel covered
  int dstLen;  // target pixels covered
  bool flip;
};

// A negative length mirrors the draw: pos 10, len -4 covers target pixels 6 to 9 with flip set.
Axis MakeAxis(int pos, int len) { return len < 0 ? Axis{pos + len, -len, true} : Axis{pos, len, false}; }

// Where target pixel t falls in the source, in source pixel units (centre of pixels at +0.5).
double SourceCoord(const Axis& a, int t, int src0, int srcLen) {
  // Takes the centre of target pixel t as a fraction of the span, reversed when flipped, and maps
  // it onto the source; subtracting 0.5 makes integer results fall on source pixel centres. A span
  // of 4 onto 2 source pixels puts t = 0 at -0.25.
  double rel = (t + 0.5 - a.dst0) / a.dstLen;
  if (a.flip) rel = 1.0 - rel;
  return src0 + rel * srcLen - 0.5;
}

// The caller has already clipped rows y0..y1 and columns x0..x1 to the target, and the source must
// already hold pixels. Nearest neighbour picks one pixel; every other mode is drawn bilinearly.
GpStatus DrawScaled(GpImage& target, GpImage& source, const Axis& ax, const Axis& ay, const Rect& src, int x0,
                    int x1, int y0, int y1, InterpolationMode mode, const AbortCheck& abort) {
  // The source block, premultiplied, so that interpolation does not bleed hidden colours.
  Surface s = source.Pixels();
  std::vector<ARGB> block(size_t(src.Width) * size_t(src.Height));
  for (int y = 0; y < src.Height; ++y) {
    ARGB* row = block.data() + size_t(y) * src.Width;
    ReadARGB(s, src.Y + y, src.X, src.Width, row);
    // Premultiplied, a transparent pixel adds no colour when it is averaged with its neighbours.
    for (int x = 0; x < src.Width; ++x) row[x] = Premultiply(row[x]);
  }
  bool nearest = mode == InterpolationModeNearestNeighbor;
  int n = x1 - x0;
  std::vector<int> cx0(static_cast<size_t>(n)), cx1(static_cast<size_t>(n));
  std::vector<uint32_t> fx(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    double u = SourceCoord(ax, x0 + i, 0, src.Width);
    if (nearest) {
      int k = std::clamp(int(std::floor(u + 0.5)), 0, src.Width - 1);
      cx0[size_t(i)] = cx1[size_t(i)] = k;
      fx[size_t(i)] = 0;
    } else {
      double f = std::floor(u);
      // The two neighbouring columns are clamped so that edges repeat their last pixel: u = -0.25
      // gives columns 0 and 0. The right column's weight is lround(0.75 * 256) = 192, in 256ths
      // from 0 to 256.
      cx0[size_t(i)] = std::clamp(int(f), 0, src.Width - 1);
      cx1[size_t(i)] = std::clamp(int(f) + 1, 0, src.Width - 1);
      fx[size_t(i)] = uint32_t(std::lround((u - f) * 256));
    }
  }
  Surface t = target.Pixels();
  bool dstAlpha = IsAlphaFormat(t.format);
  std::vector<ARGB> out(static_cast<size_t>(n)), dst(static_cast<size_t>(n));
  for (int y = y0; y < y1; ++y) {
    // Abort is asked on the first row and on every 64th row after it. Rows already written stay
    // drawn.
    if (((y - y0) & 63) == 0 && abort()) return Aborted;
    double v = SourceCoord(ay, y, 0, src.Height);
    int r0, r1;
    uint32_t fy;
    if (nearest) {
      r0 = r1 = std::clamp(int(std::floor(v + 0.5)), 0, src.Height - 1);
      fy = 0;
    } else {
      double f = std::floor(v);
      r0 = std::clamp(int(f), 0, src.Height - 1);
      r1 = std::clamp(int(f) + 1, 0, src.Height - 1);
      fy = uint32_t(std::lround((v - f) * 256));
    }
    const ARGB* row0 = block.data() + size_t(r0) * src.Width;
    const ARGB* row1 = block.data() + size_t(r1) * src.Width;
    for (int i = 0; i < n; ++i) {
      ARGB p00 = row0[cx0[size_t(i)]], p01 = row0[cx1[size_t(i)]];
      ARGB p10 = row1[cx0[size_t(i)]], p11 = row1[cx1[size_t(i)]];
      uint32_t wx = fx[size_t(i)], wy = fy;
      uint32_t c = 0;
      // Both weight pairs sum to 256, so adding 32768 and shifting by 16 rounds the 65536-scaled
      // sum back to a byte. The largest intermediate, 65280 * 256, fits in 32 bits.
      for (int sh = 0; sh < 32; sh += 8) {
        uint32_t top = ((p00 >> sh) & 0xFF) * (256 - wx) + ((p01 >> sh) & 0xFF) * wx;
        uint32_t bot = ((p10 >> sh) & 0xFF) * (256 - wx) + ((p11 >> sh) & 0xFF) * wx;
        uint32_t val = (top * (256 - wy) + bot * wy + 32768) >> 16;
        c |= std::min(val, 255u) << sh;
      }
      // Compose expects straight alpha, so the premultiplied result is converted back first.
      out[size_t(i)] = Unpremultiply(c);
    }
    ReadARGB(t, y, x0, n, dst.data());
    Compose(out.data(), dst.data(), n, dstAlpha);
    WriteARGB(t, y, x0, n, dst.data(), nullptr);
  }
  return Ok;
}

}  // namespace

// Validates both rectangles, clips the destination to the target and takes one of three paths. A
// size change or mirror goes to DrawScaled. An opaque whole picture not yet decoded is decoded
// straight into the target's rows. Anything else is converted or blended row by row.
GpStatus DrawImageInto(GpImage& target, GpImage& source, const Rect& dst, const Rect& src,
                       InterpolationMode mode, const AbortCheck& abort) {
  if (!CanDrawOn(target.info.format)) return InvalidParameter;
  // The source rectangle must lie inside the source frame. The sums are taken in 64 bits, so X
  // plus Width cannot wrap.
  if (src.Width <= 0 || src.Height <= 0 || src.X < 0 || src.Y < 0 ||
      int64_t(src.X) + src.Width > source.info.width || int64_t(src.Y) + src.Height > source.info.height)
    return InvalidParameter;
  if (dst.Width == 0 || dst.Height == 0) return Ok;
  // INT32_MIN has no positive counterpart, so MakeAxis could not negate it.
  if (dst.Width == INT32_MIN || dst.Height == INT32_MIN) return InvalidParameter;
  // A target that still holds only a decoder is decoded here, so that drawing changes real pixels.
  GpStatus st = EnsurePixels(target);
  if (st != Ok) return st;
  Axis ax = MakeAxis(dst.X, dst.Width), ay = MakeAxis(dst.Y, dst.Height);
  // The part of the destination inside the target.
  int64_t x0 = std::max<int64_t>(ax.dst0, 0),
          x1 = std::min<int64_t>(int64_t(ax.dst0) + ax.dstLen, target.info.width);
  int64_t y0 = std::max<int64_t>(ay.dst0, 0),
          y1 = std::min<int64_t>(int64_t(ay.dst0) + ay.dstLen, target.info.height);
  if (x0 >= x1 || y0 >= y1) return Ok;

  // Drawing an image onto itself reads from a copy.
  std::unique_ptr<GpImage> copy;
  GpImage* from = &source;
  // Drawing an image onto itself reads from a clone, so rows already written are not read back.
  // The unique_ptr frees the clone on every return.
  if (&source == &target) {
    GpImage* c = nullptr;
    st = GdipCloneImage(&source, &c);
    if (st != Ok) return st;
    copy.reset(c);
    from = c;
  }

  // The interpolation mode matters only on the scaled path.
  bool oneToOne = !ax.flip && !ay.flip && ax.dstLen == src.Width && ay.dstLen == src.Height;
  if (!oneToOne) {
    st = EnsurePixels(*from);
    if (st != Ok) return st;
    return DrawScaled(target, *from, ax, ay, src, int(x0), int(x1), int(y0), int(y1), mode, abort);
  }

  Surface t = target.Pixels();
  bool opaque = IsOpaque(*from);
  // The usual case: a whole picture decoded straight into the target's rows.
  bool whole = src.X == 0 && src.Y == 0 && src.Width == from->info.width && src.Height == from->info.height;
  bool inside = x0 == ax.dst0 && y0 == ay.dst0 && x1 - x0 == src.Width && y1 - y0 == src.Height;
  // A direct decode needs a source with a valid frame but no pixels yet, nothing to blend, the
  // whole picture and no clipping. The source stays undecoded, so a later draw decodes it again.
  if (!from->hasPixels && from->decoder && from->frameValid && opaque && whole && inside &&
      (from->decoder->CanDecodeTo(t.format) || t.format == from->info.format)) {
    int bpp = BitsPerPixel(t.format);
    // The decoder's surface starts at row y0, x0 * bpp / 8 bytes in (30 bytes for x0 = 10 at 24
    // bits), with the target's stride.
    Surface out{src.Width, src.Height, t.format, t.Row(int(y0)) + int64_t(x0) * bpp / 8, t.stride, t.palette};
    return from->decoder->Decode(out, abort);
  }

  st = EnsurePixels(*from);
  if (st != Ok) return st;
  Surface s = from->Pixels();
  int n = int(x1 - x0);
  // Clipping at the left or top moves the source origin by the same amount: dst.X = -5 gives x0 =
  // 0 and sx = src.X + 5.
  int sx = src.X + int(x0 - ax.dst0), sy = src.Y + int(y0 - ay.dst0);
  if (opaque) {
    // An opaque source needs no blending, so its pixels are only converted to the target's format.
    ConvertBlock(s, sx, sy, t, int(x0), int(y0), n, int(y1 - y0));
    return Ok;
  }
  bool dstAlpha = IsAlphaFormat(t.format);
  std::vector<ARGB> srow(static_cast<size_t>(n)), drow(static_cast<size_t>(n));
  for (int y = int(y0); y < int(y1); ++y) {
    if (((y - int(y0)) & 63) == 0 && abort()) return Aborted;
    ReadARGB(s, sy + (y - int(y0)), sx, n, srow.data());
    ReadARGB(t, y, int(x0), n, drow.data());
    Compose(srow.data(), drow.data(), n, dstAlpha);
    WriteARGB(t, y, int(x0), n, drow.data(), nullptr);
  }
  return Ok;
}

}  // namespace detail

GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(image && graphics);
    *graphics = nullptr;
    GDIP_REQUIRE(CanDrawOn(image->info.format));
    if (image->locked) return WrongState;
    auto g = std::make_unique<GpGraphics>();
    g->target = image;
    *graphics = g.release();
    return Ok;
  });
}

GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
  if (!graphics) return InvalidParameter;
  delete graphics;
  return Ok;
}

GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(graphics && mode >= InterpolationModeDefault && mode <= InterpolationModeHighQualityBicubic);
  graphics->interpolation = mode;
  return Ok;
}

GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(graphics && mode);
  *mode = graphics->interpolation;
  return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(graphics && mode >= SmoothingModeDefault && mode <= SmoothingModeAntiAlias8x8);
  graphics->smoothing = mode;
  return Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(graphics && mode);
  *mode = graphics->smoothing;
  return Ok;
}

GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, int32_t dstx, int32_t dsty,
                                int32_t dstwidth, int32_t dstheight, int32_t srcx, int32_t srcy,
                                int32_t srcwidth, int32_t srcheight, Unit srcUnit,
                                const GpImageAttributes* imageAttributes, DrawImageAbort callback,
                                void* callbackData) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(graphics && graphics->target && image);
    if (srcUnit != UnitPixel || imageAttributes) return NotImplemented;
    if (graphics->target->locked || image->locked) return WrongState;
    return DrawImageInto(*graphics->target, *image, Rect{dstx, dsty, dstwidth, dstheight},
                         Rect{srcx, srcy, srcwidth, srcheight}, graphics->interpolation,
                         AbortCheck{callback, callbackData});
  });
}

}  // namespace gdip
