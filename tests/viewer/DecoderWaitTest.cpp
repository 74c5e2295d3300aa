// Pictures read by the picture decoder program (metafiles, JPEG XR) in the viewer: the window
// while the program runs, and what such a picture keeps when it is saved.
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QImage>
#include <QKeyEvent>
#include <QTimer>
#include <cerrno>

#include "MainWindowFixture.h"
#include "gr32/GR32.h"
#include "vcl/DecoderProcess.h"
#include "viewer/VM_PictureWriter.h"

using namespace viewer;

namespace {

const std::string kData = std::string(VM_TEST_DATA_DIR) + "/";

class DecoderWait : public vmtest::MainWindowTest {
protected:
  void TearDown() override {
    vcl::SetDecoderProgram("");
    vcl::SetDecoderTimeLimit(0);
    MainWindowTest::TearDown();
  }
  // The decoder program's stand-in, started under the name of what it is to do.
  static std::string StandIn(const std::string& mode) {
    const std::string path = vmtest::MakeTempDir() + mode;
    EXPECT_EQ(::symlink(VM_DECODER_STANDIN, path.c_str()), 0);
    return path;
  }
};

struct PaintSpy : QObject {
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(DecoderWait, AHangingDecoderLetsTheWindowRepaintAndEscEndsTheOpenWithThePictureOnShowKept) {
  const QString png = ImageFile();
  const QString wmf = QString::fromStdString(vmtest::WriteFile(
      vmtest::MakeTempDir("img") + "hangs.wmf", vmtest::ReadFile(kData + "metafile/rects.wmf")));
  Start();
  VM_DM->FOrijinal_FilePath = png;
  Guarded([] { VM_DM->N23Click(nullptr); });
  ASSERT_EQ(ViewBitmap().Width(), 4);
  const uint32_t left = ViewBitmap().Pixel(0, 0), right = ViewBitmap().Pixel(3, 1);
  const QString title = Main()->windowTitle();
  errors.clear();

  // Only Esc can end this wait: the decoder hangs and its time limit is far off.
  vcl::SetDecoderProgram(StandIn("hang"));
  vcl::SetDecoderTimeLimit(600000);
  PaintSpy spy;
  Main()->installEventFilter(&spy);
  int turns = 0;
  QTimer tick;
  tick.setInterval(0);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    if (++turns == 1) Main()->update();
    if (turns == 3)
      QCoreApplication::postEvent(Main(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  });
  tick.start();
  Guarded([&] { VM_DM->OpenImage(wmf, nullptr, toOpen); });
  tick.stop();
  Main()->removeEventFilter(&spy);

  EXPECT_GE(turns, 3) << "the event loop ran while the decoder was waited for";
  EXPECT_GE(spy.paints, 1) << "the window repainted";
  errno = 0;
  EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "the decoder was stopped";
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
  // Nothing changed on show.
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, png);
  EXPECT_EQ(Main()->windowTitle(), title);
  ASSERT_EQ(ViewBitmap().Width(), 4);
  EXPECT_EQ(ViewBitmap().Pixel(0, 0), left);
  EXPECT_EQ(ViewBitmap().Pixel(3, 1), right);
}

TEST(DecoderPictures, AJpegXrPictureSavedAsPngKeepsItsAlpha) {
  // The viewer's working picture, read as the image view reads it, and saved as Save As does.
  gr32::TBitmap32 picture;
  vcl::RegisterStandardGraphicClasses();
  vcl::SetDecoderTimeLimit(600000);  // however busy the machine
  picture.LoadFromFile(kData + "jxr/alpha32.wdp");
  ASSERT_EQ(picture.Width(), 64);
  const QString png = QString::fromStdString(vmtest::MakeTempDir() + "saved.png");
  ASSERT_TRUE(WritePictureByExtension(png, picture));
  const QImage saved(png);
  ASSERT_EQ(saved.size(), QSize(64, 48));
  EXPECT_EQ(saved.pixel(2, 2), 0xFFFF0000u);
  EXPECT_EQ(saved.pixel(61, 45), 0x800000FFu);
  EXPECT_EQ(qAlpha(saved.pixel(48, 8)), 0);
  vcl::SetDecoderTimeLimit(0);
}

}  // namespace
