// Per-pixel effects on a 6000 x 4000 bitmap against plain loops that compute the same bytes,
// timed in the same run. Prints each effect's time, the loop's time and their ratio.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "effects/Effects.h"
#include "rtl/Random.h"
#include "rtl/RtlMath.h"

using namespace effects;

namespace {

// The picture is 6000 x 4000 pixels of four bytes each, so the bitmap and every plain buffer hold
// 96,000,000 bytes.
constexpr int W = 6000, H = 4000;
// An odd count, so the median taken at index Runs / 2 = 2 of the five sorted times is one measured
// run, not an average of two.
constexpr int Runs = 5;

// Calls prepare before the clock starts on each run, so restoring the input is not counted in the
// time.
double MedianMs(const std::function<void()>& prepare, const std::function<void()>& work) {
  std::vector<double> t;
  for (int i = 0; i < Runs; ++i) {
    // The effects change their input in place, so without this each run would start from the
    // previous run's output.
    prepare();
    const auto a = std::chrono::steady_clock::now();
    work();
    const auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// Copies the packed buffer in one row at a time, W * 4 = 24,000 bytes per row, because the
// bitmap's rows are reached only through ScanLine.
void CopyIn(vcl::TBitmap& b, const std::vector<uint8_t>& pixels) {
  for (int y = 0; y < H; ++y) std::memcpy(b.ScanLine(y), pixels.data() + size_t(y) * W * 4, size_t(W) * 4);
}

bool SameAs(vcl::TBitmap& b, const std::vector<uint8_t>& pixels) {
  for (int y = 0; y < H; ++y)
    if (std::memcmp(b.ScanLine(y), pixels.data() + size_t(y) * W * 4, size_t(W) * 4) != 0) return false;
  return true;
}

// Saturates to the byte range: 300 gives 255 and -5 gives 0.
inline uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// --- reference loops -------------------------------------------------------------------------

void PlainBrightness(std::vector<uint8_t>& px, const TIncrements& inc) {
  for (size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 4; ++c) px[i + c] = Clamp(px[i + c] + inc[c]);
}

void PlainContrast(std::vector<uint8_t>& px, const TIncrements& inc) {
  for (size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 4; ++c) {
      const int v = px[i + c];
      // Pushes each byte away from 127 by inc / 255 of its distance, with division truncating
      // toward zero: with inc 60, a byte of 200 gives 200 - (-73 * 60) / 255 = 200 + 17 = 217, and
      // 50 gives 50 - 4620 / 255 = 50 - 18 = 32.
      px[i + c] = Clamp(v - ((127 - v) * inc[c]) / 255);
    }
}

void PlainSharpen(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, int difference, double percent) {
  for (int y = 0; y < H; ++y) {
    // The 3 x 3 window is clipped at the borders, so edge pixels use fewer neighbours instead of
    // reading outside the picture.
    const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, H - 1);
    for (int x = 0; x < W; ++x) {
      const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, W - 1);
      const size_t self = (size_t(y) * W + x) * 4;
      int sum[4] = {0, 0, 0, 0};
      for (int j = y0; j <= y1; ++j)
        for (int i = x0; i <= x1; ++i)
          for (int c = 0; c < 4; ++c) sum[c] += in[(size_t(j) * W + i) * 4 + c];
      // Neighbours besides the pixel itself: 8 inside, 5 on an edge, 3 in a corner (2 x 2 - 1).
      const int others = (x1 - x0 + 1) * (y1 - y0 + 1) - 1;
      for (int c = 0; c < 4; ++c) {
        const int v = in[self + c];
        const int avg = (sum[c] - v) / others;
        // A byte within difference of its neighbours' mean is kept as it is. With a mean of 100
        // and difference 10, bytes from 90 to 110 stay unchanged.
        if (Clamp(avg - difference) <= v && v <= Clamp(avg + difference)) {
          out[self + c] = uint8_t(v);
          continue;
        }
        // The step is percent of the byte's own value, rounded. At 50 %, a byte of 120 moves by
        // 60: up to 180 above the mean, or down to 60 below it.
        const int step = int(rtl::Round(v * percent / 100));
        out[self + c] = v > avg ? Clamp(v + step) : Clamp(v - step);
      }
    }
  }
}

void Report(const char* name, double ours, double plain, bool same) {
  std::printf("%-12s effect %8.1f ms   plain loop %8.1f ms   ratio %5.2f   %s\n", name, ours, plain,
              ours / plain, same ? "same bytes" : "DIFFERENT BYTES");
}

}  // namespace

int main() {
  rtl::SetRandSeed(2024);
  std::vector<uint8_t> original(size_t(W) * H * 4);
  // A photo-like picture: smooth gradients with some noise, so that sharpen takes both paths.
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      for (int c = 0; c < 4; ++c)
        original[(size_t(y) * W + x) * 4 + c] = uint8_t((x / 24 + y / 16 + c * 40) % 256 + rtl::Random(12));

  vcl::TBitmap bitmap;
  bitmap.SetPixelFormat(vcl::pf32bit);
  bitmap.SetSize(W, H);
  TEffects effects;
  std::vector<uint8_t> plain;

  {
    const TIncrements inc = MakeIncrements(30, 30, 30, 0);
    // Only the effect call is timed. The bitmap is compared after the last run, and that run
    // started from original, so it holds a single application.
    const double ours = MedianMs([&] { CopyIn(bitmap, original); },
                                 [&] { effects.Increase(&bitmap, AllChannels, NoChannels, inc); });
    const double ref = MedianMs([&] { plain = original; }, [&] { PlainBrightness(plain, inc); });
    Report("brightness", ours, ref, SameAs(bitmap, plain));
  }
  {
    const TIncrements inc = MakeIncrements(60, 60, 60, 0);
    const double ours =
        MedianMs([&] { CopyIn(bitmap, original); }, [&] { effects.Contrast(&bitmap, AllChannels, inc); });
    const double ref = MedianMs([&] { plain = original; }, [&] { PlainContrast(plain, inc); });
    Report("contrast", ours, ref, SameAs(bitmap, plain));
  }
  {
    vcl::TBitmap target;
    const double ours =
        MedianMs([&] { CopyIn(bitmap, original); },
                 [&] { effects.Sharpen(&bitmap, &target, AllChannels, 1, 10, 50.0, stBrightness); });
    std::vector<uint8_t> out(original.size());
    // Needs no prepare step, because the plain sharpen reads original and writes into out without
    // changing its input.
    const double ref = MedianMs([] {}, [&] { PlainSharpen(original, out, 10, 50.0); });
    Report("sharpen", ours, ref, SameAs(target, out));
  }
  return 0;
}
