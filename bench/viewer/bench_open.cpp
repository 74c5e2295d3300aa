// Stepping to the next 6000 x 4000 JPEG of a folder in the real main window (offscreen), from
// the next-image command until the view has painted it, beside djpeg decoding the same file in
// the same run; and the viewer's memory with the picture on show.
// bench_open [a.jpg b.jpg] (two files of one folder; without them two are made here).
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ViewerBench.h"
#include "gdiplus/GdiPlus.h"
#include "gdiplus/ImgChange.h"
#include "gr32/GR32.h"
#include "gr32/GR32_Image.h"
#include "vcl/Graphics.h"
#include "vcl/Jpeg.h"
#include "viewer/NewImageList.h"
#include "viewer/VM_DM_Unit.h"
#include "viewer/VM_FullView_Unit.h"
#include "viewer/VM_Main_Unit.h"
#include "viewer/VM_StartUp.h"
#include "win/Process.h"

using namespace viewer;

namespace {

constexpr int W = 6000, H = 4000, Runs = 7;

// A photo-like picture: gradients under noise, so that the file is as large as a camera's.
void MakeJpeg(const std::string& path, uint32_t seed) {
  vcl::TBitmap b(W, H);
  b.SetPixelFormat(vcl::pf24bit);
  for (int y = 0; y < H; ++y) {
    uint8_t* row = b.ScanLine(y);
    for (int x = 0; x < W; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 27);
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

// djpeg itself, without a shell in between, writing its picture to /dev/null; its exit status.
int RunDjpeg(const std::string& file, bool quiet) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const char* args[] = {"djpeg", "-outfile", "/dev/null", file.c_str(), nullptr};
  pid_t pid = 0;
  int status = -1;
  if (posix_spawnp(&pid, "djpeg", &actions, nullptr, const_cast<char* const*>(args), environ) == 0)
    waitpid(pid, &status, 0);
  posix_spawn_file_actions_destroy(&actions);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const vmbench::BenchProfile home;
  QApplication app(argc, argv);
  vcl::RegisterStandardGraphicClasses();
  imaging::StartupGdiPlus();

  std::string files[2];
  if (argc > 2) {
    files[0] = argv[1];
    files[1] = argv[2];
  } else {
    QDir(home.Path()).mkdir("photos");
    for (int i = 0; i < 2; ++i) {
      files[i] = home.FilePath(QStringLiteral("photos/%1.jpg").arg(i)).toStdString();
      MakeJpeg(files[i], uint32_t(i + 1));
    }
  }
  for (const std::string& f : files)
    if (RunDjpeg(f, true) != 0) {
      std::fprintf(stderr, "djpeg is missing (libjpeg-turbo-progs) or cannot read %s\n", f.c_str());
      return 1;
    }

  StartViewer();
  VM_Main_Form->resize(1600, 1000);
  VM_Main_Form->show();
  VM_Main_Form->SetMainView(mfsFull);
  VM_DM->OpenImage(QString::fromStdString(files[0]), nullptr, toOpen);
  QApplication::processEvents();
  TVM_FullView_Form* form = VM_FullView_Form;
  gr32::TImgView32* view = form->Custom_Image_Main;
  view->repaint();

  // Each round: djpeg on the file the step opens, then the step itself, so that a busy machine
  // slows both alike.
  std::vector<double> tRef, tStep;
  auto ms = [](const std::function<void()>& work) {
    const auto a = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
  };
  int wrong = 0;
  for (int i = 0; i < Runs; ++i) {
    const std::string& next = files[(i + 1) % 2];
    tRef.push_back(ms([&] { (void)RunDjpeg(next, false); }));
    tStep.push_back(ms([&] {
      VM_DM->NextImage_ShortCutClick(nullptr);
      view->repaint();
    }));
    // What the step left for the event loop runs before the next key, as it would for a user,
    // so that each round starts where a user's next key would.
    QApplication::processEvents();
    if (VM_DM->FOrijinal_FilePath != QString::fromStdString(next) || view->Bitmap().Width() != W) ++wrong;
  }
  if (wrong) {
    std::fprintf(stderr, "on show: %s %d\n", qPrintable(VM_DM->FOrijinal_FilePath), view->Bitmap().Width());
    std::fprintf(stderr, "the step did not open the next file (%d of %d)\n", wrong, Runs);
    return 1;
  }
  const double reference = vmbench::Median(tRef), step = vmbench::Median(tStep);

  // Memory with the picture on show, after the step's passing buffers have gone back.
  win::TrimWorkingSet();
  const double rss = double(vmbench::StatusBytes("VmRSS:")), peak = double(vmbench::StatusBytes("VmHWM:"));
  const double picture = double(W) * H * 4, allowed = 2.2 * picture + 80e6;

  std::printf("next image %dx%d JPEG to the painted view: %.1f ms, djpeg %.1f ms, ratio %.2f (aim <= 1.3)\n",
              W, H, step, reference, step / reference);
  std::printf("viewer memory with it on show: %.0f MB = %.2f x (2.2 x the 32-bit picture + 80 MB) "
              "(aim <= 1.0); peak %.0f MB\n",
              rss / 1e6, rss / allowed, peak / 1e6);
  ShutdownViewer();
  return 0;
}
