// JPEG through libjpeg-turbo: full-size decoding straight into the caller's rows, and encoding.
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "GdipPixels.h"
#include "vcl/JpegLimits.h"

namespace gdip::detail {

namespace {

using vcl::codec::TJpegLimits;

// libjpeg errors leave through longjmp to the function that set it. Data that end early are
// completed by the library from what it has; the limits record where they ended.
struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
  int code;
};

void ErrorExit(j_common_ptr c) {
  auto* e = reinterpret_cast<JpegError*>(c->err);
  e->code = c->err->msg_code;
  longjmp(e->jump, 1);
}

void EmitMessage(j_common_ptr c, int level) {
  // Corrupt-data warnings are common in camera files and decode fine.
  if (vcl::codec::NoteJpegEnd(c, level)) ErrorExit(c);
}

void InitError(JpegError& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = ErrorExit;
  e.pub.emit_message = EmitMessage;
  e.code = 0;
}

GpStatus StatusOf(const JpegError& e) {
  if (e.code == JERR_OUT_OF_MEMORY) return OutOfMemory;
  if (e.code == JERR_BAD_PRECISION) return UnknownImageFormat;
  return GenericError;
}

struct Header {
  int width = 0;
  int height = 0;
  int components = 0;
  J_COLOR_SPACE space = JCS_UNKNOWN;
  int densityUnit = 0;
  int densityX = 0;
  int densityY = 0;
};

GpStatus ReadHeader(const uint8_t* data, size_t size, Header& h) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  TJpegLimits limits;
  InitError(err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return StatusOf(err);
  }
  jpeg_create_decompress(&cinfo);
  vcl::codec::ApplyJpegLimits(cinfo, limits);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return GenericError;
  }
  h.width = int(cinfo.image_width);
  h.height = int(cinfo.image_height);
  h.components = cinfo.num_components;
  h.space = cinfo.jpeg_color_space;
  h.densityUnit = cinfo.saw_JFIF_marker ? cinfo.density_unit : 0;
  h.densityX = cinfo.X_density;
  h.densityY = cinfo.Y_density;
  jpeg_destroy_decompress(&cinfo);
  return Ok;
}

// The destination of a decode: rows of `out` in one of the formats below. CMYK data come through
// `cmykRow` (a row of width x 4 bytes) and are converted here.
struct DecodeTarget {
  uint8_t* scan0;
  ptrdiff_t stride;
  int height;
  J_COLOR_SPACE space;  // JCS_EXT_BGR, JCS_EXT_BGRX, JCS_GRAYSCALE or JCS_CMYK
  bool cmykTo32;        // for JCS_CMYK: write 32-bit pixels (else 24-bit)
  uint8_t* cmykRow;
  const AbortCheck* abort;
};

void CmykToRgb(const uint8_t* cmyk, uint8_t* out, int width, bool adobe, bool to32) {
  for (int x = 0; x < width; ++x, cmyk += 4) {
    // Adobe writes inverted CMYK: 255 means no ink.
    uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!adobe) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[0] = uint8_t((y * k + 127) / 255);
    out[1] = uint8_t((m * k + 127) / 255);
    out[2] = uint8_t((c * k + 127) / 255);
    if (to32) {
      out[3] = 0xFF;
      out += 4;
    } else {
      out += 3;
    }
  }
}

// No object with a destructor lives between setjmp and the library calls.
GpStatus DecodeRows(const uint8_t* data, size_t size, const DecodeTarget& t) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  TJpegLimits limits;
  InitError(err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return StatusOf(err);
  }
  jpeg_create_decompress(&cinfo);
  vcl::codec::ApplyJpegLimits(cinfo, limits);
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) {
    jpeg_destroy_decompress(&cinfo);
    return GenericError;
  }
  limits.headerDone = true;
  cinfo.out_color_space = t.space;
  bool adobe = cinfo.saw_Adobe_marker;
  jpeg_start_decompress(&cinfo);
  if (int(cinfo.output_height) != t.height) {
    jpeg_destroy_decompress(&cinfo);
    return GenericError;
  }
  int width = int(cinfo.output_width);
  while (cinfo.output_scanline < cinfo.output_height) {
    if (t.abort && (*t.abort)()) {
      jpeg_destroy_decompress(&cinfo);
      return Aborted;
    }
    if (t.space == JCS_CMYK) {
      JSAMPROW row = t.cmykRow;
      uint8_t* dst = t.scan0 + ptrdiff_t(cinfo.output_scanline) * t.stride;
      if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
      CmykToRgb(t.cmykRow, dst, width, adobe, t.cmykTo32);
      continue;
    }
    JSAMPROW rows[16];
    JDIMENSION n = cinfo.output_height - cinfo.output_scanline;
    if (n > 16) n = 16;
    for (JDIMENSION i = 0; i < n; ++i) rows[i] = t.scan0 + ptrdiff_t(cinfo.output_scanline + i) * t.stride;
    if (jpeg_read_scanlines(&cinfo, rows, n) == 0) break;
  }
  bool complete = cinfo.output_scanline == cinfo.output_height && limits.Decodable();
  // The trailer after the last row is not read: a missing end marker loses no pixel.
  jpeg_destroy_decompress(&cinfo);
  return complete ? Ok : GenericError;
}

class JpegDecoder final : public Decoder {
public:
  explicit JpegDecoder(BytesPtr bytes) : FBytes(std::move(bytes)) {}

  GpStatus Open() override { return ReadHeader(FBytes->data.get(), FBytes->size, FHeader); }
  const GUID& RawFormat() const override { return ImageFormatJPEG; }

  GpStatus SelectFrame(uint32_t, FrameInfo& info) override {
    const Header& h = FHeader;
    if (h.width <= 0 || h.height <= 0) return GenericError;
    if (!FitsPicture(h.width, h.height)) return OutOfMemory;
    info = FrameInfo{};
    info.width = h.width;
    info.height = h.height;
    if (h.components == 1) {
      info.format = PixelFormat8bppIndexed;
      info.palette = GrayPalette();
      info.paletteFlags = PaletteFlagsGrayScale;
      info.colorSpace = ImageFlagsColorSpaceGRAY;
    } else {
      info.format = PixelFormat24bppRGB;
      info.colorSpace = h.space == JCS_CMYK   ? ImageFlagsColorSpaceCMYK
                        : h.space == JCS_YCCK ? ImageFlagsColorSpaceYCCK
                        : h.space == JCS_YCbCr ? ImageFlagsColorSpaceYCBCR
                                               : ImageFlagsColorSpaceRGB;
    }
    if ((h.densityUnit == 1 || h.densityUnit == 2) && h.densityX > 0 && h.densityY > 0) {
      double f = h.densityUnit == 2 ? 2.54 : 1.0;
      info.dpiX = h.densityX * f;
      info.dpiY = h.densityY * f;
      info.realDpi = true;
    }
    return Ok;
  }

  bool CanDecodeTo(PixelFormat f) const override {
    return f == PixelFormat24bppRGB || f == PixelFormat32bppRGB || f == PixelFormat32bppARGB ||
           f == PixelFormat32bppPARGB;
  }

  GpStatus Decode(const Surface& out, const AbortCheck& abort) override {
    bool cmyk = FHeader.space == JCS_CMYK || FHeader.space == JCS_YCCK;
    bool to32 = BitsPerPixel(out.format) == 32;
    DecodeTarget t{out.scan0, out.stride, out.height, JCS_EXT_BGR, to32, nullptr, &abort};
    std::vector<uint8_t> cmykRow;
    if (out.format == PixelFormat8bppIndexed) {
      if (FHeader.components != 1) return InvalidParameter;
      t.space = JCS_GRAYSCALE;
    } else if (cmyk) {
      t.space = JCS_CMYK;
      cmykRow.resize(size_t(out.width) * 4);
      t.cmykRow = cmykRow.data();
    } else {
      // libjpeg-turbo fills the fourth byte with 255.
      t.space = to32 ? JCS_EXT_BGRX : JCS_EXT_BGR;
    }
    return DecodeRows(FBytes->data.get(), FBytes->size, t);
  }

private:
  BytesPtr FBytes;
  Header FHeader;
};

struct JpegOut {
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
};

// Rows come in as 24-bit B, G, R.
GpStatus CompressRows(const Surface& s, const std::vector<uint8_t>& bgr, int quality, int densityX, int densityY,
                      JpegOut& out) {
  jpeg_compress_struct cinfo;
  JpegError err;
  InitError(err);
  cinfo.err = &err.pub;
  if (setjmp(err.jump)) {
    jpeg_destroy_compress(&cinfo);
    return StatusOf(err);
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out.buffer, &out.size);
  cinfo.image_width = JDIMENSION(s.width);
  cinfo.image_height = JDIMENSION(s.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_EXT_BGR;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  cinfo.density_unit = 1;
  cinfo.X_density = UINT16(densityX);
  cinfo.Y_density = UINT16(densityY);
  jpeg_start_compress(&cinfo, TRUE);
  size_t rowBytes = size_t(s.width) * 3;
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(bgr.data() + rowBytes * cinfo.next_scanline);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return Ok;
}

}  // namespace

std::unique_ptr<Decoder> NewJpegDecoder(const BytesPtr& bytes) { return std::make_unique<JpegDecoder>(bytes); }

GpStatus EncodeJpeg(const Surface& s, int quality, double dpiX, double dpiY, std::vector<uint8_t>& out) {
  // Opaque 24-bit rows; alpha is dropped as JPEG has none.
  std::vector<uint8_t> bgr(size_t(s.width) * 3 * size_t(s.height));
  Surface rows{s.width, s.height, PixelFormat24bppRGB, bgr.data(), ptrdiff_t(s.width) * 3, nullptr};
  ConvertBlock(s, 0, 0, rows, 0, 0, s.width, s.height);
  auto clampDpi = [](double d) { return int(d < 1 ? 1 : d > 65535 ? 65535 : d + 0.5); };
  JpegOut o;
  GpStatus st = CompressRows(s, bgr, quality, clampDpi(dpiX), clampDpi(dpiY), o);
  if (st == Ok) out.assign(o.buffer, o.buffer + o.size);
  std::free(o.buffer);
  return st;
}

}  // namespace gdip::detail
