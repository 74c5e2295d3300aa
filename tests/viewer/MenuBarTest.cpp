// The floating control bar: its zoom slider and buttons, the fade-out, always-show, the
// slideshow switch and the page info.
#include <functional>

#include "ViewFormFixture.h"
#include "viewer/VclTimer.h"

using namespace viewer;
using Bar = vmtest::ViewFormTest;

namespace {
// Waits until done() holds or about `ms` passed.
template <class F>
bool WaitFor(F done, int ms = 3000) {
  for (int i = 0; i < ms / 10 && !done(); ++i) QTest::qWait(10);
  return done();
}
}  // namespace

TEST_F(Bar, SliderClickPutsTheValueAtTheColumnAndAppliesItOnRelease) {
  Show(200, 100);
  struct Case {
    int x, value;
  } cases[] = {{25, 800}, {50, 1600}, {100, 3200}, {0, 1}, {40, 1280}};
  for (const Case& c : cases) {
    QTest::mousePress(bar->Image_Scroll, Qt::LeftButton, {}, QPoint(c.x, 7));
    EXPECT_EQ(bar->Position(), c.value) << c.x;
    QTest::mouseRelease(bar->Image_Scroll, Qt::LeftButton, {}, QPoint(c.x, 7));
    EXPECT_DOUBLE_EQ(form->Scale(), c.value / 400.0) << c.x;
  }
  // Releasing the dragged thumb applies its value too.
  TSliderThumb* thumb = bar->Image_Scroll->Thumb();
  QTest::mousePress(thumb, Qt::LeftButton, {}, QPoint(3, 3));
  QMouseEvent move(QEvent::MouseMove, QPointF(3 - 20, 3), thumb->mapToGlobal(QPointF(3 - 20, 3)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(thumb, &move);
  QTest::mouseRelease(thumb, Qt::LeftButton, {}, QPoint(3 - 20, 3));
  EXPECT_LT(bar->Position(), 1280);
  EXPECT_DOUBLE_EQ(form->Scale(), bar->Position() / 400.0);
}

TEST_F(Bar, HoldingPlusZoomsAtOnceAndThenEvery100ms) {
  Show(200, 100);
  QTest::mousePress(bar->Plus_Image, Qt::LeftButton);
  EXPECT_EQ(bar->Position(), 410);
  EXPECT_DOUBLE_EQ(form->Scale(), 410 / 400.0);
  EXPECT_TRUE(WaitFor([&] { return bar->Position() >= 430; }));
  QTest::mouseRelease(bar->Plus_Image, Qt::LeftButton);
  const int held = bar->Position();
  QTest::qWait(300);
  EXPECT_EQ(bar->Position(), held);
  EXPECT_DOUBLE_EQ(form->Scale(), held / 400.0);
  // Minus likewise; the slider stops at 1.
  bar->SetPosition(5);
  QTest::mousePress(bar->Minus_Image, Qt::LeftButton);
  QTest::mouseRelease(bar->Minus_Image, Qt::LeftButton);
  EXPECT_EQ(bar->Position(), 1);
  EXPECT_FALSE(bar->Minus_Timer->Enabled());
}

TEST_F(Bar, ActualSizeAndFitButtons) {
  Show(800, 600);
  QTest::mousePress(bar->Biyul_Image, Qt::LeftButton);
  EXPECT_EQ(VM_DM->FImage_Viewing_Op, sstNorSize);
  EXPECT_DOUBLE_EQ(form->Scale(), 0.5);
  QTest::mousePress(bar->Orijinal_Image, Qt::LeftButton);
  EXPECT_EQ(VM_DM->FImage_Viewing_Op, sstOrijinal);
  EXPECT_DOUBLE_EQ(form->Scale(), 1.0);
  // Previous and next image.
  const QStringList abc = BrowseThree();
  QTest::mousePress(bar->Left_Image, Qt::LeftButton);
  QTest::mousePress(bar->Right_Image, Qt::LeftButton);
  EXPECT_EQ(steps.opened, (QStringList{abc[0], abc[2]}));
}

TEST_F(Bar, FadesOutToAlpha2AndComesBackOverTheBar) {
  Show(800, 600);
  bar->show();
  VM_DM->FToolbar_Visible_Op = false;
  // Moving over the image view starts the fade-out.
  Mouse(QEvent::MouseMove, QPoint(100, 100), Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(bar->BarHide_Timer->Enabled());
  EXPECT_TRUE(WaitFor([&] { return !bar->BarHide_Timer->Enabled(); }));
  EXPECT_EQ(bar->AlphaBlendValue(), 2);
  // The pointer on the bar: back at once, and the view's mode is the default one.
  QMouseEvent move(QEvent::MouseMove, QPointF(300, 10), bar->mapToGlobal(QPointF(300, 10)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(bar, &move);
  EXPECT_EQ(bar->AlphaBlendValue(), 200);
  EXPECT_EQ(form->DrawType(), dtDefault);

  // Always-show on: the view no longer starts the fade-out; the box writes the setting.
  QTest::mousePress(bar->ViewCheck_Image, Qt::LeftButton);
  EXPECT_TRUE(VM_DM->FToolbar_Visible_Op);
  EXPECT_EQ(vmtest::StoredInt("toolbarvisible"), 1);
  Mouse(QEvent::MouseMove, QPoint(120, 100), Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(bar->BarHide_Timer->Enabled());
  QTest::mousePress(bar->ViewCheck_Image, Qt::LeftButton);
  EXPECT_FALSE(VM_DM->FToolbar_Visible_Op);
  QTest::mousePress(bar->ViewCheck_Image, Qt::RightButton);  // only the left button
  EXPECT_FALSE(VM_DM->FToolbar_Visible_Op);
}

TEST_F(Bar, SlideshowSwitchWithEachInterval) {
  VM_DM->FAutoViewingSecond_Op = 3000;
  VM_DM->FAutoViewingSecond_Op1 = 4000;
  VM_DM->FAutoViewingSecond_Op2 = 6000;
  // Plain calls, not pointers to members: the undefined-behaviour sanitizer's type check
  // misreads a member pointer called on this class from the test program.
  TVM_MenuBar_Form* b = bar;
  const std::function<void()> starts[] = {[b] { b->Pub_AutoViewing(); }, [b] { b->Pub_AutoViewing1(); },
                                          [b] { b->Pub_AutoViewing2(); }};
  for (const auto& start : starts) {
    start();
    EXPECT_TRUE(bar->AutoViewBool());
    EXPECT_EQ(bar->AutoView_Label->text(), QString::fromUtf8("연속보기중지"));
    EXPECT_TRUE(VM_DM->AutoViewing_Timer->Enabled());
    start();
    EXPECT_FALSE(bar->AutoViewBool());
    EXPECT_EQ(bar->AutoView_Label->text(), QString::fromUtf8(" 연속보기 >>"));
    EXPECT_FALSE(VM_DM->AutoViewing_Timer->Enabled());
  }
  bar->Pub_AutoViewing1();
  EXPECT_EQ(VM_DM->AutoViewing_Timer->Interval(), 4000);
  // The controller stopping it resets the label and the flag.
  VM_DM->StopSlideShow();
  EXPECT_FALSE(bar->AutoViewBool());
  EXPECT_EQ(bar->AutoView_Label->text(), QString::fromUtf8(" 연속보기 >>"));
}

TEST_F(Bar, PageInfoStartsAtPageOne) {
  bar->setPageInfo(4);
  EXPECT_EQ(bar->pageNum1, 1);
  EXPECT_EQ(bar->pageNum2, 4);
  EXPECT_EQ(bar->pageInfo1->text(), "1");
  EXPECT_EQ(bar->pageInfo2->text(), "4");
  EXPECT_EQ(bar->size(), QSize(668, 32));
}
