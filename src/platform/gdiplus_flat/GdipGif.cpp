// GIF through giflib: frames in time, each given as the whole logical screen after the frames
// before it were drawn and disposed of.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "GdipPixels.h"
#include "vcl/GIFImg.h"

namespace gdip::detail {

namespace {

struct GifSource {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

int ReadGif(GifFileType* gif, GifByteType* buf, int n) {
  auto* s = static_cast<GifSource*>(gif->UserData);
  if (n <= 0) return 0;
  size_t take = std::min(size_t(n), s->size - s->pos);
  std::memcpy(buf, s->data + s->pos, take);
  s->pos += take;
  return int(take);
}

struct GifCloser {
  void operator()(GifFileType* g) const {
    int err = 0;
    DGifCloseFile(g, &err);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifCloser>;

class GifDecoder final : public Decoder {
public:
  explicit GifDecoder(BytesPtr bytes) : FBytes(std::move(bytes)) {}

  GpStatus Open() override { return Walk(UINT32_MAX, nullptr); }
  const GUID& RawFormat() const override { return ImageFormatGIF; }
  const GUID& Dimension() const override { return FrameDimensionTime; }
  uint32_t FrameCount() const override { return FCount; }

  GpStatus SelectFrame(uint32_t index, FrameInfo& info) override {
    if (index >= FCount) return InvalidParameter;
    info = FrameInfo{};
    info.width = FWidth;
    info.height = FHeight;
    info.format = PixelFormat32bppARGB;
    FFrame = index;
    return Ok;
  }

  GpStatus Decode(const Surface& out, const AbortCheck& abort) override {
    for (int y = 0; y < out.height; ++y) std::memset(out.Row(y), 0, size_t(out.width) * 4);
    FAbort = &abort;
    GpStatus st = Walk(FFrame, &out);
    FAbort = nullptr;
    return st;
  }

private:
  // Reads the file up to frame `last` (every frame when counting), drawing into canvas if given.
  GpStatus Walk(uint32_t last, const Surface* canvas) {
    GifSource src{FBytes->data.get(), FBytes->size, 0};
    int err = 0;
    GifPtr gif(DGifOpen(&src, ReadGif, &err));
    if (!gif) return GenericError;
    if (!canvas) {
      FWidth = gif->SWidth;
      FHeight = gif->SHeight;
    }
    if (FWidth <= 0 || FHeight <= 0) return GenericError;
    if (!FitsPicture(FWidth, FHeight)) return OutOfMemory;
    // Frames are drawn on a canvas of the screen's size: no larger than the data could fill.
    if (!vcl::GifDataCanHold(uint64_t(FWidth) * uint64_t(FHeight), FBytes->size)) return GenericError;

    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    uint32_t index = 0;
    int prevDisposal = DISPOSAL_UNSPECIFIED;
    Rect prevRect{};
    std::vector<uint8_t> saved;  // the canvas before a frame that restores it
    std::vector<GifPixelType> line;
    for (;;) {
      GifRecordType type;
      if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) break;
      if (type == TERMINATE_RECORD_TYPE) break;
      if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif.get(), &code, &ext) == GIF_ERROR) return Broken(canvas, index);
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
        while (ext)
          if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) return Broken(canvas, index);
        continue;
      }
      if (type != IMAGE_DESC_RECORD_TYPE) return Broken(canvas, index);
      if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return Broken(canvas, index);
      const GifImageDesc& d = gif->Image;
      if (!canvas || index > last) {
        int codeSize = 0;
        GifByteType* block = nullptr;
        if (DGifGetCode(gif.get(), &codeSize, &block) == GIF_ERROR) return Broken(canvas, index);
        while (block)
          if (DGifGetCodeNext(gif.get(), &block) == GIF_ERROR) return Broken(canvas, index);
      } else {
        if (FAbort && (*FAbort)()) return Aborted;
        if (d.Width <= 0 || d.Height <= 0 || !FitsCap(int64_t(d.Width) * 4, d.Height))
          return Broken(canvas, index);
        // What the previous frame asked to be done with its area.
        if (prevDisposal == DISPOSE_BACKGROUND) {
          Fill(*canvas, prevRect);
        } else if (prevDisposal == DISPOSE_PREVIOUS && !saved.empty()) {
          for (int y = 0; y < FHeight; ++y)
            std::memcpy(canvas->Row(y), saved.data() + size_t(y) * FWidth * 4, size_t(FWidth) * 4);
        }
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
          saved.resize(size_t(FWidth) * FHeight * 4);
          for (int y = 0; y < FHeight; ++y)
            std::memcpy(saved.data() + size_t(y) * FWidth * 4, canvas->Row(y), size_t(FWidth) * 4);
        }
        const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
        line.resize(size_t(d.Width));
        static const int kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        int passes = d.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
          int y0 = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
          for (int y = y0; y < d.Height; y += step) {
            if (DGifGetLine(gif.get(), line.data(), d.Width) == GIF_ERROR) return Broken(canvas, index);
            int cy = d.Top + y;
            if (cy < 0 || cy >= FHeight) continue;
            auto* row = reinterpret_cast<uint32_t*>(canvas->Row(cy));
            for (int x = 0; x < d.Width; ++x) {
              int cx = d.Left + x, idx = line[size_t(x)];
              if (cx < 0 || cx >= FWidth || idx == gcb.TransparentColor) continue;
              if (map) {
                if (idx >= map->ColorCount) continue;
                const GifColorType& c = map->Colors[idx];
                row[cx] = 0xFF000000u | (uint32_t(c.Red) << 16) | (uint32_t(c.Green) << 8) | c.Blue;
              } else {
                row[cx] = 0xFF000000u | (uint32_t(idx) << 16) | (uint32_t(idx) << 8) | uint32_t(idx);
              }
            }
          }
        }
        prevDisposal = gcb.DisposalMode;
        prevRect = Rect{d.Left, d.Top, d.Width, d.Height};
      }
      gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
      ++index;
      if (canvas && index > last) return Ok;
    }
    if (canvas) return GenericError;  // the frame was not found
    FCount = index;
    return FCount > 0 ? Ok : GenericError;
  }

  // Counting stops at damaged data: a file cut short still shows the frames it holds in full.
  GpStatus Broken(const Surface* canvas, uint32_t complete) {
    if (canvas || complete == 0) return GenericError;
    FCount = complete;
    return Ok;
  }

  void Fill(const Surface& s, const Rect& r) {
    int x0 = std::max(r.X, 0), x1 = std::min(r.X + r.Width, FWidth);
    int y0 = std::max(r.Y, 0), y1 = std::min(r.Y + r.Height, FHeight);
    for (int y = y0; y < y1; ++y)
      if (x1 > x0) std::memset(s.Row(y) + size_t(x0) * 4, 0, size_t(x1 - x0) * 4);
  }

  BytesPtr FBytes;
  int FWidth = 0;
  int FHeight = 0;
  uint32_t FCount = 0;
  uint32_t FFrame = 0;
  const AbortCheck* FAbort = nullptr;
};

}  // namespace

std::unique_ptr<Decoder> NewGifDecoder(const BytesPtr& bytes) { return std::make_unique<GifDecoder>(bytes); }

}  // namespace gdip::detail
