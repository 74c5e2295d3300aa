// Animated PNG composition: the input describes a canvas and a run of frames (sizes, offsets,
// dispose and blend operations, pixels), from which a well-formed animated PNG is built and
// loaded. Whatever loads must be valid full-canvas images, one per animation frame; refusals
// are the library's errors.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
// The chunk writer of the codec tests.
#include "../../tests/imaging/NetworkGraphicsTestUtil.h"

using namespace imaging;

namespace {

using ngtest::Be32;
using ngtest::Bytes;

void Append(Bytes& file, const Bytes& chunk) { file.insert(file.end(), chunk.begin(), chunk.end()); }

struct Input {
  const uint8_t* p;
  size_t n, at = 0;
  uint8_t Next() { return at < n ? p[at++] : 0; }
};

struct Kind {
  uint8_t colorType;
  int bytes;  // per pixel at bit depth 8
};
constexpr Kind kKinds[] = {{6, 4}, {3, 1}, {2, 3}, {0, 1}, {4, 2}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool init = [] {
    InitializeImaging();
    return true;
  }();
  (void)init;
  Input in{data, size};
  const uint32_t cw = in.Next() % 24 + 1, ch = in.Next() % 24 + 1;
  const uint8_t flags = in.Next();
  const Kind kind = kKinds[flags % 5];
  const bool separateDefault = (flags & 0x10) != 0;
  const int claimDelta = static_cast<int8_t>(in.Next()) % 3;
  const uint32_t frameCount = in.Next() % 6 + 1;

  Bytes file = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr;
  Be32(ihdr, cw);
  Be32(ihdr, ch);
  for (uint8_t v : {uint8_t{8}, kind.colorType, uint8_t{0}, uint8_t{0}, uint8_t{0}}) ihdr.push_back(v);
  Append(file, ngtest::Chunk("IHDR", ihdr));
  if (kind.colorType == 3) {
    Bytes plte, trns;
    for (int i = 0; i < 16 * 3; ++i) plte.push_back(in.Next());
    for (int i = 0; i < 16; ++i) trns.push_back(in.Next());
    Append(file, ngtest::Chunk("PLTE", plte));
    Append(file, ngtest::Chunk("tRNS", trns));
  }
  Bytes ac;
  const int64_t animated = static_cast<int64_t>(frameCount) - (separateDefault ? 1 : 0);
  Be32(ac, static_cast<uint32_t>(std::max<int64_t>(0, animated + claimDelta)));
  Be32(ac, in.Next());
  Append(file, ngtest::Chunk("acTL", ac));

  uint32_t seq = 0;
  for (uint32_t i = 0; i < frameCount; ++i) {
    // The default image has the canvas size; animation frames any size near it, anywhere.
    uint32_t w = cw, h = ch, x = 0, y = 0;
    uint8_t ops = in.Next();
    if (!(i == 0 && separateDefault)) {
      if (i > 0 || (ops & 0x80)) {
        w = in.Next() % (cw + 3) + 1;
        h = in.Next() % (ch + 3) + 1;
        x = in.Next() % (cw + 2);
        y = in.Next() % (ch + 2);
        if (ops & 0x40) x = 0xFFFFFFFFu - in.Next();  // offsets at the ends of the 32-bit range
        if (ops & 0x20) y = 0x7FFFFFFFu - in.Next();
      }
      Bytes fc;
      for (uint32_t v : {seq++, w, h, x, y}) Be32(fc, v);
      for (uint8_t v : {in.Next(), in.Next(), in.Next(), in.Next()}) fc.push_back(v);
      fc.push_back(static_cast<uint8_t>(ops & 3));         // dispose, 3 is not defined
      fc.push_back(static_cast<uint8_t>((ops >> 2) & 3));  // blend, 2 and 3 are not defined
      Append(file, ngtest::Chunk("fcTL", fc));
    }
    Bytes raw;
    for (uint32_t r = 0; r < h; ++r) {
      raw.push_back(0);
      for (uint32_t k = 0; k < w * static_cast<uint32_t>(kind.bytes); ++k) {
        const uint8_t v = in.Next();
        raw.push_back(kind.colorType == 3 ? v % 20 : v);  // a few indices past the palette
      }
    }
    const Bytes z = ngtest::Zlib(raw);
    if (i == 0) {
      Append(file, ngtest::Chunk("IDAT", z));
    } else {
      Bytes fd;
      Be32(fd, seq++);
      fd.insert(fd.end(), z.begin(), z.end());
      Append(file, ngtest::Chunk("fdAT", fd));
    }
  }
  Append(file, ngtest::Chunk("IEND", {}));

  TImageFileFormat* png = FindImageFileFormatByExt("png");
  TDynImageDataArray images;
  try {
    if (png->LoadFromMemory(file.data(), static_cast<int32_t>(file.size()), images)) {
      if (images.empty() || images.size() > frameCount) {
        std::fprintf(stderr, "%zu images from %u frames\n", images.size(), frameCount);
        std::abort();
      }
      for (const TImageData& img : images)
        if (!TestImage(img) || img.Width != static_cast<int32_t>(cw) ||
            img.Height != static_cast<int32_t>(ch)) {
          std::fprintf(stderr, "an invalid or partial image came back\n");
          std::abort();
        }
    }
  } catch (const rtl::Exception& e) {
    if (e.Message().find(".cpp, line ") != std::string::npos) {
      std::fprintf(stderr, "precondition failed on file data: %s\n", e.Message().c_str());
      std::abort();
    }
  }
  FreeImagesInArray(images);
  return 0;
}
