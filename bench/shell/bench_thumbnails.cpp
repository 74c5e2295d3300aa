// Thumbnails of photo-like JPEGs (noise and fine detail, as photographs give a decoder; gradients
// decode far too easily), quality 90:
//   200 different JPEGs of 4000x3000 at 128x128: the shell's thumbnail service (one worker per
//   core) beside vipsthumbnail in as many processes, each on its share of the files; the two
//   take turns, median of 3;
//   a folder of 2,000 JPEGs of 1600x1200 (16 pictures under many names) opened in a thumbnail
//   list: the time until its rows exist and until the thumbnails in view are there.
// The pictures are made once into a cache folder and reused by later runs.
//
//   bench_thumbnails [cache-folder]    (default: /tmp/vm-bench-thumbnails-photo1)
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "../imaging/BenchCommon.h"
#include "../imaging/PhotoPixels.h"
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

double OurThumbnails(const QStringList& files, QSize box) {
  shell::ThumbnailService service;  // a fresh one: nothing cached
  QElapsedTimer t;
  t.start();
  for (const QString& p : files) service.request({p, box, 0}, 0);
  service.waitForIdle(600000);
  return Ms(t);
}

double VipsThumbnails(const QString& tool, const QStringList& files, QSize box, const QString& out,
                      int processes) {
  QDir(out).removeRecursively();
  QDir().mkpath(out);
  const QString size = QStringLiteral("%1x%2").arg(box.width()).arg(box.height());
  std::vector<QProcess*> runs;
  QElapsedTimer t;
  t.start();
  for (int k = 0; k < processes; ++k) {
    QStringList part{QStringLiteral("-s"), size, QStringLiteral("-o"), out + "/%s.jpg"};
    for (int i = k; i < files.size(); i += processes) part << files[i];
    auto* p = new QProcess;
    p->start(tool, part);
    runs.push_back(p);
  }
  for (QProcess* p : runs) {
    p->waitForFinished(-1);
    if (p->exitCode() != 0) std::printf("vipsthumbnail failed\n");
    delete p;
  }
  return Ms(t);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  imaging::InitializeImaging();
  const QString root =
      argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/vm-bench-thumbnails-photo1");
  const QSize box(128, 128);

  // ---- 200 large JPEGs
  const QStringList big = MakeFolder(root + "/large", 200, 200, 4000, 3000);
  const QString vipsTool = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
  const int n = QThread::idealThreadCount();
  std::vector<double> ours, vips;
  for (int round = 0; round < 3; ++round) {
    ours.push_back(OurThumbnails(big, box));
    if (!vipsTool.isEmpty()) vips.push_back(VipsThumbnails(vipsTool, big, box, root + "/vips-out", n));
  }
  if (!vips.empty()) {
    const QByteArray name =
        QStringLiteral("200 photo JPEGs 12 MP -> 128 px vs %1 vipsthumbnail").arg(n).toUtf8();
    vmbench::Report(name.constData(), Median(ours), Median(vips));
  } else {
    std::printf(
        "200 photo JPEGs 12 MP -> 128 px: ours %.0f ms (vipsthumbnail not installed: apt-get install "
        "libvips-tools)\n",
        Median(ours));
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
      if (list.iconView()->viewport()->rect().intersects(list.iconView()->visualRect(list.model()->index(r, 0))))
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
  imaging::FinalizeImaging();
  return 0;
}
