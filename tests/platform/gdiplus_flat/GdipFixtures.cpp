/*
 * Builds small test pictures in memory with libjpeg, libtiff, libpng and giflib, all from a
 * Pattern callback. It also decodes JPEG and TIFF back with the same libraries to give reference
 * pixels. Both TIFF paths run libtiff over an in-memory MemTiff through client callbacks, so
 * neither the writer nor the reference reader touches a file. WriteTemp is the only step that puts
 * bytes on disk. Each writer splits the pattern's 0xAARRGGBB value into the channel order its
 * library expects.
 */
#include "GdipFixtures.h"

#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "TestEnv.h"
// clang-format off
#include <jpeglib.h>
// clang-format on

namespace gdiptest {

uint32_t PhotoLike(int x, int y) {
  // sin·cos lies in [-1, 1], so red stays between 28 and 228. At x = 0 the sine is 0, which gives
  // r = 128 on every row.
  uint32_t r = uint32_t(128 + 100 * std::sin(x * 0.05) * std::cos(y * 0.03));
  // Green ramps with both coordinates and wraps every 256: at (10, 2) it is 70 + 6 = 76.
  uint32_t g = uint32_t((x * 7 + y * 3) & 0xFF);
  // At (3, 5), 3 ^ 5 = 6, so blue is 30.
  uint32_t b = uint32_t(((x ^ y) * 5) & 0xFF);
  // Alpha is forced to 0xFF, so PhotoLike pictures are always opaque.
  return 0xFF000000u | (r << 16) | (g << 8) | b;
}

Bytes MakeJpeg(int width, int height, const Pattern& pattern, int quality, int components) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  // libjpeg allocates and grows `out` itself and sets `size` when compression finishes. That is
  // why the copy comes after jpeg_finish_compress and the buffer is released with free.
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = components;
  // in_color_space must be set before jpeg_set_defaults, because the defaults (output colour
  // space, sampling) are chosen from it.
  c.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  // TRUE limits the quantisation tables to the baseline range.
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(size_t(width) * components);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t v = pattern(x, y);
      if (components == 1) {
        // Grey takes bits 8 to 15, the green channel: 0xFF123456 gives 0x34.
        row[size_t(x)] = uint8_t(v >> 8);
      } else {
        // RGB order from 0xFF123456 is 0x12, 0x34, 0x56; alpha is dropped.
        row[3 * size_t(x)] = uint8_t(v >> 16);
        row[3 * size_t(x) + 1] = uint8_t(v >> 8);
        row[3 * size_t(x) + 2] = uint8_t(v);
      }
    }
    // One scanline per call, with the row buffer reused for each row.
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The library's buffer is copied out before it is freed.
  Bytes bytes(out, out + size);
  std::free(out);
  return bytes;
}

std::vector<uint32_t> DecodeJpegReference(const Bytes& jpeg, int& width, int& height) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, jpeg.data(), jpeg.size());
  jpeg_read_header(&d, TRUE);
  // With the JCS_EXT_BGRA extension each output pixel is 4 bytes B,G,R,A with alpha 255. On a
  // little-endian machine each uint32 then reads as 0xAARRGGBB. It must be set before
  // jpeg_start_decompress.
  d.out_color_space = JCS_EXT_BGRA;
  jpeg_start_decompress(&d);
  width = int(d.output_width);
  height = int(d.output_height);
  std::vector<uint32_t> px(size_t(width) * height);
  while (d.output_scanline < d.output_height) {
    // output_scanline advances with each jpeg_read_scanlines call, so every row lands at its own
    // offset of scanline * width in px.
    JSAMPROW p = reinterpret_cast<JSAMPROW>(px.data() + size_t(d.output_scanline) * width);
    jpeg_read_scanlines(&d, &p, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return px;
}

namespace {
// The client handle libtiff reads and writes through: the whole file's bytes and the current
// offset.
struct MemTiff {
  Bytes data;
  uint64_t pos = 0;
};
tmsize_t TRead(thandle_t h, void* b, tmsize_t n) {
  auto* m = static_cast<MemTiff*>(h);
  // The read is clamped to the bytes left, and is 0 when pos is at or past the end. For example,
  // size 100, pos 90 and n 16 give 10.
  size_t take = std::min<uint64_t>(uint64_t(n), m->data.size() > m->pos ? m->data.size() - m->pos : 0);
  std::memcpy(b, m->data.data() + m->pos, take);
  m->pos += take;
  return tmsize_t(take);
}
tmsize_t TWrite(thandle_t h, void* b, tmsize_t n) {
  auto* m = static_cast<MemTiff*>(h);
  // A write past the end grows the buffer. After a seek beyond the end, resize zero-fills the gap.
  if (m->pos + uint64_t(n) > m->data.size()) m->data.resize(size_t(m->pos + uint64_t(n)));
  std::memcpy(m->data.data() + m->pos, b, size_t(n));
  m->pos += uint64_t(n);
  return n;
}
toff_t TSeek(thandle_t h, toff_t off, int whence) {
  auto* m = static_cast<MemTiff*>(h);
  // Any whence other than SEEK_CUR or SEEK_END counts from 0, as SEEK_SET does.
  uint64_t base = whence == SEEK_CUR ? m->pos : whence == SEEK_END ? m->data.size() : 0;
  m->pos = base + off;
  return m->pos;
}
// The MemTiff belongs to the caller, so closing has nothing to free.
int TClose(thandle_t) { return 0; }
toff_t TSize(thandle_t h) { return static_cast<MemTiff*>(h)->data.size(); }
// Returning 0 refuses mapping, so libtiff reads through TRead instead.
int TMap(thandle_t, void**, toff_t*) { return 0; }
void TUnmap(thandle_t, void*, toff_t) {}
}  // namespace

Bytes MakeTiff(const std::vector<TiffPage>& pages) {
  MemTiff m;
  // The file grows in m.data through TWrite and TSeek. m must outlive t, and the bytes are
  // complete only after TIFFClose.
  TIFF* t = TIFFClientOpen("test", "w", &m, TRead, TWrite, TSeek, TClose, TSize, TMap, TUnmap);
  if (!t) throw std::runtime_error("TIFFClientOpen");
  for (const TiffPage& p : pages) {
    // RGB, plus a fourth sample when the page has alpha.
    int spp = p.alpha ? 4 : 3;
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, spp);
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, p.rowsPerStrip);
    // Orientation 1 is the default, so the tag is written only for other values.
    if (p.orientation != 1) TIFFSetField(t, TIFFTAG_ORIENTATION, uint16_t(p.orientation));
    if (p.alpha) {
      // Unassociated alpha: the stored colour samples are not premultiplied.
      uint16_t extra = EXTRASAMPLE_UNASSALPHA;
      TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    std::vector<uint8_t> row(size_t(p.width) * spp);
    for (int y = 0; y < p.height; ++y) {
      for (int x = 0; x < p.width; ++x) {
        // For orientation 4 the first stored row is the pattern's last one, so a reader that
        // honours the tag shows the pattern upright. With height 3, stored row 0 takes pattern row
        // 2.
        uint32_t v = p.pattern(x, p.orientation == 4 ? p.height - 1 - y : y);
        uint8_t* q = row.data() + size_t(x) * spp;
        q[0] = uint8_t(v >> 16);
        q[1] = uint8_t(v >> 8);
        q[2] = uint8_t(v);
        if (p.alpha) q[3] = uint8_t(v >> 24);
      }
      // Rows go in increasing order with sample 0, as contiguous RGB(A) needs.
      TIFFWriteScanline(t, row.data(), uint32_t(y), 0);
    }
    // Closes this page's directory, so the next page's fields start a new one.
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  // Copied only after TIFFClose has flushed the last directory.
  return m.data;
}

std::vector<uint32_t> DecodeTiffReference(const Bytes& tiff, int& width, int& height) {
  MemTiff m;
  // The reader works on its own copy of the bytes.
  m.data = tiff;
  TIFF* t = TIFFClientOpen("test", "r", &m, TRead, TWrite, TSeek, TClose, TSize, TMap, TUnmap);
  if (!t) throw std::runtime_error("TIFFClientOpen");
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> px(size_t(w) * h);
  // ORIENTATION_TOPLEFT returns the top row first whatever the file's orientation tag says. The
  // final 1 stops at the first error.
  const bool ok = TIFFReadRGBAImageOriented(t, w, h, px.data(), ORIENTATION_TOPLEFT, 1);
  // Closed before the status check, so the handle is released on failure too.
  TIFFClose(t);
  if (!ok) throw std::runtime_error("TIFFReadRGBAImageOriented");
  // libtiff packs R in the low byte; the TIFFGet macros pull each channel out and repack it as
  // 0xAARRGGBB.
  for (uint32_t& v : px) v = TIFFGetA(v) << 24 | TIFFGetR(v) << 16 | TIFFGetG(v) << 8 | TIFFGetB(v);
  width = int(w);
  height = int(h);
  return px;
}

Bytes MakePng(int width, int height, const Pattern& pattern) {
  std::vector<uint32_t> px(size_t(width) * height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) px[size_t(y) * width + x] = pattern(x, y);
  png_image img;
  // The simplified libpng API needs a zeroed png_image, including its opaque pointer.
  std::memset(&img, 0, sizeof img);
  img.version = PNG_IMAGE_VERSION;
  img.width = png_uint_32(width);
  img.height = png_uint_32(height);
  // Each 0xAARRGGBB value is read as bytes B,G,R,A on a little-endian machine.
  img.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  // With a null buffer this call only reports the size needed.
  png_image_write_to_memory(&img, nullptr, &size, 0, px.data(), width * 4, nullptr);
  Bytes out(size);
  if (!png_image_write_to_memory(&img, out.data(), &size, 0, px.data(), width * 4, nullptr))
    throw std::runtime_error("png write");
  // The second call may set size lower than the first estimate, so the vector is trimmed to it.
  out.resize(size);
  return out;
}

namespace {
// Appends giflib's output to the Bytes given as UserData to EGifOpen.
int GifWrite(GifFileType* g, const GifByteType* b, int n) {
  auto* out = static_cast<Bytes*>(g->UserData);
  out->insert(out->end(), b, b + n);
  return n;
}
}  // namespace

Bytes MakeTwoFrameGif() {
  Bytes out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, GifWrite, &err);
  // Index 0 black, 1 red, 2 blue, 3 green.
  GifColorType colors[4] = {{0, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 255, 0}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifSetGifVersion(g, true);
  // A 4 x 4 screen with 2-bit colour resolution, background index 0 and the global map.
  EGifPutScreenDesc(g, 4, 4, 2, 0, map);
  // No disposal, no user input, a 10-hundredths delay, transparent index 0.
  GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, 10, 0};
  GifByteType ext[4];
  for (int frame = 0; frame < 2; ++frame) {
    // Encodes the block into the 4 bytes of ext.
    size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
    EGifPutImageDesc(g, 0, 0, 4, 4, false, nullptr);
    for (int y = 0; y < 4; ++y) {
      GifPixelType line[4];
      // Frame 0 is all index 1 (red). Frame 1 has index 2 (blue) in columns 0 and 1 and index 0,
      // the transparent one, in columns 2 and 3.
      for (int x = 0; x < 4; ++x) line[x] = frame == 0 ? 1 : (x < 2 ? 2 : 0);
      EGifPutLine(g, line, 4);
    }
  }
  EGifCloseFile(g, &err);
  // The map is released only after the file is closed.
  GifFreeMapObject(map);
  return out;
}

std::string WriteTemp(const std::string& name, const Bytes& bytes) {
  return vmtest::WriteFile(vmtest::MakeTempDir("gdip") + name, std::string(bytes.begin(), bytes.end()));
}

}  // namespace gdiptest
