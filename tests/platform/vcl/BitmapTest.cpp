/*
 * Tests TBitmap: how its scan lines are laid out, BMP files saved and loaded through memory
 * streams, hand-built BMP files, refusal of bad input, pixel format changes, alpha, Assign and the
 * clipboard format. MakeBmp writes the 14-byte file header and the 40-byte info header field by
 * field, so a test can overwrite single bytes at fixed offsets. RowBits compares only the bits
 * that belong to pixels, so row padding never affects a result. PixelAt reads one pixel as
 * 0xAARRGGBB, whatever the format.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "rtl/Streams.h"
#include "vcl/Graphics.h"

using namespace vcl;

namespace {

// Bytes of a row that belong to its pixels (bits past the width masked off).
std::vector<uint8_t> RowBits(const TBitmap& b, int y) {
  // Example: 7 pixels at 4 bits is 28 bits, so 4 bytes, and 0xFF << 4 truncated to 8 bits masks
  // the last byte with 0xF0; the masking relies on sub-byte pixels being packed most significant
  // first.
  int64_t bits = int64_t(b.Width()) * b.BitsPerPixel();
  std::vector<uint8_t> row(b.ScanLine(y), b.ScanLine(y) + (bits + 7) / 8);
  if (bits % 8) row.back() &= uint8_t(0xFF << (8 - bits % 8));
  return row;
}

// Every row's bytes differ from the others', so a row swap or shift shows.
void FillPattern(TBitmap& b) {
  for (int y = 0; y < b.Height(); ++y) {
    uint8_t* p = b.ScanLine(y);
    // The pattern also covers the padding bytes. The y * 37 term makes every row's bytes differ,
    // with values wrapping modulo 256.
    for (int i = 0; i < b.BytesPerLine(); ++i) p[i] = uint8_t(y * 37 + i * 11 + 5);
  }
}

std::vector<uint8_t> Save(TBitmap& b) {
  rtl::TMemoryStream s;
  b.SaveToStream(s);
  return s.Bytes();
}

void Load(TBitmap& b, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  // Without the rewind the load would start at the end of what was just written.
  s.SetPosition(0);
  b.LoadFromStream(s);
}

// Little-endian, as BMP stores its numbers.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(uint8_t(x));
  v.push_back(uint8_t(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
  for (int k = 0; k < 4; ++k) v.push_back(uint8_t(x >> (8 * k)));
}

// A BMP file with a 40-byte header; `extra` goes between the header and the pixels.
std::vector<uint8_t> MakeBmp(int32_t w, int32_t h, int bpp, uint32_t compression,
                             const std::vector<uint8_t>& extra, const std::vector<uint8_t>& pixels,
                             uint32_t clrUsed = 0) {
  std::vector<uint8_t> v = {'B', 'M'};
  // The pixel data starts right after the two headers and any extra bytes; for a 2 x 2 24-bit file
  // with no extra that is offset 54, and the file size is 54 + 16 = 70.
  uint32_t off = 14 + 40 + uint32_t(extra.size());
  Put32(v, off + uint32_t(pixels.size()));
  Put32(v, 0);
  Put32(v, off);
  Put32(v, 40);
  Put32(v, uint32_t(w));
  // A negative height makes a file stored top row first.
  Put32(v, uint32_t(h));
  Put16(v, 1);
  Put16(v, uint32_t(bpp));
  Put32(v, compression);
  Put32(v, uint32_t(pixels.size()));
  Put32(v, 0);
  Put32(v, 0);
  // The number of colour-table entries; 0 leaves the count to the bit depth.
  Put32(v, clrUsed);
  Put32(v, 0);
  v.insert(v.end(), extra.begin(), extra.end());
  v.insert(v.end(), pixels.begin(), pixels.end());
  return v;
}

uint32_t PixelAt(const TBitmap& b, int x, int y) {
  uint32_t c;
  // Row comes before column here, so PixelAt(b, x, y) passes y first.
  b.ReadPixels(y, x, 1, &c);
  return c;
}

}  // namespace

// Rows are padded to 4-byte multiples. Examples: 33 one-bit pixels are 5 bytes, padded to 8; 5
// pixels at 24 bits are 15 bytes, padded to 16; pfDevice has the same stride as 32 bits.
TEST(Bitmap, ScanLinesArePaddedTopDownRows) {
  struct Case {
    TPixelFormat pf;
    int width;
    int stride;
  } cases[] = {{pf1bit, 1, 4},  {pf1bit, 33, 8}, {pf4bit, 9, 8},   {pf8bit, 5, 8},   {pf15bit, 3, 8},
               {pf16bit, 2, 4}, {pf24bit, 1, 4}, {pf24bit, 5, 16}, {pf32bit, 3, 12}, {pfDevice, 3, 12}};
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(c.pf);
    b.SetSize(c.width, 3);
    EXPECT_EQ(b.BytesPerLine(), c.stride) << c.pf << " width " << c.width;
    const TBitmap& cb = b;
    // The const overload is used so the conversion that the non-const call below performs is not
    // involved; row 2 lying two strides after row 0 shows the rows run top-down in memory.
    EXPECT_EQ(cb.ScanLine(2) - cb.ScanLine(0), 2 * c.stride);
    EXPECT_THROW(b.ScanLine(3), EInvalidGraphicOperation);
    EXPECT_THROW(b.ScanLine(-1), EInvalidGraphicOperation);
  }
  // A bitmap made with its size starts as a device bitmap, and asking for a scan line is enough to
  // convert it.
  TBitmap device(2, 2);
  EXPECT_EQ(device.PixelFormat(), pfDevice);
  EXPECT_EQ(device.HandleType(), bmDDB);
  device.ScanLine(0);
  EXPECT_EQ(device.PixelFormat(), pf32bit) << "scan lines turn a device bitmap into a DIB";
}

TEST(Bitmap, EveryPixelFormatRoundTripsThroughBmpExactly) {
  for (TPixelFormat pf : {pf1bit, pf4bit, pf8bit, pf15bit, pf16bit, pf24bit, pf32bit}) {
    TBitmap b;
    b.SetPixelFormat(pf);
    b.SetSize(7, 5);
    FillPattern(b);
    std::vector<TPaletteEntry> palette;
    if (pf == pf1bit || pf == pf4bit || pf == pf8bit) {
      // Colour tables shorter than the bit depth allows come back at the same length, checked
      // through Palette().
      int n = pf == pf1bit ? 2 : pf == pf4bit ? 11 : 200;  // short tables stay short
      for (int i = 0; i < n; ++i) palette.push_back({uint8_t(i * 3), uint8_t(255 - i), uint8_t(i * 7), 0});
      b.SetPalette(palette);
    }
    TBitmap back;
    Load(back, Save(b));
    ASSERT_EQ(back.PixelFormat(), pf) << pf;
    ASSERT_EQ(back.Width(), 7);
    ASSERT_EQ(back.Height(), 5);
    EXPECT_EQ(back.Palette(), palette) << pf;
    for (int y = 0; y < 5; ++y) EXPECT_EQ(RowBits(back, y), RowBits(b, y)) << "format " << pf << " row " << y;
  }
}

TEST(Bitmap, ReadsHandMadeFilesInBothRowOrders) {
  // 2 x 2, 24 bits: stored bottom row first, each row padded from 6 to 8 bytes.
  std::vector<uint8_t> pixels = {1, 2, 3, 4,  5,  6,  0, 0,  // bottom row
                                 7, 8, 9, 10, 11, 12, 0, 0};
  TBitmap b;
  Load(b, MakeBmp(2, 2, 24, 0, {}, pixels));
  EXPECT_EQ(b.PixelFormat(), pf24bit);
  EXPECT_EQ(std::vector<uint8_t>(b.ScanLine(0), b.ScanLine(0) + 6),
            (std::vector<uint8_t>{7, 8, 9, 10, 11, 12}));
  // The first stored row is the bottom one, so row 1, pixel 1 is bytes 4, 5, 6, read as blue,
  // green and red.
  EXPECT_EQ(PixelAt(b, 1, 1), 0xFF060504u) << "B,G,R in memory";
  TBitmap top;
  Load(top, MakeBmp(2, -2, 24, 0, {}, pixels));
  EXPECT_EQ(std::vector<uint8_t>(top.ScanLine(0), top.ScanLine(0) + 6),
            (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

  // 8 bits with a 2-entry table, then 16-bit 5-6-5 bit fields.
  std::vector<uint8_t> table = {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0};
  TBitmap indexed;
  // The three indices 1, 0, 1 plus one pad byte fill the 4-byte row. Table entries are stored B,
  // G, R, 0, so entry 1 is 0xFF605040 and entry 0 is 0xFF302010.
  Load(indexed, MakeBmp(3, 1, 8, 0, table, {1, 0, 1, 0}, 2));
  EXPECT_EQ(indexed.PixelFormat(), pf8bit);
  EXPECT_EQ(indexed.Palette().size(), 2u);
  EXPECT_EQ(PixelAt(indexed, 0, 0), 0xFF605040u);
  EXPECT_EQ(PixelAt(indexed, 1, 0), 0xFF302010u);

  std::vector<uint8_t> masks;
  Put32(masks, 0xF800);
  Put32(masks, 0x07E0);
  Put32(masks, 0x001F);
  TBitmap rgb565;
  // Compression 3 takes three masks placed between the header and the pixels; the bytes 0x1F, 0xF8
  // read as 0xF81F, and the 2-byte row is padded to 4.
  Load(rgb565, MakeBmp(1, 1, 16, 3, masks, {0x1F, 0xF8, 0, 0}));  // 0xF81F: red and blue full
  EXPECT_EQ(rgb565.PixelFormat(), pf16bit);
  EXPECT_EQ(PixelAt(rgb565, 0, 0), 0xFFFF00FFu);
}

TEST(Bitmap, DecodesRunLengthAndUnusualBitFields) {
  std::vector<uint8_t> table;
  for (int i = 0; i < 16; ++i) table.insert(table.end(), {uint8_t(i), uint8_t(i), uint8_t(i), 0});
  // RLE8, 4 x 2: bottom row "3 x index 2, then 1 literal index 5", end of line; top row delta + run.
  std::vector<uint8_t> rle8 = {3, 2, 0, 3, 5, 7, 9, 0, 0, 0, 0, 2, 2, 0, 2, 4, 0, 1};
  TBitmap b;
  Load(b, MakeBmp(4, 2, 8, 1, table, rle8, 16));
  ASSERT_EQ(b.PixelFormat(), pf8bit);
  // The literal run holds 3 pixels (5, 7, 9); only the first fits after the 3-pixel run.
  EXPECT_EQ(std::vector<uint8_t>(b.ScanLine(1), b.ScanLine(1) + 4), (std::vector<uint8_t>{2, 2, 2, 5}));
  // After the end of the bottom line, the delta 0, 2, 2, 0 skips two pixels, which stay 0, and the
  // run 2, 4 fills the last two; 0, 1 ends the bitmap.
  EXPECT_EQ(std::vector<uint8_t>(b.ScanLine(0), b.ScanLine(0) + 4), (std::vector<uint8_t>{0, 0, 4, 4}));

  // RLE4, 5 x 1: a run of 5 alternating nibbles 1, 2.
  TBitmap four;
  // Compression 2 is RLE4: the 5-pixel run of nibbles 1, 2 gives 1, 2, 1, 2, 1, packed as 0x12
  // 0x12 0x1_, and RowBits masks off the unused nibble.
  Load(four, MakeBmp(5, 1, 4, 2, table, {5, 0x12, 0, 1}, 16));
  ASSERT_EQ(four.PixelFormat(), pf4bit);
  EXPECT_EQ(RowBits(four, 0), (std::vector<uint8_t>{0x12, 0x12, 0x10}));

  // 32 bits with red in the top byte and alpha in the low byte.
  std::vector<uint8_t> masks;
  Put32(masks, 0xFF000000u);
  Put32(masks, 0x00FF0000u);
  Put32(masks, 0x0000FF00u);
  Put32(masks, 0x000000FFu);
  TBitmap odd;
  Load(odd, MakeBmp(1, 1, 32, 6, masks, {0x80, 0x30, 0x20, 0x10}));  // value 0x10203080
  ASSERT_EQ(odd.PixelFormat(), pf32bit);
  // Compression 6 takes four masks, the fourth for alpha. 0x10203080 gives red 0x10, green 0x20,
  // blue 0x30 and alpha 0x80.
  EXPECT_EQ(PixelAt(odd, 0, 0), 0x80102030u);
}

TEST(Bitmap, BadFilesRaiseAndChangeNothing) {
  // The header offsets changed below are 18 for the width (the huge case also covers the height at
  // 22), 28 for the bits per pixel and 30 for the compression; compression 4 stands for JPEG data.
  std::vector<uint8_t> good = MakeBmp(2, 2, 24, 0, {}, std::vector<uint8_t>(16, 9));
  auto with = [&](size_t at, std::vector<uint8_t> bytes) {
    std::vector<uint8_t> v = good;
    std::copy(bytes.begin(), bytes.end(), v.begin() + long(at));
    return v;
  };
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
  } cases[] = {
      {"empty", {}},
      {"not BM", with(0, {'P', 'K'})},
      {"7 bits per pixel", with(28, {7, 0})},
      {"huge", with(18, {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0})},
      {"negative width", with(18, {0xFE, 0xFF, 0xFF, 0xFF})},
      {"JPEG compression", with(30, {4, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    TBitmap b;
    b.SetPixelFormat(pf24bit);
    b.SetSize(3, 1);
    // The target starts as a 3 x 1 24-bit bitmap with one red pixel, so any partial change by a
    // failed load would show.
    b.Canvas().SetPixel(1, 0, rtl::clRed);
    EXPECT_THROW(Load(b, c.data), EInvalidGraphic) << c.name;
    EXPECT_EQ(b.Width(), 3) << c.name;
    EXPECT_EQ(b.PixelFormat(), pf24bit) << c.name;
    EXPECT_EQ(PixelAt(b, 1, 0), 0xFFFF0000u) << c.name;
  }
  // Data cut short are read as the image library reads them: what is there, the rest black.
  const struct {
    const char* name;
    std::vector<uint8_t> data;
    int width, height;
  } cut[] = {
      {"header cut", std::vector<uint8_t>(good.begin(), good.begin() + 30), 2, 2},
      {"pixels cut", std::vector<uint8_t>(good.begin(), good.end() - 5), 2, 2},
      {"palette cut", MakeBmp(4, 4, 8, 0, {1, 2, 3, 4}, {}), 4, 4},
  };
  for (const auto& c : cut) {
    TBitmap b;
    ASSERT_NO_THROW(Load(b, c.data)) << c.name;
    EXPECT_EQ(b.Width(), c.width) << c.name;
    EXPECT_EQ(b.Height(), c.height) << c.name;
  }
  TBitmap partial;
  Load(partial, std::vector<uint8_t>(good.begin(), good.end() - 5));
  // Of the 16 pixel bytes, 11 remain: the bottom row's 8 bytes all arrived, and the top row has
  // only its first pixel.
  EXPECT_EQ(PixelAt(partial, 0, 1), 0xFF090909u) << "the bottom row arrived";
  EXPECT_EQ(PixelAt(partial, 1, 0), 0xFF000000u) << "the end of the top row did not";
}

TEST(Bitmap, PixelFormatChangesKeepColours) {
  // 24 -> 32 -> 24 keeps the colour bytes; the 32-bit copy has alpha 255.
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  FillPattern(b);
  std::vector<uint8_t> before = RowBits(b, 1);
  b.SetPixelFormat(pf32bit);
  EXPECT_EQ(PixelAt(b, 0, 1) >> 24, 255u);
  b.SetPixelFormat(pf24bit);
  EXPECT_EQ(RowBits(b, 1), before);

  // Three colours fit an 8-bit and a 4-bit table exactly.
  TBitmap few;
  few.SetPixelFormat(pf24bit);
  few.SetSize(3, 1);
  uint32_t colours[3] = {0xFF123456u, 0xFFABCDEFu, 0xFF123456u};
  few.WritePixels(0, 0, 3, colours);
  few.SetPixelFormat(pf8bit);
  // Two distinct colours give two table entries, and equal colours share an index.
  EXPECT_EQ(few.Palette().size(), 2u);
  EXPECT_EQ(few.ScanLine(0)[0], few.ScanLine(0)[2]);
  few.SetPixelFormat(pf4bit);
  for (int x = 0; x < 3; ++x) EXPECT_EQ(PixelAt(few, x, 0), colours[x]);
  // 4 -> 8 keeps the table and the indices.
  auto palette = few.Palette();
  few.SetPixelFormat(pf8bit);
  EXPECT_EQ(few.Palette(), palette);
  EXPECT_EQ(few.ScanLine(0)[1], 1);

  // Many colours reduce to at most 256 close ones.
  TBitmap many;
  many.SetPixelFormat(pf24bit);
  many.SetSize(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Red x*4, green y*4 and blue (x+y)*2 give 4096 distinct colours, many more than a table
      // holds; pixel (40, 20) is red 160, green 80.
      uint32_t c = 0xFF000000u | uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | uint32_t((x + y) * 2);
      many.WritePixels(y, x, 1, &c);
    }
  many.SetPixelFormat(pf8bit);
  EXPECT_LE(many.Palette().size(), 256u);
  uint32_t c = PixelAt(many, 40, 20);
  EXPECT_NEAR(int((c >> 16) & 0xFF), 160, 12);
  EXPECT_NEAR(int((c >> 8) & 0xFF), 80, 12);

  // 16-bit formats keep the top bits and spread them back over 8 bits.
  TBitmap deep;
  deep.SetPixelFormat(pf32bit);
  deep.SetSize(1, 1);
  uint32_t px = 0xFFFF8001u;
  deep.WritePixels(0, 0, 1, &px);
  deep.SetPixelFormat(pf16bit);
  // 0xFFFF8001 in 5-6-5 form: green 0x80 keeps 6 bits (32), which spread back to 32 << 2 | 32 >> 4
  // = 0x82, while blue 0x01 loses every bit. In 15-bit form green keeps 5 bits (16), giving 16 <<
  // 3 | 16 >> 2 = 0x84.
  EXPECT_EQ(PixelAt(deep, 0, 0), 0xFFFF8200u);
  deep.SetPixelFormat(pf15bit);
  EXPECT_EQ(PixelAt(deep, 0, 0), 0xFFFF8400u);
  EXPECT_THROW(deep.SetPixelFormat(pfCustom), EInvalidGraphic);
}

TEST(Bitmap, SizeAlphaAndAssign) {
  TBitmap b;
  b.SetPixelFormat(pf32bit);
  b.SetSize(2, 2);
  uint32_t px = 0x80FF4020u;
  b.WritePixels(0, 0, 1, &px);
  int changes = 0;
  b.OnChange = [&](rtl::TObject*) { ++changes; };
  // Growing to 3 columns and shrinking to 1 row keeps pixel (0,0), and the new column starts at 0.
  b.SetSize(3, 1);
  EXPECT_GT(changes, 0);
  EXPECT_EQ(PixelAt(b, 0, 0), px) << "a new size keeps what stays inside";
  EXPECT_EQ(PixelAt(b, 2, 0), 0u) << "new pixels are 0";

  b.SetAlphaFormat(afDefined);
  // Moving from afDefined to afPremultiplied scales each colour by alpha 0x80: 0xFF becomes 0x80,
  // 0x40 becomes 0x20 and 0x20 becomes 0x10; going back gives the original value in this case.
  b.SetAlphaFormat(afPremultiplied);
  EXPECT_EQ(PixelAt(b, 0, 0), 0x80802010u);
  b.SetAlphaFormat(afDefined);
  EXPECT_EQ(PixelAt(b, 0, 0), 0x80FF4020u);

  TBitmap copy;
  b.SetTransparentColor(rtl::clLime);
  // Assign copies the pixel format, the alpha format, the transparent colour and the pixels; the
  // write to copy's scan line below shows that b's pixels are not shared.
  copy.Assign(&b);
  EXPECT_EQ(copy.PixelFormat(), pf32bit);
  EXPECT_EQ(copy.AlphaFormat(), afDefined);
  EXPECT_EQ(copy.TransparentColor(), rtl::clLime);
  EXPECT_EQ(PixelAt(copy, 0, 0), 0x80FF4020u);
  copy.ScanLine(0)[0] = 1;
  EXPECT_EQ(PixelAt(b, 0, 0), 0x80FF4020u) << "a deep copy";
  // Assigning null empties the bitmap.
  copy.Assign(nullptr);
  EXPECT_TRUE(copy.Empty());
}

TEST(Bitmap, ClipboardFormatIsAPackedDib) {
  TBitmap b;
  b.SetPixelFormat(pf8bit);
  b.SetSize(3, 2);
  FillPattern(b);
  TClipboardFormat f = 0;
  std::vector<uint8_t> data;
  b.SaveToClipboardFormat(f, data);
  EXPECT_EQ(f, CF_DIB);
  // A packed DIB begins with the 40-byte info header, whose first byte is its own size.
  EXPECT_EQ(data[0], 40) << "no file header";
  TBitmap back;
  back.LoadFromClipboardFormat(f, data);
  EXPECT_EQ(RowBits(back, 1), RowBits(b, 1));
  // Registering the same name twice gives the same ID, and registered IDs start at 0xC000.
  EXPECT_EQ(RegisterClipboardFormat("GifAnim Image"), RegisterClipboardFormat("GifAnim Image"));
  EXPECT_GE(RegisterClipboardFormat("Other"), 0xC000);
}
