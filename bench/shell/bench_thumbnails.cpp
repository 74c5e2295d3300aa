// Thumbnails for a folder of 200 JPEGs of 4000x3000 at 128x128, beside vipsthumbnail on the
// same files in the same run; and a folder of 2,000 JPEGs opened in a thumbnail list: the
// time until its rows exist and until the thumbnails in view are there.
//
//   bench_thumbnails [work-folder]    (default: <build>/bench-data/shell)
#include <cstdio>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QListView>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "shell/ThumbnailService.h"

namespace {

// A photo-like picture: gradients and a little structure, so the JPEG is of realistic size.
QImage Picture(int w, int h, int seed) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x)
      row[x] = qRgb((x * 255 / w + seed * 13) & 255, (y * 255 / h + ((x ^ y) & 31)) & 255, ((x + y + seed) / 16) & 255);
  }
  return img;
}

QStringList MakeFolder(const QString& dir, int count, int w, int h) {
  QDir().mkpath(dir);
  QStringList files;
  QByteArray first;
  for (int i = 0; i < count; ++i) {
    const QString path = dir + QStringLiteral("/img%1.jpg").arg(i, 4, 10, QLatin1Char('0'));
    files << path;
    if (QFile::exists(path)) continue;
    if (i < 8 || first.isEmpty()) {
      Picture(w, h, i).save(path, "JPEG", 90);
      if (first.isEmpty()) {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        first = f.readAll();
      }
    } else {
      QFile::copy(files[i % 8], path);  // the same few pictures under many names
    }
  }
  return files;
}

double Seconds(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e9; }

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString root = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(VM_BENCH_DATA "/shell");
  const QSize box(128, 128);

  // ---- 200 large JPEGs
  const QStringList big = MakeFolder(root + "/large", 200, 4000, 3000);
  double ours = 0;
  {
    shell::ThumbnailService service;
    QElapsedTimer t;
    t.start();
    for (const QString& p : big) service.request({p, box, 0}, 0);
    service.waitForIdle(600000);
    ours = Seconds(t);
  }
  double vips = -1, vipsParallel = -1;
  const QString vipsTool = QStandardPaths::findExecutable(QStringLiteral("vipsthumbnail"));
  if (!vipsTool.isEmpty()) {
    const QString out = root + "/vips-out";
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QStringList args{QStringLiteral("-s"), QStringLiteral("128x128"), QStringLiteral("-o"), out + "/%s.jpg"};
    args << big;
    QElapsedTimer t;
    t.start();
    QProcess::execute(vipsTool, args);
    vips = Seconds(t);
    // The same work spread over as many processes as our workers, for a like-for-like view.
    const int n = QThread::idealThreadCount();
    QList<QProcess*> runs;
    t.restart();
    for (int k = 0; k < n; ++k) {
      QStringList part{QStringLiteral("-s"), QStringLiteral("128x128"), QStringLiteral("-o"), out + "/%s.jpg"};
      for (int i = k; i < big.size(); i += n) part << big[i];
      auto* p = new QProcess;
      p->start(vipsTool, part);
      runs << p;
    }
    for (QProcess* p : runs) {
      p->waitForFinished(-1);
      delete p;
    }
    vipsParallel = Seconds(t);
  }
  std::printf("200 JPEGs 4000x3000 -> 128x128: ours %.3f s", ours);
  if (vips > 0)
    std::printf(", vipsthumbnail %.3f s (ratio %.2f), vipsthumbnail in %d processes %.3f s (ratio %.2f)\n", vips,
                ours / vips, QThread::idealThreadCount(), vipsParallel, ours / vipsParallel);
  else
    std::printf(" (vipsthumbnail not installed: apt-get install libvips-tools)\n");

  // ---- 2,000 JPEGs in a thumbnail list
  const QStringList many = MakeFolder(root + "/many", 2000, 1600, 1200);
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
    const double rows = Seconds(t);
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
    const double inView = Seconds(t);
    service.waitForIdle(600000);
    const double everything = Seconds(t);
    std::printf("2000 JPEGs 1600x1200 in a list: rows after %.3f s, %d thumbnails in view after %.3f s, all after %.3f s\n",
                rows, int(visible.size()), inView, everything);
  }
  return 0;
}
