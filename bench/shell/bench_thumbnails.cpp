// Thumbnails of photo-like JPEGs (noise and fine detail, as photographs give a decoder; gradients
// decode far too easily), quality 90, on the offscreen platform unless another is set:
//   200 different JPEGs of 4000x3000 at 128x128, whole programs that write a JPEG (quality 75)
//   of each thumbnail: this program run again as `bench_thumbnails --make OUT W H FILE...` (the
//   shell's thumbnail service, one worker per core) beside vipsthumbnail run by
//   `xargs -P <cores>`, as many processes at a time as there are cores; the two take turns,
//   median of 3;
//   a folder of 2,000 JPEGs of 1600x1200 (16 pictures under many names) opened in a thumbnail
//   list: the time until its rows exist and until the thumbnails in view are there;
//   32,000 requests of small JPEGs: the time the GUI thread takes to queue them and until all
//   are made;
//   a folder of 100 photo JPEGs of 6000x4000 visited in a thumbnail list of 70 px that shows all
//   of it, each visit a program of its own (this one run as `bench_thumbnails --visit CACHE
//   FOLDER`): the first with an empty thumbnail cache, the second with the cache the first left,
//   as the next start finds it; the time from entering the folder until every thumbnail is in
//   the list, and the whole program's; the two take turns, median of 3.
// The pictures are made once into a cache folder and reused by later runs.
//
//   bench_thumbnails [cache-folder]    (default: /tmp/vm-bench-thumbnails-photo1)
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QListView>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "../imaging/BenchCommon.h"
#include "../imaging/PhotoPixels.h"
#include "../viewer/ViewerBench.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "shell/ThumbnailService.h"

namespace {

// `distinct` photo-like pictures, each of its own noise, and `count` files of them: the first
// `distinct` made (each written through a temporary file, so a cut-off run leaves no half
// file), the others hard links to them. Files already there are kept.
QStringList MakeFolder(const QString& dir, int count, int distinct, int w, int h) {
  QDir().mkpath(dir);
  QStringList files;
  bool told = false;
  for (int i = 0; i < count; ++i) {
    const QString path = dir + QStringLiteral("/img%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    files << path;
    if (QFile::exists(path)) continue;
    if (!told) {
      std::printf("making the photo-like pictures of %s once...\n", qPrintable(dir));
      std::fflush(stdout);
      told = true;
    }
    if (i < distinct) {
      imaging::TImageData img;
      bench::MakePhoto(w, h, img, 1000 + static_cast<unsigned>(i));
      if (!imaging::SaveImageToFile(path.toStdString(), img))
        std::printf("cannot write %s\n", qPrintable(path));
      imaging::FreeImage(img);
    } else if (::link(QFile::encodeName(files[i % distinct]).constData(),
                      QFile::encodeName(path).constData()) != 0) {
      QFile::copy(files[i % distinct], path);
    }
  }
  return files;
}

double Ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// The child side: thumbnails of the files through the service, each written as a JPEG into out.
int MakeThumbnails(const QString& out, QSize box, const QStringList& files) {
  QDir().mkpath(out);
  shell::ThumbnailService service;  // a fresh one: nothing cached
  int written = 0;
  QObject::connect(&service, &shell::ThumbnailService::ready, [&](const QString& path, const QSize& size) {
    const QImage image = service.cached({path, size, 0});
    if (!image.isNull() && image.save(out + "/" + QFileInfo(path).completeBaseName() + ".jpg", "JPG", 75))
      ++written;
  });
  for (const QString& p : files) service.request({p, box, 0}, 0);
  service.waitForIdle(600000);
  return written == files.size() ? 0 : 1;
}

// The child side of a visit: the folder in a thumbnail list with the desktop's thumbnail cache at
// `cache`; prints the milliseconds from entering the folder until every file's thumbnail is in.
int Visit(const QString& cache, const QString& folder) {
  qputenv("XDG_CACHE_HOME", QFile::encodeName(cache));
  shell::ShellListView list;
  list.setViewStyle(shell::ViewStyle::Thumbnail);
  list.setThumbnailSize({70, 70});
  list.resize(1500, 1000);
  list.show();
  QCoreApplication::processEvents();
  shell::ThumbnailService& service = shell::ThumbnailService::instance();
  QElapsedTimer t;
  t.start();
  list.setPath(folder);
  for (;;) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    int waiting = 0;
    for (int r = 1; r < list.count(); ++r) {
      const shell::ShellItem& item = list.item(r);
      const shell::ThumbnailKey key{item.fullPath, list.thumbnailSize(), item.modifiedMs};
      if (service.state(key) != shell::ThumbnailService::State::Ready) ++waiting;
    }
    if (list.count() > 1 && waiting == 0) break;
    if (t.elapsed() > 600000) return 1;
  }
  std::printf("%.1f\n", Ms(t));
  return 0;
}

double ReadMs(const std::string& file) {
  QFile f(QString::fromStdString(file));
  return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toDouble() : std::nan("");
}

}  // namespace

int main(int argc, char** argv) {
  vmbench::BenchProfile profile;  // the offscreen platform, settings of its own
  QApplication app(argc, argv);
  if (argc > 5 && QByteArray(argv[1]) == "--make") {
    QStringList files;
    for (int i = 5; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
    return MakeThumbnails(QString::fromLocal8Bit(argv[2]), QSize(std::atoi(argv[3]), std::atoi(argv[4])),
                          files);
  }
  if (argc > 3 && QByteArray(argv[1]) == "--visit")
    return Visit(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
  imaging::InitializeImaging();
  const QString root =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/vm-bench-thumbnails-photo1");
  const QSize box(128, 128);

  // ---- 200 large JPEGs, whole programs writing the thumbnails
  const QStringList big = MakeFolder(root + "/large", 200, 200, 4000, 3000);
  const int n = QThread::idealThreadCount();
  const std::string self = QCoreApplication::applicationFilePath().toStdString();
  const std::string oursOut = (root + "/ours-out").toStdString(),
                    vipsOut = (root + "/vips-out").toStdString();
  vmbench::Command ours{{self, "--make", oursOut, std::to_string(box.width()), std::to_string(box.height())}};
  for (const QString& f : big) ours.Args.push_back(f.toStdString());
  const std::string list = (root + "/large.list").toStdString();
  {
    QFile f(QString::fromStdString(list));
    if (f.open(QIODevice::WriteOnly)) f.write((big.join('\n') + '\n').toLocal8Bit());
  }
  QDir().mkpath(QString::fromStdString(vipsOut));
  const vmbench::Command vips{
      {"xargs", "-P", std::to_string(n), "-n", std::to_string((big.size() + n - 1) / n), "vipsthumbnail",
       "-s", std::to_string(box.width()) + "x" + std::to_string(box.height()), "-o", vipsOut + "/%s.jpg"},
      {},
      list};
  vmbench::PrintLoad();
  const std::string name =
      "200 photo JPEGs 12 MP -> 128 px JPEG files vs vipsthumbnail, " + std::to_string(n) + " at a time";
  if (vmbench::HaveProgram("vipsthumbnail")) {
    const auto m = vmbench::AlternatedMedians({ours, vips}, 3);
    vmbench::ReportProcesses(name, m[0], m[1]);
  } else {
    std::printf("%s: ours %.0f ms (vipsthumbnail not installed: apt-get install libvips-tools)\n",
                name.c_str(), vmbench::AlternatedMedians({ours}, 3)[0].Ms);
  }

  // ---- 2,000 JPEGs in a thumbnail list
  const QStringList many = MakeFolder(root + "/many", 2000, 16, 1600, 1200);
  {
    shell::ThumbnailService service;
    shell::ShellListView list;
    list.model()->setThumbnailService(&service);
    list.setViewStyle(shell::ViewStyle::Thumbnail);
    list.setThumbnailSize({70, 70});
    list.resize(1300, 800);
    list.show();
    QElapsedTimer t;
    t.start();
    list.setPath(root + "/many");
    const double rows = Ms(t);
    // Paint once so the items in view ask for their thumbnails, then wait for those.
    QImage canvas(list.size(), QImage::Format_RGB32);
    list.iconView()->viewport()->render(&canvas);
    QList<int> visible;
    for (int r = 1; r < list.count(); ++r)
      if (list.iconView()->viewport()->rect().intersects(
              list.iconView()->visualRect(list.model()->index(r, 0))))
        visible << r;
    while (true) {
      QCoreApplication::processEvents();
      bool all = true;
      for (int r : visible)
        if (list.model()->thumbnail(r, 1 << 30).isNull()) all = false;
      if (all || t.elapsed() > 600000) break;
    }
    const double inView = Ms(t);
    service.waitForIdle(600000);
    const double everything = Ms(t);
    std::printf(
        "2000 photo JPEGs 1600x1200 in a list: rows after %.0f ms, %d thumbnails in view after %.0f ms, all "
        "after %.0f ms\n",
        rows, int(visible.size()), inView, everything);
  }

  // ---- 32,000 requests: the queue itself (small pictures, so the readers wait on the queue)
  {
    const QStringList tiny = MakeFolder(root + "/queue", 32000, 16, 96, 64);
    shell::ThumbnailService service;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < tiny.size(); ++i) service.request({tiny[i], QSize(48, 48), 0}, i % 977);
    const double queued = Ms(t);
    service.waitForIdle(600000);
    std::printf(
        "32000 requests of small JPEGs: queued by the GUI thread in %.0f ms, all made after %.0f ms\n",
        queued, Ms(t));
  }

  // ---- 100 photos of 24 MP visited twice, each visit a program of its own
  {
    const QString folder = root + "/visit";
    MakeFolder(folder, 100, 20, 6000, 4000);
    const std::string cache =
        (QDir::tempPath() + "/vm-bench-visit-cache-" + QString::number(::getpid())).toStdString();
    const std::string out = cache + ".out";
    const vmbench::Command visit{{self, "--visit", cache, folder.toStdString()}, {}, {}, out};
    vmbench::PrintLoad();
    std::vector<double> first, second, firstProcess, secondProcess;
    for (int r = 0; r < 3; ++r) {
      QDir(QString::fromStdString(cache)).removeRecursively();
      const vmbench::ProcessRun a = vmbench::RunProcess(visit);
      first.push_back(ReadMs(out));
      firstProcess.push_back(a.Ms);
      const vmbench::ProcessRun b = vmbench::RunProcess(visit);
      second.push_back(ReadMs(out));
      secondProcess.push_back(b.Ms);
    }
    QDir(QString::fromStdString(cache)).removeRecursively();
    QFile::remove(QString::fromStdString(out));
    const double f = vmbench::Median(first), g = vmbench::Median(second);
    std::printf(
        "100 photo JPEGs 24 MP in a 70 px list: every thumbnail in after %.0f ms on the first visit (program "
        "%.0f ms), %.0f ms on the second (program %.0f ms); second / first %.3f (aim: <= 1000 ms and <= "
        "0.1)\n",
        f, vmbench::Median(firstProcess), g, vmbench::Median(secondProcess), g / f);
    vmbench::PrintLoad();
  }
  imaging::FinalizeImaging();
  return 0;
}
