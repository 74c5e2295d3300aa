/*
 * Draws the viewer's SVG resources as pixmaps and cursors, scaled to keep their proportions and
 * centred on a transparent background. ButtonPicture draws the normal look at 54×40 and derives
 * the others pixel by pixel through Tinted: the active look is lightened by 25%, and the disabled
 * look is greyed and faded at the caller's size. A resource that cannot be loaded gives a null
 * pixmap, or a default cursor.
 */
#include "VM_Pictures.h"

#include <QFile>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace viewer {

namespace {
QPixmap Render(QSvgRenderer& svg, QSize size) {
  QPixmap pixmap(size);
  pixmap.fill(Qt::transparent);
  // The drawing keeps its proportions, centred.
  QSizeF s = svg.defaultSize();
  // For example, a 100×50 drawing in a 54×40 pixmap scales to 54×27 and is placed 6.5 pixels down,
  // leaving transparent bands above and below.
  s.scale(size, Qt::KeepAspectRatio);
  const QRectF target((size.width() - s.width()) / 2, (size.height() - s.height()) / 2, s.width(),
                      s.height());
  QPainter p(&pixmap);
  svg.render(&p, target);
  return pixmap;
}
}  // namespace

QPixmap RenderPicture(const QString& resource, QSize size) {
  QSvgRenderer svg(resource);
  return svg.isValid() ? Render(svg, size) : QPixmap();
}

namespace {
QPixmap Tinted(const QPixmap& source, bool grey, int lighter) {
  QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const QRgb c = row[x];
      int r = qRed(c), g = qGreen(c), b = qBlue(c);
      // grey maps the grey level into 128..213 and later cuts alpha to two thirds. lighter is the
      // percentage of the way to white: at 25, a red of 55 becomes 55 + 200·25/100 = 105.
      if (grey) r = g = b = 128 + qGray(c) / 3;
      r += (255 - r) * lighter / 100;
      g += (255 - g) * lighter / 100;
      b += (255 - b) * lighter / 100;
      row[x] = qRgba(r, g, b, grey ? qAlpha(c) * 2 / 3 : qAlpha(c));
    }
  }
  return QPixmap::fromImage(image);
}
}  // namespace

QPixmap ButtonPicture(const QString& name, QIcon::Mode mode, QSize disabledSize) {
  QSvgRenderer svg(QStringLiteral(":/viewer/buttons/%1.svg").arg(name));
  if (!svg.isValid()) return QPixmap();
  // Only the disabled look uses the caller's size; the normal and active looks are always 54×40.
  const QSize size(54, 40);
  switch (mode) {
    case QIcon::Active:
      return Tinted(Render(svg, size), false, 25);
    case QIcon::Disabled:
      return Tinted(Render(svg, disabledSize), true, 0);
    default:
      return Render(svg, size);
  }
}

QCursor ResourceCursor(const QString& name) {
  const QPixmap picture = RenderPicture(QStringLiteral(":/viewer/cursors/%1.svg").arg(name), QSize(32, 32));
  if (picture.isNull()) return QCursor();
  // The hot spot is the centre of the 32×32 picture.
  return QCursor(picture, 16, 16);
}

}  // namespace viewer
