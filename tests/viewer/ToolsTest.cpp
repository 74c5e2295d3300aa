// The timer, the file dialogs and the error box.
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QListView>
#include <QTest>
#include <QTimer>

#include "TestEnv.h"
#include "rtl/Exceptions.h"
#include "viewer/VM_Application.h"
#include "viewer/VM_FileDialog.h"
#include "viewer/VclTimer.h"

using namespace viewer;

// Interval zero keeps the timer inactive even though it is enabled. Giving it a positive interval
// later starts it, and disabling it then stops further ticks.
TEST(Timer, IntervalZeroNeverFires) {
  TTimer t(nullptr, 0, true);
  int ticks = 0;
  t.OnTimer = [&](TTimer*) { ++ticks; };
  EXPECT_FALSE(t.Active());
  QTest::qWait(100);
  EXPECT_EQ(ticks, 0);
  t.SetInterval(10);
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }));
  t.SetEnabled(false);
  const int seen = ticks;
  QTest::qWait(60);
  EXPECT_EQ(ticks, seen);
}

// After 600 ms of a 1000 ms interval, turning the timer off and on restarts the count. Another 600
// ms (1200 ms in all) therefore still sees no tick, and a tick comes within the next 3 s.
TEST(Timer, DisablingAndEnablingRearms) {
  TTimer t(nullptr, 1000, true);
  int ticks = 0;
  t.OnTimer = [&](TTimer*) { ++ticks; };
  QTest::qWait(600);
  t.SetEnabled(false);
  t.SetEnabled(true);
  QTest::qWait(600);
  EXPECT_EQ(ticks, 0) << "the count started again when it was enabled";
  EXPECT_TRUE(QTest::qWaitFor([&] { return ticks > 0; }, 3000));
}

TEST(Timer, TickErrorsGoToTheErrorBox) {
  QStringList boxes;
  SetExceptionHandler([&](const QString& m) { boxes << m; });
  TTimer t(nullptr, 5, true);
  // The handler disables its own timer before throwing, so the 5 ms timer raises a single error
  // instead of one every tick.
  t.OnTimer = [](TTimer* s) {
    s->SetEnabled(false);
    throw rtl::EStreamError("Stream read error");
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.isEmpty(); }));
  // The box text for this stream error ends with a fixed catalogue line on its own line, after the
  // message.
  EXPECT_TRUE(boxes.value(0).endsWith("\n파일이 잘렸거나 비어 있습니다.")) << boxes.value(0).toStdString();
  // The handler captures the local list by reference, so it is reset before the list goes out of
  // scope.
  SetExceptionHandler({});
}

// As the class library did: a full stop after any last character above "." in the code table.
TEST(ErrorBox, MessageGetsAFullStopLikeTheClassLibrary) {
  // A full stop is added only when the last character sorts above ".": "?" gets one, a message
  // already ending in "." keeps just that one, and an empty message stays empty.
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {{"File not found", "File not found."}, {"Done.", "Done."}, {"Why?", "Why?."}, {"", ""}};
  for (const auto& c : cases)
    EXPECT_EQ(ExceptionBoxText(std::make_exception_ptr(rtl::Exception(c.message))),
              QString::fromUtf8(c.shown));
}

// The libraries' English messages reach the box as a sentence of the catalogue, then the file
// and the system's reason they name; the viewer's own texts pass unchanged.
TEST(ErrorBox, LibraryMessagesBecomeSentencesOfTheCatalogue) {
  // Known English patterns become the catalogue's sentence, then the quoted file name and then the
  // system reason, each on its own line, with the full-stop rule applied to the last line. Unknown
  // detail after a known prefix is kept, as with "no colour table".
  const struct {
    const char* message;
    const char* shown;
  } cases[] = {
      {"Cannot create file \"/pics/a.png\". Permission denied",
       "파일을 만들 수 없습니다.\n/pics/a.png\nPermission denied."},
      {"Cannot open file \"/pics/gone.png\". No such file or directory",
       "파일을 열 수 없습니다.\n/pics/gone.png\nNo such file or directory."},
      {"Cannot open file \"/pics/gone.png\".", "파일을 열 수 없습니다.\n/pics/gone.png."},
      {"Cannot save an empty picture", "빈 이미지는 저장할 수 없습니다."},
      {"Cannot save an empty PNG image", "빈 이미지는 저장할 수 없습니다."},
      {"Unknown picture file extension (.rla)", "지원하지 않는 이미지 형식(.rla)입니다."},
      {"PNG image is not valid: no data", "이미지 파일을 읽을 수 없습니다.\n파일이 잘렸거나 비어 있습니다."},
      {"GIF image could not be written: no colour table", "이미지를 저장할 수 없습니다.\nno colour table."},
      {"Out of memory for a bitmap of 9 x 9 pixels", "메모리가 부족합니다."},
      // A list of failures, one a line.
      {"Cannot save an empty picture\nCannot open file \"/b\". Gone",
       "빈 이미지는 저장할 수 없습니다.\n파일을 열 수 없습니다.\n/b\nGone."},
      {"이미지 파일을 읽을 수 없습니다.\n/pics/a.png", "이미지 파일을 읽을 수 없습니다.\n/pics/a.png."},
  };
  // Each case is wrapped as a thrown rtl::Exception, so it goes through the same path as a real
  // error.
  for (const auto& c : cases)
    EXPECT_EQ(ExceptionBoxText(std::make_exception_ptr(rtl::Exception(c.message))),
              QString::fromUtf8(c.shown))
        << c.message;
}

// NameFilters turns each "name|masks" pair into Qt's "name (masks)" form: ";" becomes a space and
// "*.*" becomes "*". Masks takes a one-based filter index, so 2 is the JPEG pair, and 4 lies past
// the three pairs and gives an empty list.
TEST(FileDialog, FiltersInQtForm) {
  const QString filter = QStringLiteral("모든파일 |*.*|JPEG|*.JPEG;*.JPG|BMP|*.BMP");
  EXPECT_EQ(TFileDialog::NameFilters(filter),
            (QStringList{"모든파일 (*)", "JPEG (*.JPEG *.JPG)", "BMP (*.BMP)"}));
  EXPECT_EQ(TFileDialog::Masks(filter, 2), (QStringList{"*.JPEG", "*.JPG"}));
  EXPECT_TRUE(TFileDialog::Masks(filter, 4).isEmpty());
}

namespace {
// The file names the dialog lists for one filter of "모든파일|*.*|JPG|*.JPG".
QStringList Listed(const QString& dir, int filterIndex) {
  TFileDialog d(TFileDialog::dkOpen);
  d.Filter = QStringLiteral("모든파일|*.*|JPG|*.JPG");
  d.FilterIndex = filterIndex;
  d.InitialDir = dir;
  QStringList names;
  // OnShow hands over the real QFileDialog. The zero-delay single shot runs once the dialog's own
  // event loop is going, reads the list view's rows and rejects the dialog.
  d.OnShow = [&](QFileDialog& dialog) {
    QTimer::singleShot(0, &dialog, [&] {
      auto* view = dialog.findChild<QListView*>("listView");
      ASSERT_NE(view, nullptr);
      // Waiting for at least one row first covers the file system model, which loads
      // asynchronously.
      EXPECT_TRUE(QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) > 0; }));
      QTest::qWait(100);  // the file system model fills in batches
      for (int i = 0; i < view->model()->rowCount(view->rootIndex()); ++i)
        names << view->model()->index(i, 0, view->rootIndex()).data().toString();
      dialog.reject();
    });
  };
  // Execute returns false because the dialog was rejected, not accepted.
  EXPECT_FALSE(d.Execute(nullptr));
  // QStringList sorting is case-sensitive, with capitals first, which is why "B.JPG" leads the
  // expected lists.
  names.sort();
  return names;
}
}  // namespace

TEST(FileDialog, MasksIgnoreCaseAndStarDotStarListsEverything) {
  const std::string dir = vmtest::MakeTempDir("files");
  for (const char* name : {"a.jpg", "B.JPG", "c.Jpg", "d.png", "noext"}) vmtest::WriteFile(dir + name, "x");
  const QString d = QString::fromStdString(dir);
  // Filter 2 (*.JPG) matches all three spellings of the extension.
  EXPECT_EQ(Listed(d, 2), (QStringList{"B.JPG", "a.jpg", "c.Jpg"}));
  // Filter 1 (*.*) also lists "noext", the file without an extension.
  EXPECT_EQ(Listed(d, 1), (QStringList{"B.JPG", "a.jpg", "c.Jpg", "d.png", "noext"}));
}
