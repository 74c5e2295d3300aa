// The batch dialogs on photo-like JPEGs of 4000 x 3000 (noise and fine detail, quality 90):
// - resize: the resize dialog's batch saved at 1600 x 1200 as JPEG quality 100, beside
//   ImageMagick `mogrify -define jpeg:size=3200x2400 -path out -resize 1600x1200 -quality 100`
//   (the size hint lets it shrink while decoding, as its users give it) and libvips
//   `vipsthumbnail --size 1600x1200 -o out/%s.jpg[Q=100]`, each one process for all files;
// - format conversion to PNG and to JPEG (quality 100, as the viewer writes): the format dialog's
//   batch, beside `vips copy IN OUT`, ImageMagick `convert IN OUT` and `vm_imgtool encode IN OUT`
//   (the image library's own writer), each one process per file, as those tools work.
// The viewer runs offscreen in a process of its own: it gathers the files as the controller does
// for the selected files, opens the dialog on them and runs its command over every row. The
// programs take turns; each prints the median wall time of the whole batch, the median processor
// time it used (user and system, all its threads and processes, from wait4: the viewer works on
// every core, most peers on one, so the wall time alone flatters the viewer on an idle machine)
// and the peak RSS of its largest process (ru_maxrss), with the load average before and after.
//
//   bench_batch [count] [cache-folder]   (defaults: 300, /tmp/vm-bench-batch-photo;
//                                         VM_BATCH_COUNT and VM_BATCH_ROUNDS (3) also set them;
//                                         VM_BATCH_FORMAT_COUNT (10) files are converted;
//                                         VM_BATCH_CASES picks from "resize,png,jpg")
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
#include <QFileInfo>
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
#include <fstream>
#include <functional>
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
#include "viewer/VM_FormatChange_Unit.h"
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
  double cpuMs = 0;  // user + system
  long peakKb = 0;
  bool ok = false;
};

// Runs argv as a child process; its wall time, processor time and peak RSS.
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
  r.cpuMs = (double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec)) * 1e3 +
            (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e3;
  r.peakKb = usage.ru_maxrss;
  r.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return r;
}

void EmptyFolder(const QString& dir) {
  QDir(dir).removeRecursively();
  QDir().mkpath(dir);
}

// Every result is there, of that size, with that extension (case ignored).
bool Check(const QString& out, int count, const char* who, const QString& ext, QSize size) {
  const QStringList files =
      QDir(out).entryList({QStringLiteral("*.") + ext, QStringLiteral("*.") + ext.toUpper()}, QDir::Files);
  int right = 0;
  for (const QString& f : files)
    if (QImageReader(out + QLatin1Char('/') + f).size() == size) ++right;
  if (right != count)
    std::printf("%s: %d of %d results are %dx%d .%s\n", who, right, count, size.width(), size.height(),
                qPrintable(ext));
  return right == count;
}

std::string Load() {
  std::ifstream in("/proc/loadavg");
  std::string a, b, c;
  in >> a >> b >> c;
  return a + " " + b + " " + c;
}

// The peers that work on one file per process: every file in turn, the times added up.
Run EachFile(
    const std::vector<std::string>& files, const QString& out, const std::string& ext,
    const std::function<std::vector<std::string>(const std::string& in, const std::string& out)>& argv) {
  Run total;
  total.ms = 0;
  total.ok = true;
  for (const std::string& in : files) {
    const std::string base = QFileInfo(QString::fromStdString(in)).completeBaseName().toStdString();
    const Run r = Spawn(argv(in, out.toStdString() + "/" + base + "." + ext));
    total.ms += r.ms;
    total.cpuMs += r.cpuMs;
    total.peakKb = std::max(total.peakKb, r.peakKb);
    total.ok = total.ok && r.ok;
  }
  return total;
}

// The viewer's side, in this process: the batch as a user runs it. mode: "resize", "png", "jpg",
// or "check".
int RunOurs(int argc, char** argv, const std::string& mode, const std::string& dir, int count,
            const QString& out) {
  const bool check = mode == "check";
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
    // The format dialog's PNG reads back to the pixels it was given.
    int exact = 0;
    const QTemporaryDir written;
    const QString out = written.path();
    {
      dm.FSubImgList->Clear();
      dm.FSubOrijinalImgList->Clear();
      for (int i = 0; i < count; ++i)
        dm.OpenImage(QString::fromStdString(FileOf(dir, i)), nullptr, viewer::toTempImage);
      viewer::TFormatChange_Form dialog;
      dialog.ShowImages(*dm.FSubOrijinalImgList);
      dialog.Change_File_Format_Combo->setCurrentText(QStringLiteral("PNG"));
      dialog.SaveFileName_Pre_Check->setChecked(false);
      dialog.SetTargetNames();
      dialog.Point_Folder_Save_Radio->setChecked(true);
      dialog.Point_Folder_Name_Edit->setText(out + QLatin1Char('/'));
      dialog.Overlap_Tran_Combo->setCurrentIndex(2);
      dialog.Button1Click();
      for (int i = 0; i < count; ++i) {
        gr32::TBitmap32 source, written;
        source.LoadFromFile(FileOf(dir, i));
        const QString png = out + QStringLiteral("/photo%1.PNG").arg(i, 4, 10, QLatin1Char('0'));
        written.LoadFromFile(QFile::encodeName(png).toStdString());
        if (written.Width() == source.Width() && written.Height() == source.Height() && !source.Empty() &&
            std::memcmp(written.Bits(), source.Bits(), size_t(source.Width()) * source.Height() * 4) == 0)
          ++exact;
      }
    }
    std::printf("PNG results that read back to their pictures' pixels: %d of %d\n", exact, count);
    viewer::ShutdownViewer();
    return same == count && exact == count ? 0 : 1;
  }
  {
    // The selected files, gathered as the main window does before it opens the dialog.
    dm.FSubImgList->Clear();
    dm.FSubOrijinalImgList->Clear();
    for (int i = 0; i < count; ++i)
      dm.OpenImage(QString::fromStdString(FileOf(dir, i)), nullptr, viewer::toTempImage);
    dm.ToolImagesGathered();
    if (mode == "png" || mode == "jpg") {
      viewer::TFormatChange_Form dialog;
      dialog.ShowImages(*dm.FSubOrijinalImgList);
      dialog.Change_File_Format_Combo->setCurrentText(mode == "png" ? QStringLiteral("PNG")
                                                                    : QStringLiteral("JPG"));
      dialog.Point_Folder_Save_Radio->setChecked(true);
      dialog.Point_Folder_Name_Edit->setText(out + QLatin1Char('/'));
      dialog.Overlap_Tran_Combo->setCurrentIndex(2);
      dialog.Button1Click();
      viewer::ShutdownViewer();
      return messages == 0 ? 0 : 1;
    }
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

struct Side {
  Side(std::string n, std::function<Run(const QString& out)> r) : name(std::move(n)), run(std::move(r)) {}
  std::string name;
  std::function<Run(const QString& out)> run;
  std::vector<double> ms, cpuMs;
  long peakKb = 0;
};

// Runs the sides in turn for the rounds; every result is checked. Prints the figures, each side
// against the first (the viewer), and returns whether every run was sound.
bool Compare(const char* title, std::vector<Side>& sides, int rounds, const QString& outRoot, int count,
             const QString& ext, QSize size, double perFile) {
  bool ok = true;
  const std::string before = Load();
  for (int round = 0; round < rounds; ++round)
    for (Side& side : sides) {
      const QString out = outRoot + QLatin1Char('/') + QString::fromStdString(side.name).section(' ', 0, 0);
      EmptyFolder(out);
      const Run r = side.run(out);
      ok = ok && r.ok && Check(out, count, side.name.c_str(), ext, size);
      side.ms.push_back(r.ms);
      side.cpuMs.push_back(r.cpuMs);
      side.peakKb = std::max(side.peakKb, r.peakKb);
    }
  std::printf("%s, median of %d (load %s before, %s after):\n", title, rounds, before.c_str(),
              Load().c_str());
  const double ours = vmbench::Median(sides[0].ms), oursCpu = vmbench::Median(sides[0].cpuMs);
  for (const Side& side : sides) {
    const double m = vmbench::Median(side.ms), cpu = vmbench::Median(side.cpuMs);
    std::printf("  %-34s %8.0f ms  %7.0f ms a file  CPU %8.0f ms (%4.1f cores)  peak RSS %6.0f MB",
                side.name.c_str(), m, m / perFile, cpu, cpu / m, side.peakKb / 1024.0);
    if (&side != &sides[0]) std::printf("  viewer / this: wall %.2f, CPU %.2f", ours / m, oursCpu / cpu);
    std::printf("\n");
  }
  return ok;
}

int main(int argc, char** argv) {
  if (argc == 6 && std::string(argv[1]) == "--ours")
    return RunOurs(1, argv, argv[2], argv[3], std::atoi(argv[4]), QString::fromLocal8Bit(argv[5]));

  int count = 300, rounds = 3, formatCount = 10;
  if (const char* e = std::getenv("VM_BATCH_COUNT")) count = std::max(1, std::atoi(e));
  if (const char* e = std::getenv("VM_BATCH_ROUNDS")) rounds = std::max(1, std::atoi(e));
  if (const char* e = std::getenv("VM_BATCH_FORMAT_COUNT")) formatCount = std::max(1, std::atoi(e));
  const std::string cases = std::getenv("VM_BATCH_CASES") ? std::getenv("VM_BATCH_CASES") : "resize,png,jpg";
  if (argc > 1) count = std::max(1, std::atoi(argv[1]));
  const std::string dir = argc > 2 ? argv[2] : "/tmp/vm-bench-batch-photo";
  const bool resize = cases.find("resize") != std::string::npos, png = cases.find("png") != std::string::npos,
             jpg = cases.find("jpg") != std::string::npos;
  formatCount = std::min(formatCount, count);
  MakePictures(dir, resize ? count : formatCount);

  const QString outRoot = QString::fromStdString(dir) + QStringLiteral("-out");
  std::vector<std::string> files, formatFiles;
  for (int i = 0; i < count; ++i) files.push_back(FileOf(dir, i));
  formatFiles.assign(files.begin(), files.begin() + formatCount);
  const auto have = [](const char* tool) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty();
  };
  const std::string self = QFile::decodeName(argv[0]).toStdString();
  // The image library's own tool, built beside the benchmarks.
  const std::string imgtool =
      QFileInfo(QFile::decodeName(argv[0])).absolutePath().toStdString() + "/../imaging/vm_imgtool";
  const bool haveImgtool = access(imgtool.c_str(), X_OK) == 0;

  const Run checked = Spawn({self, "--ours", "check", dir, std::to_string(std::min(count, 3)), "-"});
  bool allOk = checked.ok;

  if (resize) {
    std::vector<Side> sides;
    sides.push_back(
        {"viewer (resize dialog)", [&](const QString& out) {
           return Spawn({self, "--ours", "resize", dir, std::to_string(count), out.toStdString()});
         }});
    if (have("mogrify"))
      sides.push_back({"mogrify -define jpeg:size -resize", [&](const QString& out) {
                         std::vector<std::string> a = {
                             "/usr/bin/mogrify",
                             "-define",
                             "jpeg:size=" + std::to_string(2 * OutW) + "x" + std::to_string(2 * OutH),
                             "-path",
                             out.toStdString(),
                             "-resize",
                             std::to_string(OutW) + "x" + std::to_string(OutH),
                             "-quality",
                             "100"};
                         a.insert(a.end(), files.begin(), files.end());
                         return Spawn(a);
                       }});
    else
      std::printf("mogrify not installed (apt-get install imagemagick)\n");
    if (have("vipsthumbnail"))
      sides.push_back({"vipsthumbnail --size", [&](const QString& out) {
                         std::vector<std::string> a = {"vipsthumbnail", "--size",
                                                       std::to_string(OutW) + "x" + std::to_string(OutH),
                                                       "-o", out.toStdString() + "/%s.jpg[Q=100]"};
                         a.insert(a.end(), files.begin(), files.end());
                         return Spawn(a);
                       }});
    else
      std::printf("vipsthumbnail not installed (apt-get install libvips-tools)\n");
    char title[128];
    std::snprintf(title, sizeof title, "resize batch, %d JPEGs %dx%d -> %dx%d q100", count, W, H, OutW, OutH);
    allOk = Compare(title, sides, rounds, outRoot, count, QStringLiteral("jpg"), QSize(OutW, OutH), count) &&
            allOk;
  }

  for (const std::string& ext : {std::string("png"), std::string("jpg")}) {
    if ((ext == "png" && !png) || (ext == "jpg" && !jpg)) continue;
    const bool j = ext == "jpg";
    std::vector<Side> sides;
    sides.push_back(
        {"viewer (format dialog)", [&](const QString& out) {
           return Spawn({self, "--ours", ext, dir, std::to_string(formatCount), out.toStdString()});
         }});
    if (haveImgtool)
      sides.push_back({"vm_imgtool encode (each file)", [&](const QString& out) {
                         return EachFile(formatFiles, out, ext,
                                         [&](const std::string& in, const std::string& o) {
                                           std::vector<std::string> a = {imgtool, "encode", in, o};
                                           if (j) a.insert(a.end(), {"--option", "10", "100"});
                                           return a;
                                         });
                       }});
    else
      std::printf("%s not built (cmake --build build --target vm_imgtool)\n", imgtool.c_str());
    if (have("vips"))
      sides.push_back({"vips copy (each file)", [&](const QString& out) {
                         return EachFile(
                             formatFiles, out, ext, [&](const std::string& in, const std::string& o) {
                               return std::vector<std::string>{"vips", "copy", in, j ? o + "[Q=100]" : o};
                             });
                       }});
    else
      std::printf("vips not installed (apt-get install libvips-tools)\n");
    if (access("/usr/bin/convert", X_OK) == 0)
      sides.push_back({"convert (each file)", [&](const QString& out) {
                         return EachFile(formatFiles, out, ext,
                                         [&](const std::string& in, const std::string& o) {
                                           std::vector<std::string> a = {"/usr/bin/convert", in};
                                           if (j) a.insert(a.end(), {"-quality", "100"});
                                           a.push_back(o);
                                           return a;
                                         });
                       }});
    else
      std::printf("/usr/bin/convert not installed (apt-get install imagemagick)\n");
    char title[128];
    std::snprintf(title, sizeof title, "format conversion, %d JPEGs %dx%d -> %s%s", formatCount, W, H,
                  j ? "JPEG q100" : "PNG", "");
    allOk = Compare(title, sides, rounds, outRoot, formatCount, QString::fromStdString(ext), QSize(W, H),
                    formatCount) &&
            allOk;
  }
  QDir(outRoot).removeRecursively();
  if (!allOk) std::printf("a run failed or gave wrong results (see above)\n");
  return allOk ? 0 : 1;
}
