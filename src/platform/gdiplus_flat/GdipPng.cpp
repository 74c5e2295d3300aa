// PNG through libpng's simplified interface, which keeps its error handling to itself.
#include <png.h>

#include <cstring>

#include "GdipPixels.h"
#include "vcl/PngChunks.h"

namespace gdip::detail {

namespace {

uint32_t BigEndian32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

// The resolution from the pHYs chunk, when it gives one per metre.
bool FindResolution(const uint8_t* data, size_t size, double& dpiX, double& dpiY) {
  size_t pos = 8;
  while (pos + 12 <= size) {
    uint32_t len = BigEndian32(data + pos);
    const uint8_t* type = data + pos + 4;
    if (len > size - pos - 12) return false;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return false;
    if (std::memcmp(type, "pHYs", 4) == 0 && len == 9) {
      const uint8_t* d = data + pos + 8;
      uint32_t x = BigEndian32(d), y = BigEndian32(d + 4);
      if (d[8] != 1 || x == 0 || y == 0) return false;
      dpiX = x * 0.0254;
      dpiY = y * 0.0254;
      return true;
    }
    pos += size_t(len) + 12;
  }
  return false;
}

class PngDecoder final : public Decoder {
public:
  explicit PngDecoder(BytesPtr bytes) : FBytes(std::move(bytes)) {}

  GpStatus Open() override {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!vcl::PngChunksFitData(FBytes->data.get(), FBytes->size)) return GenericError;
    if (!png_image_begin_read_from_memory(&image, FBytes->data.get(), FBytes->size)) return GenericError;
    FWidth = image.width;
    FHeight = image.height;
    FAlpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
    FGray = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    png_image_free(&image);
    return Ok;
  }
  const GUID& RawFormat() const override { return ImageFormatPNG; }

  GpStatus SelectFrame(uint32_t, FrameInfo& info) override {
    if (FWidth == 0 || FHeight == 0 || FWidth > INT32_MAX || FHeight > INT32_MAX) return GenericError;
    if (!FitsPicture(FWidth, FHeight)) return OutOfMemory;
    info = FrameInfo{};
    info.width = int(FWidth);
    info.height = int(FHeight);
    info.format = FAlpha ? PixelFormat32bppARGB : PixelFormat24bppRGB;
    info.colorSpace = FGray ? ImageFlagsColorSpaceGRAY : ImageFlagsColorSpaceRGB;
    info.realDpi = FindResolution(FBytes->data.get(), FBytes->size, info.dpiX, info.dpiY);
    return Ok;
  }

  bool CanDecodeTo(PixelFormat f) const override {
    return !FAlpha && (f == PixelFormat32bppRGB || f == PixelFormat32bppARGB || f == PixelFormat32bppPARGB);
  }

  GpStatus Decode(const Surface& out, const AbortCheck& abort) override {
    if (abort()) return Aborted;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, FBytes->data.get(), FBytes->size)) return GenericError;
    image.format = BitsPerPixel(out.format) == 32 ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    // The row stride is counted in components, which are bytes here; a negative one wants the
    // lowest address.
    uint8_t* first = out.stride < 0 ? out.Row(out.height - 1) : out.scan0;
    if (!png_image_finish_read(&image, nullptr, first, png_int_32(out.stride), nullptr)) {
      png_image_free(&image);
      return GenericError;
    }
    return Ok;
  }

private:
  BytesPtr FBytes;
  uint32_t FWidth = 0;
  uint32_t FHeight = 0;
  bool FAlpha = false;
  bool FGray = false;
};

}  // namespace

std::unique_ptr<Decoder> NewPngDecoder(const BytesPtr& bytes) { return std::make_unique<PngDecoder>(bytes); }

GpStatus EncodePng(const Surface& s, std::vector<uint8_t>& out) {
  bool alpha = IsAlphaFormat(s.format);
  if (IsIndexedFormat(s.format))
    for (ARGB c : *s.palette) alpha |= (c >> 24) != 0xFF;
  int bpp = alpha ? 4 : 3;
  std::vector<uint8_t> rows(size_t(s.width) * bpp * size_t(s.height));
  Surface tmp{s.width,
              s.height,
              alpha ? PixelFormat32bppARGB : PixelFormat24bppRGB,
              rows.data(),
              ptrdiff_t(s.width) * bpp,
              nullptr};
  ConvertBlock(s, 0, 0, tmp, 0, 0, s.width, s.height);
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = png_uint_32(s.width);
  image.height = png_uint_32(s.height);
  image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rows.data(), png_int_32(tmp.stride), nullptr))
    return GenericError;
  out.resize(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rows.data(), png_int_32(tmp.stride), nullptr))
    return GenericError;
  out.resize(size);
  return Ok;
}

}  // namespace gdip::detail
