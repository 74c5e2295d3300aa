// GIF through the image library's GIF codec: frames in time, each given as the whole logical
// screen after the frames before it were drawn and disposed of.
#include <cstring>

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
    GpStatus st = LoadThrough(Codec<imaging::TGIFFileFormat>(), *FBytes, FFrames, false);
    if (st != Ok) return st;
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

private:
  BytesPtr FBytes;
  LoadedImages FFrames;
  uint32_t FFrame = 0;
};

}  // namespace

std::unique_ptr<Decoder> NewGifDecoder(const BytesPtr& bytes) { return std::make_unique<GifDecoder>(bytes); }

}  // namespace gdip::detail
