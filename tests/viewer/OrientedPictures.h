#pragma once
// Photos whose Exif orientation says how their stored rows are to be turned, and what they
// look like upright.
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace vmtest {

// Stored rows of w x h: red top left, blue top right, green bottom left, white bottom right.
inline QImage Quadrants(int w = 32, int h = 16) {
  QImage image(w, h, QImage::Format_RGB32);
  const QRgb colours[4] = {qRgb(255, 0, 0), qRgb(0, 0, 255), qRgb(0, 255, 0), qRgb(255, 255, 255)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, colours[(x >= w / 2) + 2 * (y >= h / 2)]);
  return image;
}

inline QByteArray JpegOf(const QImage& image, int quality = 95) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "JPEG", quality);
  return bytes;
}

// The JPEG with an Exif segment holding only the orientation, right after its start marker.
inline QByteArray Tagged(const QByteArray& jpeg, int orientation) {
  QByteArray exif("Exif\0\0", 6);
  const char tiff[] = {'I',  'I',  42, 0, 8, 0, 0, 0,  // little-endian, first directory at 8
                       1,    0,                        // one entry
                       0x12, 0x01, 3,  0, 1, 0, 0, 0, char(orientation), 0, 0, 0,  // Orientation
                       0,    0,    0,  0};                                         // no next
  exif.append(tiff, sizeof tiff);
  QByteArray segment("\xFF\xE1", 2);
  const int length = int(exif.size()) + 2;
  segment.append(char(length >> 8)).append(char(length & 0xFF)).append(exif);
  return jpeg.left(2) + segment + jpeg.mid(2);
}

// An uncompressed RGB TIFF of the image whose orientation tag says `orientation`.
inline QByteArray TiffOf(const QImage& image, int orientation) {
  QByteArray out;
  const auto u16 = [&out](int v) { out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF)); };
  const auto u32 = [&](int v) {
    u16(v & 0xFFFF);
    u16((v >> 16) & 0xFFFF);
  };
  const int w = image.width(), h = image.height();
  const int entries = 11, bits = 8 + 2 + entries * 12 + 4, pixels = bits + 6;
  out.append("II*\0", 4);
  u32(8);
  u16(entries);
  const auto entry = [&](int tag, int type, int count, int value) {
    u16(tag);
    u16(type);
    u32(count);
    if (type == 3 && count == 1) {
      u16(value);
      u16(0);
    } else {
      u32(value);
    }
  };
  entry(256, 4, 1, w);
  entry(257, 4, 1, h);
  entry(258, 3, 3, bits);  // 8, 8, 8
  entry(259, 3, 1, 1);     // no compression
  entry(262, 3, 1, 2);     // RGB
  entry(273, 4, 1, pixels);
  entry(274, 3, 1, orientation);
  entry(277, 3, 1, 3);
  entry(278, 4, 1, h);
  entry(279, 4, 1, w * h * 3);
  entry(284, 3, 1, 1);
  u32(0);
  u16(8);
  u16(8);
  u16(8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const QRgb c = image.pixel(x, y);
      out.append(char(qRed(c))).append(char(qGreen(c))).append(char(qBlue(c)));
    }
  return out;
}

// The colours at the corners (top left, top right, bottom left, bottom right) as R, B, G, W, or
// '?' for none of them; looked at a little inside.
inline QString Corners(const QImage& image) {
  if (image.isNull()) return QStringLiteral("empty");
  const int dx = qMax(1, image.width() / 8), dy = qMax(1, image.height() / 8);
  const QPoint at[4] = {{dx, dy},
                        {image.width() - 1 - dx, dy},
                        {dx, image.height() - 1 - dy},
                        {image.width() - 1 - dx, image.height() - 1 - dy}};
  QString out;
  for (const QPoint& p : at) {
    const QColor c(image.pixel(p));
    const bool r = c.red() > 160, g = c.green() > 160, b = c.blue() > 160;
    out += r && g && b ? 'W' : r && !g && !b ? 'R' : !r && g && !b ? 'G' : !r && !g && b ? 'B' : '?';
  }
  return out;
}

// The stored quadrants of 32 x 16 upright, as Pillow's ImageOps.exif_transpose turns them.
struct TUpright {
  int orientation;
  QSize size;
  const char* corners;
};
inline constexpr TUpright kUpright[8] = {
    {1, {32, 16}, "RBGW"}, {2, {32, 16}, "BRWG"}, {3, {32, 16}, "WGBR"}, {4, {32, 16}, "GWRB"},
    {5, {16, 32}, "RGBW"}, {6, {16, 32}, "GRWB"}, {7, {16, 32}, "WBGR"}, {8, {16, 32}, "BWRG"},
};

}  // namespace vmtest
