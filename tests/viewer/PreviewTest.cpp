// The preview window: fitting a result, actual size, the slider and its ends, the zoom
// buttons and the wheel, dragging to scroll.
#include <QApplication>
#include <QTest>
#include <QWheelEvent>

#include "ViewerFixture.h"
#include "gr32/GR32_Image.h"
#include "viewer/Slider.h"
#include "viewer/VM_MenuBar_Unit.h"
#include "viewer/VM_PreView_Unit.h"

using namespace viewer;

namespace {

class PreviewTest : public vmtest::ViewerTest {
protected:
  void SetUp() override {
    ViewerTest::SetUp();
    Start();
    form = VM_Preview_Form;
    ASSERT_NE(form, nullptr);
    form->setWindowState(Qt::WindowNoState);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
    // The view 1000 by 500 over the 33-pixel bottom panel.
    form->resize(1000, 533);
    QApplication::processEvents();
    ASSERT_EQ(form->Pre_ImgView->size(), QSize(1000, 500));
  }
  void TearDown() override {
    if (form) form->hide();
    ViewerTest::TearDown();
  }
  void Result(int w, int h) {
    form->Pre_ImgView->Bitmap().SetSize(w, h);
    form->Pre_ImgView->Bitmap().Clear(gr32::Color32(10, 20, 30));
  }
  int Value() const { return form->Image_Scroll->Value(); }
  double Scale() const { return form->Pre_ImgView->Scale(); }

  TVM_Preview_Form* form = nullptr;
};

TEST_F(PreviewTest, FitTakesTheWidthOfALandscapeResultAndTheHeightOfAPortraitOne) {
  const struct {
    int w, h;
    int value;  // round(scale * 400)
  } cases[] = {
      {3000, 1000, 133},  // 1000 / 3000, by the width
      {400, 2000, 100},   // 500 / 2000, by the height
      {500, 500, 400},    // square: by the height, 500 / 500
      {250, 100, 1600},   // enlarged: 1000 / 250 = 4
  };
  for (const auto& c : cases) {
    Result(c.w, c.h);
    form->Button1->click();
    EXPECT_EQ(Value(), c.value) << c.w << "x" << c.h;
    EXPECT_DOUBLE_EQ(Scale(), c.value / 400.0) << c.w << "x" << c.h;
    EXPECT_EQ(form->ScaleValue_Lbl->text(), QString::asprintf("%d %%", int(std::nearbyint(c.value / 4.0))));
  }
  form->Button2->click();
  EXPECT_EQ(Value(), 400);
  EXPECT_DOUBLE_EQ(Scale(), 1.0);
  EXPECT_EQ(form->ScaleValue_Lbl->text(), "100 %");
  // Nothing to fit: the zoom stays as it was.
  Result(0, 0);
  form->Button1->click();
  EXPECT_EQ(Value(), 400);
  EXPECT_DOUBLE_EQ(Scale(), 1.0);
  // Showing the window fits.
  Result(2000, 1000);
  form->hide();
  form->show();
  EXPECT_EQ(Value(), 200);
}

TEST_F(PreviewTest, ButtonsWheelAndSliderStepTheZoom) {
  Result(100, 100);
  form->Button2->click();
  auto press = [](TBarImage* b, QEvent::Type type) {
    QMouseEvent e(type, QPointF(3, 3), b->mapToGlobal(QPointF(3, 3)), Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(b, &e);
  };
  press(form->Plus_Image, QEvent::MouseButtonPress);
  press(form->Plus_Image, QEvent::MouseButtonRelease);
  EXPECT_EQ(Value(), 450);
  EXPECT_DOUBLE_EQ(Scale(), 450 / 400.0);
  press(form->Minus_Image, QEvent::MouseButtonPress);
  press(form->Minus_Image, QEvent::MouseButtonRelease);
  press(form->Minus_Image, QEvent::MouseButtonPress);
  EXPECT_EQ(Value(), 350);
  // The wheel: a turn toward the user zooms out by 50, the other way in.
  auto wheel = [this](int dy) {
    QWheelEvent e(QPointF(50, 50), form->Pre_ImgView->mapToGlobal(QPointF(50, 50)), QPoint(), QPoint(0, dy),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(form->Pre_ImgView, &e);
  };
  wheel(-120);
  EXPECT_EQ(Value(), 300);
  wheel(120);
  wheel(120);
  EXPECT_EQ(Value(), 400);
  EXPECT_DOUBLE_EQ(Scale(), 1.0);
  // At the lower end the slider's 0 is applied as 1 (0.25 %).
  form->Image_Scroll->SetValue(0);
  form->Image_ScrollStopTracking();
  EXPECT_EQ(Value(), 1);
  EXPECT_DOUBLE_EQ(Scale(), 1 / 400.0);
  // A press on the slider: (column + frame width) * 16.
  form->Image_ScrollMouseDown(25);
  EXPECT_EQ(Value(), (25 + form->FrameWidth()) * 16);
  EXPECT_DOUBLE_EQ(Scale(), Value() / 400.0);
}

TEST_F(PreviewTest, DraggingWithTheLeftButtonScrolls) {
  Result(3000, 2000);
  form->Button2->click();
  gr32::TImgView32* view = form->Pre_ImgView;
  auto mouse = [view](QEvent::Type type, QPoint p, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(p), view->mapToGlobal(QPointF(p)),
                  type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(view, &e);
  };
  const double h0 = view->HorzScrollPos(), v0 = view->VertScrollPos();
  mouse(QEvent::MouseButtonPress, QPoint(500, 300), Qt::LeftButton);
  mouse(QEvent::MouseMove, QPoint(440, 280), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(view->HorzScrollPos(), h0 + 60);
  EXPECT_DOUBLE_EQ(view->VertScrollPos(), v0 + 20);
  mouse(QEvent::MouseMove, QPoint(400, 280), Qt::NoButton);  // no button held: nothing moves
  EXPECT_DOUBLE_EQ(view->HorzScrollPos(), h0 + 60);
  mouse(QEvent::MouseButtonRelease, QPoint(440, 280), Qt::NoButton);
}

}  // namespace

// Esc closes the window from wherever the keys are in it, as it closes the tool windows.
TEST_F(PreviewTest, EscapeClosesTheWindow) {
  for (QWidget* focus : {static_cast<QWidget*>(form->Pre_ImgView), static_cast<QWidget*>(form->Button1),
                         static_cast<QWidget*>(form)}) {
    form->show();
    ASSERT_TRUE(form->isVisible());
    QTest::keyClick(focus, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible()) << focus->objectName().toStdString();
  }
}
