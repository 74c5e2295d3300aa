// The next photo decoded ahead: what a step onto it shows, when it is dropped, and the memory
// rule that decides whether anything is decoded at all.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QThread>
#include <cstring>
#include <functional>

#include "MainWindowFixture.h"
#include "OrientedPictures.h"
#include "viewer/VM_DecodeAhead.h"

using namespace viewer;
using vmtest::MainWindowTest;

namespace {

// A picture whose every pixel differs, in a colour of its own.
QImage Pattern(int w, int h, int hue) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      image.setPixel(x, y, QColor::fromHsv(hue, 255 - (x * 3) % 200, 55 + (y * 5) % 200).rgb());
  return image;
}

// What the image view shows for the file on show, and what goes with it.
struct TShown {
  QString file, title, size;
  int width = 0, height = 0;
  std::vector<uint32_t> pixels, undone;
};

class DecodeAhead : public MainWindowTest {
protected:
  void TearDown() override {
    TDecodeAhead::SetMemoryInUse({});
    TVM_DM::SetCompleteAfterPaint(false);
    MainWindowTest::TearDown();
  }
  static TDecodeAhead& Ahead() { return TDecodeAhead::Of(*VM_DM); }
  // In the browser's folder: a.jpg, b.txt (no image), c.jpg (stored on its side, Exif 6), d.png,
  // e.jpg; the image view shows a.jpg, opened from the browser.
  void MakeFolder() {
    // The test process's own size (several times larger under the sanitizers) is not what these
    // tests are about: a picture this small always has room; the memory rule's test sets its own.
    TDecodeAhead::SetMemoryInUse([] { return 0.0; });
    Start();
    dir = QString::fromStdString(vmtest::MakeTempDir("ahead"));
    Write("a.jpg", vmtest::JpegOf(Pattern(64, 40, 0)));
    Write("b.txt", "not a picture");
    Write("c.jpg", vmtest::Tagged(vmtest::JpegOf(Pattern(48, 32, 120)), 6));
    ASSERT_TRUE(Pattern(30, 20, 240).save(dir + "d.png"));
    Write("e.jpg", vmtest::JpegOf(Pattern(40, 40, 300)));
    Main()->NorView_Form()->JamShellLink->setPath(dir);
    Main()->NorView_Form()->SelectOnly(dir + "a.jpg");
    VM_DM->FOrijinal_FilePath = dir + "a.jpg";
    VM_DM->N23Click(nullptr);
    ASSERT_EQ(VM_DM->FOrijinal_FilePath, dir + "a.jpg");
  }
  void Write(const QString& name, const QByteArray& bytes) {
    QFile f(dir + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // Runs the event loop until done() holds or about five seconds passed.
  static bool ProcessUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 1000 && !done(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(5);
    }
    return done();
  }
  static void ProcessFor(int ms) {
    for (int i = 0; i < ms / 5; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(5);
    }
  }
  static bool Settles() {
    return ProcessUntil([] { return !Ahead().Reading(); });
  }
  static std::vector<uint32_t> Pixels() {
    const gr32::TBitmap32& b = ViewBitmap();
    return std::vector<uint32_t>(b.Bits(), b.Bits() + size_t(b.Width()) * b.Height());
  }
  // The picture on show, then turned in the view and undone (the undo list's first entry).
  TShown Shown() {
    TShown s{VM_DM->FOrijinal_FilePath,
             Main()->windowTitle(),
             Main()->StatusPanel(1)->text(),
             ViewBitmap().Width(),
             ViewBitmap().Height(),
             Pixels(),
             {}};
    VM_DM->RotateBitmap(ViewBitmap(), toRotate90, false, true);
    VM_DM->ImgUndoRedo(urUndo);
    s.undone = Pixels();
    return s;
  }
  static void Next() {
    Guarded([] { VM_DM->NextImage_ShortCutClick(nullptr); });
  }
  static void Previous() {
    Guarded([] { VM_DM->PreImage_ShortCutClick(nullptr); });
  }
  // The file on show opened again by an open that is not a step (nothing decoded ahead is used).
  TShown PlainLoad() {
    const int taken = Ahead().Taken();
    const QString file = VM_DM->FOrijinal_FilePath;
    Guarded([&] { VM_DM->OpenImage(file, nullptr, toOpen); });
    EXPECT_EQ(Ahead().Taken(), taken);
    return Shown();
  }
  static void ExpectSame(const TShown& a, const TShown& b, const QString& name) {
    const std::string what = name.toStdString();
    EXPECT_EQ(a.file, b.file) << what;
    EXPECT_EQ(a.title, b.title) << what;
    EXPECT_EQ(a.size, b.size) << what;
    EXPECT_EQ(a.width, b.width) << what;
    EXPECT_EQ(a.height, b.height) << what;
    EXPECT_TRUE(a.pixels == b.pixels) << what << ": the pixels";
    EXPECT_TRUE(a.undone == a.pixels) << what << ": the undo list's first entry";
  }

  QString dir;
};

TEST_F(DecodeAhead, TheNextPictureIsReadAfterAStepAndShownAsThePlainOpenShowsIt) {
  MakeFolder();
  ProcessFor(100);
  EXPECT_TRUE(Ahead().Prepared().isEmpty()) << "an open that is no step has no direction";
  EXPECT_FALSE(Ahead().Reading());

  Next();
  ASSERT_EQ(VM_DM->FOrijinal_FilePath, dir + "c.jpg") << "b.txt is no image";
  ASSERT_TRUE(ProcessUntil([&] { return Ahead().Prepared() == dir + "d.png"; }));
  // Onto the PNG, then onto the JPEG after it, each as decoded ahead.
  for (const char* name : {"d.png", "e.jpg"}) {
    const int taken = Ahead().Taken();
    Next();
    EXPECT_EQ(Ahead().Taken(), taken + 1) << name;
    const TShown ahead = Shown();
    ExpectSame(ahead, PlainLoad(), QString::fromLatin1(name));
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
    // The plain open of the file was no step: nothing is decoded ahead of it.
    ProcessFor(50);
    EXPECT_TRUE(Ahead().Prepared().isEmpty()) << name;
    Previous();
    Next();
    ASSERT_EQ(VM_DM->FOrijinal_FilePath, dir + name);
    if (std::strcmp(name, "d.png") == 0) {
      ASSERT_TRUE(ProcessUntil([&] { return Ahead().Prepared() == dir + "e.jpg"; }));
    }
  }

  // The photo stored on its side comes upright, as the plain open turns it.
  ASSERT_TRUE(ProcessUntil([&] { return Ahead().Prepared() == dir + "a.jpg"; })) << "the list wraps";
  Previous();
  ASSERT_TRUE(ProcessUntil([&] { return Ahead().Prepared() == dir + "c.jpg"; }));
  const int taken = Ahead().Taken();
  Previous();
  ASSERT_EQ(Ahead().Taken(), taken + 1);
  const TShown turned = Shown();
  EXPECT_EQ(turned.width, 32);
  EXPECT_EQ(turned.height, 48);
  ExpectSame(turned, PlainLoad(), "c.jpg");
}

TEST_F(DecodeAhead, AStepOntoThePictureBeingReadWaitsForIt) {
  MakeFolder();
  QImage large(4000, 3000, QImage::Format_RGB32);
  large.fill(QColor(30, 160, 90));
  Write("e.jpg", vmtest::JpegOf(large));
  Next();
  ASSERT_TRUE(ProcessUntil([&] { return Ahead().Prepared() == dir + "d.png"; }));
  const int taken = Ahead().Taken();
  Next();
  ASSERT_TRUE(ProcessUntil([&] { return Ahead().Reading(); }));
  Next();
  EXPECT_EQ(Ahead().Taken(), taken + 2);
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, dir + "e.jpg");
  EXPECT_EQ(ViewBitmap().Width(), 4000);
  EXPECT_EQ(Main()->StatusPanel(1)->text(), "이미지 크기:4000 x 3000");
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(DecodeAhead, WaitsUntilThePictureOnShowHasSettled) {
  MakeFolder();
  TVM_DM::SetCompleteAfterPaint(true);
  Next();
  EXPECT_TRUE(VM_DM->PictureWaiting());
  EXPECT_FALSE(Ahead().Reading());
  VM_DM->CompletePicture();
  EXPECT_TRUE(ProcessUntil([&] { return Ahead().Prepared() == dir + "d.png"; }));
}

TEST_F(DecodeAhead, AnotherDirectionAnotherFileOrAChangedFileDropsIt) {
  MakeFolder();
  Next();
  ASSERT_TRUE(ProcessUntil([&] { return Ahead().Prepared() == dir + "d.png"; }));
  const int taken = Ahead().Taken();

  // Back the other way: the picture ahead goes at once, the one behind is read then.
  Previous();
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, dir + "a.jpg");
  EXPECT_TRUE(Ahead().Prepared().isEmpty());
  ASSERT_TRUE(ProcessUntil([&] { return Ahead().Prepared() == dir + "e.jpg"; }))
      << "the list wraps backwards";

  // The file changes after it was read: the step reads it again.
  const QImage changed = Pattern(20, 50, 60);
  Write("e.jpg", vmtest::JpegOf(changed));
  Previous();
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, dir + "e.jpg");
  EXPECT_EQ(ViewBitmap().Width(), 20);
  EXPECT_EQ(ViewBitmap().Height(), 50);
  EXPECT_EQ(Main()->StatusPanel(1)->text(), "이미지 크기:20 x 50");
  EXPECT_EQ(Ahead().Taken(), taken);

  // Elsewhere: another file opened, the browser.
  ASSERT_TRUE(ProcessUntil([&] { return Ahead().Prepared() == dir + "d.png"; }));
  Guarded([&] { VM_DM->OpenImage(dir + "a.jpg", nullptr, toOpen); });
  EXPECT_TRUE(Ahead().Prepared().isEmpty());
  Next();
  ASSERT_TRUE(ProcessUntil([&] { return Ahead().Prepared() == dir + "d.png"; }));
  VM_DM->N73Click(nullptr);  // 목록보기
  Main()->NorView_Form()->SelectOnly(dir + "a.jpg");
  ProcessFor(50);
  EXPECT_TRUE(Ahead().Prepared().isEmpty());
  EXPECT_EQ(Ahead().Taken(), taken);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(DecodeAhead, NothingIsReadWhenTheProcessWouldGoBeyondTheMemoryRule) {
  // The picture on show is tiny: the rule allows 80 MB and a little, 76 MB of it for the process
  // with a picture decoded ahead. The PNG ahead takes 2.4 KB, the 1000 x 1000 JPEG after it 4 MB.
  MakeFolder();
  Write("e.jpg", vmtest::JpegOf(Pattern(1000, 1000, 300)));
  const struct {
    double inUse;
    const char* ahead;
    bool prepared;
  } cases[] = {
      {75.9e6, "d.png", true},
      {75.9e6, "e.jpg", false},
      {71.9e6, "e.jpg", true},
  };
  for (const auto& c : cases) {
    TDecodeAhead::SetMemoryInUse([&c] { return c.inUse; });
    // Onto the file before the one ahead, by a step.
    const QString before = QString::fromLatin1(c.ahead) == "d.png" ? dir + "c.jpg" : dir + "d.png";
    while (VM_DM->FOrijinal_FilePath != before) Next();
    Previous();
    Next();
    if (c.prepared) {
      EXPECT_TRUE(ProcessUntil([&] { return Ahead().Prepared() == dir + c.ahead; }))
          << c.inUse << " " << c.ahead;
    } else {
      ProcessFor(100);
      EXPECT_TRUE(Settles());
      EXPECT_TRUE(Ahead().Prepared().isEmpty()) << c.inUse << " " << c.ahead;
    }
  }
}

}  // namespace
