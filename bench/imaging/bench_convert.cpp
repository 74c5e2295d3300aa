// Conversions of a 6000x4000 A8R8G8B8 image and its quarter turn, each next to a
// straightforward implementation of the same result; the results are compared too.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <unordered_map>
#include <vector>

#include "BenchCommon.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingUtility.h"

using namespace imaging;

namespace {
// Every buffer and reference is sized from these; at 4 bytes a pixel the source is 96,000,000
// bytes.
constexpr int W = 6000, H = 4000;

// Photo-like content: smooth gradients with a little noise.
void Fill(TImageData& img) {
  std::mt19937 rng(3);
  auto* p = static_cast<uint8_t*>(img.Bits);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x, p += 4) {
      // One draw from -4 to 4 goes onto all three colour bytes, and clamp holds the ramp ends in
      // 0..255.
      int n = static_cast<int>(rng() % 9) - 4;
      p[0] = static_cast<uint8_t>(std::clamp(x * 255 / W + n, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(y * 255 / H + n, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp((x + y) * 255 / (W + H) + n, 0, 255));
      p[3] = 255;
    }
}

// Keeps each pixel's first three bytes in order and drops the fourth, matching the R8G8B8 result
// byte for byte.
std::vector<uint8_t> RefRgb(const uint8_t* s) {
  std::vector<uint8_t> d(static_cast<size_t>(W) * H * 3);
  for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
    d[i * 3] = s[i * 4];
    d[i * 3 + 1] = s[i * 4 + 1];
    d[i * 3 + 2] = s[i * 4 + 2];
  }
  return d;
}

std::vector<uint8_t> RefGray(const uint8_t* s) {
  std::vector<uint8_t> d(static_cast<size_t>(W) * H);
  for (size_t i = 0; i < d.size(); ++i) {
    // The float coefficients widened to double keep their float rounding; byte 2 gets 0.299, byte
    // 0 gets 0.114. E.g. bytes 10, 20, 30 give 1.14 + 11.74 + 8.97 = 21.85, rounded to 22.
    double l = static_cast<double>(0.299f) * s[i * 4 + 2] + static_cast<double>(0.587f) * s[i * 4 + 1] +
               static_cast<double>(0.114f) * s[i * 4];
    d[i] = static_cast<uint8_t>(std::nearbyint(l));
  }
  return d;
}

// The reduction written out plainly: a map histogram, boxes holding entry lists, a linear
// search of the boxes for each pixel.
struct RefBox {
  // Indexed by k for bits 8k..8k+7 of the packed pixel; RefMeasure resets them to 256 and -1
  // before taking the items' extremes.
  int mn[4], mx[4];
  int64_t total;
  std::vector<std::pair<uint32_t, uint32_t>> items;
  // Each channel's count-weighted mean, truncated.
  uint32_t rep;
};
void RefMeasure(RefBox& b) {
  for (int k = 0; k < 4; ++k) b.mn[k] = 256, b.mx[k] = -1;
  b.total = 0;
  for (auto& [c, n] : b.items) {
    for (int k = 0; k < 4; ++k) {
      int v = (c >> (8 * k)) & 255;
      b.mn[k] = std::min(b.mn[k], v), b.mx[k] = std::max(b.mx[k], v);
    }
    b.total += n;
  }
}
// Splits boxes at the midpoint of their largest weighted range until 256 exist or none can split,
// fills pal and returns one box index per pixel.
std::vector<uint8_t> RefIndex(const uint8_t* s, std::vector<uint32_t>& pal) {
  const size_t n = static_cast<size_t>(W) * H;
  const uint32_t* px = reinterpret_cast<const uint32_t*>(s);
  std::unordered_map<uint32_t, uint32_t> hist;
  for (size_t i = 0; i < n; ++i) ++hist[px[i]];
  std::vector<RefBox> boxes(1);
  boxes[0].items.assign(hist.begin(), hist.end());
  RefMeasure(boxes[0]);
  // weight[k] goes with channel chan[k]; as the test below is strict, ties go to the earlier
  // channel here and the earlier box.
  const int chan[4] = {3, 2, 1, 0};
  const int weight[4] = {1024, 612, 1202, 234};
  while (boxes.size() < 256) {
    int64_t best = -1;
    size_t bi = 0;
    int bc = 0;
    for (size_t i = 0; i < boxes.size(); ++i)
      for (int k = 0; k < 4; ++k) {
        // E.g. channel 1 spanning 10..50 scores 40 * 1202 = 48080, channel 2 spanning 0..70 scores
        // 70 * 612 = 42840, so channel 1 is split.
        int64_t e = static_cast<int64_t>(boxes[i].mx[chan[k]] - boxes[i].mn[chan[k]]) * weight[k];
        if (e > best) best = e, bi = i, bc = chan[k];
      }
    // Zero means every box holds a single value in each channel, so the palette can end with fewer
    // than 256 colours.
    if (best <= 0) break;
    // 10..50 splits at 30; as mn and mx come from real items, both halves get at least one colour.
    int split = (boxes[bi].mn[bc] + boxes[bi].mx[bc]) >> 1;
    RefBox nb;
    std::vector<std::pair<uint32_t, uint32_t>> keep;
    for (auto& it : boxes[bi].items)
      (static_cast<int>((it.first >> (8 * bc)) & 255) <= split ? keep : nb.items).push_back(it);
    boxes[bi].items = std::move(keep);
    RefMeasure(boxes[bi]);
    RefMeasure(nb);
    boxes.push_back(std::move(nb));
  }
  for (RefBox& b : boxes) {
    int64_t sum[4] = {};
    for (auto& [c, k] : b.items)
      for (int j = 0; j < 4; ++j) sum[j] += static_cast<int64_t>((c >> (8 * j)) & 255) * k;
    b.rep = 0;
    // Integer division truncates, e.g. values 10 and 20 with counts 3 and 1 give 50 / 4 = 12.
    for (int j = 0; j < 4; ++j) b.rep |= static_cast<uint32_t>(sum[j] / b.total) << (8 * j);
  }
  // Selection sort by pixel total, largest first; the indices written below follow this order.
  for (size_t i = 0; i + 1 < boxes.size(); ++i) {
    size_t m = i;
    for (size_t j = i + 1; j < boxes.size(); ++j)
      if (boxes[j].total > boxes[m].total) m = j;
    std::swap(boxes[i], boxes[m]);
  }
  // Entries past the last box stay 0xFF000000, and main compares all 1024 palette bytes, these
  // included.
  pal.assign(256, 0xFF000000u);
  for (size_t i = 0; i < boxes.size(); ++i) pal[i] = boxes[i].rep;
  std::vector<uint8_t> d(n);
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = px[i];
    uint8_t idx = 0;
    // Each split leaves its halves apart on the split channel, so only the box owning the colour
    // holds all four of its channels.
    for (size_t b = 0; b < boxes.size(); ++b) {
      bool in = true;
      for (int k = 0; k < 4 && in; ++k) {
        int v = (c >> (8 * k)) & 255;
        in = v >= boxes[b].mn[k] && v <= boxes[b].mx[k];
      }
      if (in) {
        idx = static_cast<uint8_t>(b);
        break;
      }
    }
    d[i] = idx;
  }
  return d;
}

// The result is H wide and W tall; d[0] is s[W-1], the top-right pixel, so this is a
// counter-clockwise quarter turn.
std::vector<uint32_t> RefTurn(const uint32_t* s) {
  std::vector<uint32_t> d(static_cast<size_t>(W) * H);
  for (int y = 0; y < W; ++y)
    for (int x = 0; x < H; ++x)
      d[static_cast<size_t>(y) * H + x] = s[static_cast<size_t>(x) * W + (W - 1 - y)];
  return d;
}

// The median of runs that time themselves (to leave their set-up out).
double MedianOfRuns(int runs, const std::function<double()>& fn) {
  // With the 5 runs used here, the third smallest.
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) t.push_back(fn());
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

bool Same(const TImageData& img, const void* ref) {
  return std::memcmp(img.Bits, ref, static_cast<size_t>(img.Size)) == 0;
}
}  // namespace

int main() {
  TImageData src;
  NewImage(W, H, ifA8R8G8B8, src);
  Fill(src);
  const auto* s = static_cast<const uint8_t*>(src.Bits);
  struct Op {
    const char* name;
    TImageFormat to;
  } ops[] = {{"6000x4000 A8R8G8B8 -> R8G8B8", ifR8G8B8}, {"6000x4000 A8R8G8B8 -> Gray8", ifGray8}};
  // Memory speed: the source's bytes copied into a fresh block of the library's allocator, as a
  // conversion writes one.
  const double copy = MedianOfRuns(5, [&] {
    void* d = AllocMemUncleared(static_cast<size_t>(src.Size));
    const auto a = std::chrono::steady_clock::now();
    std::memcpy(d, s, static_cast<size_t>(src.Size));
    vmbench::Consume(d, static_cast<size_t>(src.Size));
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
    FreeMemNil(d);
    return ms;
  });
  std::printf("%-44s          %9.2f ms  (memory speed)\n", "memcpy of the 96 MB source", copy);
  for (const Op& op : ops) {
    std::vector<uint8_t> ref;
    double r = vmbench::MedianMs(5, [&] { ref = op.to == ifR8G8B8 ? RefRgb(s) : RefGray(s); });
    // The clone that each run converts is made outside the timed part.
    TImageData img{};
    // Each run frees the last result before cloning, so the final run's converted image remains in
    // img for the check below.
    double o = MedianOfRuns(5, [&] {
      FreeImage(img);
      CloneImage(src, img);
      const auto a = std::chrono::steady_clock::now();
      ConvertImage(img, op.to);
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
    });
    vmbench::Report(op.name, o, r);
    std::printf("  %.2f x the memcpy of the source (aim <= 2)\n", o / copy);
    if (!Same(img, ref.data())) std::printf("  MISMATCH against the reference\n");
    FreeImage(img);
  }
  {
    // 16-bit channels down to 8 bits, beside the plain loop of the same rule (v * 255 / 65535).
    TImageData wide{};
    CloneImage(src, wide);
    // The check against the original bytes expects the round trip to restore each 8-bit value; if
    // widening stores 257 * b, 128 -> 32896 -> 128.
    ConvertImage(wide, ifA16R16G16B16);
    const auto* w16 = static_cast<const uint16_t*>(wide.Bits);
    std::vector<uint8_t> ref;
    double r = vmbench::MedianMs(5, [&] {
      ref.assign(static_cast<size_t>(W) * H * 4, 0);
      for (size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<uint8_t>(w16[i] * 255u / 65535u);
    });
    TImageData img{};
    double o = MedianOfRuns(5, [&] {
      FreeImage(img);
      CloneImage(wide, img);
      const auto a = std::chrono::steady_clock::now();
      ConvertImage(img, ifA8R8G8B8);
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
    });
    vmbench::Report("6000x4000 A16R16G16B16 -> A8R8G8B8", o, r);
    std::printf("  %.2f x the memcpy of the 96 MB source (it reads twice as many bytes)\n", o / copy);
    if (!Same(img, ref.data()) || !Same(img, s)) std::printf("  MISMATCH against the reference\n");
    FreeImage(img);
    FreeImage(wide);
  }
  {
    TImageData img{};
    std::vector<uint32_t> pal;
    std::vector<uint8_t> ref;
    // Three runs only: the reference searches up to 256 boxes for each of the 24,000,000 pixels.
    double r = vmbench::MedianMs(3, [&] { ref = RefIndex(s, pal); });
    // Unlike the other library timings, this one includes CloneImage.
    double o = vmbench::MedianMs(3, [&] {
      FreeImage(img);
      CloneImage(src, img);
      ConvertImage(img, ifIndex8);
    });
    vmbench::Report("6000x4000 A8R8G8B8 -> Index8 (reduction)", o, r);
    // 1024 bytes are the 256 four-byte entries, so order and unused entries must match too.
    if (!Same(img, ref.data()) || std::memcmp(img.Palette, pal.data(), 1024) != 0)
      std::printf("  MISMATCH against the reference\n");
    FreeImage(img);
  }
  {
    TImageData img{};
    std::vector<uint32_t> ref;
    double r = vmbench::MedianMs(5, [&] { ref = RefTurn(static_cast<const uint32_t*>(src.Bits)); });
    double o = MedianOfRuns(5, [&] {
      FreeImage(img);
      CloneImage(src, img);
      const auto a = std::chrono::steady_clock::now();
      RotateImage(img, 90);
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
    });
    vmbench::Report("6000x4000 A8R8G8B8 quarter turn", o, r);
    if (!Same(img, ref.data())) std::printf("  MISMATCH against the reference\n");
    FreeImage(img);
  }
  FreeImage(src);
  return 0;
}
