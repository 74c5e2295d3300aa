// The resize dialog's batch on photo-like JPEGs of 4000 x 3000 (noise and fine detail, quality
// 90), saved at 1600 x 1200 as JPEG quality 100: the viewer (offscreen, in a process of its
// own) gathers the files as the controller does for the selected files, opens the resize
// dialog on them and runs its save over every row; beside, on the same files in the same run,
// ImageMagick `mogrify -path out -resize 1600x1200 -quality 100` and libvips
// `vipsthumbnail --size 1600x1200 -o out/%s.jpg[Q=100]`, each one process for all files.
// The three take turns; each prints the median wall time and the peak RSS of its process
// (ru_maxrss from wait4).
//
//   bench_batch [count] [cache-folder]   (defaults: 300, /tmp/vm-bench-batch-photo;
//                                         VM_BATCH_COUNT and VM_BATCH_ROUNDS (3) also set them)
// The pictures are made once into the cache folder and reused by later runs.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QLineEdit>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../imaging/PhotoPixels.h"
#include "ViewerBench.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/vcl/ImagingComponents.h"
#include "vcl/Graphics.h"
#include "viewer/NewImageList.h"
#include "viewer/VM_DM_Unit.h"
#include "viewer/VM_ImageSize_Unit.h"
#include "viewer/VM_StartUp.h"

extern char** environ;

namespace {

constexpr int W = 4000, H = 3000, OutW = 1600, OutH = 1200;

std::string FileOf(const std::string& dir, int i) {
  char name[32];
  std::snprintf(name, sizeof name, "/photo%04d.jpg", i);
  return dir + name;
}

// Makes the missing pictures, two processes at a time (forked before any Qt or library state
// exists); each is written under a temporary name and renamed, so a cut-off run leaves no half
// file.
void MakePictures(const std::string& dir, int count) {
  QDir().mkpath(QString::fromStdString(dir));
  std::vector<int> missing;
  for (int i = 0; i < count; ++i)
    if (access(FileOf(dir, i).c_str(), F_OK) != 0) missing.push_back(i);
  if (missing.empty()) return;
  std::printf("making %zu photo-like pictures in %s once...\n", missing.size(), dir.c_str());
  std::fflush(stdout);
  constexpr int Workers = 2;
  std::vector<pid_t> pids;
  for (int k = 0; k < Workers; ++k) {
    const pid_t pid = fork();
    if (pid == 0) {
      imaging::InitializeImaging();
      for (size_t j = size_t(k); j < missing.size(); j += Workers) {
        const std::string path = FileOf(dir, missing[j]);
        const std::string part = path + ".part.jpg";
        imaging::TImageData img;
        bench::MakePhoto(W, H, img, 5000 + unsigned(missing[j]));
        const bool ok = imaging::SaveImageToFile(part, img);
        imaging::FreeImage(img);
        if (!ok || std::rename(part.c_str(), path.c_str()) != 0) _exit(1);
      }
      _exit(0);
    }
    pids.push_back(pid);
  }
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);
}

struct Run {
  double ms = -1;
  long peakKb = 0;
  bool ok = false;
};

// Runs argv as a child process; its wall time and peak RSS.
Run Spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  Run r;
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return r;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return r;
  r.ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  r.peakKb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

void EmptyFolder(const QString& dir) {
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
}

// Every result is there at 1600 x 1200.
bool Check(const QString& out, int count, const char* who) {
  const QStringList files = QDir(out).entryList({QStringLiteral("*.jpg")}, QDir::Files);
  int right = 0;
  for (const QString& f : files)
    if (QImageReader(out + QLatin1Char('/') + f).size() == QSize(OutW, OutH)) ++right;
  if (right != count) std::printf("%s: %d of %d results are %dx%d\n", who, right, count, OutW, OutH);
  return right == count;
}

// The viewer's side, in this process: the batch as a user runs it.
int RunOurs(int argc, char** argv, const std::string& dir, int count, const QString& out, bool check) {
  const vmbench::BenchProfile home;
  QApplication app(argc, argv);
  vcl::RegisterStandardGraphicClasses();
  imaging::InitializeImaging();
  imaging::RegisterPictureFormats();
  viewer::StartViewer();
  viewer::TVM_DM& dm = *viewer::VM_DM;
  // No question may wait for an answer; a message means something went wrong.
  int messages = 0;
  dm.OnMsgBox = [&](const QString& text, viewer::TMsgOption) {
    ++messages;
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
    return true;
  };
  if (check) {
    // The batch reads each file on its own route: it must give the pixels of the general one.
    int same = 0;
    for (int i = 0; i < count; ++i) {
      const QString path = QString::fromStdString(FileOf(dir, i));
      dm.FSubOrijinalImgList->Clear();
      dm.OpenImage(path, nullptr, viewer::toTempImage);
      const gr32::TBitmap32& listed = *std::as_const(*dm.FSubOrijinalImgList).GetItem(0)->Image()->Bitmap();
      gr32::TBitmap32 direct;
      direct.LoadFromFile(FileOf(dir, i));
      if (listed.Width() == direct.Width() && listed.Height() == direct.Height() && !direct.Empty() &&
          std::memcmp(listed.Bits(), direct.Bits(), size_t(direct.Width()) * direct.Height() * 4) == 0)
        ++same;
    }
    std::printf("pixels of the batch's reads equal the general loader's: %d of %d\n", same, count);
    viewer::ShutdownViewer();
    return same == count ? 0 : 1;
  }
  {
    // The selected files, gathered as the main window does before it opens the dialog.
    dm.FSubImgList->Clear();
    dm.FSubOrijinalImgList->Clear();
    for (int i = 0; i < count; ++i)
      dm.OpenImage(QString::fromStdString(FileOf(dir, i)), nullptr, viewer::toTempImage);
    dm.ToolImagesGathered();
    viewer::TImageSize_Change dialog;
    dialog.ShowImages(*dm.FSubOrijinalImgList);
    dialog.Width_Value_edit->setText(QString::number(OutW));
    dialog.Width_Value_editKeyUp();  // the height follows the first picture's ratio: 1200
    dialog.All_apply_CheckBox->setChecked(true);
    dialog.Point_Folder_Save_Radio->setChecked(true);
    dialog.Point_Folder_Name_Edit->setText(out + QLatin1Char('/'));
    dialog.Overlap_Tran_Combo->setCurrentIndex(2);
    dialog.SaveClick();
  }
  viewer::ShutdownViewer();
  return messages == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && (std::string(argv[1]) == "--ours" || std::string(argv[1]) == "--check"))
    return RunOurs(1, argv, argv[2], std::atoi(argv[3]), QString::fromLocal8Bit(argv[4]),
                   std::string(argv[1]) == "--check");

  int count = 300, rounds = 3;
  if (const char* e = std::getenv("VM_BATCH_COUNT")) count = std::max(1, std::atoi(e));
  if (const char* e = std::getenv("VM_BATCH_ROUNDS")) rounds = std::max(1, std::atoi(e));
  if (argc > 1) count = std::max(1, std::atoi(argv[1]));
  const std::string dir = argc > 2 ? argv[2] : "/tmp/vm-bench-batch-photo";
  MakePictures(dir, count);

  const QString outRoot = QString::fromStdString(dir) + QStringLiteral("-out");
  const QString oursOut = outRoot + QStringLiteral("/ours"), magickOut = outRoot + QStringLiteral("/mogrify"),
                vipsOut = outRoot + QStringLiteral("/vips");
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) files.push_back(FileOf(dir, i));
  const bool haveMogrify = !QStandardPaths::findExecutable(QStringLiteral("mogrify")).isEmpty();
  const bool haveVips = !QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail")).isEmpty();
  const std::string self = QFile::decodeName(argv[0]).toStdString();

  const Run checked = Spawn({self, "--check", dir, std::to_string(std::min(count, 3)), "-"});
  std::vector<double> ours, magick, vips;
  long oursPeak = 0, magickPeak = 0, vipsPeak = 0;
  bool allOk = checked.ok;
  for (int round = 0; round < rounds; ++round) {
    EmptyFolder(oursOut);
    Run r = Spawn({self, "--ours", dir, std::to_string(count), oursOut.toStdString()});
    allOk = allOk && r.ok && Check(oursOut, count, "viewer");
    ours.push_back(r.ms);
    oursPeak = std::max(oursPeak, r.peakKb);
    if (haveMogrify) {
      EmptyFolder(magickOut);
      std::vector<std::string> a = {"mogrify",
                                    "-path",
                                    magickOut.toStdString(),
                                    "-resize",
                                    std::to_string(OutW) + "x" + std::to_string(OutH),
                                    "-quality",
                                    "100"};
      a.insert(a.end(), files.begin(), files.end());
      r = Spawn(a);
      allOk = allOk && r.ok && Check(magickOut, count, "mogrify");
      magick.push_back(r.ms);
      magickPeak = std::max(magickPeak, r.peakKb);
    }
    if (haveVips) {
      EmptyFolder(vipsOut);
      std::vector<std::string> a = {"vipsthumbnail", "--size",
                                    std::to_string(OutW) + "x" + std::to_string(OutH), "-o",
                                    vipsOut.toStdString() + "/%s.jpg[Q=100]"};
      a.insert(a.end(), files.begin(), files.end());
      r = Spawn(a);
      allOk = allOk && r.ok && Check(vipsOut, count, "vipsthumbnail");
      vips.push_back(r.ms);
      vipsPeak = std::max(vipsPeak, r.peakKb);
    }
  }

  const double o = vmbench::Median(ours);
  std::printf("resize batch, %d JPEGs %dx%d -> %dx%d q100, median of %d:\n", count, W, H, OutW, OutH, rounds);
  std::printf("  viewer (resize dialog)   %8.0f ms  peak RSS %6.0f MB (aim <= 1500)\n", o, oursPeak / 1024.0);
  if (haveMogrify)
    std::printf("  mogrify -resize          %8.0f ms  peak RSS %6.0f MB  ratio %.2f (aim <= 1.0)\n",
                vmbench::Median(magick), magickPeak / 1024.0, o / vmbench::Median(magick));
  else
    std::printf("  mogrify not installed (apt-get install imagemagick)\n");
  if (haveVips)
    std::printf("  vipsthumbnail --size     %8.0f ms  peak RSS %6.0f MB  ratio %.2f (aim <= 2.0)\n",
                vmbench::Median(vips), vipsPeak / 1024.0, o / vmbench::Median(vips));
  else
    std::printf("  vipsthumbnail not installed (apt-get install libvips-tools)\n");
  QDir(outRoot).removeRecursively();
  if (!allOk) std::printf("a run failed or gave wrong results (see above)\n");
  return allOk ? 0 : 1;
}
