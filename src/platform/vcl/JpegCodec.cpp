// libjpeg error exits jump back (longjmp) into the two small functions that call setjmp; they
// hold nothing with a destructor, and the C++ side raises after they return.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Codecs.h"
#include "JpegLimits.h"
#include "rtl/Format.h"

namespace vcl::codec {

namespace {

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

extern "C" {
static void OnErrorExit(j_common_ptr c) {
  auto* e = reinterpret_cast<ErrorManager*>(c->err);
  (*c->err->format_message)(c, e->message);
  longjmp(e->jump, 1);
}
// A file that ends early is completed from what it has (the library fills in the rest), unless
// it ends within its header.
static void OnEmitMessage(j_common_ptr c, int level) {
  if (NoteJpegEnd(c, level)) OnErrorExit(c);
}
static void OnOutputMessage(j_common_ptr) {}
}

void InitErrors(ErrorManager& e) {
  jpeg_std_error(&e.pub);
  e.pub.error_exit = OnErrorExit;
  e.pub.emit_message = OnEmitMessage;
  e.pub.output_message = OnOutputMessage;
  e.message[0] = 0;
}

struct Decoder {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  TJpegLimits limits;
  bool created;
  bool tooLarge;
  int colours;                // of a reduced picture's colour map,
  uint8_t colourMap[256][3];  // which the library frees when decoding ends
};

bool StartDecoding(Decoder& d, const uint8_t* data, size_t size, bool quantize) {
  if (setjmp(d.err.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  ApplyJpegLimits(d.cinfo, d.limits);
  jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&d.cinfo, TRUE);
  d.limits.headerDone = true;
  // Refused before the library allocates for it.
  if (!PictureSizeAllowed(d.cinfo.image_width, d.cinfo.image_height)) {
    d.tooLarge = true;
    return false;
  }
  if (d.cinfo.jpeg_color_space == JCS_GRAYSCALE) {
    d.cinfo.out_color_space = JCS_GRAYSCALE;
  } else if (d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK) {
    d.cinfo.out_color_space = JCS_CMYK;
  } else if (quantize) {
    d.cinfo.out_color_space = JCS_RGB;
    d.cinfo.quantize_colors = TRUE;
    d.cinfo.desired_number_of_colors = 256;
  } else {
    d.cinfo.out_color_space = JCS_EXT_BGR;
  }
  jpeg_start_decompress(&d.cinfo);
  if (d.cinfo.quantize_colors && d.cinfo.colormap) {
    d.colours = d.cinfo.actual_number_of_colors;
    for (int i = 0; i < d.colours && i < 256; ++i)
      for (int c = 0; c < 3; ++c) d.colourMap[i][c] = d.cinfo.colormap[c][i];
  }
  return true;
}

// Rows go to base + row * stride, or through `cmyk` (4 bytes per pixel) for CMYK pictures.
bool ReadRows(Decoder& d, uint8_t* base, size_t stride, uint8_t* cmyk) {
  if (setjmp(d.err.jump)) return false;
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JDIMENSION y = d.cinfo.output_scanline;
    JSAMPROW row = cmyk ? cmyk : base + size_t(y) * stride;
    jpeg_read_scanlines(&d.cinfo, &row, 1);
    if (cmyk) {
      // Adobe writes CMYK inverted: the stored values are 255 - ink.
      uint8_t* out = base + size_t(y) * stride;
      for (JDIMENSION x = 0; x < d.cinfo.output_width; ++x) {
        unsigned k = cmyk[4 * x + 3];
        out[3 * x + 0] = uint8_t((cmyk[4 * x + 2] * k + 127) / 255);
        out[3 * x + 1] = uint8_t((cmyk[4 * x + 1] * k + 127) / 255);
        out[3 * x + 2] = uint8_t((cmyk[4 * x + 0] * k + 127) / 255);
      }
    }
  }
  jpeg_finish_decompress(&d.cinfo);
  return true;
}

struct Encoder {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  bool created;
  unsigned char* out;
  unsigned long outSize;
};

bool Compress(Encoder& e, int width, int height, bool grey, int quality, bool progressive,
              const uint8_t* rows, size_t stride) {
  if (setjmp(e.err.jump)) return false;
  jpeg_create_compress(&e.cinfo);
  e.created = true;
  jpeg_mem_dest(&e.cinfo, &e.out, &e.outSize);
  e.cinfo.image_width = JDIMENSION(width);
  e.cinfo.image_height = JDIMENSION(height);
  e.cinfo.input_components = grey ? 1 : 3;
  e.cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGR;
  jpeg_set_defaults(&e.cinfo);
  jpeg_set_quality(&e.cinfo, quality, TRUE);
  if (progressive) jpeg_simple_progression(&e.cinfo);
  jpeg_start_compress(&e.cinfo, TRUE);
  while (e.cinfo.next_scanline < e.cinfo.image_height) {
    auto row = const_cast<JSAMPROW>(rows + size_t(e.cinfo.next_scanline) * stride);
    jpeg_write_scanlines(&e.cinfo, &row, 1);
  }
  jpeg_finish_compress(&e.cinfo);
  return true;
}

}  // namespace

std::vector<uint8_t> ReadRest(rtl::TStream& stream, const char* what) {
  int64_t available = stream.Size() - stream.Position();
  if (available <= 0) throw EInvalidGraphic(rtl::Format("%s image is not valid: no data", what));
  if (available > INT32_MAX)
    throw EInvalidGraphic(rtl::Format("%s image is not valid: the data are too large", what));
  std::vector<uint8_t> data(static_cast<size_t>(available));
  stream.ReadBuffer(data.data(), available);
  return data;
}

void DecodeJpeg(const uint8_t* data, size_t size, bool eightBit, TBitmap& out) {
  Decoder d{};
  InitErrors(d.err);
  d.cinfo.err = &d.err.pub;
  struct Guard {
    Decoder& d;
    ~Guard() {
      if (d.created) jpeg_destroy_decompress(&d.cinfo);
    }
  } guard{d};
  auto fail = [&]() {
    if (d.tooLarge) CheckPictureSize("JPEG", d.cinfo.image_width, d.cinfo.image_height);
    if (d.limits.tooManyScans)
      throw EInvalidGraphic(rtl::Format("JPEG image is not valid: more than %d scans", kMaxJpegScans));
    if (!d.limits.Decodable()) throw EInvalidGraphic("JPEG image is not valid: the data end before the first row");
    throw EInvalidGraphic(std::string("JPEG image is not valid: ") + d.err.message);
  };
  if (!StartDecoding(d, data, size, eightBit)) fail();
  int w = int(d.cinfo.output_width), h = int(d.cinfo.output_height);
  bool grey = d.cinfo.out_color_space == JCS_GRAYSCALE;
  bool cmyk = d.cinfo.out_color_space == JCS_CMYK;
  bool indexed = grey || d.cinfo.quantize_colors;
  TBitmap fresh;
  fresh.SetPixelFormat(indexed ? pf8bit : pf24bit);
  fresh.SetSize(w, h);
  std::vector<uint8_t> cmykRow(cmyk ? size_t(w) * 4 : 0);
  if (!ReadRows(d, fresh.ScanLine(0), size_t(fresh.BytesPerLine()), cmyk ? cmykRow.data() : nullptr) ||
      !d.limits.Decodable())
    fail();
  if (indexed) {
    std::vector<TPaletteEntry> palette;
    if (grey) {
      for (int i = 0; i < 256; ++i) palette.push_back({uint8_t(i), uint8_t(i), uint8_t(i), 0});
    } else {
      for (int i = 0; i < d.colours && i < 256; ++i)
        palette.push_back({d.colourMap[i][0], d.colourMap[i][1], d.colourMap[i][2], 0});
    }
    fresh.SetPalette(palette);
  }
  out.TakeOver(fresh);
}

std::vector<uint8_t> EncodeJpeg(const TBitmap& bitmap, int quality, bool grey, bool progressive) {
  if (bitmap.Empty()) throw EInvalidGraphic("Cannot save an empty JPEG image");
  int w = bitmap.Width(), h = bitmap.Height();
  size_t stride = grey ? size_t(w) : size_t(w) * 3;
  std::vector<uint8_t> rows(stride * size_t(h));
  std::vector<uint32_t> line(static_cast<size_t>(w));
  for (int y = 0; y < h; ++y) {
    bitmap.ReadPixels(y, 0, w, line.data());
    uint8_t* out = rows.data() + size_t(y) * stride;
    for (int x = 0; x < w; ++x) {
      uint32_t c = line[size_t(x)];
      if (grey) {
        out[x] =
            uint8_t((((c >> 16) & 0xFF) * 299 + ((c >> 8) & 0xFF) * 587 + (c & 0xFF) * 114 + 500) / 1000);
      } else {
        out[3 * x] = uint8_t(c);
        out[3 * x + 1] = uint8_t(c >> 8);
        out[3 * x + 2] = uint8_t(c >> 16);
      }
    }
  }
  Encoder e{};
  InitErrors(e.err);
  e.cinfo.err = &e.err.pub;
  struct Guard {
    Encoder& e;
    ~Guard() {
      if (e.created) jpeg_destroy_compress(&e.cinfo);
      std::free(e.out);
    }
  } guard{e};
  if (!Compress(e, w, h, grey, std::clamp(quality, 1, 100), progressive, rows.data(), stride))
    throw EInvalidGraphic(std::string("JPEG image could not be written: ") + e.err.message);
  return std::vector<uint8_t>(e.out, e.out + e.outSize);
}

}  // namespace vcl::codec
