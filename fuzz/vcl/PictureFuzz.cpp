// One picture class's reader on arbitrary bytes: it may refuse them, never crash. What loads is
// within the picture limit, is made into a bitmap as drawing and turning make it, and is saved
// again; the lossless class (PNG) reads back from what it saved the same pixels.
#include <zlib.h>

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
#include "vcl/PngImage.h"

namespace {

const std::string kKind = FUZZ_PICTURE_KIND;

std::unique_ptr<vcl::TGraphic> Make() {
  if (kKind == "png") return std::make_unique<vcl::TPngImage>();
  if (kKind == "jpeg") return std::make_unique<vcl::TJPEGImage>();
  if (kKind == "ico") return std::make_unique<vcl::TIcon>();
  return std::make_unique<vcl::TBitmap>();
}

std::vector<uint32_t> Pixels(const vcl::TBitmap& b) {
  std::vector<uint32_t> out(size_t(b.Width()) * size_t(b.Height()));
  for (int y = 0; y < b.Height(); ++y)
    b.ReadPixels(y, 0, b.Width(), out.data() + size_t(y) * size_t(b.Width()));
  return out;
}

bool SameBitmap(const vcl::TBitmap& a, const vcl::TBitmap& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() && Pixels(a) == Pixels(b);
}

// The saved bytes read back by the same class give the picture that was saved.
void CheckReadBack(const vcl::TGraphic& saved, rtl::TMemoryStream& bytes) {
  bytes.SetPosition(0);
  auto again = Make();
  again->LoadFromStream(bytes);  // a refusal escapes as an exception: a finding, see below
  vcl::TBitmap first, second;
  first.Assign(&saved);
  second.Assign(again.get());
  if (!SameBitmap(first, second)) std::abort();
}

// A PNG's chunks with their checksums made right: a mutation reaches the reader instead of
// being refused for its checksum.
std::vector<uint8_t> WithChunkChecksums(const uint8_t* data, size_t size) {
  std::vector<uint8_t> out(data, data + size);
  for (size_t pos = 8; size >= 8 && pos + 12 <= size;) {
    const uint32_t length =
        uint32_t(out[pos]) << 24 | uint32_t(out[pos + 1]) << 16 | uint32_t(out[pos + 2]) << 8 | out[pos + 3];
    if (length > size - pos - 12) break;
    const uint32_t crc = uint32_t(crc32(0, out.data() + pos + 4, uInt(length + 4)));
    for (int i = 0; i < 4; ++i) out[pos + 8 + length + size_t(i)] = uint8_t(crc >> (24 - 8 * i));
    pos += 12 + size_t(length);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtl::TMemoryStream s;
  if (kKind == "png") {
    const std::vector<uint8_t> fixed = WithChunkChecksums(data, size);
    s.WriteBuffer(fixed.data(), int64_t(fixed.size()));
  } else {
    s.WriteBuffer(data, int64_t(size));
  }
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
    if (kKind == "png") std::abort();  // a PNG is always saved
    return 0;
  }
  if (kKind == "png") {
    try {
      CheckReadBack(*g, out);
    } catch (const std::exception&) {
      std::abort();  // what the class wrote, it cannot read
    }
  }
  return 0;
}
