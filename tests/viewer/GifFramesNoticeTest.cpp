// A GIF whose frames pass the memory budget, shown in the real main window: it plays the frames
// kept, the status bar says once how many of how many, and a Save As keeps every frame.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QStatusBar>
#include <QThread>
#include <set>

#include "MainWindowFixture.h"
#include "vcl/GIFImg.h"
#include "viewer/GifThread.h"

using namespace viewer;
using vmtest::MainWindowTest;

namespace {

const gr32::TColor32 kColors[] = {gr32::clRed32, gr32::clLime32, gr32::clBlue32, gr32::clYellow32};

// `frames` frames of 4 x 2, each of one colour of kColors in turn.
QString MakeGif(const char* name, int frames) {
  vcl::TGIFImage gif;
  for (int i = 0; i < frames; ++i) {
    gr32::TBitmap32 b;
    b.SetSize(4, 2);
    b.Clear(kColors[i]);
    vcl::TBitmap bmp;
    bmp.Assign(&b);
    gif.Add(bmp);
  }
  const QString path = QString::fromStdString(vmtest::MakeTempDir("gif")) + QLatin1String(name);
  gif.SaveToFile(QFile::encodeName(path).toStdString());
  return path;
}

// Runs the event loop until the image view has shown `shows` pictures in turn (a colour
// counts each time it replaces another), and gives the colours seen. Counted by what was shown,
// not by time, so a slow machine sees the same rounds; a minute without them ends the wait.
std::set<gr32::TColor32> ColorsShownOver(int shows) {
  std::set<gr32::TColor32> seen;
  gr32::TColor32 last = 0;
  int count = 0;
  QElapsedTimer t;
  t.start();
  while (count < shows && t.elapsed() < 60000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const gr32::TBitmap32& b = VM_DM->Views.ImageView->Bitmap();
    if (b.Empty()) continue;
    const gr32::TColor32 c = b.Pixel(3, 1) | 0xFF000000u;
    if (count == 0 || c != last) ++count;
    last = c;
    seen.insert(c);
    QThread::msleep(2);
  }
  return seen;
}

TEST_F(MainWindowTest, AGifPastTheMemoryBudgetPlaysItsBeginningAndSaysSoOnce) {
  // Room for three frames of 4 x 2 (the budget is the pixel limit in 32 bits).
  vmtest::Store("maxpicturepixels", 24);
  const QString big = MakeGif("long.gif", 4), small = MakeGif("short.gif", 2);
  QStringList notices;
  SetArgument(big);
  Start();
  QStatusBar* bar = Main()->statusBar();
  QObject::connect(bar, &QStatusBar::messageChanged, bar, [&](const QString& m) {
    if (!m.isEmpty()) notices << m;
  });
  // Shown before the connection: the start-up open said it already.
  ASSERT_EQ(bar->currentMessage(), QString::fromUtf8("프레임이 너무 많아 4개 중 처음 3개만 재생합니다."));
  ASSERT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
  EXPECT_EQ(Main()->SelectState(), mfsFull);

  // Two rounds over the three frames kept, the fourth never; nothing more is said.
  const std::set<gr32::TColor32> seen = ColorsShownOver(7);
  EXPECT_EQ(seen, (std::set<gr32::TColor32>{gr32::clRed32, gr32::clLime32, gr32::clBlue32}));
  EXPECT_TRUE(notices.isEmpty()) << notices.join("\n").toStdString();
  EXPECT_EQ(VM_DM->FAnimator->Image()->Count(), 3);

  // A GIF within the budget says nothing, and the word about the last one goes.
  VM_DM->OpenImage(small, nullptr, toOpen);
  EXPECT_EQ(bar->currentMessage(), QString());
  EXPECT_EQ(ColorsShownOver(5), (std::set<gr32::TColor32>{gr32::clRed32, gr32::clLime32}));
  EXPECT_TRUE(notices.isEmpty()) << notices.join("\n").toStdString();
  EXPECT_TRUE(Main()->StatusPanel(0)->isVisibleTo(Main())) << "the panels are back";
  EXPECT_EQ(Main()->StatusPanel(0)->text(), "short.gif");

  // Opened again, the long one says it again, once.
  VM_DM->OpenImage(big, nullptr, toOpen);
  ColorsShownOver(1);
  EXPECT_EQ(notices, QStringList{QString::fromUtf8("프레임이 너무 많아 4개 중 처음 3개만 재생합니다.")});

  // Saved as a GIF, elsewhere or over itself, it keeps every frame of the file.
  QFile original(big);
  ASSERT_TRUE(original.open(QIODevice::ReadOnly));
  const QByteArray bytes = original.readAll();
  QString chosen = big + ".copy.gif";
  VM_DM->ImageSave_Dialog.OnExecute = [&](TFileDialog& d) {
    d.FileName = chosen;
    return true;
  };
  VM_DM->OnMsgBox = [](const QString&, TMsgOption) { return true; };
  VM_DM->SaveViewImageAs();
  QFile copy(chosen);
  ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
  EXPECT_EQ(copy.readAll(), bytes);
  chosen = big;
  VM_DM->SaveViewImageAs();
  original.seek(0);
  EXPECT_EQ(original.readAll(), bytes);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

}  // namespace
