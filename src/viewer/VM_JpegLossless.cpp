#include "VM_JpegLossless.h"

#include <QFile>
#include <algorithm>

#include "VM_DM_Image.h"
#include "VM_PictureHeader.h"
#include "exif/CarriedMetadata.h"
#include "gr32/GR32.h"
#include "jpeg/JpegLib.h"
#include "rtl/Exceptions.h"
#include "vcl/AtomicFile.h"

namespace viewer {

namespace {

namespace pj = platform::jpeg;

// The transform of the stored blocks for an orientation (2 to 8).
pj::TTurn TurnOf(int orientation) {
  switch (orientation) {
    case 2:
      return pj::TTurn::FlipHorz;
    case 3:
      return pj::TTurn::Rotate180;
    case 4:
      return pj::TTurn::FlipVert;
    case 5:
      return pj::TTurn::Transpose;
    case 6:
      return pj::TTurn::Rotate90;
    case 7:
      return pj::TTurn::Transverse;
    default:
      return pj::TTurn::Rotate270;
  }
}

// Decodes, turns as `orientation` says and encodes at quality with the source's chroma
// subsampling (turned with the picture) and its metadata carried over.
std::vector<uint8_t> Reencode(const uint8_t* data, size_t size, int orientation, int quality) {
  pj::TDecoder decoder(data, size);
  const pj::THeader& h = decoder.ReadHeader();
  const bool cmyk = h.Space == pj::TColorSpace::CMYK || h.Space == pj::TColorSpace::YCCK;
  // Four bytes a pixel either way: the bitmap's quarter turns and flips move them as they are.
  gr32::TBitmap32 pixels;
  pixels.SetSize(int(h.Width), int(h.Height));
  decoder.SetOutput(cmyk ? pj::TPixelLayout::CMYK : pj::TPixelLayout::BGRX);
  decoder.Start();
  decoder.ReadRows(reinterpret_cast<uint8_t*>(pixels.Bits()), ptrdiff_t(pixels.Width()) * 4);
  decoder.Finish();
  image::Orient(pixels, orientation);
  const bool swaps = image::SwapsSides(orientation);
  pj::TEncodeOptions options;
  options.Quality = std::clamp(quality, 1, 100);
  // A turned picture takes the transposed subsampling (4:2:2 becomes 4:4:0).
  options.HSampling = swaps ? h.VSampling : h.HSampling;
  options.VSampling = swaps ? h.HSampling : h.VSampling;
  options.GrayFile = h.Space == pj::TColorSpace::Gray;
  const std::vector<platform::TJpegAppSegment> metadata =
      platform::CarriedJpegMetadata(data, size, uint32_t(pixels.Width()), uint32_t(pixels.Height()));
  std::vector<uint8_t> out;
  pj::TEncoder encoder(out);
  encoder.Start(uint32_t(pixels.Width()), uint32_t(pixels.Height()),
                cmyk ? pj::TPixelLayout::CMYK : pj::TPixelLayout::BGRX, options);
  for (const platform::TJpegAppSegment& segment : metadata)
    encoder.WriteMarker(segment.Marker, segment.Data.data(), segment.Data.size());
  encoder.WriteRows(reinterpret_cast<const uint8_t*>(pixels.Bits()), ptrdiff_t(pixels.Width()) * 4,
                    uint32_t(pixels.Height()));
  encoder.Finish();
  return out;
}

}  // namespace

TJpegTurnResult TurnJpegData(const uint8_t* data, size_t size, TTransOption op, int quality) {
  if (op != toRotate90 && op != toRotate270 && op != toFlipHorz && op != toFlipVert)
    throw rtl::Exception("Not a quarter turn or a flip");
  return TurnJpegDataBy(data, size, image::OrientationOfTurn(op), quality);
}

TJpegTurnResult TurnJpegDataBy(const uint8_t* data, size_t size, int turn, int quality) {
  if (turn < 1 || turn > 8) throw rtl::Exception("Not a turn or a mirror");
  // The turn of the picture as shown: the stored blocks are turned upright and on in one go.
  image::TPictureHeader header;
  const int stored = image::ReadJpegHeader(data, size, header) ? header.Orientation : 1;
  const int orientation = image::ComposeOrientation(stored, turn);
  TJpegTurnResult result;
  if (orientation == 1) {
    // The turn undoes the tag: the blocks stay, only the tag becomes upright.
    pj::TDecoder(data, size).ReadHeader();  // raises for data that are no JPEG
    result.Data.assign(data, data + size);
    result.Lossless = true;
  } else if (std::optional<std::vector<uint8_t>> turned = pj::TurnLossless(data, size, TurnOf(orientation))) {
    result.Data = std::move(*turned);
    result.Lossless = true;
  } else {
    result.Data = Reencode(data, size, orientation, quality);
    return result;
  }
  const pj::THeader turned = pj::TDecoder(result.Data.data(), result.Data.size()).ReadHeader();
  platform::UprightTurnedJpeg(result.Data, turned.Width, turned.Height);
  return result;
}

namespace {

QByteArray ReadWhole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly))
    throw rtl::EFOpenError("Cannot open file \"" + path.toStdString() + "\". " +
                           file.errorString().toStdString());
  return file.readAll();
}

void WriteWhole(const QString& path, const TJpegTurnResult& turned) {
  vcl::WriteFileAtomically(QFile::encodeName(path).toStdString(), turned.Data.data(), turned.Data.size());
}

}  // namespace

bool TurnJpegFile(const QString& path, TTransOption op, int quality) {
  const QByteArray bytes = ReadWhole(path);
  const TJpegTurnResult turned =
      TurnJpegData(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), op, quality);
  WriteWhole(path, turned);
  return turned.Lossless;
}

bool WriteTurnedJpeg(const QString& ASource, const QString& ATarget, int turn, int quality) {
  TJpegTurnResult turned;
  try {
    const QByteArray bytes = ReadWhole(ASource);
    turned = TurnJpegDataBy(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), turn,
                            quality);
  } catch (const std::exception&) {
    return false;  // not readable as a JPEG: the caller writes the picture it holds
  }
  WriteWhole(ATarget, turned);
  return true;
}

bool IsJpegName(const QString& path) {
  const QString ext = image::UpperExt(path);
  return ext == QLatin1String(".JPG") || ext == QLatin1String(".JPEG") || ext == QLatin1String(".JPE");
}

bool LooksLikeJpeg(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = file.read(3);
  return head.size() == 3 && uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xD8 && uint8_t(head[2]) == 0xFF;
}

}  // namespace viewer
