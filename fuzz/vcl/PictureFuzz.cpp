// One picture class's reader on arbitrary bytes: it may refuse them, never crash. What loads is
// within the picture limit, is made into a bitmap as drawing and turning make it, and is saved
// again.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "vcl/Graphics.h"
#include "vcl/Icon.h"
#include "vcl/Jpeg.h"

namespace {

const std::string kKind = FUZZ_PICTURE_KIND;

std::unique_ptr<vcl::TGraphic> Make() {
  if (kKind == "jpeg") return std::make_unique<vcl::TJPEGImage>();
  if (kKind == "ico") return std::make_unique<vcl::TIcon>();
  return std::make_unique<vcl::TBitmap>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtl::TMemoryStream s;
  s.WriteBuffer(data, int64_t(size));
  s.SetPosition(0);
  auto g = Make();
  try {
    g->LoadFromStream(s);
  } catch (const std::exception&) {
    return 0;
  }
  if (g->Empty()) return 0;
  // A picture above the limit must have been refused, not held.
  if (!vcl::PictureSizeAllowed(g->Width(), g->Height())) std::abort();
  // Drawing and saving are fuzzed on pictures of ordinary size; a huge one would only measure
  // the encoder.
  if (int64_t(g->Width()) * g->Height() > (int64_t{1} << 24)) return 0;
  rtl::TMemoryStream out;
  try {
    vcl::TBitmap shown;
    shown.Assign(g.get());
    g->SaveToStream(out);
  } catch (const std::exception&) {
    return 0;
  }
  return 0;
}
