// The effects dialog's replay of every kept adjustment (nine kinds: the brightness and contrast
// group's four, sharpen, soft glow, noise, mosaic, posterize) on a 6000 x 4000 picture, as the
// preview ending runs it, beside the same nine effects library calls made in a row on one
// library bitmap in the same run (the work that cannot be avoided); and the memory the replay
// holds at its peak, in full-size 32-bit copies.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "effects/Effects.h"
#include "effects/Saturation.h"
#include "gdiplus/GdiPlus.h"
#include "gr32/GR32.h"
#include "vcl/Graphics.h"
#include "viewer/Slider.h"
#include "viewer/VM_DM_Unit.h"
#include "viewer/VM_ImageTrans_Unit.h"
#include "viewer/VM_PreView_Unit.h"
#include "viewer/VM_StartUp.h"
#include "win/Process.h"

using namespace viewer;

namespace {

constexpr int W = 6000, H = 4000;

long StatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size()) * 1024;
  return 0;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The nine calls the replay makes, with its values, straight on a library bitmap, in the replay's order.
void DirectCalls(const gr32::TBitmap32& source, effects::TEffects& fx) {
  using namespace effects;
  gr32::TBitmap32 hsb;
  hsb.Assign(&source);
  AdjustSaturation(hsb, 300);
  vcl::TBitmap work;
  work.Assign(&hsb);
  work.SetPixelFormat(vcl::pf32bit);
  fx.Increase(&work, AllChannels, NoChannels, MakeIncrements(0, 0, 0, 0));
  fx.Contrast(&work, AllChannels, MakeIncrements(0, 0, 0, 0));
  fx.Noise(&work, AllChannels, 40);
  fx.SetRangeType(rtRect);
  fx.Pixelate(&work, AllChannels, MakeSize(3, 3));
  fx.Posterize(&work, AllChannels, 60);
  fx.Saturation(&work, AllChannels, 255);
  vcl::TBitmap sharpened;
  sharpened.Assign(&work);
  fx.Sharpen(&sharpened, &work, AllChannels, 1, 10, 12, stBrightness);
  fx.Contrast(&work, AllChannels, MakeIncrements(-30, -30, -30, 0));
  fx.Increase(&work, AllChannels, NoChannels, MakeIncrements(70, 70, 70, 0));
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    qputenv(v, QDir(home.path()).filePath(QString::fromLatin1(v)).toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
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
    for (int x = 0; x < W; ++x) row[x] = gr32::Color32(uint8_t(x / 24), uint8_t(y / 16), uint8_t((x + y) / 40));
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

  auto ms = [](const std::function<void()>& work) {
    const auto a = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  };
  std::vector<double> tRef, tReplay;
  effects::TEffects fx;
  for (int i = 0; i < Runs; ++i) {
    tRef.push_back(ms([&] { DirectCalls(*VM_DM->FOpenImage_Temp, fx); }));
    tReplay.push_back(ms([&] { form.preview_saveClick(); }));
    if (VM_Preview_Form) VM_Preview_Form->Pre_ImgView->Bitmap().SetSize(0, 0);
  }
  // Memory: the peak while one replay runs, above what was held before it.
  win::TrimWorkingSet();
  const long before = StatusBytes("VmRSS:");
  const double copy = double(W) * H * 4;
  // Each step's own peak, to tell which kind holds the most.
  std::vector<double> stepPeaks;
  long overall = 0;
  form.OnReplayStep = [&](int) {
    const long hwm = StatusBytes("VmHWM:");
    overall = std::max(overall, hwm);
    // A step that gives memory back peaks below the start: nothing above the held pictures.
    stepPeaks.push_back(std::max(0L, hwm - before) / copy);
    std::ofstream("/proc/self/clear_refs") << "5";
  };
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  form.preview_saveClick();
  form.OnReplayStep = nullptr;
  const long peak = std::max(0L, std::max(overall, StatusBytes("VmHWM:")) - before);
  std::printf("peak of each step, in full-size copies above the held pictures:");
  for (double p : stepPeaks) std::printf(" %.2f", p);
  std::printf("\n");
  std::printf("Replay of %d kept kinds on %dx%d: %.0f ms; the same effects called directly: %.0f ms; ratio %.2f "
              "(aim <= 2)\n",
              form.LastProgressMax(), W, H, Median(tReplay), Median(tRef), Median(tReplay) / Median(tRef));
  std::printf("peak above the held pictures during a replay (with the preview window's copy): %.2f full-size copies\n",
              peak / copy);
  VM_DM->Views = {};
  ShutdownViewer();
  return 0;
}
