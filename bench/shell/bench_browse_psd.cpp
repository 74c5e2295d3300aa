// How long the browser's GUI thread is kept from its event loop while a thumbnail list fills
// with pictures that only the image library reads: a folder of 100 PSDs of 6000x4000 (four
// photo-like pictures under 25 names each), shown in a thumbnail list with the viewer's own
// thumbnail provider, on the offscreen platform unless another is set. From the folder's
// opening until every thumbnail is there, each turn of the event loop is timed twice: by the
// wall clock (what the user sees, scheduler included) and by the GUI thread's own CPU time
// (the work it did, which is what the program answers for; aim: at most 50 ms), with the
// handlers that ran in the longest turns. The same loop with nothing to do comes first, as the
// machine's floor.
//
//   bench_browse_psd [cache-folder]    (default: /var/tmp/vm-bench-browse-psd-UID)
//   on an X display (one line):
//     xvfb-run -a -s '-screen 0 1600x1000x24' sh -c 'openbox & sleep 1; QT_QPA_PLATFORM=xcb bench_browse_psd'

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "../imaging/BenchCommon.h"
#include "../viewer/ViewerBench.h"
#include "EventLoopTurns.h"
#include "PsdFolder.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/vcl/ImagingComponents.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "shell/ThumbnailService.h"
#include "vcl/Graphics.h"
#include "viewer/VM_NorView_Unit.h"

namespace {

constexpr int kFiles = bench::kPsdFiles, kW = bench::kPsdWidth, kH = bench::kPsdHeight;

}  // namespace

int main(int argc, char** argv) {
  vmbench::BenchProfile profile;
  vmbench::TimedApplication app(argc, argv);
  vcl::RegisterStandardGraphicClasses();
  imaging::InitializeImaging();
  imaging::RegisterPictureFormats();
  const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString::fromStdString(bench::PsdFolder());
  if (!bench::MakePsdFolder(dir.toStdString())) {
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

  vmbench::TurnMonitor turns(app);
  QElapsedTimer clock;
  // The window's first show (fonts, style) belongs to the program's start, not to the folder.
  clock.start();
  while (clock.elapsed() < 1000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // The machine's own floor first: the same loop for 10 s with nothing to do (on a loaded
  // machine the scheduler alone makes gaps).
  clock.restart();
  turns.Start();
  while (clock.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  turns.Stop();
  turns.PrintPhase("empty loop, 10 s");
  const vmbench::Turn idleWall = turns.LongestWall(), idleCpu = turns.LongestCpu();

  clock.restart();
  turns.Start();
  turns.Run("listing the folder", [&] { list.setPath(dir); });
  const double opening = clock.elapsed();
  // Every file is asked for, the rows in view first, as scrolling through the folder would.
  turns.Run("asking for every thumbnail", [&] {
    for (int r = 1; r < list.count(); ++r) list.model()->thumbnail(r, r);
  });
  while (!service.isIdle() && clock.elapsed() < 900000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  // The last thumbnails' paint.
  const qint64 drained = clock.elapsed();
  while (clock.elapsed() < drained + 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  turns.Stop();
  const double filled = clock.elapsed() / 1000.0;
  int made = 0;
  for (int r = 1; r < list.count(); ++r) made += list.model()->thumbnail(r, 0).isNull() ? 0 : 1;
  std::printf("listing the folder: %.1f ms; %d of %d thumbnails in %.1f s\n", opening, made, kFiles, filled);
  turns.PrintPhase(
      qPrintable(QStringLiteral("%1 PSDs of %2x%3 in a thumbnail list").arg(kFiles).arg(kW).arg(kH)));
  turns.PrintHandlers();
  std::printf(
      "longest GUI-thread CPU in one turn: folder %.1f ms, empty loop %.1f ms (aim: folder <= 50 ms); "
      "longest wall "
      "gap: folder %.1f ms, empty loop %.1f ms\n",
      turns.LongestCpu().cpu, idleCpu.cpu, turns.LongestWall().wall, idleWall.wall);
  shell::ThumbnailService::setProvider({});
  imaging::UnregisterPictureFormats();
  imaging::FinalizeImaging();
  vcl::UnregisterStandardGraphicClasses();
  return made == kFiles ? 0 : 1;
}
