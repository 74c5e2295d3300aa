// The browser's small controls: the preview, the picture buttons and the size slider.
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <limits>

#include "VM_Application.h"
#include "VM_DM_Image.h"
#include "VM_DM_Unit.h"
#include "VM_NorView_Unit.h"
#include "VM_PictureHeader.h"
#include "gr32/GR32_Resamplers.h"
#include "shell/ThumbnailCache.h"
#include "shell/ThumbnailService.h"

namespace viewer {

// ---------------------------------------------------------------- preview

TPreviewImgView::TPreviewImgView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Nor_ImgView"));
  FBitmap.OnChange = [this](rtl::TObject*) {
    FShown = FBitmap.Empty() ? QImage() : FBitmap.ToQImage();
    update();
  };
  connect(&shell::ThumbnailService::instance(), &shell::ThumbnailService::ready, this,
          &TPreviewImgView::ThumbnailReady);
}

namespace {

qint64 Area(const QImage& image) { return image.isNull() ? 0 : qint64(image.width()) * image.height(); }

// The best picture of the file at hand now for a pane of `box`, none of them decoded from the
// picture itself: the largest of its finished thumbnails, the desktop cache's entries of the
// smaller sizes, and the small picture of a JPEG's Exif data (a few kilobytes). Looked for in that
// order until one fills the pane one way.
QImage PictureAtHand(const QString& path, qint64 mtime, QSize box) {
  QImage best = shell::ThumbnailService::instance().largestCached(path, mtime);
  const auto fills = [&] { return best.width() >= box.width() || best.height() >= box.height(); };
  const auto consider = [&](QImage candidate) {
    if (Area(candidate) > Area(best)) best = std::move(candidate);
  };
  if (!fills()) {
    const shell::ThumbnailCache::Source file = shell::ThumbnailCache::source(path);
    // The pane's own size and the larger ones have been looked in already.
    const int own = shell::ThumbnailCache::sizeFor(box);
    for (int size = 128; size <= 1024 && (own == 0 || size < own) && !fills(); size *= 2)
      consider(shell::ThumbnailCache::read(file, size));
  }
  if (!fills()) consider(image::ExifThumbnail(path));
  return best;
}

}  // namespace

bool TPreviewImgView::ShellThumbnail(const QString& path, int width, int height, gr32::TBitmap32& out) {
  shell::ThumbnailService& service = shell::ThumbnailService::instance();
  // A selection that moves on drops the thumbnail it asked for on its way.
  service.cancel(this);
  FWanted.clear();
  if (width <= 0 || height <= 0) return false;
  const shell::ThumbnailKey key{path, QSize(width, height),
                                QFileInfo(path).lastModified().toMSecsSinceEpoch()};
  const bool failed = service.state(key) == shell::ThumbnailService::State::Failed;
  // The sharp preview, made already or kept in the desktop's cache at the pane's size.
  QImage thumb = service.cached(key);
  if (thumb.isNull() && !failed) thumb = service.readFromDisk(key);
  if (!thumb.isNull()) {
    out.AssignQImage(thumb);
    out.Changed();
    return true;
  }
  if (!failed) {
    // Decoded on the workers, ahead of the list's thumbnails: the selection moves on at once.
    FWanted = path;
    FWantedSize = key.size;
    FWantedTime = key.mtime;
    service.request(key, std::numeric_limits<qint64>::max(), this);
  }
  // Meanwhile the pane shows the best picture of the file at hand, never an empty one.
  thumb = PictureAtHand(path, key.mtime, key.size);
  if (thumb.isNull()) return false;
  out.AssignQImage(thumb);
  out.Changed();
  return true;
}

void TPreviewImgView::ThumbnailReady(const QString& path, const QSize& size) {
  if (FWanted.isEmpty() || path != FWanted || size != FWantedSize) return;
  const shell::ThumbnailKey key{FWanted, FWantedSize, FWantedTime};
  FWanted.clear();
  // Only while the file is the browser's current picture (not when the selection went to a
  // file without one, or to none).
  if (!VM_DM || !VM_DM->FSelImage || VM_DM->getFilePath() != path) return;
  const QImage thumb = shell::ThumbnailService::instance().cached(key);
  if (thumb.isNull()) return;
  FBitmap.AssignQImage(thumb);
  FBitmap.SetResampler<gr32::TDraftResampler>();
  FBitmap.Changed();
}

QRect TPreviewImgView::PictureRect() const {
  if (FShown.isNull()) return QRect();
  const QSize fit = FShown.size().scaled(size(), Qt::KeepAspectRatio);
  return QRect((width() - fit.width()) / 2, (height() - fit.height()) / 2, fit.width(), fit.height());
}

void TPreviewImgView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::white);
  if (FShown.isNull()) return;
  // Nearest, as the view's resampler; a smaller picture standing in for the preview is enlarged
  // smoothly, as the draft resampler it is given does.
  const QRect target = PictureRect();
  p.setRenderHint(QPainter::SmoothPixmapTransform, target.width() > FShown.width());
  p.drawImage(target, FShown);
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
