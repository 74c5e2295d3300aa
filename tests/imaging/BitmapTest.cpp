// The BMP codec: files of every depth and layout made byte by byte, with their exact pixels;
// broken headers; what the writer puts into the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ImageTestUtil.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingBitmap.h"
#include "imaging/ImagingInit.h"

using namespace imaging;
using imgtest::B;
using imgtest::BytesOf;
using imgtest::Make;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the n low bytes of v, least significant first, as BMP fields are stored.
void Put(Bytes& b, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Reads n bytes at off back as a little-endian number.
uint32_t At(const Bytes& b, size_t off, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(b[off + i]) << (8 * i);
  return v;
}

// A bitmap file: the headers from their fields, then the palette and pixel bytes as given.
struct BmpSpec {
  // 12 selects the core header, 40 the info header; larger sizes such as 108 or 124 keep the masks
  // inside the header at its offset 40.
  uint32_t headerSize = 40;
  int32_t width = 1, height = 1;
  uint16_t bits = 24;
  uint32_t compression = 0;
  uint32_t imageSize = 0;
  uint32_t colorsUsed = 0;
  // With a 40-byte header they are cut off again and appended after it, only for compression 3 or
  // 6.
  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  Bytes palette;
  Bytes pixels;
};

Bytes MakeBmp(const BmpSpec& s) {
  Bytes info;
  Put(info, s.headerSize, 4);
  // The core header stores width and height in 2 bytes each and ends after the bit count, 12 bytes
  // in all.
  if (s.headerSize == 12) {
    Put(info, static_cast<uint32_t>(s.width), 2);
    Put(info, static_cast<uint32_t>(s.height), 2);
    Put(info, 1, 2);
    Put(info, s.bits, 2);
  } else {
    Put(info, static_cast<uint32_t>(s.width), 4);
    Put(info, static_cast<uint32_t>(s.height), 4);
    Put(info, 1, 2);
    Put(info, s.bits, 2);
    Put(info, s.compression, 4);
    Put(info, s.imageSize, 4);
    Put(info, 2835, 4);
    Put(info, 2835, 4);
    Put(info, s.colorsUsed, 4);
    Put(info, 0, 4);
    for (uint32_t m : s.masks) Put(info, m, 4);
    // Cut or padded to the header size: 40 drops the masks just written, 108 keeps them and pads
    // with zeros, and 0 or 3 leaves only the 4-byte size field.
    info.resize(std::max<uint32_t>(s.headerSize, 4), 0);
    // A 40-byte header with bit fields is followed by three masks, or four for compression 6.
    if (s.headerSize == 40 && (s.compression == 3 || s.compression == 6))
      for (int i = 0; i < (s.compression == 6 ? 4 : 3); ++i) Put(info, s.masks[i], 4);
  }
  Bytes f = {'B', 'M'};
  // The pixel data follows the 14-byte file header, the info header and the palette.
  const uint32_t offset = static_cast<uint32_t>(14 + info.size() + s.palette.size());
  // The file-size field counts every byte, pixel data included.
  Put(f, offset + static_cast<uint32_t>(s.pixels.size()), 4);
  Put(f, 0, 4);
  Put(f, offset, 4);
  f.insert(f.end(), info.begin(), info.end());
  f.insert(f.end(), s.palette.begin(), s.palette.end());
  f.insert(f.end(), s.pixels.begin(), s.pixels.end());
  return f;
}

rtl::TMemoryStream StreamOf(const Bytes& b) {
  rtl::TMemoryStream ms;
  ms.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  // Rewound so the reader starts at the signature.
  ms.SetPosition(0);
  return ms;
}

struct Bmp : testing::Test {
  void SetUp() override { InitializeImaging(); }
  void TearDown() override {
    // Each test loads into the same img, so it is freed before the library is finalized.
    FreeImage(img);
    FinalizeImaging();
  }
  // Through the registry, by content.
  bool Load(const Bytes& file) {
    imgtest::MaybeWriteSeed("bmp", file);
    rtl::TMemoryStream ms = StreamOf(file);
    // The format is found from the stream's content, not from a name.
    return LoadImageFromStream(ms, img);
  }
  Bytes Save(const TImageData& src) {
    rtl::TMemoryStream ms;
    EXPECT_TRUE(SaveImageToStream("bmp", ms, src));
    return Bytes(ms.Memory(), ms.Memory() + ms.Size());
  }
  TImageData img;
};
using ImagingBitmap = Bmp;

}  // namespace

TEST_F(ImagingBitmap, OneBitBottomUpRowsUnpackToIndices) {
  BmpSpec s;
  s.width = 10;
  s.height = 2;
  s.bits = 1;
  s.palette = B({0x10, 0x20, 0x30, 0, 0xF0, 0xE0, 0xD0, 0});
  // Stored rows of 4 bytes, bottom row first: bottom 1000000001, top 0101010101.
  s.pixels = B({0x80, 0x40, 0, 0, 0x55, 0x40, 0, 0});
  ASSERT_TRUE(Load(MakeBmp(s)));
  // One-bit indices are widened to a byte each, so the image is Index8 with ten bytes per row, top
  // row first.
  EXPECT_EQ(img.Format, ifIndex8);
  EXPECT_EQ(BytesOf(img), B({0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1}));
  // Palette entries are stored blue, green, red, reserved; 0x10 0x20 0x30 becomes 0xFF302010,
  // opaque.
  EXPECT_EQ(img.Palette[0].Color, 0xFF302010u);
  EXPECT_EQ(img.Palette[1].Color, 0xFFD0E0F0u);
  // A 1-bit file holds two entries, so entry 2 lies beyond the table and reads as opaque black.
  EXPECT_EQ(img.Palette[2].Color, 0xFF000000u);
}

TEST_F(ImagingBitmap, DepthsAndLayoutsGiveTheirFormatAndExactPixels) {
  struct Case {
    const char* name;
    BmpSpec spec;
    TImageFormat format;
    Bytes pixels;
  };
  // Masks fill red, green, blue, then alpha, in the order given.
  auto spec = [](uint32_t hs, int32_t w, int32_t h, uint16_t bits, uint32_t comp, Bytes pal, Bytes px,
                 std::initializer_list<uint32_t> masks = {}) {
    BmpSpec s;
    s.headerSize = hs;
    s.width = w;
    s.height = h;
    s.bits = bits;
    s.compression = comp;
    s.palette = std::move(pal);
    s.pixels = std::move(px);
    int i = 0;
    for (uint32_t m : masks) s.masks[i++] = m;
    return s;
  };
  const Bytes pal16(64, 0);
  const Bytes pal256(1024, 0);
  const std::vector<Case> cases = {
      // negative height: the first stored row is the top row
      {"4 bit top-down", spec(40, 3, -2, 4, 0, pal16, B({0x12, 0x30, 0, 0, 0xAB, 0xC0, 0, 0})), ifIndex8,
       B({1, 2, 3, 10, 11, 12})},
      {"8 bit", spec(40, 2, 2, 8, 0, pal256, B({7, 8, 0, 0, 5, 6, 0, 0})), ifIndex8, B({5, 6, 7, 8})},
      {"16 bit without alpha bits", spec(40, 2, 1, 16, 0, {}, B({0x1F, 0x00, 0xE0, 0x03})), ifX1R5G5B5,
       B({0x1F, 0x00, 0xE0, 0x03})},
      {"16 bit with bit 15", spec(40, 2, 1, 16, 0, {}, B({0x1F, 0x80, 0xE0, 0x03})), ifA1R5G5B5,
       B({0x1F, 0x80, 0xE0, 0x03})},
      {"16 bit 5-6-5 masks", spec(40, 1, 1, 16, 3, {}, B({0x00, 0xF8, 0, 0}), {0xF800, 0x7E0, 0x1F}),
       ifR5G6B5, B({0x00, 0xF8})},
      {"16 bit 4-4-4 masks", spec(40, 1, 1, 16, 3, {}, B({0x34, 0x12, 0, 0}), {0xF00, 0xF0, 0xF}), ifX4R4G4B4,
       B({0x34, 0x12})},
      {"108 header 4-4-4-4", spec(108, 1, 1, 16, 3, {}, B({0x34, 0x12, 0, 0}), {0xF00, 0xF0, 0xF, 0xF000}),
       ifA4R4G4B4, B({0x34, 0x12})},
      // 9 pixel bytes and 3 padding bytes per row
      {"24 bit", spec(40, 3, 2, 24, 0, {}, B({1,  2,  3,  4,  5,  6,  7,  8,  9,  0, 0, 0,
                                              11, 12, 13, 14, 15, 16, 17, 18, 19, 0, 0, 0})),
       ifR8G8B8, B({11, 12, 13, 14, 15, 16, 17, 18, 19, 1, 2, 3, 4, 5, 6, 7, 8, 9})},
      {"32 bit fourth bytes zero", spec(40, 2, 1, 32, 0, {}, B({1, 2, 3, 0, 4, 5, 6, 0})), ifX8R8G8B8,
       B({1, 2, 3, 0, 4, 5, 6, 0})},
      {"32 bit with alpha", spec(40, 2, 1, 32, 0, {}, B({1, 2, 3, 0, 4, 5, 6, 9})), ifA8R8G8B8,
       B({1, 2, 3, 0, 4, 5, 6, 9})},
      {"124-byte header", spec(124, 1, 1, 24, 0, {}, B({1, 2, 3, 0})), ifR8G8B8, B({1, 2, 3})},
      // Bit fields no image format lays out go through their masks into 32 bits.
      {"16 bit 5-5-5 masks blue on top",
       spec(40, 2, 1, 16, 3, {}, B({0x1F, 0x00, 0x00, 0x40}), {0x1F, 0x3E0, 0x7C00}), ifX8R8G8B8,
       B({0x00, 0x00, 0xFF, 0xFF, 0x84, 0x00, 0x00, 0xFF})},
      {"32 bit 10-10-10 masks",
       spec(40, 1, 1, 32, 3, {}, B({0x00, 0x00, 0xF8, 0x3F}), {0x3FF00000, 0xFFC00, 0x3FF}), ifX8R8G8B8,
       B({0x00, 0x80, 0xFF, 0xFF})},
      {"32 bit alpha bit fields, alpha low",
       spec(40, 1, 1, 32, 6, {}, B({0x80, 0x30, 0x20, 0x10}), {0xFF000000u, 0xFF0000, 0xFF00, 0xFF}),
       ifA8R8G8B8, B({0x30, 0x20, 0x10, 0x80})},
  };
  // Besides row order, a 16-bit pixel with bit 15 set or a 32-bit pixel with a nonzero fourth byte
  // selects the format with alpha; masks matching a known layout keep the stored bytes as they
  // are.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(MakeBmp(c.spec)));
    EXPECT_EQ(img.Format, c.format);
    // Worked bit fields: 0x4000 under blue mask 0x7C00 is 16 of 31, widened as 16 × 8 + 16 / 4 =
    // 132 = 0x84; green 0x200 of 0x3FF becomes 0x80; 0x10203080 with alpha mask 0xFF stores 30 20
    // 10 80.
    EXPECT_EQ(BytesOf(img), c.pixels);
  }
}

TEST_F(ImagingBitmap, PaletteEntriesBeyondTheTableAreOpaqueBlack) {
  BmpSpec s;
  s.bits = 8;
  s.colorsUsed = 2;
  // colorsUsed 2 limits the table to two entries; the second's fourth byte 0x80 is not used as
  // alpha.
  s.palette = B({1, 2, 3, 0, 4, 5, 6, 0x80});
  s.pixels = B({1, 0, 0, 0});
  ASSERT_TRUE(Load(MakeBmp(s)));
  EXPECT_EQ(img.Palette[0].Color, 0xFF030201u);
  EXPECT_EQ(img.Palette[1].Color, 0xFF060504u);
  for (int i = 2; i < 256; ++i) ASSERT_EQ(img.Palette[i].Color, 0xFF000000u) << i;

  // The core header: 2^bits entries of three bytes.
  BmpSpec core;
  core.headerSize = 12;
  core.width = 2;
  core.bits = 1;
  core.palette = B({9, 8, 7, 6, 5, 4});
  core.pixels = B({0x40, 0, 0, 0});
  ASSERT_TRUE(Load(MakeBmp(core)));
  EXPECT_EQ(BytesOf(img), B({0, 1}));
  // The three bytes 9 8 7 are blue, green, red, giving 0xFF070809.
  EXPECT_EQ(img.Palette[0].Color, 0xFF070809u);
  EXPECT_EQ(img.Palette[1].Color, 0xFF040506u);
}

TEST_F(ImagingBitmap, RunLengthCommands) {
  struct Case {
    const char* name;
    uint16_t bits;
    uint32_t compression;
    int32_t width, height;
    Bytes data;
    Bytes pixels;  // image rows, top first
  };
  const std::vector<Case> cases = {
      {"run, odd absolute run with padding, end of line, end", 8, 1, 6, 1,
       B({0x03, 0x05, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01}), B({5, 5, 5, 1, 2, 3})},
      // bottom-up: the first row of the data is the bottom row; the delta moves one row up at the same column
      {"delta", 8, 1, 3, 2, B({0x01, 0x07, 0x00, 0x02, 0x00, 0x01, 0x02, 0x09, 0x00, 0x01}),
       B({0, 9, 9, 7, 0, 0})},
      {"runs are clipped at the row end", 8, 1, 2, 2, B({0x05, 0x04, 0x00, 0x00, 0x03, 0x06, 0x00, 0x01}),
       B({6, 6, 4, 4})},
      {"absolute runs are clipped, the input moves on", 8, 1, 2, 1,
       B({0x00, 0x04, 1, 2, 3, 4, 0x01, 0x09, 0x00, 0x01}), B({1, 2})},
      {"end of data before the end of bitmap", 8, 1, 3, 1, B({0x02, 0x08}), B({8, 8, 0})},
      {"RLE4 run alternates nibbles", 4, 2, 5, 1, B({0x05, 0x12, 0x00, 0x01}), B({1, 2, 1, 2, 1})},
      // 5 pixels from 3 bytes, then one padding byte
      {"RLE4 absolute run", 4, 2, 6, 1, B({0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x01, 0x70, 0x00, 0x01}),
       B({1, 2, 3, 4, 5, 7})},
  };
  // Commands: 03 05 is a run of three 5s; 00 03 starts three literal bytes padded to an even
  // count; 00 00 ends the line, 00 01 the bitmap, and 00 02 dx dy moves right and up. A clipped
  // literal run still consumes all its bytes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BmpSpec s;
    s.width = c.width;
    s.height = c.height;
    s.bits = c.bits;
    s.compression = c.compression;
    // The size of the compressed data goes into the image-size field.
    s.imageSize = static_cast<uint32_t>(c.data.size());
    // 16 or 256 zero entries of four bytes, so only the indices matter.
    s.palette = Bytes(c.bits == 4 ? 64 : 1024, 0);
    s.pixels = c.data;
    ASSERT_TRUE(Load(MakeBmp(s)));
    // Pixels no command reaches stay 0, as the early end of data shows.
    EXPECT_EQ(BytesOf(img), c.pixels);
  }
}

TEST_F(ImagingBitmap, BrokenHeadersFailCleanly) {
  // Each case starts from a valid 1 x 1 24-bit file and changes one field.
  auto with = [](auto change) {
    BmpSpec s;
    s.pixels = B({1, 2, 3, 0});
    change(s);
    return MakeBmp(s);
  };
  struct Case {
    const char* name;
    Bytes file;
    const char* message;
  };
  const std::vector<Case> cases = {
      {"header size 0", with([](BmpSpec& s) { s.headerSize = 0; }), "header size"},
      {"header size 3", with([](BmpSpec& s) { s.headerSize = 3; }), "header size"},
      {"header size 14", with([](BmpSpec& s) { s.headerSize = 14; }), "header size"},
      {"width 0", with([](BmpSpec& s) { s.width = 0; }), "Error while creating image data"},
      {"negative width", with([](BmpSpec& s) { s.width = -5; }), "Error while creating image data"},
      {"height 0", with([](BmpSpec& s) { s.height = 0; }), "Error while creating image data"},
      {"smallest height", with([](BmpSpec& s) { s.height = INT32_MIN; }), "Error while creating image data"},
      {"2 bits", with([](BmpSpec& s) { s.bits = 2; }), "Error while creating image data"},
      {"JPEG compression", with([](BmpSpec& s) { s.compression = 4; }),
       "Bitmap compression 4 is not supported."},
      {"beyond 32-bit sizes", with([](BmpSpec& s) {
         // 60000 × 60000 is 3.6 billion pixels, above the limit quoted in the message.
         s.width = 60000;
         s.height = 60000;
         s.bits = 32;
       }),
       "The picture of 60000 x 60000 pixels is larger than the limit of 268435456 pixels."},
      {"more rows than the file holds", with([](BmpSpec& s) {
         // 1000 rows of 3000 bytes are claimed while the file holds only 4 pixel bytes.
         s.width = 1000;
         s.height = 1000;
       }),
       "The file holds too little data for a picture of 1000 x 1000 pixels."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Load(c.file);
      ADD_FAILURE() << "loaded";
    } catch (const EImagingError& e) {
      // Only part of the message is matched, so the full text may say more around it.
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
      // The message must not carry a source file and line.
      EXPECT_EQ(e.Message().find(".cpp, line"), std::string::npos) << e.Message();
    }
  }
}

TEST_F(ImagingBitmap, ClaimsBeyondTheDataAreCutToIt) {
  // 1000 colours used: the first 256 table entries are taken.
  BmpSpec many;
  many.bits = 8;
  // 1000 entries would take 4000 bytes; only 256 are read, and entry 255 reads 0xFF111111, opaque
  // despite its 0x11 fourth byte.
  many.colorsUsed = 1000;
  many.palette = Bytes(4000, 0x11);
  many.pixels = B({3, 0, 0, 0});
  ASSERT_TRUE(Load(MakeBmp(many)));
  EXPECT_EQ(img.Palette[255].Color, 0xFF111111u);

  // An RLE size of 4 GiB on a file of a few bytes.
  BmpSpec rle;
  rle.width = 2;
  rle.bits = 8;
  rle.compression = 1;
  // The claimed size is far beyond the file; decoding stops at the real end, after 02 05 gives two
  // 5s.
  rle.imageSize = 0xFFFFFFF0u;
  rle.palette = Bytes(1024, 0);
  rle.pixels = B({0x02, 0x05});
  ASSERT_TRUE(Load(MakeBmp(rle)));
  EXPECT_EQ(BytesOf(img), B({5, 5}));

  // A truncated uncompressed file keeps what arrived; the rest is black.
  BmpSpec cut;
  cut.width = 2;
  cut.height = 2;
  // Rows are 6 bytes padded to 8; only five bytes arrive, so the bottom row's last byte reads 0
  // and the whole top row, listed first, is black.
  cut.pixels = B({1, 2, 3, 4, 5});  // the bottom row, cut after five bytes
  ASSERT_TRUE(Load(MakeBmp(cut)));
  EXPECT_EQ(BytesOf(img), B({0, 0, 0, 0, 0, 0, 1, 2, 3, 4, 5, 0}));

  // A pixel data offset past the end of the file gives a black image.
  Bytes far = MakeBmp(cut);
  // Bytes 10 and 11 are the low half of the pixel-data offset, which now points past the end of
  // this small file.
  far[10] = 0xFF;
  far[11] = 0xFF;
  ASSERT_TRUE(Load(far));
  EXPECT_EQ(BytesOf(img), Bytes(12, 0));
}

TEST_F(ImagingBitmap, TestFormatNeedsTheFullFileHeader) {
  const Bytes file = MakeBmp(BmpSpec{});
  // 2 bytes hold just the signature and 13 stop one short of the 14-byte file header; neither is
  // recognised.
  for (size_t n : {size_t{2}, size_t{13}}) {
    rtl::TMemoryStream ms = StreamOf(Bytes(file.begin(), file.begin() + static_cast<long>(n)));
    EXPECT_EQ(DetermineStreamFormat(ms), "") << n;
    // Detection leaves the stream position where it found it, here 0.
    EXPECT_EQ(ms.Position(), 0);
  }
  rtl::TMemoryStream ms = StreamOf(file);
  EXPECT_EQ(DetermineStreamFormat(ms), "bmp");
  EXPECT_EQ(ms.Position(), 0);
}

TEST_F(ImagingBitmap, WriterHeadersByFormat) {
  struct Case {
    TImageFormat format;
    uint32_t headerSize, compression, bits;
    uint32_t masks[4];
  };
  const std::vector<Case> cases = {
      {ifR5G6B5, 40, 3, 16, {0xF800, 0x7E0, 0x1F, 0}},
      {ifX4R4G4B4, 40, 3, 16, {0xF00, 0xF0, 0xF, 0}},
      {ifA1R5G5B5, 108, 3, 16, {0x7C00, 0x3E0, 0x1F, 0x8000}},
      {ifA4R4G4B4, 108, 3, 16, {0xF00, 0xF0, 0xF, 0xF000}},
      {ifX1R5G5B5, 40, 0, 16, {0, 0, 0, 0}},
      {ifR8G8B8, 40, 0, 24, {0, 0, 0, 0}},
      {ifA8R8G8B8, 40, 0, 32, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetFormatName(c.format));
    ScopedImage src(Make(3, 2, c.format));
    // Bytes stay below 0x80, so no 16-bit pixel has bit 15 set and the X1R5G5B5 image reloads as
    // itself.
    for (int32_t i = 0; i < src->Size; ++i)
      static_cast<uint8_t*>(src->Bits)[i] = static_cast<uint8_t>((i * 7 + 1) & 0x7F);
    const Bytes f = Save(*src);
    // Fields read: file size at 2, pixel offset at 10, header size at 14, height at 22, bit count
    // at 28, compression at 30 and image size at 34.
    EXPECT_EQ(At(f, 14, 4), c.headerSize);
    EXPECT_EQ(At(f, 28, 2), c.bits);
    EXPECT_EQ(At(f, 30, 4), c.compression);
    EXPECT_EQ(At(f, 2, 4), f.size());
    const uint32_t offset = At(f, 10, 4);
    EXPECT_EQ(At(f, 34, 4), f.size() - offset);
    EXPECT_EQ(At(f, 22, 4), 2u);  // positive height: bottom-up
    // With bit fields the masks start at 54: three appended after a 40-byte header, or four inside
    // a 108-byte one.
    if (c.compression == 3) {
      for (int m = 0; m < (c.headerSize == 108 ? 4 : 3); ++m)
        EXPECT_EQ(At(f, 54 + 4 * m, 4), c.masks[m]) << m;
      // For a 40-byte header that is 14 + 40 + 12 = 66; for 108 it is 14 + 108 = 122.
      EXPECT_EQ(offset, 14 + c.headerSize + (c.headerSize == 40 ? 12 : 0));
    } else {
      EXPECT_EQ(offset, 14 + c.headerSize);
    }
    // Loads back as the same format and bytes.
    ASSERT_TRUE(Load(f));
    EXPECT_EQ(img.Format, c.format);
    EXPECT_EQ(BytesOf(img), BytesOf(*src));
  }
}

TEST_F(ImagingBitmap, TwentyFourBitRowsArePaddedAndBottomUp) {
  ScopedImage src(Make(3, 2, ifR8G8B8, B({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18})));
  const Bytes f = Save(*src);
  const Bytes pixels(f.begin() + At(f, 10, 4), f.end());
  // Nine bytes per row padded to 12, the bottom row 10..18 first.
  EXPECT_EQ(pixels, B({10, 11, 12, 13, 14, 15, 16, 17, 18, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0}));
}

TEST_F(ImagingBitmap, EightBitRunLengthEncodingByOption) {
  ScopedImage src(Make(8, 2, ifIndex8, B({7, 7, 7, 1, 2, 3, 4, 4, 9, 9, 9, 9, 9, 9, 9, 9})));
  // The second argument lands in the red byte and the first in the reserved byte, as the check
  // below reads it.
  for (int i = 0; i < 256; ++i) src->Palette[i] = Color32(0x80, static_cast<uint8_t>(i), 0, 0);
  Bytes f = Save(*src);
  // With run-length encoding on, an 8-bit image is saved with compression 1.
  EXPECT_EQ(At(f, 30, 4), 1u);
  // The palette keeps the entries' alpha in the reserved byte.
  EXPECT_EQ(At(f, 54 + 4 * 5, 4), 0x80050000u);
  const Bytes rle(f.begin() + At(f, 10, 4), f.end());
  // Bottom row: 08 09 is eight 9s and 00 00 ends the line; top row: 03 07 three 7s, 00 03 1 2 3
  // plus a pad byte, 02 04 two 4s, then end of line and 00 01 end of bitmap.
  EXPECT_EQ(rle, B({0x08, 0x09, 0x00, 0x00,                                      // bottom row
                    0x03, 0x07, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x02, 0x04,  // top row
                    0x00, 0x00, 0x00, 0x01}));
  ASSERT_TRUE(Load(f));
  EXPECT_EQ(BytesOf(img), BytesOf(*src));

  // With the option off the rows are written plain, bottom first, 8 bytes each and so with no
  // padding.
  ASSERT_TRUE(SetOption(OptBitmapRLE, 0));
  f = Save(*src);
  EXPECT_EQ(At(f, 30, 4), 0u);
  EXPECT_EQ(Bytes(f.begin() + At(f, 10, 4), f.end()), B({9, 9, 9, 9, 9, 9, 9, 9, 7, 7, 7, 1, 2, 3, 4, 4}));
}

TEST_F(ImagingBitmap, RunLengthRoundTripsOfAwkwardRows) {
  // Long runs, literals of every length, single pixels between runs, rows of 1 and 2 pixels.
  for (int32_t w : {1, 2, 3, 4, 255, 256, 300, 777}) {
    SCOPED_TRACE(w);
    ScopedImage src(Make(w, 3, ifIndex8));
    auto* p = static_cast<uint8_t*>(src->Bits);
    // The pattern switches every 300 pixels between i % 5 and a mix of 1 and i % 3, giving runs,
    // literals and single pixels.
    for (int32_t i = 0; i < w * 3; ++i)
      p[i] = static_cast<uint8_t>((i / 300) % 2 ? i % 5 : (i * i) % 7 == 0 ? 1 : i % 3);
    ASSERT_TRUE(Load(Save(*src)));
    EXPECT_EQ(BytesOf(img), BytesOf(*src));
  }
}

TEST_F(ImagingBitmap, UnsavableFormatsAreConvertedFirst) {
  // Grey is saved through a palette and reloads as Index8; 200 becomes the entry 0xFFC8C8C8.
  ScopedImage grey(Make(2, 1, ifGray8, B({10, 200})));
  ASSERT_TRUE(Load(Save(*grey)));
  EXPECT_EQ(img.Format, ifIndex8);
  EXPECT_EQ(GetImagePixel32(img, 1, 0).Color, 0xFFC8C8C8u);

  // Sixteen bits per channel are cut to the high byte: 0x1010 gives 0x10.
  ScopedImage deep(Make(1, 1, ifA16R16G16B16, B({0x10, 0x10, 0x20, 0x20, 0x30, 0x30, 0x40, 0x40})));
  ASSERT_TRUE(Load(Save(*deep)));
  EXPECT_EQ(img.Format, ifA8R8G8B8);
  EXPECT_EQ(BytesOf(img), B({0x10, 0x20, 0x30, 0x40}));
}

TEST_F(ImagingBitmap, UnusedFourthBytesAreWrittenZeroSoTheImageReloadsOpaque) {
  // A converted image still carries its old alpha in the unused byte.
  ScopedImage src(Make(2, 1, ifA8R8G8B8, imgtest::Argb({0x40102030, 0x00405060})));
  // Relabelled without touching the bytes, so the fourth bytes still hold 0x40 and 0x00.
  src->Format = ifX8R8G8B8;
  const Bytes f = Save(*src);
  // The writer zeroes every fourth byte, so the file reloads as X8R8G8B8.
  EXPECT_EQ(Bytes(f.begin() + At(f, 10, 4), f.end()), B({0x30, 0x20, 0x10, 0, 0x60, 0x50, 0x40, 0}));
  ASSERT_TRUE(Load(f));
  EXPECT_EQ(img.Format, ifX8R8G8B8);
  EXPECT_EQ(src->Format, ifX8R8G8B8);
  EXPECT_EQ(BytesOf(*src), imgtest::Argb({0x40102030, 0x00405060}));  // the caller's image is untouched
}
