// Whole-image pixel reads and writes for the common formats: the library's row access against
// a plain loop that does the same arithmetic for that one format, and against the per-pixel
// description pointers.
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "BenchCommon.h"
#include "imaging/ImagingFormats.h"

using namespace imaging;

namespace {
// A 2000x2000 picture, about 4 million pixels per pass, whatever the format's bytes per pixel.
constexpr int W = 2000, H = 2000;
constexpr float kInv255 = 1.0f / 255.0f, kInv65535 = 1.0f / 65535.0f;

// Scales to 0..255, clamps and rounds with nearbyint (ties to even in the default rounding mode),
// so 0.5 gives 127.5 and then 128. A NaN fails x > 0 and gives 0.
uint8_t B8(float v) {
  double x = static_cast<double>(v) * 255.0;
  return x > 0 ? (x >= 255 ? 255 : static_cast<uint8_t>(std::nearbyint(x))) : 0;
}
// The 16-bit counterpart of B8: 0.5 gives 32767.5, which rounds to 32768.
uint16_t W16(float v) {
  double x = static_cast<double>(v) * 65535.0;
  return x > 0 ? (x >= 65535 ? 65535 : static_cast<uint16_t>(std::nearbyint(x))) : 0;
}

// Reference FP read and write of one pixel, written out for each format.
struct Ref {
  TImageFormat f;
  void (*getFP)(const uint8_t* p, TColorFPRec& c);
  void (*setFP)(uint8_t* p, const TColorFPRec& c);
};
// Memory order differs by format: the 8-bit formats hold blue first, while the 16-bit and float
// formats hold red first.
const Ref kRefs[] = {
    {ifA8R8G8B8,
     [](const uint8_t* p, TColorFPRec& c) {
       c.B = p[0] * kInv255, c.G = p[1] * kInv255, c.R = p[2] * kInv255, c.A = p[3] * kInv255;
     },
     [](uint8_t* p, const TColorFPRec& c) {
       p[0] = B8(c.B), p[1] = B8(c.G), p[2] = B8(c.R), p[3] = B8(c.A);
     }},
    {ifR8G8B8,
     [](const uint8_t* p, TColorFPRec& c) {
       c.B = p[0] * kInv255, c.G = p[1] * kInv255, c.R = p[2] * kInv255, c.A = 1.0f;
     },
     [](uint8_t* p, const TColorFPRec& c) { p[0] = B8(c.B), p[1] = B8(c.G), p[2] = B8(c.R); }},
    {ifGray8, [](const uint8_t* p, TColorFPRec& c) { c.B = c.G = c.R = p[0] * kInv255, c.A = 1.0f; },
     [](uint8_t* p, const TColorFPRec& c) {
       // Luminance with the float weights widened to double, then narrowed back to float before
       // rounding; pure white gives 255.
       double l = 0.299f * static_cast<double>(c.R) + 0.587f * static_cast<double>(c.G) +
                  0.114f * static_cast<double>(c.B);
       p[0] = B8(static_cast<float>(l));
     }},
    {ifA16B16G16R16,
     [](const uint8_t* p, TColorFPRec& c) {
       // memcpy instead of a cast, so the read is fine at any alignment of p.
       uint16_t w[4];
       std::memcpy(w, p, 8);
       c.R = w[0] * kInv65535, c.G = w[1] * kInv65535, c.B = w[2] * kInv65535, c.A = w[3] * kInv65535;
     },
     [](uint8_t* p, const TColorFPRec& c) {
       uint16_t w[4] = {W16(c.R), W16(c.G), W16(c.B), W16(c.A)};
       std::memcpy(p, w, 8);
     }},
    {ifA32B32G32R32F,
     [](const uint8_t* p, TColorFPRec& c) {
       float f[4];
       std::memcpy(f, p, 16);
       c.R = f[0], c.G = f[1], c.B = f[2], c.A = f[3];
     },
     [](uint8_t* p, const TColorFPRec& c) {
       float f[4] = {c.R, c.G, c.B, c.A};
       std::memcpy(p, f, 16);
     }},
};
}  // namespace

int main() {
  std::mt19937 rng(1);
  std::vector<TColorFPRec> row(W);
  for (const Ref& ref : kRefs) {
    PImageFormatInfo info = FormatInfo(ref.f);
    const TPixelRowOps* ops = RowOps(ref.f);
    const int bpp = info->BytesPerPixel;
    std::vector<uint8_t> src(static_cast<size_t>(W) * H * bpp), dst(src.size());
    // For the float format, random bytes could form NaN or infinite values. The loop below
    // rewrites every 4-byte slot with one of 1000 steps from 0 to 1.
    for (auto& b : src) b = static_cast<uint8_t>(rng());
    if (info->IsFloatingPoint)
      for (size_t i = 0; i < src.size() / 4; ++i) {
        float v = static_cast<float>(rng() % 1000) / 999.0f;
        std::memcpy(&src[i * 4], &v, 4);
      }
    // Row access: one call reads a whole row into row, and one call writes it back.
    auto ours = [&] {
      for (int y = 0; y < H; ++y) {
        ops->GetFP(&src[static_cast<size_t>(y) * W * bpp], W, nullptr, row.data());
        ops->SetFP(&dst[static_cast<size_t>(y) * W * bpp], W, nullptr, row.data());
      }
      vmbench::Consume(dst.data(), dst.size());
    };
    auto perPixel = [&] {
      for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x)
          row[x] = info->GetPixelFP(&src[(static_cast<size_t>(y) * W + x) * bpp], info, nullptr);
        for (int x = 0; x < W; ++x)
          info->SetPixelFP(&dst[(static_cast<size_t>(y) * W + x) * bpp], info, nullptr, row[x]);
      }
      vmbench::Consume(dst.data(), dst.size());
    };
    auto reference = [&] {
      for (int y = 0; y < H; ++y) {
        const uint8_t* s = &src[static_cast<size_t>(y) * W * bpp];
        uint8_t* d = &dst[static_cast<size_t>(y) * W * bpp];
        for (int x = 0; x < W; ++x) ref.getFP(s + x * bpp, row[x]);
        for (int x = 0; x < W; ++x) ref.setFP(d + x * bpp, row[x]);
      }
      vmbench::Consume(dst.data(), dst.size());
    };
    // The hand-written loop is timed once per format and is the baseline for both reported ratios.
    double r = vmbench::MedianMs(7, reference);
    char name[80];
    std::snprintf(name, sizeof name, "get+set FP %s rows", info->Name);
    vmbench::Report(name, vmbench::MedianMs(7, ours), r);
    std::snprintf(name, sizeof name, "get+set FP %s per-pixel pointers", info->Name);
    vmbench::Report(name, vmbench::MedianMs(7, perPixel), r);
  }
  return 0;
}
