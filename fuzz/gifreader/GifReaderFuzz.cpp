// Any bytes load as a GIF or fail with the reader's errors; so do decoding and drawing every frame.
#include <cstddef>
#include <cstdint>

#include "imaging/vcl/GifAnim.h"
#include "rtl/Exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  imaging::TGifAnimImage gif;
  rtl::TMemoryStream stream;
  stream.WriteBuffer(data, static_cast<int64_t>(size));
  stream.SetPosition(0);
  try {
    gif.LoadFromStream(stream);
  } catch (const rtl::Exception&) {
  }
  vcl::TBitmap target(16, 16);
  for (int i = 0; i < gif.Count(); ++i) {
    try {
      imaging::TGifAnimFrame& frame = gif.GetFrame(i);
      frame.Draw(target.Canvas(), rtl::Rect(0, 0, 16, 16), true);
      frame.ColorCount();
      frame.Comment();
    } catch (const rtl::Exception&) {
    }
  }
  gif.PixelFormat();
  gif.Transparent();
  try {
    gif.Palette();
  } catch (const rtl::Exception&) {
  }
  return 0;
}
