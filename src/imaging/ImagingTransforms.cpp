// Flips, mirrors, channel swaps and rotations of whole images in place.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingPixels.h"
#include "imaging/ImagingUtility.h"

namespace imaging {

namespace {

// Converts a special image to the default format and back at the end of the work.
class SpecialScope {
public:
  // The constructor converts a special format at once. Only Finish converts it back, so if an
  // exception leaves the scope first, the image stays in DefaultImageFormat.
  explicit SpecialScope(TImageData& image) : FImage(image), FFormat(image.Format) {
    FSpecial = FormatInfo(image.Format)->IsSpecial;
    if (FSpecial) ConvertImage(image, DefaultImageFormat);
  }
  void Finish() {
    if (FSpecial) ConvertImage(FImage, FFormat);
    FSpecial = false;
  }

private:
  TImageData& FImage;
  TImageFormat FFormat;
  bool FSpecial;
};

// An opaque block of N bytes, so std::reverse and assignment move whole pixels of any of the sizes
// listed below.
template <int N>
struct Px {
  uint8_t b[N];
};

template <int N>
void MirrorRows(uint8_t* bits, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; ++y) {
    // Row y starts at y * w * N, so rows are taken as packed with no padding between them.
    auto* row = reinterpret_cast<Px<N>*>(bits + static_cast<int64_t>(y) * w * N);
    std::reverse(row, row + w);
  }
}

// Turns the runtime pixel size into a compile-time N. Only sizes 1, 2, 3, 4, 6, 8, 12 and 16 bytes
// run; any other size hits the assert.
template <class Fn>
void ByPixelSize(int32_t bpp, Fn&& fn) {
  switch (bpp) {
    case 1:
      fn.template operator()<1>();
      break;
    case 2:
      fn.template operator()<2>();
      break;
    case 3:
      fn.template operator()<3>();
      break;
    case 4:
      fn.template operator()<4>();
      break;
    case 6:
      fn.template operator()<6>();
      break;
    case 8:
      fn.template operator()<8>();
      break;
    case 12:
      fn.template operator()<12>();
      break;
    case 16:
      fn.template operator()<16>();
      break;
    default:
      RTL_ASSERT(false, "Unsupported pixel size");
  }
}

}  // namespace

bool FlipImage(TImageData& image) {
  if (!TestImage(image)) return false;
  try {
    SpecialScope special(image);
    // The row length comes from Size / Height. Rows y and Height-1-y trade places through buf, and
    // when the height is odd the middle row stays where it is.
    const size_t row = static_cast<size_t>(image.Size / image.Height);
    std::vector<uint8_t> buf(row);
    auto* bits = static_cast<uint8_t*>(image.Bits);
    for (int32_t y = 0; y < image.Height / 2; ++y) {
      uint8_t* a = bits + y * row;
      uint8_t* b = bits + (image.Height - 1 - y) * row;
      std::memcpy(buf.data(), a, row);
      std::memcpy(a, b, row);
      std::memcpy(b, buf.data(), row);
    }
    special.Finish();
    return true;
  } catch (...) {
    RaiseImaging("Error while flipping image. %s", ImageToStr(image));
  }
}

bool MirrorImage(TImageData& image) {
  if (!TestImage(image)) return false;
  try {
    SpecialScope special(image);
    const int32_t bpp = FormatInfo(image.Format)->BytesPerPixel;
    ByPixelSize(
        bpp, [&]<int N>() { MirrorRows<N>(static_cast<uint8_t*>(image.Bits), image.Width, image.Height); });
    special.Finish();
    return true;
  } catch (...) {
    RaiseImaging("Error while mirroring image. %s", ImageToStr(image));
  }
}

bool SwapChannels(TImageData& image, int32_t srcChannel, int32_t dstChannel) {
  RTL_ASSERT(srcChannel >= 0 && srcChannel < 4 && dstChannel >= 0 && dstChannel < 4,
             "Channel index out of range");
  // Asking to swap a channel with itself returns false and leaves the image unchanged.
  if (!TestImage(image) || srcChannel == dstChannel) return false;
  PImageFormatInfo info = FormatInfo(image.Format);
  const bool alphaAsked = srcChannel == 3 || dstChannel == 3;
  // A channel the format does not store is refused rather than written past the pixel.
  if (alphaAsked && !info->HasAlphaChannel && !info->IsSpecial) return false;
  try {
    const int64_t n = static_cast<int64_t>(image.Width) * image.Height;
    auto* bits = static_cast<uint8_t*>(image.Bits);
    const int32_t bpp = info->BytesPerPixel;
    // The alpha check above was made on the special format. The recursive call works on the
    // converted default format and returns its result.
    if (info->IsSpecial) {
      SpecialScope special(image);
      bool r = SwapChannels(image, srcChannel, dstChannel);
      special.Finish();
      return r;
    }
    // In these formats a channel index equals a byte offset (B, G, R, A order). Swapping 0 and 2
    // on ifR8G8B8 exchanges the B and R bytes of every pixel.
    if (image.Format == ifR8G8B8 || (image.Format == ifA8R8G8B8 && !alphaAsked)) {
      for (int64_t i = 0; i < n; ++i) std::swap(bits[i * bpp + srcChannel], bits[i * bpp + dstChannel]);
    } else if (info->IsIndexed) {
      SwapChannelsOfPalette(image.Palette, info->PaletteEntries, srcChannel, dstChannel);
    } else if (info->IsFloatingPoint) {
      for (int64_t i = 0; i < n; ++i) {
        TColorFPRec c = info->GetPixelFP(bits + i * bpp, info, nullptr);
        std::swap(c.Channels[srcChannel], c.Channels[dstChannel]);
        info->SetPixelFP(bits + i * bpp, info, nullptr, c);
      }
    } else if (info->HasGrayChannel) {
      // Grey and alpha change places; swapping two colour channels of grey changes nothing.
      if (alphaAsked) {
        // The grey half and the alpha half of each pixel trade places. ifA8Gray8 (bpp 2) swaps
        // byte 0 with byte 1.
        const int32_t half = bpp / 2;
        for (int64_t i = 0; i < n; ++i)
          std::swap_ranges(bits + i * bpp, bits + i * bpp + half, bits + i * bpp + half);
      }
    } else {
      // The remaining formats go through 64-bit channel records, one pixel at a time.
      for (int64_t i = 0; i < n; ++i) {
        TColor64Rec c;
        ReadChannels(bits + i * bpp, info, c);
        std::swap(c.Channels[srcChannel], c.Channels[dstChannel]);
        WriteChannels(bits + i * bpp, info, c);
      }
    }
    return true;
  } catch (...) {
    RaiseImaging("Error while swapping channels of image. %s", ImageToStr(image));
  }
}

// ------------------------------------------------------------------ rotation

namespace {
template <int N>
void TurnPixels(const uint8_t* src, uint8_t* dst, int32_t w, int32_t h, int32_t angle) {
  using P = Px<N>;
  const P* s = reinterpret_cast<const P*>(src);
  P* d = reinterpret_cast<P*>(dst);
  // For 180 degrees, pixel i of the output is pixel n-1-i of the source, which reverses both rows
  // and columns at once.
  if (angle == 180) {
    const int64_t n = static_cast<int64_t>(w) * h;
    for (int64_t i = 0; i < n; ++i) d[i] = s[n - 1 - i];
    return;
  }
  // Destination is h wide and w high; walk it in tiles so both sides stay in cache.
  const int32_t dw = h, dh = w;
  constexpr int32_t T = 64;
  for (int32_t ty = 0; ty < dh; ty += T)
    for (int32_t tx = 0; tx < dw; tx += T) {
      const int32_t ey = std::min(ty + T, dh), ex = std::min(tx + T, dw);
      for (int32_t y = ty; y < ey; ++y) {
        P* drow = d + static_cast<int64_t>(y) * dw;
        // Trace with w=3, h=2: the output is 2 wide and 3 high, and output (0,0) reads s[2], which
        // is source pixel (2,0).
        if (angle == 90) {
          // (x, y) <- (w - 1 - y, x)
          const P* col = s + (w - 1 - y);
          for (int32_t x = tx; x < ex; ++x) drow[x] = col[static_cast<int64_t>(x) * w];
        } else {
          // (x, y) <- (y, h - 1 - x)
          const P* col = s + y;
          for (int32_t x = tx; x < ex; ++x) drow[x] = col[static_cast<int64_t>(h - 1 - x) * w];
        }
      }
    }
}
}  // namespace

// Expects an image that has already been checked, and asserts on other angles. The copy r keeps
// the Palette pointer. The new buffer has image.Size bytes, the same pixel count, before the old
// Bits are freed.
void RotateRightAngle(TImageData& image, int32_t angle) {
  RTL_ASSERT(angle == 90 || angle == 180 || angle == 270, "Angle must be 90, 180 or 270");
  PImageFormatInfo info = FormatInfo(image.Format);
  const int32_t w = image.Width, h = image.Height;
  TImageData r = image;
  if (angle != 180) std::swap(r.Width, r.Height);
  r.Bits = AllocMem(static_cast<size_t>(image.Size));
  ByPixelSize(info->BytesPerPixel, [&]<int N>() {
    TurnPixels<N>(static_cast<const uint8_t*>(image.Bits), static_cast<uint8_t*>(r.Bits), w, h, angle);
  });
  FreeMemNil(image.Bits);
  image = r;
}

namespace {
// The offset is computed in int64 so that large images do not overflow int32 arithmetic.
inline uint8_t* Pix(const TImageData& img, int64_t x, int64_t y, int32_t bpp) {
  return static_cast<uint8_t*>(img.Bits) + (y * img.Width + x) * bpp;
}

// Shared body of the two shears: walks count source pixels, writing each one shift further.
template <class SrcAt, class DstAt>
void Shear(int32_t count, int32_t dstCount, int32_t bpp, int32_t weight, int32_t shift, SrcAt srcAt,
           DstAt dstAt) {
  // Each source byte gives the share left = p*weight/256 to the next pixel and keeps the share
  // carried in from the pixel before. With p=200 and weight=128, left is 100, so out = 100 +
  // carry. The last carry goes into position count+shift. Positions outside [0, dstCount) are
  // skipped, and bpp can be at most 16.
  uint8_t carry[16] = {};
  uint8_t out[16];
  for (int32_t i = 0; i < count; ++i) {
    const uint8_t* p = srcAt(i);
    for (int32_t k = 0; k < bpp; ++k) {
      const int32_t left = (p[k] * weight) >> 8;
      out[k] = static_cast<uint8_t>(std::clamp(p[k] - (left - carry[k]), 0, 255));
      carry[k] = static_cast<uint8_t>(left);
    }
    const int64_t at = static_cast<int64_t>(i) + shift;
    if (at >= 0 && at < dstCount) std::memcpy(dstAt(at), out, static_cast<size_t>(bpp));
  }
  const int64_t at = static_cast<int64_t>(count) + shift;
  if (at >= 0 && at < dstCount) std::memcpy(dstAt(at), carry, static_cast<size_t>(bpp));
}

void SplitShift(double shift, int32_t& whole, int32_t& weight) {
  const double f = std::floor(shift);
  whole = static_cast<int32_t>(f);
  weight = static_cast<int32_t>(std::trunc((shift - f) * 255.0 + 1.0));
}

// Width or height at or below 0, above INT32_MAX, or refused by NewImage ends the rotation with an
// error.
void NewOrThrow(int64_t w, int64_t h, TImageFormat f, TImageData& img) {
  if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX ||
      !NewImage(static_cast<int32_t>(w), static_cast<int32_t>(h), f, img))
    throw EImagingError("Rotated image would be too large");
}
}  // namespace

void ShearHorizontal(const TImageData& src, TImageData& dst, int32_t row, int32_t bytesPerPixel,
                     int32_t weight, int32_t shift) {
  Shear(
      src.Width, dst.Width, bytesPerPixel, weight, shift,
      [&](int64_t i) { return Pix(src, i, row, bytesPerPixel); },
      [&](int64_t i) { return Pix(dst, i, row, bytesPerPixel); });
}

void ShearVertical(const TImageData& src, TImageData& dst, int32_t column, int32_t bytesPerPixel,
                   int32_t weight, int32_t shift) {
  Shear(
      src.Height, dst.Height, bytesPerPixel, weight, shift,
      [&](int64_t i) { return Pix(src, column, i, bytesPerPixel); },
      [&](int64_t i) { return Pix(dst, column, i, bytesPerPixel); });
}

void RotateFreeAngle(TImageData& image, float angle) {
  // The shears mix each byte on its own, so only these formats run directly. Any other format is
  // converted to ifA8R8G8B8, rotated, and converted back.
  switch (image.Format) {
    case ifGray8:
    case ifA8Gray8:
    case ifGray16:
    case ifGray32:
    case ifA16Gray16:
    case ifR8G8B8:
    case ifA8R8G8B8:
    case ifX8R8G8B8:
      break;
    default: {
      const TImageFormat old = image.Format;
      ConvertImage(image, ifA8R8G8B8);
      RotateFreeAngle(image, angle);
      ConvertImage(image, old);
      return;
    }
  }
  const int32_t bpp = FormatInfo(image.Format)->BytesPerPixel;
  // Three shears make the rotation: horizontal by t = tan(a/2), vertical by s = sin(a), and
  // horizontal by t again. Each pass widens or heightens the next buffer.
  const float a = static_cast<float>(std::numbers::pi * static_cast<double>(angle) / 180.0);
  const float s = static_cast<float>(std::sin(static_cast<double>(a)));
  const float c = static_cast<float>(std::cos(static_cast<double>(a)));
  const float t = static_cast<float>(std::sin(a / 2.0) / std::cos(a / 2.0));
  const double W = image.Width, H = image.Height;

  ScopedImage p1, p2, p3;
  NewOrThrow(static_cast<int64_t>(std::trunc(std::fabs(t) * H + W + 0.5)), image.Height, image.Format, *p1);
  for (int32_t y = 0; y < image.Height; ++y) {
    // When t is negative, rows are measured from the bottom edge so shifts stay non-negative. With
    // t=-0.5 and H=10, row 0 shifts 4.75.
    const float shift = static_cast<float>(t >= 0 ? (y + 0.5) * t : (y - H + 0.5) * t);
    int32_t whole, weight;
    SplitShift(shift, whole, weight);
    ShearHorizontal(image, *p1, y, bpp, weight, whole);
  }
  NewOrThrow(p1->Width, static_cast<int64_t>(std::trunc(std::fabs(s) * W + H * c + 0.5)) + 1, image.Format,
             *p2);
  // The start is chosen so the first column shifts most when s >= 0. The shift then drops by s for
  // each column.
  float shift = static_cast<float>(s >= 0 ? (W - 1) * s : (W - p1->Width) * -s);
  for (int32_t x = 0; x < p1->Width; ++x, shift = shift - s) {
    int32_t whole, weight;
    SplitShift(shift, whole, weight);
    ShearVertical(*p1, *p2, x, bpp, weight, whole);
  }
  // p1 is freed before p3 is allocated, so only two intermediate buffers are held at once.
  FreeImage(*p1);
  NewOrThrow(static_cast<int64_t>(std::trunc(std::fabs(s) * H + W * c + 0.5)) + 1, p2->Height, image.Format,
             *p3);
  shift = static_cast<float>(s >= 0 ? (W - 1) * s * -t : ((W - 1) * -s + 1 - p2->Height) * t);
  for (int32_t y = 0; y < p2->Height; ++y, shift = shift + t) {
    int32_t whole, weight;
    SplitShift(shift, whole, weight);
    ShearHorizontal(*p2, *p3, y, bpp, weight, whole);
  }
  // p3 takes ownership of the result. Its own palette is replaced by the source's palette pointer,
  // and the old Bits are freed.
  TImageData result = p3.release();
  if (image.Palette) {
    FreeMemNil(result.Palette);
    result.Palette = image.Palette;
  }
  FreeMemNil(image.Bits);
  image = result;
}

bool RotateImage(TImageData& image, float angle) {
  if (!TestImage(image)) return false;
  // NaN or infinite angles return false, and the image is left unchanged.
  if (!std::isfinite(angle)) return false;
  const float original = angle;
  angle = std::fmod(angle, 360.0f);
  if (angle < 0) angle += 360.0f;
  // Guards against a tiny negative angle that rounds up to 360.0f once 360 is added.
  if (angle >= 360.0f) angle -= 360.0f;
  if (angle == 0) return true;
  try {
    SpecialScope special(image);
    // Right-angle turns reduce the remainder to [-45, 45]. Trace: -100 becomes 260, which takes a
    // 270 turn and then a free rotation of -10.
    if (angle > 45 && angle <= 135) {
      RotateRightAngle(image, 90);
      angle -= 90;
    } else if (angle > 135 && angle <= 225) {
      RotateRightAngle(image, 180);
      angle -= 180;
    } else if (angle > 225 && angle <= 315) {
      RotateRightAngle(image, 270);
      angle -= 270;
    }
    if (angle != 0) RotateFreeAngle(image, angle);
    special.Finish();
    return true;
  } catch (...) {
    UpdateExceptMessage("Error while rotating image %s by %.2n degrees", ImageToStr(image),
                        static_cast<double>(original));
  }
}

}  // namespace imaging
