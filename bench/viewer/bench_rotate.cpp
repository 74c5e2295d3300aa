// Rotate-and-save of a 6000 x 4000 JPEG: the file turned by a quarter on disk, beside
// `jpegtran -rotate 90 -copy all` turning a copy of the same file in the same run; and the whole
// button press (file and picture on show). bench_rotate [file.jpg] (without a file one is made
// here, of a size every turn takes without loss).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "ViewerBench.h"
#include "gdiplus/GdiPlus.h"
#include "vcl/Graphics.h"
#include "vcl/Jpeg.h"
#include "viewer/VM_DM_Unit.h"
#include "viewer/VM_JpegLossless.h"
#include "viewer/VM_Main_Unit.h"
#include "viewer/VM_StartUp.h"

using namespace viewer;

namespace {

constexpr int W = 6000, H = 4000, Runs = 7;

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
  const vmbench::BenchProfile home;
  QApplication app(argc, argv);
  vcl::RegisterStandardGraphicClasses();
  imaging::StartupGdiPlus();

  const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : home.FilePath("big.jpg");
  if (argc <= 1) MakeJpeg(source.toStdString());
  const QString ours = home.FilePath("ours.jpg");
  const QString theirs = home.FilePath("theirs.jpg");
  const QString theirsOut = home.FilePath("theirs-out.jpg");
  QFile::copy(source, ours);
  QFile::copy(source, theirs);
  const std::string jpegtran = "jpegtran -rotate 90 -copy all -outfile '" + theirsOut.toStdString() + "' '" +
                               theirs.toStdString() + "'";
  if (std::system((jpegtran + " 2>/dev/null").c_str()) != 0) {
    std::fprintf(stderr, "jpegtran is missing (libjpeg-turbo-progs)\n");
    return 1;
  }

  StartViewer();
  VM_DM->FModiImageFolder_Op = 1;  // the backup is made once per file; leave it out of the rounds
  auto* button = VM_Main_Form->findChild<QToolButton*>(QStringLiteral("ToolButton15"));
  const QString pressed = home.FilePath("pressed.jpg");
  QFile::copy(source, pressed);

  auto ms = [](const std::function<void()>& work) {
    const auto a = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  };
  // Rounds that take each measure in turn, so that a busy machine slows them all alike.
  std::vector<double> tRef, tOurs, tPress;
  bool lossless = true;
  for (int i = 0; i < Runs; ++i) {
    tRef.push_back(ms([&] { (void)std::system(jpegtran.c_str()); }));
    tOurs.push_back(ms([&] { lossless = TurnJpegFile(ours, toRotate90, 100) && lossless; }));
    VM_DM->FOrijinal_FilePath = pressed;
    button->setEnabled(true);
    tPress.push_back(ms([&] { button->click(); }));
  }
  const double reference = vmbench::Median(tRef), turn = vmbench::Median(tOurs),
               press = vmbench::Median(tPress);
  std::printf(
      "Turn of a %dx%d JPEG file by 90 degrees: %.1f ms (%s), jpegtran %.1f ms, ratio %.2f (aim <= 1.2)\n", W,
      H, turn, lossless ? "lossless" : "ENCODED AGAIN", reference, turn / reference);
  std::printf("The whole button press (file, picture on show, list refresh): %.1f ms, ratio %.2f\n", press,
              press / reference);
  ShutdownViewer();
  return 0;
}
