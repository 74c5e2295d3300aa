// The slider: value and position, dragging with and without snapping, keys, ruler presses that
// repeat, the setters' guards, the ruler built from its picture and the tick marks.
#include <gtest/gtest.h>

#include <QPainter>
#include <QTest>
#include <vector>

#include "viewer/Slider.h"

using namespace viewer;

namespace {

struct Shown {
  explicit Shown(int w = 140, int h = 40) {
    slider.resize(w, h);
    slider.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&slider));
  }
  TSlider slider;
};

// Presses the thumb at its middle, moves the pointer by dx (slider pixels) and releases.
void DragThumb(TSlider& s, int dx) {
  TSliderThumb* t = s.Thumb();
  const QPoint at(t->width() / 2, t->height() / 2);
  QTest::mousePress(t, Qt::LeftButton, {}, at);
  QTest::mouseMove(t, at + QPoint(dx, 0));
  QTest::mouseRelease(t, Qt::LeftButton, {}, at + QPoint(dx, 0));
}

}  // namespace

TEST(Slider, ValueAndThumbPositionFollowEachOther) {
  Shown h(101, 15);  // the control bar's zoom slider
  TSlider& s = h.slider;
  s.SetOptions(soSmooth);
  s.SetMaxValue(3200);
  s.SetMinValue(1);
  s.SetIncrement(1);
  s.SetValue(400);
  ASSERT_EQ(s.Thumb()->width(), 12);
  EXPECT_EQ(s.RulerLength(), 89);
  EXPECT_EQ(s.Thumb()->x(), 11);  // round(89 * 399 / 3199)
  EXPECT_EQ(s.ValueOfPosition(11), 396);
  s.SetValue(5000);
  EXPECT_EQ(s.Value(), 3200);
  EXPECT_EQ(s.Thumb()->x(), 89);
  s.SetValue(-3);
  EXPECT_EQ(s.Value(), 1);

  // Vertical: the minimum at the bottom.
  Shown v(20, 100);
  v.slider.SetOrientation(soVertical);
  ASSERT_EQ(v.slider.Thumb()->height(), 12);
  v.slider.SetValue(0);
  EXPECT_EQ(v.slider.Thumb()->y(), 88);
  v.slider.SetValue(100);
  EXPECT_EQ(v.slider.Thumb()->y(), 0);
  v.slider.SetValue(50);
  EXPECT_EQ(v.slider.Thumb()->y(), 44);
}

TEST(Slider, DraggingSnapsToTheIncrementUnlessSmooth) {
  for (bool smooth : {false, true}) {
    Shown h;  // 140 wide: L = 128, 1.28 pixels a value
    TSlider& s = h.slider;
    s.SetOptions(smooth ? TSliderOptions(soSmooth) : TSliderOptions(0));
    int starts = 0, stops = 0, changes = 0;
    s.OnStartTracking = [&](TSlider*) { ++starts; };
    s.OnStopTracking = [&](TSlider*) { ++stops; };
    s.OnChange = [&](TSlider*) { ++changes; };
    DragThumb(s, 50);
    EXPECT_EQ(s.Value(), smooth ? 39 : 30) << smooth;
    EXPECT_EQ(s.Thumb()->x(), smooth ? 50 : 38) << smooth;
    EXPECT_EQ(starts, 1);
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(s.Sliding());
    EXPECT_FALSE(s.Thumb()->Down());
  }
}

TEST(Slider, KeysJumpByTheIncrement) {
  Shown h;
  TSlider& s = h.slider;
  s.setFocus();
  struct Case {
    int from;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    int to;
  } cases[] = {
      {45, Qt::Key_Right, {}, 50},   {45, Qt::Key_Left, {}, 30},
      {45, Qt::Key_Home, {}, 0},     {45, Qt::Key_End, {}, 100},
      {100, Qt::Key_Right, {}, 100}, {45, Qt::Key_Right, Qt::ControlModifier, 45},
      {45, Qt::Key_Up, {}, 45},      {45, Qt::Key_Right, Qt::KeypadModifier, 50},
  };
  for (const Case& c : cases) {
    s.SetValue(c.from);
    QTest::keyClick(&s, c.key, c.mods);
    EXPECT_EQ(s.Value(), c.to) << c.from << " " << c.key;
  }
  Shown v(20, 100);
  v.slider.SetOrientation(soVertical);
  v.slider.SetValue(45);
  QTest::keyClick(&v.slider, Qt::Key_Up);
  EXPECT_EQ(v.slider.Value(), 50);
  QTest::keyClick(&v.slider, Qt::Key_Down);
  EXPECT_EQ(v.slider.Value(), 40);
}

TEST(Slider, HoldingTheRulerStepsUntilTheThumbReachesThePointer) {
  Shown h;
  TSlider& s = h.slider;
  std::vector<int> values;
  s.OnChange = [&](TSlider* sender) { values.push_back(sender->Value()); };
  QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(40, 5));
  EXPECT_EQ(s.Value(), 10);  // at once
  EXPECT_TRUE(s.TimerActive());
  // Every 400 ms another step, until the thumb (38..50 at 30) is under the pointer.
  for (int i = 0; i < 150 && s.Value() != 30; ++i) QTest::qWait(20);
  QTest::qWait(900);
  EXPECT_EQ(values, (std::vector<int>{10, 20, 30}));
  QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(40, 5));
  EXPECT_FALSE(s.TimerActive());
  EXPECT_FALSE(s.Tracking());
  // Left of the thumb goes down.
  QTest::mousePress(&s, Qt::LeftButton, {}, QPoint(2, 5));
  QTest::mouseRelease(&s, Qt::LeftButton, {}, QPoint(2, 5));
  EXPECT_EQ(s.Value(), 20);
}

TEST(Slider, SettersRefuseValuesThatBreakTheRange) {
  Shown h;
  TSlider& s = h.slider;
  s.SetMinValue(95);  // above Max - Increment
  EXPECT_EQ(s.MinValue(), 0);
  s.SetMinValue(90);
  EXPECT_EQ(s.MinValue(), 90);
  EXPECT_EQ(s.Value(), 90);  // the value follows the range
  s.SetMaxValue(95);
  EXPECT_EQ(s.MaxValue(), 100);
  s.SetIncrement(0);
  EXPECT_EQ(s.Increment(), 10);
  s.SetEdgeSize(5);  // 2 * 5 is not below the 10-pixel ruler picture
  EXPECT_EQ(s.EdgeSize(), 2);
  s.SetEdgeSize(4);
  EXPECT_EQ(s.EdgeSize(), 4);
  s.SetEdgeSize(-1);
  EXPECT_EQ(s.EdgeSize(), 4);
}

TEST(Slider, RulerIsBuiltFromPieces) {
  // Column i of the picture has the colour (i, 0, 0).
  QImage ruler(10, 10, QImage::Format_RGB32);
  for (int x = 0; x < 10; ++x)
    for (int y = 0; y < 10; ++y) ruler.setPixelColor(x, y, QColor(x + 1, 0, 0));
  Shown h(100, 40);
  TSlider& s = h.slider;
  s.SetImage(siHRuler, &ruler);
  EXPECT_TRUE(s.UserImages() & (1u << siHRuler));
  ASSERT_EQ(s.Ruler().size(), QSize(100, 10));
  std::vector<int> columns;
  for (int x = 0; x < 100; ++x) columns.push_back(s.Ruler().pixelColor(x, 5).red() - 1);
  // Piece 0: columns 0..7; 15 middle pieces of columns 2..7; the last piece: columns 8 and 9.
  std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 15; ++i)
    for (int c = 2; c < 8; ++c) expected.push_back(c);
  expected.push_back(8);
  expected.push_back(9);
  EXPECT_EQ(columns, expected);

  // nullptr brings the default picture back.
  s.SetImage(siHRuler, nullptr);
  EXPECT_FALSE(s.UserImages() & (1u << siHRuler));
  EXPECT_EQ(s.Image(siHRuler).size(), QSize(10, 10));
}

TEST(Slider, TickMarksKeepThreePixelsApart) {
  Shown h;  // L = 128
  TSlider& s = h.slider;
  s.SetIncrement(1);
  QImage canvas(s.size(), QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter p(&canvas);
  s.DefaultDrawPoints(p, 1, 3, 4);
  p.end();
  const int top = s.PointsRect().top();
  std::vector<int> xs, lengths;
  for (int x = 0; x < canvas.width(); ++x) {
    if (canvas.pixelColor(x, top) == QColor(Qt::white)) continue;
    xs.push_back(x);
    int len = 0;
    while (top + len < canvas.height() && canvas.pixelColor(x, top + len) != QColor(Qt::white)) ++len;
    lengths.push_back(len);
  }
  // Every fourth value: 0, 4, ..., 100.
  ASSERT_EQ(xs.size(), 26u);
  EXPECT_EQ(xs.front(), 6);
  EXPECT_EQ(xs.back(), 128 + 6);
  for (size_t i = 1; i < xs.size(); ++i) EXPECT_GE(xs[i] - xs[i - 1], 3);
  EXPECT_EQ(lengths.front(), 4);
  EXPECT_EQ(lengths.back(), 4);
  EXPECT_EQ(lengths[1], 3);
}

TEST(Slider, NoRoomToMoveAndThinPicturesAreHarmless) {
  // A slider no longer than its thumb: the value stays at the minimum whatever is pressed.
  Shown h(10, 20);
  TSlider& s = h.slider;
  EXPECT_LE(s.RulerLength(), 0);
  DragThumb(s, 30);
  EXPECT_EQ(s.Value(), 0);
  // A ruler picture no wider than its two edges.
  QImage thin(3, 10, QImage::Format_RGB32);
  thin.fill(Qt::gray);
  Shown w(140, 40);
  w.slider.SetImage(siHRuler, &thin);
  EXPECT_EQ(w.slider.Ruler().width(), 140);
  w.slider.SetValue(50);
  EXPECT_EQ(w.slider.Value(), 50);
}
