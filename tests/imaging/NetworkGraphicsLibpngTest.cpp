// Our PNG codec against libpng in both directions: files libpng writes (every colour type and
// depth, interlaced or not, all filters mixed) decode to the samples libpng was given, and
// files we write decode in libpng to the samples we saved.
#include <gtest/gtest.h>
#include <png.h>

#include <csetjmp>
#include <string>

#include "NetworkGraphicsTestUtil.h"
#include "imaging/ImagingInit.h"

using namespace imaging;
using namespace ngtest;
using imgtest::Make;

namespace {

// The test draws all of its random data from this one generator, so each run sees the same values,
// but adding or reordering draws changes every later sample. Rand8 returns bits 16 to 23 of the
// new state.
uint32_t gSeed = 99;
uint8_t Rand8() {
  gSeed = gSeed * 1103515245u + 12345u;
  return static_cast<uint8_t>(gSeed >> 16);
}

// Maps a PNG colour type to its samples per pixel: 0 (grey) and 3 (palette index) give 1, 4 (grey
// and alpha) gives 2, 2 (RGB) gives 3, and any other type, which here means 6 (RGBA), gives 4.
int Channels(int colorType) {
  return colorType == 0 || colorType == 3 ? 1 : colorType == 4 ? 2 : colorType == 2 ? 3 : 4;
}

// Sample c of pixel x in a PNG row (big-endian, packed below 8 bits).
uint32_t PngSample(const uint8_t* row, int colorType, int depth, int64_t x, int c) {
  // i counts samples from the start of the row. For example, 2-bit grey with x=5 gives i=5 and bit
  // 10. That reads byte 1, shifted right by 8-2-2=4 and masked with 3, so earlier pixels sit in
  // the higher bits.
  const int64_t i = x * Channels(colorType) + c;
  if (depth == 16) return static_cast<uint32_t>(row[2 * i] << 8 | row[2 * i + 1]);
  if (depth == 8) return row[i];
  const int64_t bit = i * depth;
  return static_cast<uint32_t>((row[bit / 8] >> (8 - depth - bit % 8)) & ((1 << depth) - 1));
}

// Sample c (in PNG order: grey or red, green, blue, alpha) of one of our pixels.
uint32_t OurSample(const TImageData& img, int64_t x, int64_t y, int c) {
  const auto* p = static_cast<const uint8_t*>(img.Bits);
  // Binary rows are padded to whole bytes with the leftmost pixel in bit 7. A width of 17 gives 3
  // bytes per row.
  if (img.Format == ifBinary) return (p[y * ((img.Width + 7) / 8) + x / 8] >> (7 - x % 8)) & 1;
  const int bpp = FormatInfo(img.Format)->BytesPerPixel;
  const uint8_t* px = p + (y * img.Width + x) * bpp;
  // 16-bit samples are read as host-order words. The comparison is of values, so PngSample's
  // big-endian decoding must yield the same number.
  const auto* w = reinterpret_cast<const uint16_t*>(px);
  switch (img.Format) {
    case ifGray8:
    case ifIndex8:
    case ifA8Gray8:
      return px[c];
    case ifGray16:
    case ifA16Gray16:
      return w[c];
    case ifR8G8B8:
    case ifA8R8G8B8:
      // Our 8-bit colour pixels store blue, green, red and then alpha. PNG's red (c=0) is
      // therefore byte 2, and alpha (c=3) stays at byte 3.
      return px[c < 3 ? 2 - c : 3];
    case ifR16G16B16:
    case ifA16R16G16B16:
      return w[c < 3 ? 2 - c : 3];
    case ifB16G16R16:
    case ifA16B16G16R16:
      return w[c];
    // No PNG sample exceeds 65535, so this value never matches, and each sample of any other
    // format counts as a mismatch.
    default:
      return 0xFFFFFFFF;
  }
}

// Appends each block libpng emits to the Bytes that WriteWithLibpng registered as the io pointer.
void WriteData(png_structp png, png_bytep data, png_size_t n) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + n);
}

// libpng writes rows (PNG layout) with every filter allowed, so rows mix all five filters.
Bytes WriteWithLibpng(int w, int h, int colorType, int depth, bool interlace, std::vector<Bytes>& rows) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng errors long-jump back here. The empty result makes the caller's
  // ASSERT_FALSE(file.empty()) fail.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, WriteData, nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), depth, colorType,
               interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Only palette files get a PLTE, with 1 << depth entries (2 to 256). Blue holds the entry's own
  // index.
  png_color palette[256];
  if (colorType == 3) {
    for (int i = 0; i < (1 << depth); ++i) palette[i] = {Rand8(), Rand8(), static_cast<png_byte>(i)};
    png_set_PLTE(png, info, palette, 1 << depth);
  }
  // With every filter allowed, libpng picks one per row, so the decoder sees all five filter
  // types.
  png_set_filter(png, 0, PNG_ALL_FILTERS);
  png_write_info(png, info);
  std::vector<png_bytep> ptrs;
  // Each row must hold the full packed width. png_write_image splits the rows into Adam7 passes
  // itself when interlacing is on.
  for (Bytes& r : rows) ptrs.push_back(r.data());
  png_write_image(png, ptrs.data());
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

struct ReadState {
  const Bytes* file;
  size_t at;
};
void ReadData(png_structp png, png_bytep data, png_size_t n) {
  auto* s = static_cast<ReadState*>(png_get_io_ptr(png));
  // png_error long-jumps to the setjmp in ReadWithLibpng, which then returns false instead of
  // reading past the buffer.
  if (s->at + n > s->file->size()) png_error(png, "read past the end");
  std::copy(s->file->begin() + static_cast<long>(s->at), s->file->begin() + static_cast<long>(s->at + n),
            data);
  s->at += n;
}

// libpng's rows of a file, untransformed; empty when libpng refuses it.
bool ReadWithLibpng(const Bytes& file, int& w, int& h, int& colorType, int& depth, std::vector<Bytes>& rows) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  ReadState state{&file, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_set_read_fn(png, &state, ReadData);
  png_read_info(png, info);
  w = static_cast<int>(png_get_image_width(png, info));
  h = static_cast<int>(png_get_image_height(png, info));
  colorType = png_get_color_type(png, info);
  depth = png_get_bit_depth(png, info);
  // No transforms are set, so each row keeps PNG's packed, big-endian layout, which PngSample
  // decodes. png_read_image also undoes interlacing.
  rows.assign(static_cast<size_t>(h), Bytes(png_get_rowbytes(png, info)));
  std::vector<png_bytep> ptrs;
  for (Bytes& r : rows) ptrs.push_back(r.data());
  png_read_image(png, ptrs.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

class NetworkGraphicsLibpng : public ::testing::Test {
protected:
  void SetUp() override { InitializeImaging(); }
  void TearDown() override {
    FreeImagesInArray(images);
    FinalizeImaging();
  }
  TDynImageDataArray images;
};

TEST_F(NetworkGraphicsLibpng, FilesLibpngWritesDecodeToTheirSamples) {
  // Pairs of colour type and bit depth, covering the 15 combinations the PNG standard allows.
  const int layouts[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                            {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
  // A 1x1 image leaves most Adam7 passes empty. Widths 17 and 33 leave padding bits at the end of
  // sub-byte rows.
  const int sizes[][2] = {{1, 1}, {5, 3}, {17, 9}, {33, 2}, {2, 11}};
  for (const auto& l : layouts)
    for (const auto& s : sizes)
      for (bool interlace : {false, true}) {
        const int ct = l[0], depth = l[1], w = s[0], h = s[1];
        SCOPED_TRACE("colour type " + std::to_string(ct) + " depth " + std::to_string(depth) + " " +
                     std::to_string(w) + "x" + std::to_string(h) + (interlace ? " interlaced" : ""));
        // Packed row size rounded up to bytes. For example, 17 pixels of 1-bit grey take (17+7)/8
        // = 3 bytes, and 5 pixels of 16-bit RGB take 240 bits, which is 30 bytes.
        const size_t rowBytes = (static_cast<size_t>(w) * Channels(ct) * depth + 7) / 8;
        std::vector<Bytes> rows(static_cast<size_t>(h), Bytes(rowBytes));
        for (Bytes& r : rows)
          for (uint8_t& b : r) b = Rand8();
        const Bytes file = WriteWithLibpng(w, h, ct, depth, interlace, rows);
        ASSERT_FALSE(file.empty());
        ASSERT_TRUE(Load("png", file, images));
        ASSERT_EQ(images.size(), 1u);
        const TImageData& img = images[0];
        ASSERT_EQ(img.Width, w);
        ASSERT_EQ(img.Height, h);
        // Grey below 8 bits is scaled to bytes (1 bit stays a bit raster).
        const uint32_t scale = ct == 0 && depth == 2 ? 85 : ct == 0 && depth == 4 ? 17 : 1;
        int mismatches = 0;
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            for (int c = 0; c < Channels(ct); ++c)
              if (OurSample(img, x, y, c) !=
                  PngSample(rows[static_cast<size_t>(y)].data(), ct, depth, x, c) * scale)
                ++mismatches;
        EXPECT_EQ(mismatches, 0);
        // Frees the decoded image before the next combination loads into the same array. TearDown
        // frees it if an assertion stops the loop early.
        FreeImagesInArray(images);
      }
}

TEST_F(NetworkGraphicsLibpng, FilesWeWriteDecodeInLibpng) {
  const TImageFormat formats[] = {ifIndex8,       ifGray8,     ifA8Gray8,      ifGray16,
                                  ifA16Gray16,    ifR8G8B8,    ifA8R8G8B8,     ifR16G16B16,
                                  ifA16R16G16B16, ifB16G16R16, ifA16B16G16R16, ifBinary};
  for (TImageFormat f : formats)
    for (int filter = 0; filter <= 6; ++filter) {
      SCOPED_TRACE(GetFormatName(f) + " filter " + std::to_string(filter));
      SetOption(OptPngPreFilter, filter);
      SetOption(OptPngCompressLevel, filter + 3);
      TImageData img = Make(19, 7, f);
      auto* p = static_cast<uint8_t*>(img.Bits);
      // Random bytes fill the whole buffer, including the padding bits of binary rows. Samples are
      // then compared at full depth without scaling.
      for (int32_t i = 0; i < img.Size; ++i) p[i] = Rand8();
      images = {img};
      const Bytes file = Save("png", images);
      int w = 0, h = 0, ct = 0, depth = 0;
      std::vector<Bytes> rows;
      ASSERT_TRUE(ReadWithLibpng(file, w, h, ct, depth, rows));
      ASSERT_EQ(w, 19);
      ASSERT_EQ(h, 7);
      int mismatches = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int c = 0; c < Channels(ct); ++c)
            if (OurSample(img, x, y, c) != PngSample(rows[static_cast<size_t>(y)].data(), ct, depth, x, c))
              ++mismatches;
      EXPECT_EQ(mismatches, 0);
      FreeImagesInArray(images);
    }
}

}  // namespace
