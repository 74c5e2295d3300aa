// The batch save writing 50 pictures of 4000 x 3000 as JPEG (quality 100) through SaveComplete,
// beside cjpeg encoding the same pixels from PPM files at the same quality in the same run; and
// the memory a batch holds beyond its pictures while it saves.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "ViewerBench.h"
#include "gr32/GR32.h"
#include "imaging/ImagingInit.h"
#include "imaging/vcl/ImagingComponents.h"
#include "vcl/Graphics.h"
#include "viewer/NewImageList.h"
#include "viewer/VM_DM_Unit.h"
#include "viewer/VM_ListRows.h"
#include "viewer/VM_StartUp.h"

using namespace viewer;

namespace {

constexpr int W = 4000, H = 3000, Batches = 10, PerBatch = 5;

// A photo-like picture: smooth gradients with a little noise.
void MakePicture(gr32::TBitmap32& b, uint32_t seed) {
  b.SetSize(W, H);
  for (int y = 0; y < H; ++y) {
    gr32::TColor32* row = b.ScanLine(y);
    for (int x = 0; x < W; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 28);
      row[x] = gr32::Color32(uint8_t((x + y) / 40 + n), uint8_t(y / 16 + n), uint8_t(x / 24 + n));
    }
  }
}

void WritePpm(const gr32::TBitmap32& b, const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << W << ' ' << H << "\n255\n";
  std::string row(size_t(W) * 3, '\0');
  for (int y = 0; y < H; ++y) {
    const gr32::TColor32* p = b.ScanLine(y);
    for (int x = 0; x < W; ++x) {
      row[3 * size_t(x)] = char((p[x] >> 16) & 0xFF);
      row[3 * size_t(x) + 1] = char((p[x] >> 8) & 0xFF);
      row[3 * size_t(x) + 2] = char(p[x] & 0xFF);
    }
    out.write(row.data(), std::streamsize(row.size()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  const vmbench::BenchProfile home;
  QApplication app(argc, argv);
  vcl::RegisterStandardGraphicClasses();
  imaging::InitializeImaging();
  imaging::RegisterPictureFormats();
  if (std::system("cjpeg -version >/dev/null 2>&1") != 0) {
    std::fprintf(stderr, "cjpeg is missing (libjpeg-turbo-progs)\n");
    return 1;
  }
  StartViewer();

  const QString dir = home.Path() + QStringLiteral("/work/");
  QDir().mkpath(dir);
  // One batch of five pictures, its rows, and the same pixels as PPM files for cjpeg.
  TTNewImageList batch;
  QTreeWidget rows;
  rows.setColumnCount(3);
  for (int i = 0; i < PerBatch; ++i) {
    gr32::TBitmap32 b;
    MakePicture(b, uint32_t(i + 1));
    const QString name = QStringLiteral("p%1").arg(i);
    WritePpm(b, (dir + name + QStringLiteral(".ppm")).toStdString());
    batch.AddItem(&b, dir + name + QStringLiteral(".png"), W, H);
    AddRow(&rows, name + QStringLiteral(".png"), {name + QStringLiteral(".jpg"), dir});
  }

  auto ms = [](const std::function<void()>& work) {
    const auto a = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  };
  // Rounds that take both measures in turn, so that a busy machine slows them alike.
  double ours = 0, reference = 0;
  long peak = 0;
  const long before = vmbench::StatusBytes("VmRSS:");
  for (int round = 0; round < Batches; ++round) {
    if (round == 0) {
      std::ofstream("/proc/self/clear_refs") << "5";
    }
    ours += ms([&] {
      VM_DM->SaveComplete(batch, &rows, sprUserSelect, 2, false, dir, nullptr, sftFormat,
                          QStringLiteral("0"));
    });
    if (round == 0) peak = vmbench::StatusBytes("VmHWM:") - before;
    reference += ms([&] {
      for (int i = 0; i < PerBatch; ++i) {
        const std::string cmd = "cjpeg -quality 100 -outfile '" +
                                (dir + QStringLiteral("c%1.jpg").arg(i)).toStdString() + "' '" +
                                (dir + QStringLiteral("p%1.ppm").arg(i)).toStdString() + "'";
        if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "cjpeg failed\n");
      }
    });
  }
  const double copy = double(W) * H * 4;
  std::printf(
      "SaveComplete %d pictures %dx%d as JPEG q100: %.0f ms, cjpeg from PPM %.0f ms, ratio %.2f (aim <= "
      "1.2)\n",
      Batches * PerBatch, W, H, ours, reference, ours / reference);
  std::printf("memory beyond the batch while saving: %.2f full-size 32-bit copies (%.0f MB)\n", peak / copy,
              peak / 1e6);
  ShutdownViewer();
  return 0;
}
