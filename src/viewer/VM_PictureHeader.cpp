#include "VM_PictureHeader.h"

#include <QFile>
#include <QTransform>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "VM_DM_Unit.h"
#include "gr32/GR32.h"
#include "jpeg/JpegLib.h"

namespace viewer::image {

namespace {

// ---------------------------------------------------------------- bytes

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }
uint32_t Le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t Le32(const uint8_t* p) { return Le16(p + 2) << 16 | Le16(p); }

// Reads `size` bytes at `offset`; false when the data end before.
using TReadAt = std::function<bool(uint64_t offset, void* out, size_t size)>;

TReadAt FileReader(QFile& file) {
  return [&file](uint64_t offset, void* out, size_t size) {
    return offset <= uint64_t(INT64_MAX) && file.seek(qint64(offset)) &&
           file.read(static_cast<char*>(out), qint64(size)) == qint64(size);
  };
}

TReadAt MemoryReader(const QByteArray& data) {
  return [&data](uint64_t offset, void* out, size_t size) {
    if (offset > uint64_t(data.size()) || size > uint64_t(data.size()) - offset) return false;
    std::memcpy(out, data.constData() + offset, size);
    return true;
  };
}

bool Plausible(const TPictureHeader& h) { return h.Width > 0 && h.Height > 0; }

// ---------------------------------------------------------------- TIFF

// Directory `index` (a page) of a TIFF structure starting at `base`: the size (when given) and
// the orientation. False when it is no classic TIFF or that directory cannot be read.
bool ReadTiffDirectory(const TReadAt& read, uint64_t base, TPictureHeader& h, int index = 0) {
  uint8_t head[8];
  if (!read(base, head, sizeof head)) return false;
  bool little;
  if (head[0] == 'I' && head[1] == 'I')
    little = true;
  else if (head[0] == 'M' && head[1] == 'M')
    little = false;
  else
    return false;
  const auto u16 = [little](const uint8_t* p) { return little ? Le16(p) : Be16(p); };
  const auto u32 = [little](const uint8_t* p) { return little ? Le32(p) : Be32(p); };
  if (u16(head + 2) != 42) return false;
  uint64_t ifd = base + u32(head + 4);
  uint8_t countBytes[2];
  if (!read(ifd, countBytes, 2)) return false;
  uint32_t count = u16(countBytes);
  for (int page = 0; page < index; ++page) {
    uint8_t next[4];
    if (!read(ifd + 2 + uint64_t(count) * 12, next, 4) || u32(next) == 0) return false;
    ifd = base + u32(next);
    if (!read(ifd, countBytes, 2)) return false;
    count = u16(countBytes);
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t e[12];
    if (!read(ifd + 2 + uint64_t(i) * 12, e, sizeof e)) return false;
    const uint32_t tag = u16(e), type = u16(e + 2);
    // SHORT or LONG, one value, held in the entry itself.
    uint32_t value;
    if (type == 3)
      value = u16(e + 8);
    else if (type == 4)
      value = u32(e + 8);
    else
      continue;
    if (tag == 256)
      h.Width = int(std::min<uint32_t>(value, INT32_MAX));
    else if (tag == 257)
      h.Height = int(std::min<uint32_t>(value, INT32_MAX));
    else if (tag == 274 && value >= 1 && value <= 8)
      h.Orientation = int(value);
    else if (tag == 513)  // the thumbnail's JPEG, from the TIFF header
      h.ThumbnailOffset = value;
    else if (tag == 514)
      h.ThumbnailSize = value;
  }
  return true;
}

// ---------------------------------------------------------------- JPEG

bool IsFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The segments up to the frame header: its size, and the orientation of the first Exif segment.
bool ReadJpegSegments(const TReadAt& read, TPictureHeader& h) {
  uint8_t b[4];
  if (!read(0, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return false;
  uint64_t at = 2;
  bool exifSeen = false;
  for (int segments = 0; segments < 10000; ++segments) {
    if (!read(at, b, 2) || b[0] != 0xFF) return false;
    const uint8_t marker = b[1];
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    if (marker == 0xD9 || marker == 0xDA) return false;  // no frame header before the data
    if (!read(at + 2, b, 2)) return false;
    const uint32_t length = Be16(b);
    if (length < 2) return false;
    if (IsFrameMarker(marker)) {
      uint8_t sof[5];
      if (length < 7 || !read(at + 4, sof, sizeof sof)) return false;
      h.Height = int(Be16(sof + 1));
      h.Width = int(Be16(sof + 3));
      return Plausible(h);
    }
    if (marker == 0xE1 && !exifSeen && length >= 8 + 6) {
      QByteArray exif(int(length - 2), Qt::Uninitialized);
      if (read(at + 4, exif.data(), size_t(exif.size())) && exif.startsWith(QByteArray("Exif\0\0", 6))) {
        exifSeen = true;
        TPictureHeader tiff;
        if (ReadTiffDirectory(MemoryReader(exif), 6, tiff)) h.Orientation = tiff.Orientation;
        // The thumbnail's directory follows the main one; its JPEG must lie within the segment.
        TPictureHeader thumb;
        if (ReadTiffDirectory(MemoryReader(exif), 6, thumb, 1) && thumb.ThumbnailSize > 0 &&
            thumb.ThumbnailOffset <= uint64_t(exif.size()) - 6 &&
            thumb.ThumbnailSize <= uint64_t(exif.size()) - 6 - thumb.ThumbnailOffset) {
          h.ThumbnailOffset = at + 4 + 6 + thumb.ThumbnailOffset;
          h.ThumbnailSize = thumb.ThumbnailSize;
        }
      }
    }
    at += 2 + uint64_t(length);
  }
  return false;
}

// ---------------------------------------------------------------- the others

bool ReadFixedHeader(const TReadAt& read, const QString& ext, TPictureHeader& h) {
  uint8_t b[32] = {};
  if (ext == QLatin1String(".PNG")) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (!read(0, b, 24) || std::memcmp(b, sig, 8) != 0 || std::memcmp(b + 12, "IHDR", 4) != 0) return false;
    h.Width = int(std::min<uint32_t>(Be32(b + 16), INT32_MAX));
    h.Height = int(std::min<uint32_t>(Be32(b + 20), INT32_MAX));
  } else if (ext == QLatin1String(".GIF")) {
    if (!read(0, b, 10) || std::memcmp(b, "GIF", 3) != 0) return false;
    h.Width = int(Le16(b + 6));
    h.Height = int(Le16(b + 8));
  } else if (ext == QLatin1String(".BMP")) {
    if (!read(0, b, 26) || b[0] != 'B' || b[1] != 'M') return false;
    if (Le32(b + 14) == 12) {
      h.Width = int(Le16(b + 18));
      h.Height = int(Le16(b + 20));
    } else {
      const int32_t w = int32_t(Le32(b + 18)), hh = int32_t(Le32(b + 22));
      if (w == INT32_MIN || hh == INT32_MIN) return false;
      h.Width = w;
      h.Height = std::abs(hh);  // negative: rows top-down
    }
  } else if (ext == QLatin1String(".PSD")) {
    if (!read(0, b, 26) || std::memcmp(b, "8BPS", 4) != 0) return false;
    h.Height = int(std::min<uint32_t>(Be32(b + 14), INT32_MAX));
    h.Width = int(std::min<uint32_t>(Be32(b + 18), INT32_MAX));
  } else if (ext == QLatin1String(".TGA") || ext == QLatin1String(".VDA") || ext == QLatin1String(".VST") ||
             ext == QLatin1String(".ICB")) {
    if (!read(0, b, 18)) return false;
    h.Width = int(Le16(b + 12));
    h.Height = int(Le16(b + 14));
  } else if (ext == QLatin1String(".PCX") || ext == QLatin1String(".PCC")) {
    if (!read(0, b, 12) || b[0] != 0x0A) return false;
    h.Width = int(Le16(b + 8)) - int(Le16(b + 4)) + 1;
    h.Height = int(Le16(b + 10)) - int(Le16(b + 6)) + 1;
  } else if (ext == QLatin1String(".DDS")) {
    if (!read(0, b, 20) || std::memcmp(b, "DDS ", 4) != 0) return false;
    h.Height = int(std::min<uint32_t>(Le32(b + 12), INT32_MAX));
    h.Width = int(std::min<uint32_t>(Le32(b + 16), INT32_MAX));
  } else {
    return false;
  }
  return Plausible(h);
}

bool IsJpegExt(const QString& ext) {
  return ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG") || ext == QLatin1String(".JPE");
}

bool IsTiffExt(const QString& ext) { return ext == QLatin1String(".TIF") || ext == QLatin1String(".TIFF"); }

// ---------------------------------------------------------------- orientations

// Each orientation as the matrix that takes a stored pixel's offset from the centre (x right,
// y down) to its place in the upright picture.
struct TMatrix {
  int a, b, c, d;
  bool operator==(const TMatrix&) const = default;
};
constexpr TMatrix kMatrices[9] = {
    {1, 0, 0, 1},                                                // (unused)
    {1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},  // 1 upright .. 4
    {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0},  // 5 transposed .. 8
};

int Valid(int o) { return o >= 1 && o <= 8 ? o : 1; }

int FromMatrix(const TMatrix& m) {
  for (int o = 1; o <= 8; ++o)
    if (kMatrices[o] == m) return o;
  return 1;
}

}  // namespace

int TPictureHeader::UprightWidth() const { return SwapsSides(Orientation) ? Height : Width; }
int TPictureHeader::UprightHeight() const { return SwapsSides(Orientation) ? Width : Height; }

bool ReadPictureHeader(const QString& path, const QString& ext, TPictureHeader& header) {
  header = {};
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const TReadAt read = FileReader(file);
  TPictureHeader h;
  bool ok;
  if (IsJpegExt(ext))
    ok = ReadJpegSegments(read, h);
  else if (IsTiffExt(ext))
    ok = ReadTiffDirectory(read, 0, h) && Plausible(h);
  else
    ok = ReadFixedHeader(read, ext, h);
  if (ok) header = h;
  return ok;
}

bool ReadJpegHeader(const uint8_t* data, size_t size, TPictureHeader& header) {
  header = {};
  if (size > size_t(INT32_MAX)) return false;
  const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
  TPictureHeader h;
  if (!ReadJpegSegments(MemoryReader(bytes), h)) return false;
  header = h;
  return true;
}

QImage ExifThumbnail(const QString& path) {
  TPictureHeader h;
  if (!ReadPictureHeader(path, QStringLiteral(".JPG"), h) || h.ThumbnailSize < 4) return QImage();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(h.ThumbnailOffset))) return QImage();
  const QByteArray bytes = file.read(qint64(h.ThumbnailSize));
  if (bytes.size() != qsizetype(h.ThumbnailSize) || !bytes.startsWith("\xFF\xD8")) return QImage();
  try {
    platform::jpeg::TDecoder decoder(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                     size_t(bytes.size()));
    decoder.ReadHeader();
    decoder.SetOutput(platform::jpeg::TPixelLayout::BGRX);
    const platform::jpeg::TSize size = decoder.OutputSize();
    // A thumbnail is small; anything else is no thumbnail.
    if (size.Width == 0 || size.Height == 0 || size.Width > 1024 || size.Height > 1024) return QImage();
    QImage image(int(size.Width), int(size.Height), QImage::Format_RGB32);
    if (image.isNull()) return QImage();
    decoder.Start();
    decoder.ReadRows(image.bits(), ptrdiff_t(image.bytesPerLine()));
    if (decoder.RowsRead() != size.Height) return QImage();
    decoder.Finish();
    return Oriented(image, h.Orientation);
  } catch (const std::exception&) {
    return QImage();
  }
}

bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

int ComposeOrientation(int first, int second) {
  const TMatrix& p = kMatrices[Valid(first)];
  const TMatrix& q = kMatrices[Valid(second)];
  return FromMatrix(
      {q.a * p.a + q.b * p.c, q.a * p.b + q.b * p.d, q.c * p.a + q.d * p.c, q.c * p.b + q.d * p.d});
}

int InverseOrientation(int orientation) {
  const TMatrix& m = kMatrices[Valid(orientation)];
  return FromMatrix({m.a, m.c, m.b, m.d});  // orthogonal: the inverse is the transpose
}

int OrientationOfTurn(TTransOption op) {
  switch (op) {
    case toRotate90:
      return 6;
    case toRotate180:
      return 3;
    case toRotate270:
      return 8;
    case toFlipHorz:
      return 2;
    case toFlipVert:
      return 4;
    default:
      return 1;
  }
}

int FileOrientation(const QString& path, const QString& ext, int page) {
  const bool jpeg = IsJpegExt(ext), tiff = IsTiffExt(ext);
  if (!jpeg && !tiff) return 1;
  TPictureHeader h;
  if (jpeg) return ReadPictureHeader(path, ext, h) ? h.Orientation : 1;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !ReadTiffDirectory(FileReader(file), 0, h, page)) return 1;
  return h.Orientation;
}

int FileOrientation(const QString& path) {
  // Only the two signatures that can carry one (any thread may ask).
  QFile file(path);
  char head[4] = {};
  if (!file.open(QIODevice::ReadOnly) || file.read(head, 4) != 4) return 1;
  if (head[0] == '\xFF' && head[1] == '\xD8') return FileOrientation(path, QStringLiteral(".JPG"));
  if (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)
    return FileOrientation(path, QStringLiteral(".TIF"));
  return 1;
}

int LeftAfterTopLeftRead(int orientation) {
  const int o = Valid(orientation);
  const int done = o > 4 ? o - 4 : o;
  return ComposeOrientation(InverseOrientation(done), o);
}

void Orient(gr32::TBitmap32& bitmap, int orientation) {
  switch (Valid(orientation)) {
    case 2:
      bitmap.FlipHorz();
      break;
    case 3:
      bitmap.Rotate180();
      break;
    case 4:
      bitmap.FlipVert();
      break;
    case 5:
      bitmap.Rotate90();
      bitmap.FlipHorz();
      break;
    case 6:
      bitmap.Rotate90();
      break;
    case 7:
      bitmap.Rotate90();
      bitmap.FlipVert();
      break;
    case 8:
      bitmap.Rotate270();
      break;
    default:
      return;
  }
  bitmap.Changed();
}

namespace {

// Where stored pixel (x, y) of a width x height picture lies upright.
QPoint UprightPoint(int x, int y, int width, int height, int orientation) {
  switch (Valid(orientation)) {
    case 2:
      return {width - 1 - x, y};
    case 3:
      return {width - 1 - x, height - 1 - y};
    case 4:
      return {x, height - 1 - y};
    case 5:
      return {y, x};
    case 6:
      return {height - 1 - y, x};
    case 7:
      return {height - 1 - y, width - 1 - x};
    case 8:
      return {y, width - 1 - x};
    default:
      return {x, y};
  }
}

}  // namespace

QRect OrientedRect(const QRect& part, int width, int height, int orientation) {
  return QRect(UprightPoint(part.left(), part.top(), width, height, orientation),
               UprightPoint(part.right(), part.bottom(), width, height, orientation))
      .normalized();
}

void OrientPart(const gr32::TBitmap32& stored, const QRect& part, gr32::TBitmap32& upright, int orientation) {
  const int w = stored.Width(), h = stored.Height();
  const QRect from = part.intersected(QRect(0, 0, w, h));
  if (from.isEmpty()) return;
  // Each stored row goes along a row or a column of the upright picture.
  const QPoint first = UprightPoint(from.left(), from.top(), w, h, orientation);
  const QPoint along = UprightPoint(from.left() + 1, from.top(), w, h, orientation) - first;
  const QPoint down = UprightPoint(from.left(), from.top() + 1, w, h, orientation) - first;
  const ptrdiff_t stride = upright.Width();
  const ptrdiff_t step = along.x() + along.y() * stride, rowStep = down.x() + down.y() * stride;
  gr32::TColor32* start = upright.Bits() + first.x() + first.y() * stride;
  for (int y = from.top(); y <= from.bottom(); ++y, start += rowStep) {
    const gr32::TColor32* src = stored.Bits() + size_t(y) * w + from.left();
    gr32::TColor32* dst = start;
    for (int x = from.left(); x <= from.right(); ++x, dst += step) *dst = *src++;
  }
  upright.Changed();
}

QImage Oriented(const QImage& image, int orientation) {
  switch (Valid(orientation)) {
    case 2:
      return image.mirrored(true, false);
    case 3:
      return image.mirrored(true, true);
    case 4:
      return image.mirrored(false, true);
    case 5:
      return image.transformed(QTransform().rotate(90)).mirrored(true, false);
    case 6:
      return image.transformed(QTransform().rotate(90));
    case 7:
      return image.transformed(QTransform().rotate(90)).mirrored(false, true);
    case 8:
      return image.transformed(QTransform().rotate(270));
    default:
      return image;
  }
}

}  // namespace viewer::image
