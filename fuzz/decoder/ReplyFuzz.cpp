// The picture classes' check of the decoder program's reply: any bytes give a picture of the
// size the reply states or EInvalidGraphic, never more than the pixel limit; and a reply taken
// as a picture is never one the reading would have cut off as grown past its bound.
#include <cstdint>

#include "decoder/DecoderProtocol.h"
#include "imaging/ImagingLimits.h"
#include "vcl/DecoderProcess.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = (imaging::SetMaxImagePixels(int64_t{1} << 20), true);
  (void)limited;
  vcl::TBitmap bitmap;
  try {
    vcl::ParseDecoderReply(data, size, "Fuzz", bitmap);
    if (int64_t(bitmap.Width()) * bitmap.Height() > vcl::MaxPicturePixels()) __builtin_trap();
    if (size > decoder::ReplyBound(data, size, vcl::MaxPicturePixels())) __builtin_trap();
  } catch (const vcl::EInvalidGraphic&) {
  }
  return 0;
}
