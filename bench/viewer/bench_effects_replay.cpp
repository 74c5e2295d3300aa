// The effects dialog's replay of every kept adjustment (nine kinds: the brightness and contrast
// group's four, sharpen, soft glow, noise, mosaic, posterize) on a 6000 x 4000 picture, as the
// preview ending runs it, beside plain per-pixel loops that compute the same bytes in the same
// run; and the memory the replay holds at its peak, in full-size 32-bit copies.
#include <QApplication>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ViewerBench.h"
#include "gdiplus/GdiPlus.h"
#include "gr32/GR32.h"
#include "rtl/Random.h"
#include "vcl/Graphics.h"
#include "viewer/Slider.h"
#include "viewer/VM_DM_Unit.h"
#include "viewer/VM_ImageTrans_Unit.h"
#include "viewer/VM_PreView_Unit.h"
#include "viewer/VM_StartUp.h"
#include "win/Process.h"

using namespace viewer;
using vmbench::Median;

namespace {

constexpr int W = 6000, H = 4000;
constexpr uint32_t Seed = 2024;
// The replay's order of kinds.
constexpr TImageTransType Order[] = {ittHSBAdjustring, ittBrightness,   ittContrast,
                                     ittNoise,         ittpixelization, ittPosterize,
                                     ittSaturation,    ittSharpen,      ittBboshasi};
const char* const Names[] = {"rgb",    "saturation-hue", "gamma",      "brightness", "contrast", "noise",
                             "mosaic", "posterize",      "saturation", "sharpen",    "soft glow"};

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// --- plain loops: B, G, R, A bytes per pixel, every pixel in row order ----------------------

using Pixels = std::vector<uint8_t>;
inline uint8_t Clamp(int64_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

void Opaque(Pixels& px) {
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
}

void PlainHueSaturation(Pixels& px, int amount) {
  for (size_t i = 0; i < px.size(); i += 4) {
    const int grey = (px[i] + px[i + 1] + px[i + 2]) / 3;
    for (int c = 0; c < 3; ++c) px[i + c] = Clamp(int64_t(px[i + c] - grey) * amount / 255 + grey);
    px[i + 3] = 255;
  }
}

void PlainBrightness(Pixels& px, int inc) {
  for (size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 3; ++c) px[i + c] = Clamp(px[i + c] + inc);
  Opaque(px);
}

void PlainContrast(Pixels& px, int inc) {
  for (size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 3; ++c) px[i + c] = Clamp(px[i + c] - ((127 - px[i + c]) * inc) / 255);
  Opaque(px);
}

// Two draws of the process's generator per byte, in byte order (the fourth byte too).
void PlainNoise(Pixels& px, int factor) {
  for (size_t i = 0; i < px.size(); ++i) {
    const int r1 = rtl::Random(factor);
    const int r2 = rtl::Random(factor);
    px[i] = Clamp(r1 + px[i] - r2);
  }
  Opaque(px);
}

// Each cell's colour bytes become the cell's average; cells at the right and bottom are cut.
void PlainMosaic(Pixels& px, int cx, int cy) {
  for (int top = 0; top < H; top += cy)
    for (int left = 0; left < W; left += cx) {
      const int bottom = std::min(top + cy, H), right = std::min(left + cx, W);
      int64_t sum[3] = {0, 0, 0};
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
          for (int c = 0; c < 3; ++c) sum[c] += px[(size_t(y) * W + x) * 4 + c];
      const int64_t count = int64_t(bottom - top) * (right - left);
      for (int y = top; y < bottom; ++y)
        for (int x = left; x < right; ++x)
          for (int c = 0; c < 3; ++c) px[(size_t(y) * W + x) * 4 + c] = uint8_t(sum[c] / count);
    }
  Opaque(px);
}

// Halves go to the even neighbour (the default rounding mode).
void PlainPosterize(Pixels& px, int factor) {
  const int f = factor == 0 ? 1 : factor;
  for (auto& v : px) v = Clamp(int64_t(std::nearbyint(double(v) / f)) * f);
  Opaque(px);
}

// The grey is the mean of all four bytes.
void PlainSaturation(Pixels& px, int factor) {
  for (size_t i = 0; i < px.size(); i += 4) {
    const int grey = (px[i] + px[i + 1] + px[i + 2] + px[i + 3]) / 4;
    for (int c = 0; c < 4; ++c) px[i + c] = uint8_t(grey + ((px[i + c] - grey) * factor) / 255);
  }
  Opaque(px);
}

// Radius 1: a byte outside its neighbours' average +- difference moves away from it by percent.
void PlainSharpen(Pixels& px, int difference, int percent) {
  const Pixels in = px;
  for (int y = 0; y < H; ++y) {
    const int y0 = std::max(y - 1, 0), y1 = std::min(y + 1, H - 1);
    for (int x = 0; x < W; ++x) {
      const int x0 = std::max(x - 1, 0), x1 = std::min(x + 1, W - 1);
      const size_t self = (size_t(y) * W + x) * 4;
      const int others = (x1 - x0 + 1) * (y1 - y0 + 1) - 1;
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int j = y0; j <= y1; ++j)
          for (int i = x0; i <= x1; ++i) sum += in[(size_t(j) * W + i) * 4 + c];
        const int v = in[self + c];
        const int avg = (sum - v) / others;
        if (Clamp(avg - difference) <= v && v <= Clamp(avg + difference)) continue;
        const int step = int(std::nearbyint(v * double(percent) / 100));
        px[self + c] = v > avg ? Clamp(v + step) : Clamp(v - step);
      }
    }
  }
  Opaque(px);
}

void PlainSoftGlow(Pixels& px, int brightness, int contrast) {
  for (size_t i = 0; i < px.size(); i += 4)
    for (int c = 0; c < 3; ++c) {
      const int v = Clamp(px[i + c] - ((127 - px[i + c]) * contrast) / 255);
      px[i + c] = Clamp(v + brightness);
    }
  Opaque(px);
}

void PlainKind(TImageTransType kind, Pixels& px, const std::array<int, 3>& v) {
  switch (kind) {
    case ittHSBAdjustring:
      PlainHueSaturation(px, v[0]);
      break;
    case ittBrightness:
      PlainBrightness(px, std::clamp(v[0], -255, 255));
      break;
    case ittContrast:
      PlainContrast(px, std::clamp(v[0], -255, 255));
      break;
    case ittNoise:
      PlainNoise(px, uint8_t(v[0]));
      break;
    case ittpixelization:
      PlainMosaic(px, v[0], v[1]);
      break;
    case ittPosterize:
      PlainPosterize(px, uint8_t(v[0]));
      break;
    case ittSaturation:
      PlainSaturation(px, uint8_t(v[0]));
      break;
    case ittSharpen:
      PlainSharpen(px, uint8_t(v[0]), v[1]);
      break;
    case ittBboshasi:
      PlainSoftGlow(px, std::clamp(v[0], -255, 255), std::clamp(v[1], -255, 255));
      break;
    default:
      break;
  }
}

Pixels PixelsOf(const gr32::TBitmap32& b) {
  Pixels px(size_t(b.Width()) * b.Height() * 4);
  for (int y = 0; y < b.Height(); ++y)
    std::memcpy(px.data() + size_t(y) * b.Width() * 4, b.ScanLine(y), size_t(b.Width()) * 4);
  return px;
}

}  // namespace

int main(int argc, char** argv) {
  const vmbench::BenchProfile profile;
  QApplication app(argc, argv);
  // Timed runs (the median is reported); a first argument sets another number.
  const int Runs = std::max(1, argc > 1 ? std::atoi(argv[1]) : 3);
  vcl::RegisterStandardGraphicClasses();
  imaging::StartupGdiPlus();
  StartViewer();

  auto picture = std::make_unique<gr32::TBitmap32>();
  picture->SetSize(W, H);
  for (int y = 0; y < H; ++y) {
    gr32::TColor32* row = picture->ScanLine(y);
    for (int x = 0; x < W; ++x)
      row[x] = gr32::Color32(uint8_t(x / 24), uint8_t(y / 16), uint8_t((x + y) / 40));
  }
  VM_DM->FOpenImage_Temp = std::move(picture);

  TImageTrans_Form form;
  gr32::TBitmap32 small;
  TVM_DM::Resample1(*VM_DM->FOpenImage_Temp, small, 332, 248, sfLinear, rptCustom);
  form.LoadImages(small);
  auto keep = [&form](int slider, int value, int button) {
    form.Slider(slider)->SetValue(value);
    form.SliderStopTracking(slider);
    form.KeepGroup(button);
  };
  keep(1, 300, 5);  // the group keeps all four of its sliders
  keep(0, 12, 3);
  keep(3, 4, 6);
  keep(4, 40, 7);
  keep(5, 3, 8);
  keep(6, 60, 9);
  const TTranImgLogItem& ops = form.TranOps();

  constexpr int Kinds = int(std::size(Order));
  std::vector<std::vector<double>> tStep(Kinds), tPlainStep(Kinds);
  std::vector<double> tReplay, tPlain;
  Clock::time_point last;
  int step = 0;
  form.OnReplayStep = [&](int) {
    const auto now = Clock::now();
    tStep[size_t(step++)].push_back(Ms(last, now));
    last = now;
  };
  bool same = true;
  size_t differing = 0;
  for (int run = 0; run < Runs; ++run) {
    // Alternating: the replay, then the plain loops from the same picture and seed.
    rtl::SetRandSeed(Seed);
    step = 0;
    const auto a = Clock::now();
    last = a;
    form.preview_saveClick();
    tReplay.push_back(Ms(a, Clock::now()));
    if (VM_Preview_Form) VM_Preview_Form->Pre_ImgView->Bitmap().SetSize(0, 0);

    rtl::SetRandSeed(Seed);
    const auto b = Clock::now();
    Pixels px = PixelsOf(*VM_DM->FOpenImage_Temp);
    for (int k = 0; k < Kinds; ++k) {
      const auto s = Clock::now();
      PlainKind(Order[k], px, ops.Value[size_t(Order[k])]);
      tPlainStep[size_t(k)].push_back(Ms(s, Clock::now()));
    }
    tPlain.push_back(Ms(b, Clock::now()));
    if (run == 0) {
      const Pixels replayed = PixelsOf(form.ApplyBitmap());
      same = replayed == px;
      for (size_t i = 0; i < px.size(); i += 4) differing += std::memcmp(&px[i], &replayed[i], 4) != 0;
    }
  }
  form.OnReplayStep = nullptr;

  std::printf(
      "Replay on %dx%d, median of %d runs (a step's time includes the progress window's repaint, the "
      "first one's the picture's conversion into the work bitmap):\n",
      W, H, Runs);
  for (int k = 0; k < Kinds; ++k) {
    const auto& v = ops.Value[size_t(Order[k])];
    const double ours = Median(tStep[size_t(k)]), plain = Median(tPlainStep[size_t(k)]);
    std::printf("  %-15s (%4d %4d %2d)  replay %7.0f ms   plain loop %7.0f ms   ratio %5.2f\n",
                Names[Order[k]], v[0], v[1], v[2], ours, plain, ours / plain);
  }
  std::printf("Replay of %d kept kinds: %.0f ms; plain loops: %.0f ms; ratio %.2f (aim <= 2); %s\n",
              form.LastProgressMax(), Median(tReplay), Median(tPlain), Median(tReplay) / Median(tPlain),
              same ? "same bytes" : "DIFFERENT BYTES");
  if (!same) std::printf("  %zu of %d pixels differ\n", differing, W * H);

  // Memory: the peak while one replay runs, above what was held before it.
  win::TrimWorkingSet();
  const long before = vmbench::StatusBytes("VmRSS:");
  const double copy = double(W) * H * 4;
  // Each step's own peak, to tell which kind holds the most.
  std::vector<double> stepPeaks;
  long overall = 0;
  form.OnReplayStep = [&](int) {
    const long hwm = vmbench::StatusBytes("VmHWM:");
    overall = std::max(overall, hwm);
    // A step that gives memory back peaks below the start: nothing above the held pictures.
    stepPeaks.push_back(std::max(0L, hwm - before) / copy);
    std::ofstream("/proc/self/clear_refs") << "5";
  };
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  form.preview_saveClick();
  form.OnReplayStep = nullptr;
  const long peak = std::max(0L, std::max(overall, vmbench::StatusBytes("VmHWM:")) - before);
  std::printf("peak of each step, in full-size copies above the held pictures:");
  for (double p : stepPeaks) std::printf(" %.2f", p);
  std::printf("\n");
  // Held before: the opened picture and the last replay's result, which the replay frees first.
  std::printf(
      "peak above the held pictures during a replay (with the preview window's copy): %.2f full-size copies; "
      "besides the opened picture: %.2f (aim <= 2)\n",
      peak / copy, peak / copy + 1);
  VM_DM->Views = {};
  ShutdownViewer();
  return 0;
}
