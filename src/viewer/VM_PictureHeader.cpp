/*
 * Reads a picture's stored size, Exif or TIFF orientation and the location of its Exif thumbnail
 * through the image library's header step, without decoding pixels. Header reads all go through
 * FromLibrary, which starts the library when needed and turns a refusal or a std::exception into
 * false. Orientations 1 to 8 map to the 2×2 matrices of kMatrices, so they can be composed and
 * inverted by matrix arithmetic, with any out-of-range value read as 1. Orient and Oriented turn a
 * whole TBitmap32 or QImage. OrientedRect and OrientPart map pixels one by one through
 * UprightPoint.
 */
#include "VM_PictureHeader.h"

#include <QFile>
#include <QTransform>
#include <cstdlib>
#include <cstring>

#include "VM_DM_Image.h"
#include "VM_DM_Unit.h"
#include "gr32/GR32.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingJpeg.h"
#include "jpeg/JpegLib.h"

namespace viewer::image {

namespace {

// The image library's codec extension of a sniffed type: the viewer's other names of a format
// read by the same codec.
std::string CodecExt(const QString& ext) {
  // The leading dot is dropped, so ".TIFF" becomes "tiff" and then "tif". Names with no alias pass
  // through lower-cased.
  const QString e = ext.mid(1).toLower();
  if (e == QLatin1String("vda") || e == QLatin1String("vst") || e == QLatin1String("icb")) return "tga";
  if (e == QLatin1String("pcc")) return "pcx";
  if (e == QLatin1String("tiff")) return "tif";
  return e.toStdString();
}

// What the image library's header step gives; false when it reads nothing or refuses the header.
template <class Read>
bool FromLibrary(Read&& read, TPictureHeader& out) {
  // Reset first: out is filled only after a successful read, so any failure leaves the default
  // header (orientation 1, no thumbnail).
  out = {};
  if (!imaging::ImagingInitialized()) imaging::InitializeImaging();  // any thread may ask
  imaging::TImageFileHeader h;
  try {
    // A false return and a thrown std::exception both count as no header.
    if (!read(h)) return false;
  } catch (const std::exception&) {
    return false;
  }
  out.Width = h.Width;
  out.Height = h.Height;
  out.Orientation = h.Orientation;
  out.ThumbnailOffset = uint64_t(h.ThumbnailOffset);
  out.ThumbnailSize = h.ThumbnailSize;
  return true;
}

// The header of page `page` of a file read as the sniffed type `ext`.
bool LibraryHeader(const QString& path, const QString& ext, int page, TPictureHeader& out) {
  return FromLibrary(
      [&](imaging::TImageFileHeader& h) {
        imaging::TImageFileFormat* codec = imaging::FindImageFileFormatByExt(CodecExt(ext));
        // A null codec, meaning no format is registered for the name, gives false without touching
        // the file.
        return codec && codec->LoadHeaderFromFile(NativePath(path), h, page);
      },
      out);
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
// Row-major {a, b, c, d}: an offset (x, y) becomes (a·x + b·y, c·x + d·y). For example, 6 sends
// (x, y) to (−y, x), so the stored top-left corner lands top-right, which is a clockwise quarter
// turn. Entry 0 is never read, because Valid never returns 0.
constexpr TMatrix kMatrices[9] = {
    {1, 0, 0, 1},                                                // (unused)
    {1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},  // 1 upright .. 4
    {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0},  // 5 transposed .. 8
};

// Any value outside 1..8, such as 0 or 9, is treated as upright.
int Valid(int o) { return o >= 1 && o <= 8 ? o : 1; }

// The eight matrices are closed under products and transposition, so the matrices built by the
// callers below always match one of them. The final 1 is a fallback.
int FromMatrix(const TMatrix& m) {
  for (int o = 1; o <= 8; ++o)
    if (kMatrices[o] == m) return o;
  return 1;
}

}  // namespace

// For orientations 5 to 8 the stored height becomes the width. A picture stored as 4000×3000 with
// orientation 6 shows 3000 wide.
int TPictureHeader::UprightWidth() const { return SwapsSides(Orientation) ? Height : Width; }
int TPictureHeader::UprightHeight() const { return SwapsSides(Orientation) ? Width : Height; }

bool ReadPictureHeader(const QString& path, const QString& ext, TPictureHeader& header) {
  header = {};
  // An empty ext is refused without opening the file. Only page 0 is read.
  return !ext.isEmpty() && LibraryHeader(path, ext, 0, header);
}

bool ReadJpegHeader(const uint8_t* data, size_t size, TPictureHeader& header) {
  header = {};
  // The library takes a 32-bit size, so larger buffers are refused before any read.
  return size <= size_t(INT32_MAX) &&
         FromLibrary(
             [&](imaging::TImageFileHeader& h) {
               auto* jpeg = imaging::FindImageFileFormatByClass<imaging::TJpegFileFormat>();
               return jpeg && jpeg->LoadHeaderFromMemory(data, int32_t(size), h);
             },
             header);
}

QImage ExifThumbnail(const QString& path) {
  TPictureHeader h;
  // The header is read as a JPEG whatever the file holds. A thumbnail under 4 bytes is treated as
  // none.
  if (!ReadPictureHeader(path, QStringLiteral(".JPG"), h) || h.ThumbnailSize < 4) return QImage();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly) || !file.seek(qint64(h.ThumbnailOffset))) return QImage();
  const QByteArray bytes = file.read(qint64(h.ThumbnailSize));
  // A short read, or data that do not begin with the JPEG start marker FF D8, means there is no
  // usable thumbnail.
  if (bytes.size() != qsizetype(h.ThumbnailSize) || !bytes.startsWith("\xFF\xD8")) return QImage();
  try {
    platform::jpeg::TDecoder decoder(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                     size_t(bytes.size()));
    decoder.ReadHeader();
    // On little-endian machines BGRX rows have the byte order of QImage::Format_RGB32, so the
    // decoder can write straight into the image.
    decoder.SetOutput(platform::jpeg::TPixelLayout::BGRX);
    const platform::jpeg::TSize size = decoder.OutputSize();
    // A thumbnail is small; anything else is no thumbnail.
    if (size.Width == 0 || size.Height == 0 || size.Width > 1024 || size.Height > 1024) return QImage();
    QImage image(int(size.Width), int(size.Height), QImage::Format_RGB32);
    if (image.isNull()) return QImage();
    decoder.Start();
    decoder.ReadRows(image.bits(), ptrdiff_t(image.bytesPerLine()));
    // Rows are decoded into the image's own buffer at its stride. Fewer rows than the height means
    // the thumbnail is truncated, and the result is a null image.
    if (decoder.RowsRead() != size.Height) return QImage();
    decoder.Finish();
    return Oriented(image, h.Orientation);
  } catch (const std::exception&) {
    return QImage();
  }
}

bool SwapsSides(int orientation) { return orientation >= 5 && orientation <= 8; }

// p is applied first, so the result is the product q·p. For example, 6 then 6: {0,−1,1,0}² =
// {−1,0,0,−1}, which is 3, the half turn.
int ComposeOrientation(int first, int second) {
  const TMatrix& p = kMatrices[Valid(first)];
  const TMatrix& q = kMatrices[Valid(second)];
  return FromMatrix(
      {q.a * p.a + q.b * p.c, q.a * p.b + q.b * p.d, q.c * p.a + q.d * p.c, q.c * p.b + q.d * p.d});
}

int InverseOrientation(int orientation) {
  const TMatrix& m = kMatrices[Valid(orientation)];
  // For example, 6 {0,−1,1,0} transposes to {0,1,−1,0}, which is 8: a clockwise quarter turn is
  // undone by an anticlockwise one.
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
  // Other sniffed types return 1 without opening the file, and a failed header read also gives 1.
  if (!IsJpegExt(ext) && !IsTiffExt(ext)) return 1;
  TPictureHeader h;
  return LibraryHeader(path, ext, page, h) ? h.Orientation : 1;
}

int FileOrientation(const QString& path) {
  // Only the two signatures that can carry one.
  QFile file(path);
  char head[4] = {};
  // A file that cannot be opened, or is shorter than four bytes, counts as upright.
  if (!file.open(QIODevice::ReadOnly) || file.read(head, 4) != 4) return 1;
  if (head[0] == '\xFF' && head[1] == '\xD8') return FileOrientation(path, QStringLiteral(".JPG"));
  // These are the two TIFF byte-order signatures: little-endian "II*\0" and big-endian "MM\0*".
  if (std::memcmp(head, "II*\0", 4) == 0 || std::memcmp(head, "MM\0*", 4) == 0)
    return FileOrientation(path, QStringLiteral(".TIF"));
  return 1;
}

int LeftAfterTopLeftRead(int orientation) {
  // done is the orientation folded into 1..4, which libtiff has already applied; the result undoes
  // it and then applies o. For 1 to 4 this always gives 1. For 6, done is 2 and compose(2, 6) =
  // M6·M2 = {0,−1,−1,0}, which is 7.
  const int o = Valid(orientation);
  const int done = o > 4 ? o - 4 : o;
  return ComposeOrientation(InverseOrientation(done), o);
}

void Orient(gr32::TBitmap32& bitmap, int orientation) {
  // Values outside 2..8 return before Changed, so an upright bitmap is not marked changed.
  // Orientations 5 and 7 are each a quarter turn followed by a mirror.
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
  // This is the integer form of kMatrices, with the origin moved back to the top-left corner. For
  // example, 6 on a stored 4×3 picture sends (0, 0) to (2, 0), since the upright picture is 3
  // wide.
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
  // Both corners are mapped and the rectangle is then normalized, because turns and mirrors can
  // change which corner is top-left. For example, orientation 3 on 10×10 maps (0,0)–(1,1) to
  // (9,9)–(8,8), which normalizes to (8,8)–(9,9).
  return QRect(UprightPoint(part.left(), part.top(), width, height, orientation),
               UprightPoint(part.right(), part.bottom(), width, height, orientation))
      .normalized();
}

void OrientPart(const gr32::TBitmap32& stored, const QRect& part, gr32::TBitmap32& upright, int orientation) {
  const int w = stored.Width(), h = stored.Height();
  // The part is clipped to the stored picture, so a part lying wholly outside copies nothing.
  const QRect from = part.intersected(QRect(0, 0, w, h));
  if (from.isEmpty()) return;
  // Each stored row goes along a row or a column of the upright picture.
  const QPoint first = UprightPoint(from.left(), from.top(), w, h, orientation);
  // These are the upright steps for one stored pixel to the right and one stored row down. Each is
  // a unit step along one axis; for 6, along is (0, 1) and down is (−1, 0).
  const QPoint along = UprightPoint(from.left() + 1, from.top(), w, h, orientation) - first;
  const QPoint down = UprightPoint(from.left(), from.top() + 1, w, h, orientation) - first;
  const ptrdiff_t stride = upright.Width();
  // The steps become pointer offsets in upright, which must have the upright size. For 6, step is
  // one upright row (stride) and rowStep is −1.
  const ptrdiff_t step = along.x() + along.y() * stride, rowStep = down.x() + down.y() * stride;
  gr32::TColor32* start = upright.Bits() + first.x() + first.y() * stride;
  for (int y = from.top(); y <= from.bottom(); ++y, start += rowStep) {
    // Stored pixels are read along contiguous rows of width w, while the writes walk the upright
    // bitmap by step.
    const gr32::TColor32* src = stored.Bits() + size_t(y) * w + from.left();
    gr32::TColor32* dst = start;
    for (int x = from.left(); x <= from.right(); ++x, dst += step) *dst = *src++;
  }
  upright.Changed();
}

QImage Oriented(const QImage& image, int orientation) {
  // This is the QImage counterpart of Orient, built from mirrors and QTransform rotations; with y
  // pointing down, a positive angle turns clockwise on screen.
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
