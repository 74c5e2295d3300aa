// Any bytes either load through the codec as valid images or fail with the library's errors.
// What loads is converted to 32 bits, and, when the codec can save, saved and loaded back:
// the codec must read what it wrote.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingGif.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInit.h"
#include "rtl/Streams.h"

using namespace imaging;

namespace {

TImageFileFormat* Codec() {
  static TImageFileFormat* codec = [] {
    InitializeImaging();
#ifdef VM_FUZZ_CODEC_FAMILY
    const std::string family = VM_FUZZ_CODEC_FAMILY;
    TImageFileFormat* c = FindImageFileFormatByExt(family.substr(0, family.find(',')));
#else
    TImageFileFormat* c = FindImageFileFormatByExt(VM_FUZZ_CODEC_EXT);
#endif
    if (!c) {
      std::fprintf(stderr, "no codec is registered for \"%s\"\n", VM_FUZZ_CODEC_EXT);
      std::abort();
    }
    return c;
  }();
  return codec;
}

// A failed precondition reached from file data is a decoder fault, not a clean refusal; the load
// flow keeps the check's "(file.cpp, line n)" in the message it wraps.
void Refused(const rtl::Exception& e) {
  if (e.Message().find(".cpp, line ") != std::string::npos) {
    std::fprintf(stderr, "precondition failed on file data: %s\n", e.Message().c_str());
    std::abort();
  }
}

// Larger images cost the fuzzer time without reaching other code.
constexpr int64_t kMaxRoundTripPixels = 1 << 20;
constexpr int64_t kMaxConvertPixels = 1 << 22;

void RoundTrip(TImageFileFormat* codec, const TDynImageDataArray& images) {
  for (const TImageData& img : images)
    if (static_cast<int64_t>(img.Width) * img.Height > kMaxRoundTripPixels) return;
  rtl::TMemoryStream stream;
  bool saved = false;
  try {
    saved = codec->SaveToStream(stream, images);
  } catch (const rtl::Exception& e) {
    Refused(e);
    std::fprintf(stderr, "saving what was loaded failed: %s\n", e.Message().c_str());
    std::abort();
  }
  if (!saved) return;
  stream.SetPosition(0);
  TDynImageDataArray again;
  bool loaded = false;
  try {
    loaded = codec->LoadFromStream(stream, again);
  } catch (const rtl::Exception& e) {
    std::fprintf(stderr, "loading what was saved failed: %s\n", e.Message().c_str());
    std::abort();
  }
  if (!loaded || again.empty()) {
    std::fprintf(stderr, "what was saved does not load\n");
    std::abort();
  }
  FreeImagesInArray(again);
}

#ifdef VM_FUZZ_CODEC_FAMILY
// Codecs that share one reader: the input goes to the first of them whose content test takes it.
TImageFileFormat* CodecFor(const uint8_t* data, size_t size) {
  std::string list = VM_FUZZ_CODEC_FAMILY;
  for (size_t start = 0; start <= list.size();) {
    size_t comma = list.find(',', start);
    if (comma == std::string::npos) comma = list.size();
    if (TImageFileFormat* c = FindImageFileFormatByExt(list.substr(start, comma - start))) {
      TMemoryHandleRec h;
      InitMemoryHandle(h, const_cast<uint8_t*>(data), static_cast<int32_t>(size));
      SetMemoryIO();
      if (c->TestFormat(&h)) return c;
    }
    start = comma + 1;
  }
  return Codec();
}
#else
TImageFileFormat* CodecFor(const uint8_t*, size_t) { return Codec(); }
#endif

// The GIF reader of frames as stored (the class library's GIF pictures) on the same bytes: it
// refuses them or gives each frame its rows, all of them within the frame.
class StoredFrames final : public TGifFrameSink {
public:
  void Screen(int32_t, int32_t, int64_t) override {}
  bool Frame(const TGifStoredFrame& f, int64_t) override {
    if (int64_t(f.Width) * f.Height > kMaxConvertPixels || f.Width <= 0 || f.Height <= 0) return false;
    FWidth = f.Width;
    FHeight = f.Height;
    FRows.assign(size_t(f.Width) * size_t(f.Height), 0);
    return true;
  }
  uint8_t* Row(int32_t y) override {
    if (y < 0 || y >= FHeight) std::abort();
    return FRows.data() + size_t(y) * size_t(FWidth);
  }

private:
  int32_t FWidth = 0, FHeight = 0;
  std::vector<uint8_t> FRows;
};

void ReadStoredGifFrames(const uint8_t* data, size_t size) {
  if (std::string(VM_FUZZ_CODEC_EXT) != "gif") return;
  rtl::TMemoryStream stream;
  stream.WriteBuffer(data, int64_t(size));
  stream.SetPosition(0);
  StoredFrames sink;
  int32_t loops = 0;
  try {
    ReadGifFrames(stream, sink, false, loops);
  } catch (const rtl::Exception& e) {
    Refused(e);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Codec();
  if (size > INT32_MAX) return 0;
  TImageFileFormat* codec = CodecFor(data, size);
  if (size > INT32_MAX) return 0;
  // The header step reads the same untrusted bytes: it refuses or describes a picture.
  try {
    TImageFileHeader header;
    if (codec->LoadHeaderFromMemory(data, static_cast<int32_t>(size), header) &&
        (header.Width <= 0 || header.Height <= 0 || header.Orientation < 1 || header.Orientation > 8)) {
      std::fprintf(stderr, "the header step described no picture\n");
      std::abort();
    }
  } catch (const rtl::Exception& e) {
    Refused(e);
  }
  ReadStoredGifFrames(data, size);
  TDynImageDataArray images;
  bool loaded = false;
  try {
    loaded = codec->LoadFromMemory(const_cast<uint8_t*>(data), static_cast<int32_t>(size), images);
  } catch (const rtl::Exception& e) {
    Refused(e);
  }
  if (loaded) {
    if (images.empty() || !TestImagesInArray(images)) {
      std::fprintf(stderr, "a successful load gave invalid images\n");
      std::abort();
    }
    if (codec->CanSave()) RoundTrip(codec, images);
    for (TImageData& img : images) {
      if (static_cast<int64_t>(img.Width) * img.Height > kMaxConvertPixels) continue;
      try {
        ConvertImage(img, ifA8R8G8B8);
      } catch (const rtl::Exception& e) {
        Refused(e);
      }
    }
  }
  FreeImagesInArray(images);
  return 0;
}
