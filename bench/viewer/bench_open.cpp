// Opening a 6000 x 4000 JPEG through OpenImage until the picture is ready to show, beside djpeg
// decoding the same file in the same run; and the memory the open picture and its undo entry
// hold. bench_open [file.jpg] (without a file one is made here).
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

#include "gdiplus/GdiPlus.h"
#include "gdiplus/ImgChange.h"
#include "gr32/GR32.h"
#include "vcl/Graphics.h"
#include "vcl/Jpeg.h"
#include "viewer/NewImageList.h"
#include "viewer/VM_DM_Unit.h"
#include "viewer/VM_Main_Unit.h"
#include "viewer/VM_StartUp.h"
#include "viewer/VM_Views.h"
#include "win/Process.h"

using namespace viewer;

namespace {

constexpr int W = 6000, H = 4000, Runs = 7;

// The resident and the peak resident set in bytes.
long StatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size()) * 1024;
  return 0;
}

class View : public IVM_ImageView {
public:
  gr32::TBitmap32& Bitmap() override { return bitmap; }
  int ViewWidth() const override { return 1600; }
  int ViewHeight() const override { return 1000; }
  TViewScaleMode ScaleMode() const override { return mode; }
  void SetScaleMode(TViewScaleMode m) override { mode = m; }
  double Scale() const override { return scale; }
  void SetScale(double s) override { scale = s; }
  void SetBackgroundColor(rtl::TColor) override {}
  bool HasSelection() const override { return false; }
  QRectF SelectionLocation() const override { return {}; }
  void RBLayerInit() override {}
  void PreviewInit() override {}
  void PreviewEraser() override {}
  bool CutState() const override { return false; }
  void SetCutState(bool) override {}
  void setTifPath(const QString&) override {}
  void setTifView(int) override {}
  QImage GrabViewport() override { return {}; }
  gr32::TBitmap32 bitmap;
  TViewScaleMode mode = smNormal;
  double scale = 1;
};

void MakeJpeg(const std::string& path) {
  vcl::TBitmap b(W, H);
  b.SetPixelFormat(vcl::pf24bit);
  uint32_t seed = 1;
  for (int y = 0; y < H; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < W; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 28);
      row[3 * x] = uint8_t(x / 24 + n);
      row[3 * x + 1] = uint8_t(y / 16 + n);
      row[3 * x + 2] = uint8_t((x + y) / 40 + n);
    }
  }
  vcl::TJPEGImage jpeg;
  jpeg.SetCompressionQuality(90);
  jpeg.Assign(&b);
  jpeg.SaveToFile(path);
}

}  // namespace

int main(int argc, char** argv) {
  QTemporaryDir home;
  // The viewer writes its settings while it opens; keep them out of the user's folders.
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
    qputenv(v, QDir(home.path()).filePath(QString::fromLatin1(v)).toUtf8());
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  vcl::RegisterStandardGraphicClasses();
  imaging::StartupGdiPlus();

  const std::string file = argc > 1 ? argv[1] : QDir(home.path()).filePath("big.jpg").toStdString();
  if (argc <= 1) MakeJpeg(file);

  const std::string djpeg = "djpeg -outfile /dev/null '" + file + "'";
  if (std::system((djpeg + " 2>/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "djpeg is missing (libjpeg-turbo-progs)\n");
    return 1;
  }
  StartViewer();
  View view;
  VM_DM->Views.ImageView = &view;
  VM_Main_Form->SetMainView(mfsFull);
  const QString path = QString::fromStdString(file);
  VM_DM->OpenImage(path, nullptr, toOpen);

  // Rounds that take each measure in turn, so that a busy machine slows them all alike: djpeg;
  // the GDI+ decode alone; the open of the next photo of a series (the same size as the one on
  // show: its pixels go into the memory already there); the open after a picture of another size
  // (fresh memory for the view).
  std::vector<double> tRef, tDecode, tSame, tOther;
  auto ms = [](const std::function<void()>& work) {
    const auto a = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  };
  for (int i = 0; i < Runs; ++i) {
    tRef.push_back(ms([&] { (void)std::system(djpeg.c_str()); }));
    tDecode.push_back(ms([&] {
      gr32::TBitmap32 b;
      imaging::LoadPictureToBitmap32(b, file);
    }));
    tSame.push_back(ms([&] { VM_DM->OpenImage(path, nullptr, toOpen); }));
    view.bitmap.SetSize(640, 480);
    tOther.push_back(ms([&] { VM_DM->OpenImage(path, nullptr, toOpen); }));
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double reference = median(tRef), decode = median(tDecode), open = median(tSame),
               openFresh = median(tOther);

  // Memory: from an empty view to the open picture with its undo entry.
  view.bitmap.SetSize(0, 0);
  VM_DM->FUndoImgList->Clear();
  win::TrimWorkingSet();
  const long before = StatusBytes("VmRSS:");
  { std::ofstream("/proc/self/clear_refs") << "5"; }  // restart the peak count
  VM_DM->OpenImage(path, nullptr, toOpen);
  win::TrimWorkingSet();
  const long held = StatusBytes("VmRSS:") - before, peak = StatusBytes("VmHWM:") - before;
  const double copy = double(view.bitmap.Width()) * view.bitmap.Height() * 4;

  std::printf(
      "OpenImage %dx%d JPEG after one of the same size: %.1f ms, djpeg %.1f ms, ratio %.2f (aim <= 1.3)\n",
      view.bitmap.Width(), view.bitmap.Height(), open, reference, open / reference);
  std::printf("OpenImage after a picture of another size: %.1f ms, ratio %.2f\n", openFresh,
              openFresh / reference);
  std::printf("  of which the GDI+ decode alone: %.1f ms (%.2f x djpeg)\n", decode, decode / reference);
  std::printf(
      "held after the open: %.2f full-size 32-bit copies (%.0f MB); peak while opening: %.2f copies "
      "(undo entries: %d)\n",
      held / copy, held / 1e6, peak / copy, VM_DM->FUndoImgList->Count());
  VM_DM->Views = {};
  ShutdownViewer();
  return 0;
}
