/*
 * Sends each kind of picture to its decoder: WMF and EMF go to DecodeWmf and DecodeEmf, and JPEG
 * XR goes to DecodeJxrInto, which asks for its buffer through a callback. NewPicture is where the
 * size is checked against maxPixels and the ARGB32 picture is allocated.
 */
#include "PictureDecoder.h"

#include <string>

#include "JxrDecode.h"

namespace decoder {

bool KindFromName(std::string_view name, TPictureKind& kind) {
  if (name == "wmf")
    kind = TPictureKind::Wmf;
  else if (name == "emf")
    kind = TPictureKind::Emf;
  else if (name == "jxr")
    kind = TPictureKind::Jxr;
  else
    return false;
  return true;
}

QImage NewPicture(int64_t width, int64_t height, int64_t maxPixels, bool white) {
  CheckSize(width, height, maxPixels);
  QImage image(int(width), int(height), QImage::Format_ARGB32);
  // A null image means the allocation failed.
  if (image.isNull()) throw EDecodeError(TReason::NoMemory);
  if (white) image.fill(0xFFFFFFFFu);
  return image;
}

void PrepareDecoding(TPictureKind kind) {
  if (kind != TPictureKind::Jxr) PrepareMetafiles();
}

QImage DecodePicture(TPictureKind kind, const uint8_t* data, size_t size, int64_t maxPixels) {
  // Empty data is refused before any decoder sees it.
  if (size == 0) throw EDecodeError(TReason::Empty);
  switch (kind) {
    case TPictureKind::Wmf:
      return DecodeWmf(data, size, maxPixels);
    case TPictureKind::Emf:
      return DecodeEmf(data, size, maxPixels);
    case TPictureKind::Jxr: {
      QImage image;
      // The picture is made, and checked against maxPixels, only once the decoder has read the
      // size; the decoder then writes the pixels into its bits.
      DecodeJxrInto(data, size, maxPixels, [&](int width, int height) {
        image = NewPicture(width, height, maxPixels, false);
        return reinterpret_cast<uint32_t*>(image.bits());
      });
      return image;
    }
  }
  // Reached only for a kind value outside the enum, since every case returns.
  throw EDecodeError(TReason::Unsupported);
}

}  // namespace decoder
