// GIF through the image library's GIF codec: frames in time, each given as the whole logical
// screen after the frames before it were drawn and disposed of.
#include <cstring>
#include <variant>

#include "GdipImaging.h"
#include "GdipPixels.h"
#include "imaging/ImagingGif.h"

namespace gdip::detail {

namespace {

class GifDecoder final : public Decoder {
public:
  explicit GifDecoder(BytesPtr bytes) : FBytes(std::move(bytes)) {}

  // The frames are composed once, here, and kept: showing them in turn costs no second pass.
  GpStatus Open() override {
    imaging::TGIFFileFormat& codec = Codec<imaging::TGIFFileFormat>();
    GpStatus st = LoadThrough(codec, *FBytes, FFrames, false);
    if (st != Ok) return st;
    TakeTiming(codec.Metadata());
    for (imaging::TImageData& f : FFrames.list) {
      st = MakeFlatLayout(f);
      if (st != Ok) return st;
    }
    return Ok;
  }
  const GUID& RawFormat() const override { return ImageFormatGIF; }
  const GUID& Dimension() const override { return FrameDimensionTime; }
  uint32_t FrameCount() const override { return uint32_t(FFrames.list.size()); }

  GpStatus SelectFrame(uint32_t index, FrameInfo& info) override {
    if (index >= FrameCount()) return InvalidParameter;
    const imaging::TImageData& f = FFrames.list[index];
    info = FrameInfo{};
    info.width = f.Width;
    info.height = f.Height;
    info.format = PixelFormat32bppARGB;
    FFrame = index;
    return Ok;
  }

  GpStatus Decode(const Surface& out, const AbortCheck& abort) override {
    if (abort()) return Aborted;
    WritePicture(FFrames.list[FFrame], out);
    return Ok;
  }

  std::vector<Property> Properties() const override { return FProperties; }

private:
  // The codec's delays (milliseconds) and plays (0 for ever, else the loops stored plus one) as
  // the file stores them.
  void TakeTiming(const imaging::TMetadata& meta) {
    auto number = [&](const char* id, int32_t index, int32_t& v) {
      const rtl::Variant item = meta.GetMetaByIdMulti(id, index);
      if (!std::holds_alternative<int32_t>(item)) return false;
      v = std::get<int32_t>(item);
      return true;
    };
    Property delays{PropertyTagFrameDelay, PropertyTagTypeLong, {}};
    for (size_t i = 0; i < FFrames.list.size(); ++i) {
      int32_t ms = 0;
      const uint32_t hundredths = number("FrameDelay", int32_t(i), ms) && ms > 0 ? uint32_t(ms) / 10 : 0;
      for (int k = 0; k < 4; ++k) delays.value.push_back(uint8_t(hundredths >> (8 * k)));
    }
    FProperties.push_back(std::move(delays));
    int32_t plays = 0;
    if (number("AnimationLoops", 0, plays)) {
      const uint16_t loops = uint16_t(plays > 0 ? plays - 1 : plays);
      FProperties.push_back(
          {PropertyTagLoopCount, PropertyTagTypeShort, {uint8_t(loops), uint8_t(loops >> 8)}});
    }
  }

  BytesPtr FBytes;
  LoadedImages FFrames;
  std::vector<Property> FProperties;
  uint32_t FFrame = 0;
};

}  // namespace

std::unique_ptr<Decoder> NewGifDecoder(const BytesPtr& bytes) { return std::make_unique<GifDecoder>(bytes); }

}  // namespace gdip::detail
