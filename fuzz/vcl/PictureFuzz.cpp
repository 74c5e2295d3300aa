// One picture class's reader on arbitrary bytes: it may refuse them, never crash.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "rtl/Streams.h"
#include "vcl/GIFImg.h"
#include "vcl/Graphics.h"
#include "vcl/Icon.h"
#include "vcl/Jpeg.h"
#include "vcl/PngImage.h"
#include "vcl/WICImage.h"

namespace {

std::unique_ptr<vcl::TGraphic> Make() {
  std::string kind = FUZZ_PICTURE_KIND;
  if (kind == "png") return std::make_unique<vcl::TPngImage>();
  if (kind == "jpeg") return std::make_unique<vcl::TJPEGImage>();
  if (kind == "gif") return std::make_unique<vcl::TGIFImage>();
  if (kind == "tiff") return std::make_unique<vcl::TWICImage>();
  if (kind == "ico") return std::make_unique<vcl::TIcon>();
  return std::make_unique<vcl::TBitmap>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtl::TMemoryStream s;
  std::string kind = FUZZ_PICTURE_KIND;
  // The TIFF target goes through the imaging-component class, which reads by content.
  if (kind == "tiff" && size >= 4) s.WriteBuffer("II*\0", 4);
  s.WriteBuffer(data, int64_t(size));
  s.SetPosition(0);
  auto g = Make();
  try {
    g->LoadFromStream(s);
    // Saving is fuzzed on pictures of ordinary size; a huge one would only measure the encoder.
    rtl::TMemoryStream out;
    if (!g->Empty() && int64_t(g->Width()) * g->Height() <= (int64_t{1} << 24)) g->SaveToStream(out);
  } catch (const std::exception&) {
  }
  return 0;
}
