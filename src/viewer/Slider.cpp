/*
 * A slider drawn from pictures: a ruler picture stretched to the widget's length, a second ruler
 * drawn over the part below the thumb, and a thumb child widget whose picture may hold a normal
 * and a pressed frame side by side. Values map linearly onto the thumb's travel, which is the
 * ruler length minus the thumb size, and a vertical slider counts up from the bottom. The thumb
 * passes its mouse events to the owner's ThumbMouseDown, ThumbMouseMove and ThumbMouseUp for
 * dragging. A press on the ruler jumps one increment and repeats on a timer until release, and
 * keys jump as well. AdjustElements rebuilds the rulers and lays out the thumb after any change of
 * size, picture or orientation, then puts the value back.
 */
#include "Slider.h"

#include <QImageReader>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>

#include "rtl/RtlMath.h"

namespace viewer {

namespace {

// Only the red, green and blue parts are used, so the colour is always fully opaque.
QColor ColorOf(rtl::TColor c) { return QColor(rtl::GetRValue(c), rtl::GetGValue(c), rtl::GetBValue(c)); }

// A copy in which the transparent colour has no alpha.
QImage Masked(const QImage& image, rtl::TColor transparent) {
  // Only the low 24 bits are compared, so a pixel's alpha never affects the match; a matching
  // pixel becomes 0, which is fully transparent.
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  const QRgb key = ColorOf(transparent).rgb() & 0xFFFFFFu;
  for (int y = 0; y < out.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x)
      if ((row[x] & 0xFFFFFFu) == key) row[x] = 0;
  }
  return out;
}

// Indexed by TSliderImage: DefaultImage picks both the resource name and its fallback size by the
// same index.
const char* const kImageNames[6] = {"W95_HTB", "W95_HRL", "W95_VTB", "W95_VRL", "W95_HRL2", "W95_VRL2"};

}  // namespace

// ---------------------------------------------------------------- TSliderThumb

TSliderThumb::TSliderThumb(TSlider* owner) : QWidget(owner), FOwner(owner) {
  setObjectName(QStringLiteral("TSliderThumb"));
  // Screen cursor 14000, the hand over the thumb.
  setCursor(Qt::PointingHandCursor);
}

// The original picture is kept as given, while painting uses the masked copy; the widget's size
// follows the picture.
void TSliderThumb::SetBitmap(const QImage& value) {
  FBitmap = value;
  FMasked = Masked(value, FTransparentColor);
  UpdateSize();
  update();
}

// This only decides whether the background is filled before drawing; the colour mask applies
// either way.
void TSliderThumb::SetTransparent(bool value) {
  FTransparent = value;
  update();
}

void TSliderThumb::SetDown(bool value) {
  if (value == FDown) return;
  FDown = value;
  update();
}

void TSliderThumb::SetNumStates(TNumThumbStates value) {
  // Only 1 or 2 frames are allowed. With 2 frames, a picture 24 pixels wide gives a thumb 12 wide,
  // with its frames at x 0 and x 12.
  value = std::clamp(value, 1, 2);
  if (value == FNumStates) return;
  FNumStates = value;
  UpdateSize();
  update();
}

void TSliderThumb::UpdateSize() { resize(FBitmap.width() / FNumStates, FBitmap.height()); }

void TSliderThumb::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!FTransparent) p.fillRect(rect(), palette().window());
  const int w = width();
  // The second frame is used only while the thumb is pressed and the picture has two frames.
  const int state = FDown && FNumStates == 2 ? 1 : 0;
  p.drawImage(QPoint(0, 0), FMasked, QRect(state * w, 0, w, height()));
}

void TSliderThumb::mousePressEvent(QMouseEvent* e) {
  // The coordinates are local to the thumb; the owner turns them into its own.
  FOwner->ThumbMouseDown(e->button(), e->buttons(), int(e->position().x()), int(e->position().y()));
}

void TSliderThumb::mouseMoveEvent(QMouseEvent* e) {
  FOwner->ThumbMouseMove(e->buttons(), int(e->position().x()), int(e->position().y()));
}

void TSliderThumb::mouseReleaseEvent(QMouseEvent* e) {
  FOwner->ThumbMouseUp(e->button(), int(e->position().x()), int(e->position().y()));
}

// ---------------------------------------------------------------- TSlider

TSlider::TSlider(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("TSlider"));
  setFocusPolicy(Qt::StrongFocus);
  FThumb = new TSliderThumb(this);
  // SetImage only lays out and repaints when FConstructing is false, so these calls just store the
  // default pictures and the thumb picture.
  for (int i = 0; i < 6; ++i) SetImage(TSliderImage(i), nullptr);
  // The 400 ms pause between repeated jumps while the ruler is held down.
  FTimer.setInterval(400);
  QObject::connect(&FTimer, &QTimer::timeout, this, [this] { TrackStep(); });
  resize(140, 40);
  FConstructing = false;
  // The first layout, run once every picture is in place.
  AdjustElements();
}

TSlider::~TSlider() = default;

QImage TSlider::DefaultImage(TSliderImage index) {
  // Read as PNG by Qt's own reader: a reader left to find the format asks every image format
  // plug-in first, loading them all, which the first picture on show does not need.
  QImageReader reader(QStringLiteral(":/viewer/slider/%1.png").arg(QLatin1String(kImageNames[index])), "png");
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  // The result is RGB32, so any alpha in the file is dropped; transparency comes only from the
  // colour key.
  if (!image.isNull()) return image.convertToFormat(QImage::Format_RGB32);
  // Without the resources: plain pictures of the same sizes.
  static const QSize sizes[6] = {{24, 7}, {10, 10}, {14, 12}, {8, 10}, {10, 10}, {8, 10}};
  QImage plain(sizes[index], QImage::Format_RGB32);
  // Thumbs get light grey and rulers dark grey.
  plain.fill(index == siHThumb || index == siVThumb ? QColor(0xC0, 0xC0, 0xC0) : QColor(0x40, 0x40, 0x40));
  return plain;
}

void TSlider::SetImage(TSliderImage index, const QImage* image) {
  if (image) {
    FImages[size_t(index)] = image->copy();
    // FUserImages keeps one bit per index for a picture the caller set; for example, index 3 sets
    // bit 8.
    FUserImages |= 1u << index;
  } else {
    FImages[size_t(index)] = DefaultImage(index);
    FUserImages &= ~(1u << index);
  }
  // Only the thumb of the current orientation is passed on; the other thumb is picked up by
  // SetOrientation.
  if ((index == siHThumb && FOrientation == soHorizontal) ||
      (index == siVThumb && FOrientation == soVertical))
    FThumb->SetBitmap(FImages[size_t(index)]);
  if (!FConstructing) {
    AdjustElements();
    update();
  }
}

const QImage& TSlider::ThumbImage() const {
  return FImages[FOrientation == soHorizontal ? siHThumb : siVThumb];
}

void TSlider::SetEdgeSize(int value) {
  const int length = FOrientation == soHorizontal ? FImages[siHRuler].width() : FImages[siVRuler].height();
  // The two edges must leave at least one middle pixel: for a ruler 14 long, the largest edge size
  // allowed is 6.
  if (value == FEdgeSize || value < 0 || 2 * value >= length) return;
  FEdgeSize = value;
  AdjustElements();
}

void TSlider::SetNumThumbStates(TNumThumbStates value) {
  // The thumb's width can change with its frame count, so the layout is redone.
  FThumb->SetNumStates(value);
  AdjustElements();
}

void TSlider::SetOrientation(TSliderOrientation value) {
  if (value == FOrientation) return;
  FOrientation = value;
  FThumb->SetBitmap(ThumbImage());
  AdjustElements();
  update();
}

void TSlider::SetOptions(TSliderOptions value) {
  if (value == FOptions) return;
  FOptions = value;
  update();
}

void TSlider::SetMinValue(int value) {
  // The range must stay at least one increment wide: with a maximum of 100 and an increment of 10,
  // the minimum may go up to 90.
  if (value == FMinValue || value > FMaxValue - FIncrement) return;
  FMinValue = value;
  // The value and the thumb follow the new range.
  SetValue(FValue);
  // The tick marks depend on the range.
  if (FOptions & soShowPoints) update();
}

void TSlider::SetMaxValue(int value) {
  if (value == FMaxValue || value < FMinValue + FIncrement) return;
  FMaxValue = value;
  SetValue(FValue);
  if (FOptions & soShowPoints) update();
}

void TSlider::SetIncrement(int value) {
  if (value < 1 || value == FIncrement) return;
  FIncrement = value;
  SetValue(FValue);
  update();
}

void TSlider::SetValue(int value) {
  // Using max(FMinValue, FMaxValue) as the top bound keeps clamp's lower bound from ever exceeding
  // its upper bound.
  value = std::clamp(value, FMinValue, std::max(FMinValue, FMaxValue));
  const bool changed = value != FValue;
  FValue = value;
  // The thumb is placed again even when the value is unchanged, which is how layout changes
  // reposition it; OnChange fires only on a real change.
  ThumbMoved(PositionOfValue(value));
  if (changed) {
    update();
    if (OnChange) OnChange(this);
  }
}

void TSlider::SetThumbVisible(bool value) {
  FThumbVisible = value;
  FThumb->setVisible(value);
  update();
}

void TSlider::SetTransparent(bool value) {
  FTransparent = value;
  FThumb->SetTransparent(value);
  update();
}

void TSlider::SetViewElapsedImage(bool value) {
  if (value == FViewElapsedImage) return;
  FViewElapsedImage = value;
  update();
}

// ---------------------------------------------------------------- geometry

int TSlider::RulerLength() const {
  // For a ruler 140 wide and a thumb 12 wide, the thumb's left edge travels over 128 pixels.
  return FOrientation == soHorizontal ? FRuler.width() - FThumb->width() : FRuler.height() - FThumb->height();
}

int TSlider::PositionOfValue(int value) const {
  const int L = RulerLength();
  const int range = FMaxValue - FMinValue;
  // Example: with a range of 0 to 100 and a travel of 128, the value 50 gives 64. On a vertical
  // slider with a height of 140 and a thumb 10 high, that gives y = 140 − 64 − 10 = 66.
  const int p = range > 0 && L > 0 ? int(rtl::Round(double(L) * (value - FMinValue) / range)) : 0;
  return FOrientation == soHorizontal ? p : height() - p - FThumb->height();
}

int TSlider::ValueOfPosition(int position) const {
  const int L = RulerLength();
  // No room to move: the thumb stands at the minimum.
  if (L <= 0) return FMinValue;
  const int q = FOrientation == soHorizontal ? position : height() - position - FThumb->height();
  // Example: with a position of 70, a range of 100 and a travel of 128, 54.69 rounds to 55, which
  // a non-smooth slider with an increment of 10 cuts down to 50, counted from the minimum.
  int v = int(rtl::Round(double(q) * (FMaxValue - FMinValue) / L));
  if (!(FOptions & soSmooth)) v = (v / FIncrement) * FIncrement;
  return v + FMinValue;
}

void TSlider::ThumbMoved(int position) {
  // Here the position is kept on the ruler, and a non-smooth slider then snaps it to the nearest
  // step's position through a round trip to a value.
  position = std::clamp(position, 0, std::max(0, RulerLength()));
  if (!(FOptions & soSmooth)) position = PositionOfValue(ValueOfPosition(position));
  if (FOrientation == soHorizontal)
    FThumb->move(position, FThumb->y());
  else
    FThumb->move(FThumb->x(), position);
  // Only a drag sets the value from the position; SetValue has already stored its own value.
  // Change reports it without moving the thumb again.
  if (FSliding) {
    const int v = ValueOfPosition(position);
    if (v != FValue) {
      FValue = v;
      Change();
    }
  }
}

void TSlider::Change() {
  update();
  if (OnChange) OnChange(this);
}

void TSlider::BuildRuler() {
  const bool horz = FOrientation == soHorizontal;
  auto build = [&](const QImage& source) {
    const int E = FEdgeSize;
    const int w = horz ? source.width() : source.height();  // along the axis
    const int across = horz ? source.height() : source.width();
    const int length = horz ? width() : height();
    QImage ruler(horz ? QSize(std::max(0, length), across) : QSize(across, std::max(0, length)),
                 QImage::Format_RGB32);
    // Olive fills whatever the pieces leave uncovered, and Masked turns it transparent at the end,
    // along with any olive pixels of the pictures themselves.
    ruler.fill(ColorOf(rtl::clOlive));
    QPainter p(&ruler);
    // Copies `count` columns (rows) of the picture from `from` to `at` along the axis.
    auto piece = [&](int from, int count, int at) {
      if (count <= 0) return;
      if (horz)
        p.drawImage(QPoint(at, 0), source, QRect(from, 0, count, across));
      else
        p.drawImage(QPoint(0, at), source, QRect(0, from, across, count));
    };
    // s is the picture's middle part and F is the widget's length between the two edges.
    const int s = w - 2 * E, F = length - 2 * E;
    // The first piece copies the left edge and one middle part together.
    piece(0, w - E, 0);
    // A picture no longer than its two edges has no middle to repeat: piece 0 only.
    if (s > 0) {
      // Example: w = 24, E = 3 and a length of 64 give s = 18, F = 58, n = 4 and r = 4. The pieces
      // land at 0 to 20, 21 to 38 and 39 to 56, and the last piece copies source columns 17 to 23
      // to positions 57 to 63, ending on the right edge.
      const int n = F / s + 1, r = F % s;
      for (int i = 1; i < n - 1; ++i) piece(E, s, E + i * s);
      if (n - 1 > 0) piece(w - E - r, E + r, E + (n - 1) * s);
    }
    p.end();
    return Masked(ruler, rtl::clOlive);
  };
  // Both rulers are built the same way, so the elapsed ruler lines up exactly over the plain one.
  FRuler = build(FImages[horz ? siHRuler : siVRuler]);
  FRuler2 = build(FImages[horz ? siHRuler2 : siVRuler2]);
}

void TSlider::AdjustElements() {
  BuildRuler();
  const int tw = FThumb->width(), th = FThumb->height();
  if (FOrientation == soHorizontal) {
    // The thinner of the ruler and the thumb is centred on the other. Example: a ruler 7 high and
    // a thumb 10 high put the thumb at y 0, the ruler at y 1 and the tick area from y 11 down.
    if (FRuler.height() < th) {
      FThumb->move(0, 0);
      FRulerOrg = QPoint(0, (th - FRuler.height()) / 2);
      FPointsRect =
          QRect(QPoint(FRulerOrg.x(), th + 1), QPoint(FRuler.width() + FRulerOrg.x(), height() - 1));
    } else {
      FThumb->move(0, (FRuler.height() - th) / 2);
      FRulerOrg = QPoint(0, 0);
      FPointsRect = QRect(QPoint(0, FRuler.height() + 1), QPoint(FRuler.width(), height() - 1));
    }
  } else {
    if (FRuler.width() < tw) {
      FThumb->move(0, 0);
      FRulerOrg = QPoint((tw - FRuler.width()) / 2, 0);
      FPointsRect = QRect(QPoint(tw + 1, 0), QPoint(width() - 1, FRuler.height()));
    } else {
      FThumb->move((FRuler.width() - tw) / 2, 0);
      FRulerOrg = QPoint(0, 0);
      FPointsRect = QRect(QPoint(FRuler.width() + 1, 0), QPoint(width() - 1, FRuler.height()));
    }
  }
  // The branches above place the thumb only across the axis; SetValue places it along the axis.
  SetValue(FValue);
}

// ---------------------------------------------------------------- painting

void TSlider::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (!FTransparent) p.fillRect(rect(), palette().window());
  if (!FRuler.isNull() && FRuler.width() > 0) {
    // The elapsed part runs from the low end to the thumb: on a horizontal slider it ends one
    // pixel left of the thumb, and on a vertical one it runs from the thumb's top down to the
    // ruler's bottom.
    if (FViewElapsedImage && FThumbVisible) {
      // From the low end to the thumb out of the elapsed ruler.
      QRect elapsed =
          FOrientation == soHorizontal
              ? QRect(FRulerOrg, QPoint(FThumb->x() - 1, FRulerOrg.y() + FRuler.height() - 1))
              : QRect(QPoint(FRulerOrg.x(), FThumb->y()),
                      QPoint(FRulerOrg.x() + FRuler.width() - 1, FRulerOrg.y() + FRuler.height() - 1));
      p.save();
      // Two clips split the ruler: the plain ruler is drawn outside the elapsed rectangle and the
      // elapsed ruler inside it.
      p.setClipRegion(QRegion(rect()) - QRegion(elapsed));
      p.drawImage(FRulerOrg, FRuler);
      p.setClipRect(elapsed);
      p.drawImage(FRulerOrg, FRuler2);
      p.restore();
    } else {
      p.drawImage(FRulerOrg, FRuler);
    }
  }
  if ((FOptions & soShowFocus) && FActive) {
    QPen dots(palette().windowText().color(), 0, Qt::DotLine);
    p.setPen(dots);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(2, 2, -3, -3));
  }
  if (FOptions & soShowPoints) {
    // OnDrawPoints replaces the default ticks, which are one increment apart, 3 pixels long, and 4
    // pixels long at the ends.
    if (OnDrawPoints)
      OnDrawPoints(this, p);
    else
      DefaultDrawPoints(p, FIncrement, 3, 4);
  }
}

void TSlider::DefaultDrawPoints(QPainter& painter, int PointsStep, int PointsHeight,
                                int ExtremePointsHeight) {
  if (PointsStep < 1) return;
  const int L = RulerLength();
  const int range = FMaxValue - FMinValue;
  // This picks a multiple k of the step so that ticks stand at least 3 pixels apart. Example: a
  // range of 100, a step of 1 and a travel of 128 reject k = 1, 2 and 3 and take k = 4 (102 / 25 =
  // 4). The search also stops when one step exceeds the range.
  int k = 1;
  for (;; ++k) {
    const int n = range / (k * PointsStep);
    if (n == 0) break;
    if ((L - (n + 1)) / n >= 3) break;
  }
  const QBrush brush = palette().windowText();
  // long long keeps the last addition past FMaxValue from overflowing int. The maximum gets its
  // long end tick only when the steps land on it exactly.
  for (long long v = FMinValue; v <= FMaxValue; v += (long long)k * PointsStep) {
    const int len = v == FMinValue || v == FMaxValue ? ExtremePointsHeight : PointsHeight;
    const int pos = PositionOfValue(int(v));
    // Each tick stands at the thumb's centre for its value.
    if (FOrientation == soHorizontal)
      painter.fillRect(QRect(pos + FThumb->width() / 2, FPointsRect.top(), 1, len), brush);
    else
      painter.fillRect(QRect(FPointsRect.left(), pos + FThumb->height() / 2, len, 1), brush);
  }
}

void TSlider::resizeEvent(QResizeEvent*) {
  if (!FConstructing) AdjustElements();
}

// ---------------------------------------------------------------- thumb dragging

void TSlider::ThumbMouseDown(Qt::MouseButton Button, Qt::MouseButtons, int X, int Y) {
  setFocus(Qt::MouseFocusReason);
  // Any button takes the focus, but only the left button starts a drag.
  if (Button != Qt::LeftButton) return;
  // FHit is where the thumb was grabbed; subtracting it later keeps that point under the cursor.
  FHit = FOrientation == soHorizontal ? X : Y;
  FSliding = true;
  FThumb->SetDown(true);
  if (OnStartTracking) OnStartTracking(this);
}

void TSlider::ThumbMouseMove(Qt::MouseButtons Buttons, int X, int Y) {
  // This turns the thumb-local point into the slider's own coordinates.
  const QPoint p = FThumb->pos() + QPoint(X, Y);
  if (Buttons & Qt::LeftButton) ThumbMoved((FOrientation == soHorizontal ? p.x() : p.y()) - FHit);
}

void TSlider::ThumbMouseUp(Qt::MouseButton, int, int) {
  // Any button's release ends the drag.
  FSliding = false;
  FThumb->SetDown(false);
  if (OnStopTracking) OnStopTracking(this);
}

// ---------------------------------------------------------------- ruler presses and keys

TJumpMode TSlider::JumpModeAt(QPoint p) const {
  if (FOrientation == soHorizontal) {
    if (p.x() < FThumb->x()) return jmPrior;
    if (p.x() <= FThumb->x() + FThumb->width()) return jmNone;
    return jmNext;
  }
  // On a vertical slider values grow upward, so a press above the thumb means next.
  if (p.y() < FThumb->y()) return jmNext;
  if (p.y() <= FThumb->y() + FThumb->height()) return jmNone;
  return jmPrior;
}

void TSlider::JumpTo(TJumpMode mode) {
  switch (mode) {
    case jmHome:
      SetValue(FMinValue);
      break;
    case jmEnd:
      SetValue(FMaxValue);
      break;
    case jmNext:
      // Steps snap to multiples of the increment counted from zero, not from the minimum: with an
      // increment of 5, the value 7 goes to 10 or 0, and 10 goes to 15 or 5. SetValue then clamps
      // the result.
      SetValue(FIncrement * (FValue / FIncrement + 1));
      break;
    case jmPrior:
      SetValue(FIncrement * (FValue / FIncrement - 1));
      break;
    case jmNone:
      break;
  }
}

void TSlider::TrackStep() {
  // The press calls this once for an immediate jump. Each timer tick then jumps again only while
  // the cursor is still on the side it was pressed on, so the thumb stops once it passes the
  // cursor.
  if (JumpModeAt(FMousePos) == FStartJump) JumpTo(FStartJump);
  // The timer is started only once, so the later ticks do not restart its interval.
  if (!FTimerActive) {
    FTimer.start();
    FTimerActive = true;
  }
}

void TSlider::StopTracking() {
  FTimer.stop();
  FTimerActive = false;
  FTracking = false;
}

void TSlider::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  // A ruler press jumps only while the thumb is visible, but OnMouseDown is told of every press.
  if (e->button() == Qt::LeftButton && FThumbVisible) {
    setFocus(Qt::MouseFocusReason);
    FTracking = true;
    FMousePos = p;
    FStartJump = JumpModeAt(p);
    TrackStep();
  }
  if (OnMouseDown) OnMouseDown(this, e->button(), e->modifiers(), p.x(), p.y());
}

void TSlider::mouseDoubleClickEvent(QMouseEvent* e) {
  // A double click is no ruler press.
  if (OnMouseDown)
    OnMouseDown(this, e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
}

void TSlider::mouseMoveEvent(QMouseEvent* e) {
  // The latest cursor position is kept for TrackStep's side test.
  if (FTracking) FMousePos = e->position().toPoint();
}

void TSlider::mouseReleaseEvent(QMouseEvent* e) {
  if (FTracking) StopTracking();
  if (OnMouseUp) OnMouseUp(this, e->button(), e->modifiers(), int(e->position().x()), int(e->position().y()));
}

void TSlider::keyPressEvent(QKeyEvent* e) {
  TJumpMode mode = jmNone;
  // The keypad flag is ignored so that keypad Home, End and arrows work; any other modifier leaves
  // the key unhandled.
  if ((e->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    switch (e->key()) {
      case Qt::Key_Home:
        mode = jmHome;
        break;
      case Qt::Key_End:
        mode = jmEnd;
        break;
      case Qt::Key_Right:
        if (FOrientation == soHorizontal) mode = jmNext;
        break;
      case Qt::Key_Left:
        if (FOrientation == soHorizontal) mode = jmPrior;
        break;
      case Qt::Key_Up:
        if (FOrientation == soVertical) mode = jmNext;
        break;
      case Qt::Key_Down:
        if (FOrientation == soVertical) mode = jmPrior;
        break;
      default:
        break;
    }
  }
  if (mode == jmNone) {
    // An ignored key goes on to the parent widget.
    e->ignore();
    return;
  }
  JumpTo(mode);
  e->accept();
}

void TSlider::focusInEvent(QFocusEvent*) {
  // FActive decides whether paintEvent draws the dotted focus frame.
  FActive = true;
  if (FOptions & soShowFocus) update();
}

void TSlider::focusOutEvent(QFocusEvent*) {
  FActive = false;
  if (FOptions & soShowFocus) update();
}

}  // namespace viewer
