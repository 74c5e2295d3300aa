// The browser's small controls: the preview, the picture buttons and the size slider.
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "VM_Application.h"
#include "VM_NorView_Unit.h"
#include "shell/ThumbnailService.h"

namespace viewer {

// ---------------------------------------------------------------- preview

TPreviewImgView::TPreviewImgView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Nor_ImgView"));
  FBitmap.OnChange = [this](rtl::TObject*) {
    FShown = FBitmap.Empty() ? QImage() : FBitmap.ToQImage();
    update();
  };
}

bool TPreviewImgView::ShellThumbnail(const QString& path, int width, int height, gr32::TBitmap32& out) {
  if (width <= 0 || height <= 0) return false;
  const QImage thumb = shell::ThumbnailService::instance().thumbnailSync(path, QSize(width, height));
  if (thumb.isNull()) return false;
  out.AssignQImage(thumb);
  out.Changed();
  return true;
}

QRect TPreviewImgView::PictureRect() const {
  if (FShown.isNull()) return QRect();
  const QSize fit = FShown.size().scaled(size(), Qt::KeepAspectRatio);
  return QRect((width() - fit.width()) / 2, (height() - fit.height()) / 2, fit.width(), fit.height());
}

void TPreviewImgView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (!FShown.isNull()) p.drawImage(PictureRect(), FShown);  // nearest, as the view's resampler
}

// ---------------------------------------------------------------- picture buttons

TImageButton::TImageButton(const QString& name, const QPixmap& normal, const QPixmap& pressed,
                           QWidget* parent)
    : QLabel(parent), FNormal(normal), FPressed(pressed) {
  setObjectName(name);
  setFixedSize(normal.size());
  setPixmap(normal);
  setCursor(Qt::PointingHandCursor);
}

void TImageButton::mousePressEvent(QMouseEvent* event) {
  Guarded([&] { emit pressed(event->button()); });
}

void TImageButton::mouseReleaseEvent(QMouseEvent* event) {
  Guarded([&] { emit released(event->button()); });
}

// ---------------------------------------------------------------- size slider

TThumbSizeSlider::TThumbSizeSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setObjectName(QStringLiteral("Image_Scroll"));
  setRange(0, 100);
  setSingleStep(1);
  setPageStep(1);
  setValue(0);
  setFixedSize(100, 21);
  setTracking(true);
  connect(this, &QSlider::sliderReleased, this, &TThumbSizeSlider::stopTracking);
}

void TThumbSizeSlider::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QSlider::mousePressEvent(event);
    return;
  }
  // The value of the pressed column of the 100-pixel slider.
  const double x = event->position().x();
  const int value = qBound(minimum(), int(std::nearbyint(x * maximum() / 100.0)), maximum());
  setValue(value);
  emit stopTracking();
  // The handle is now under the pointer, so the press may go on as a drag; a press the style
  // takes for a page step must not move the value again.
  QSlider::mousePressEvent(event);
  if (!isSliderDown()) setValue(value);
}

}  // namespace viewer
