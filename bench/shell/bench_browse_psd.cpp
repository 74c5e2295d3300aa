// How long the browser's GUI thread is kept from its event loop while a thumbnail list fills
// with pictures that only the image library reads: a folder of 100 PSDs of 6000x4000 (four
// photo-like pictures under 25 names each), shown in a thumbnail list with the viewer's own
// thumbnail provider, on the offscreen platform unless another is set. A zero-interval timer
// notes every turn of the event loop; the figure is the longest gap between two turns from
// the folder's opening until every thumbnail is there (aim: at most 50 ms), with the time that
// filling took.
//
//   bench_browse_psd [cache-folder]    (default: /tmp/vm-bench-browse-psd)
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../imaging/BenchCommon.h"
#include "../imaging/PhotoPixels.h"
#include "../viewer/ViewerBench.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/vcl/ImagingComponents.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "shell/ThumbnailService.h"
#include "vcl/Graphics.h"
#include "viewer/VM_NorView_Unit.h"

namespace {

constexpr int kFiles = 100, kDistinct = 4, kW = 6000, kH = 4000;

// The pictures, made once (each through a temporary file); the other names are hard links.
bool MakeFolder(const QString& dir) {
  QDir().mkpath(dir);
  for (int i = 0; i < kFiles; ++i) {
    const QString path = dir + QStringLiteral("/layer%1.psd").arg(i, 3, 10, QLatin1Char('0'));
    if (QFile::exists(path)) continue;
    const QString first = dir + QStringLiteral("/layer%1.psd").arg(i % kDistinct, 3, 10, QLatin1Char('0'));
    if (i < kDistinct) {
      std::printf("making %s once...\n", qPrintable(path));
      std::fflush(stdout);
      imaging::TImageData img;
      bench::MakePhoto(kW, kH, img, 2000 + static_cast<unsigned>(i));
      const QString part = dir + "/part.psd";
      const bool ok = imaging::SaveImageToFile(part.toStdString(), img) && QFile::rename(part, path);
      imaging::FreeImage(img);
      if (!ok) return false;
    } else if (::link(QFile::encodeName(first).constData(), QFile::encodeName(path).constData()) != 0 &&
               !QFile::copy(first, path)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vmbench::BenchProfile profile;
  QApplication app(argc, argv);
  vcl::RegisterStandardGraphicClasses();
  imaging::InitializeImaging();
  imaging::RegisterPictureFormats();
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("/tmp/vm-bench-browse-psd");
  if (!MakeFolder(dir)) {
    std::printf("cannot write the pictures into %s\n", qPrintable(dir));
    return 1;
  }
  vmbench::PrintLoad();
  shell::ThumbnailService::setProvider(&viewer::TVM_NorView_Form::ProvideThumbnail,
                                       &viewer::TVM_NorView_Form::ThumbnailClaims);
  shell::ThumbnailService service;
  shell::ShellListView list;
  list.model()->setThumbnailService(&service);
  list.setViewStyle(shell::ViewStyle::Thumbnail);
  list.setThumbnailSize({120, 120});
  list.resize(1300, 800);
  list.show();

  QElapsedTimer clock, turn;
  double longest = 0, longestAt = 0;
  std::vector<double> gaps;  // those over 20 ms
  qint64 turns = 0;
  QTimer ticker;
  ticker.setInterval(0);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const double gap = turn.nsecsElapsed() / 1e6;
    if (gap > longest) longest = gap, longestAt = clock.elapsed() / 1000.0;
    if (gap > 20) gaps.push_back(gap);
    if (gap > 50 && std::getenv("VM_BENCH_GAPS"))
      std::printf("  gap %.1f ms at %.2f s\n", gap, clock.elapsed() / 1000.0);
    turn.restart();
    ++turns;
  });
  // The machine's own floor first: the same loop for 10 s with nothing to do (on a loaded
  // machine the scheduler alone makes gaps).
  clock.start();
  turn.start();
  ticker.start();
  while (clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  const double idleLongest = longest;
  const size_t idleGaps = gaps.size();
  longest = 0;
  gaps.clear();
  turns = 0;
  clock.restart();
  turn.restart();
  list.setPath(dir);
  const double opening = clock.elapsed();
  // Every file is asked for, the rows in view first, as scrolling through the folder would.
  for (int r = 1; r < list.count(); ++r) list.model()->thumbnail(r, r);
  while (!service.isIdle() && clock.elapsed() < 900000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  ticker.stop();
  int made = 0;
  for (int r = 1; r < list.count(); ++r) made += list.model()->thumbnail(r, 0).isNull() ? 0 : 1;
  const auto over50 = std::count_if(gaps.begin(), gaps.end(), [](double g) { return g > 50; });
  std::printf("idle, 10 s: longest gap %.1f ms, %zu gaps over 20 ms\n", idleLongest, idleGaps);
  std::printf("listing the folder: %.1f ms\n", opening);
  std::printf(
      "%d PSDs of %dx%d in a thumbnail list: %d thumbnails in %.1f s, %lld event-loop turns, longest gap "
      "between two turns %.1f ms at %.1f s (aim: <= 50 ms); %zu gaps over 20 ms, %ld over 50 ms\n",
      kFiles, kW, kH, made, clock.elapsed() / 1000.0, static_cast<long long>(turns), longest, longestAt,
      gaps.size(), static_cast<long>(over50));
  shell::ThumbnailService::setProvider({});
  imaging::UnregisterPictureFormats();
  imaging::FinalizeImaging();
  vcl::UnregisterStandardGraphicClasses();
  return made == kFiles ? 0 : 1;
}
