// The progress window, the delete confirmation and the about box.
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include "ViewerFixture.h"
#include "viewer/VM_AboutBox_Unit.h"
#include "viewer/VM_ProgressBar_Unit.h"

namespace vmtest {
namespace {

// Every SetPosition clamps the position into [Min, Max], and each range setter clamps it again.
// Here SetMax(3) pulls 5 down to 3. SetMin(10), being above the maximum, raises the maximum to 10,
// and that drags the position up to 10 with it.
TEST(ProgressBarTest, PositionStaysInsideTheRangeAsTheRangeChanges) {
  viewer::TProgressBar bar;
  bar.SetMax(7);
  bar.SetPosition(9);  // more steps than the maximum announced
  EXPECT_EQ(bar.Position(), 7);
  bar.SetPosition(-3);
  EXPECT_EQ(bar.Position(), 0);
  bar.SetPosition(5);
  bar.SetMax(3);
  EXPECT_EQ(bar.Position(), 3);
  bar.SetMin(10);  // the maximum follows
  EXPECT_EQ(bar.Max(), 10);
  EXPECT_EQ(bar.Position(), 10);
}

TEST(ProgressBarTest, FormCentresOnTheReferenceMonitorAndEnablesTheReferenceOnClose) {
  // CentredOn halves the spare room with integer division. With a 1280x800 monitor at x 1600 and a
  // 381x67 frame, left = 1600 + 899 / 2 = 1600 + 449 and top = 733 / 2 = 366.
  EXPECT_EQ(viewer::TVM_ProgressBar_Form::CentredOn(QRect(1600, 0, 1280, 800), QSize(381, 67)),
            QPoint(1600 + 449, 366));
  QWidget effects;
  effects.setGeometry(100, 100, 300, 200);
  effects.show();
  // The reference is disabled before the form exists, so the later isEnabled check can only pass
  // if closing the form enabled it.
  effects.setEnabled(false);
  {
    viewer::TVM_ProgressBar_Form form(&effects);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("작업중"));
    EXPECT_EQ(form.size(), QSize(375, 42));
    EXPECT_EQ(form.ProgressBar1->geometry(), QRect(8, 8, 361, 24));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    form.show();
    const QRect m = QGuiApplication::primaryScreen()->geometry();
    // The whole frame, title bar included, is what gets centred, so the frame geometry is compared
    // and not the client geometry.
    EXPECT_EQ(form.frameGeometry().topLeft(),
              viewer::TVM_ProgressBar_Form::CentredOn(m, form.frameGeometry().size()));
    form.close();
    EXPECT_TRUE(effects.isEnabled());
  }
  // Freed without closing: nothing else happens to the reference.
  effects.setEnabled(false);
  { viewer::TVM_ProgressBar_Form form(&effects); }
  // Destroying the form without closing it leaves the reference disabled; only close enables it.
  EXPECT_FALSE(effects.isEnabled());
}

TEST(AboutBox, FixedTextsWhateverTheLanguageAndEscapeOrAPressCloses) {
  // The locale is set to English so the checks show that the title and the version line stay the
  // same under another language.
  qputenv("LANGUAGE", "en_US");
  for (const char* how : {"escape", "press"}) {
    SCOPED_TRACE(how);
    viewer::TVM_AboutBox_Form box;
    EXPECT_EQ(box.size(), QSize(324, 121));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About"));
    EXPECT_TRUE(box.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(box.Image1->geometry(), QRect(35, 23, 48, 48));
    EXPECT_FALSE(box.Image1->pixmap().isNull());
    EXPECT_EQ(box.Label2->pos(), QPoint(81, 83));
    EXPECT_TRUE(box.Label2->text().startsWith(QStringLiteral("Version ")));
    box.show();
    // A new box is built in each turn, so each way of closing starts from a box that has just been
    // shown.
    if (std::string(how) == "escape")
      QTest::keyClick(&box, Qt::Key_Escape);
    else
      QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_FALSE(box.isVisible());
  }
}

}  // namespace
}  // namespace vmtest
