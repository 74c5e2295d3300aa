// The TGA codec: files made byte by byte with their exact pixels, the trailing structures, the
// run-length packets both ways, the writer's header and round trips of every savable format.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "ImageTestUtil.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingTarga.h"

using namespace imaging;
using imgtest::ArgbAt;
using imgtest::B;
using imgtest::BytesOf;
using imgtest::Images;
using imgtest::Make;

namespace {

// The codec helpers take the file as a string, and this turns a byte list into one.
std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }

// The defaults describe a 1x1, uncompressed (type 2), 24-bit, top-down (0x20) image with no ID and
// no colour map; each test overrides only the fields it needs.
struct TgaSpec {
  int idLength = 0, mapType = 0, type = 2;
  int mapFirst = 0, mapLength = 0, mapEntry = 0;
  int width = 1, height = 1, pixelSize = 24, desc = 0x20;
};

// Builds the 18-byte header in little-endian order: ID length, map type, image type, first map
// entry and map length, entry size, a zero x and y origin, width, height, pixel size and
// descriptor. It then appends idLength filler bytes as the image ID.
std::string Header(const TgaSpec& s) {
  std::string h;
  h += static_cast<char>(s.idLength);
  h += static_cast<char>(s.mapType);
  h += static_cast<char>(s.type);
  h += imgtest::Le16(s.mapFirst) + imgtest::Le16(s.mapLength);
  h += static_cast<char>(s.mapEntry);
  h += imgtest::Le16(0) + imgtest::Le16(0) + imgtest::Le16(s.width) + imgtest::Le16(s.height);
  h += static_cast<char>(s.pixelSize);
  h += static_cast<char>(s.desc);
  h += std::string(static_cast<size_t>(s.idLength), 'i');
  return h;
}

// The 26-byte footer: zero extension and developer offsets, the signature, then "." and a NUL; the
// length 2 keeps the NUL in the string.
std::string Footer() { return std::string(8, 0) + "TRUEVISION-XFILE" + std::string(".\0", 2); }

struct TargaCodec : imgtest::CodecFixture {
  TTargaFileFormat& Codec() { return *FindImageFileFormatByClass<TTargaFileFormat>(); }
  bool Load(const std::string& bytes, Images& out) {
    imgtest::MaybeWriteSeed("tga", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // Every input is also passed to MaybeWriteSeed under "tga" before it is loaded.
    return imgtest::LoadBytes(Codec(), bytes, out);
  }
};

TEST_F(TargaCodec, RawLayoutsGiveTheirPixels) {
  struct Case {
    const char* what;
    TgaSpec spec;
    std::vector<uint8_t> data;
    TImageFormat format;
    std::vector<uint8_t> pixels;  // top row first
  };
  // Descriptor bit 0x20 marks top-down rows and its low bits count alpha bits, so 0x28 is top-down
  // with 8 alpha bits and 0x21 gives 16-bit pixels their alpha. A 15-bit image stays X1R5G5B5 even
  // when bit 15 is set.
  const std::vector<Case> cases = {
      {"24-bit bottom-up: the last stored row is the top row",
       {.width = 1, .height = 2, .pixelSize = 24, .desc = 0},
       B({1, 2, 3, 4, 5, 6}),
       ifR8G8B8,
       B({4, 5, 6, 1, 2, 3})},
      {"32-bit with descriptor 0x28 is top-down",
       {.width = 1, .height = 2, .pixelSize = 32, .desc = 0x28},
       B({1, 2, 3, 4, 5, 6, 7, 8}),
       ifA8R8G8B8,
       B({1, 2, 3, 4, 5, 6, 7, 8})},
      {"16-bit without bit 15 is X1R5G5B5",
       {.width = 2, .pixelSize = 16, .desc = 0x20},
       B({0x1F, 0x00, 0xE0, 0x03}),
       ifX1R5G5B5,
       B({0x1F, 0x00, 0xE0, 0x03})},
      {"16-bit with bit 15 keeps its alpha",
       {.width = 2, .pixelSize = 16, .desc = 0x21},
       B({0x1F, 0x80, 0xE0, 0x03}),
       ifA1R5G5B5,
       B({0x1F, 0x80, 0xE0, 0x03})},
      {"15-bit", {.pixelSize = 15, .desc = 0x20}, B({0x1F, 0x80}), ifX1R5G5B5, B({0x1F, 0x80})},
      {"grey",
       {.type = 3, .width = 3, .pixelSize = 8, .desc = 0x20},
       B({0, 128, 255}),
       ifGray8,
       B({0, 128, 255})},
      {"8-bit true colour is grey",
       {.type = 2, .width = 2, .pixelSize = 8, .desc = 0x20},
       B({7, 9}),
       ifGray8,
       B({7, 9})},
      {"an image ID is skipped",
       {.idLength = 5, .width = 1, .pixelSize = 24, .desc = 0x20},
       B({9, 8, 7}),
       ifR8G8B8,
       B({9, 8, 7})},
      {"a colour map before true-colour pixels is skipped",
       {.mapType = 1, .mapLength = 2, .mapEntry = 24, .width = 1, .pixelSize = 24, .desc = 0x20},
       B({50, 50, 50, 60, 60, 60, 1, 2, 3}),
       ifR8G8B8,
       B({1, 2, 3})},
      {"short data leaves the rest zero",
       {.width = 2, .height = 2, .pixelSize = 24, .desc = 0x20},
       B({1, 2, 3, 4}),
       ifR8G8B8,
       B({1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Images imgs;
    ASSERT_TRUE(Load(Header(c.spec) + Str(c.data), imgs));
    ASSERT_EQ(imgs.size(), 1u);
    EXPECT_EQ(imgs[0].Format, c.format);
    EXPECT_EQ(BytesOf(imgs[0]), c.pixels);
  }
}

TEST_F(TargaCodec, ColourMapsOfEachEntrySize) {
  // The first-entry field is not used: entries fill the palette from 0.
  struct Case {
    int entry;
    std::vector<uint8_t> map;
    uint32_t first, second;
  };
  // 24-bit entries are stored blue, green, red, so 10, 20, 30 become 0xFF1E140A; 32-bit entries
  // take the fourth byte as alpha. In 16 bits, 0x8421 has 1 in each 5-bit field (times 8 is 8)
  // plus bit 15, and 0x001F gives blue 31 * 8 = 0xF8 with alpha 0.
  const std::vector<Case> cases = {
      {24, B({10, 20, 30, 40, 50, 60}), 0xFF1E140A, 0xFF3C3228},
      {32, B({10, 20, 30, 0x80, 40, 50, 60, 0}), 0x801E140A, 0x003C3228},
      // 5-bit channels times 8; bit 15 gives alpha 255.
      {16, B({0x21, 0x84, 0x1F, 0x00}), 0xFF080808, 0x000000F8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    TgaSpec s{.mapType = 1,
              .type = 1,
              .mapFirst = 7,
              .mapLength = 2,
              .mapEntry = c.entry,
              .width = 2,
              .pixelSize = 8,
              .desc = 0x20};
    Images imgs;
    ASSERT_TRUE(Load(Header(s) + Str(c.map) + Str(B({1, 0})), imgs));
    ASSERT_EQ(imgs[0].Format, ifIndex8);
    EXPECT_EQ(BytesOf(imgs[0]), B({1, 0}));
    EXPECT_EQ(imgs[0].Palette[0].Color, c.first);
    EXPECT_EQ(imgs[0].Palette[1].Color, c.second);
    // Entries beyond the map length stay zero.
    EXPECT_EQ(imgs[0].Palette[2].Color, 0u);
  }
}

TEST_F(TargaCodec, RunLengthPacketsSpanLinesAndAreClipped) {
  // 3 x 2 grey: a run of 4 crosses the line end, then a raw packet of 3 of which 2 fit.
  TgaSpec s{.type = 11, .width = 3, .height = 2, .pixelSize = 8, .desc = 0x20};
  Images imgs;
  // 0x83 has the run bit set with count 3 + 1 = 4 copies of 9, two of which fall on the second
  // line; raw packet 0x02 carries 3 pixels, but only 2 places remain, so the 3 is dropped.
  ASSERT_TRUE(Load(Header(s) + Str(B({0x83, 9, 0x02, 1, 2, 3})), imgs));
  EXPECT_EQ(BytesOf(imgs[0]), B({9, 9, 9, 9, 1, 2}));

  // 24-bit raw and run packets, bottom-up.
  TgaSpec c{.type = 10, .width = 2, .height = 2, .pixelSize = 24, .desc = 0};
  ASSERT_TRUE(Load(Header(c) + Str(B({0x00, 1, 2, 3, 0x82, 7, 8, 9})), imgs));
  // Stored rows come bottom first, the raw (1,2,3) then a run of three (7,8,9) from 0x82, so the
  // output's top row is all (7,8,9).
  EXPECT_EQ(BytesOf(imgs[0]), B({7, 8, 9, 7, 8, 9, 1, 2, 3, 7, 8, 9}));

  // Data that ends inside a packet keeps what arrived.
  ASSERT_TRUE(Load(Header(s) + Str(B({0x05, 1, 2})), imgs));
  EXPECT_EQ(BytesOf(imgs[0]), B({1, 2, 0, 0, 0, 0}));
  // A run header with no value after it leaves every pixel zero.
  ASSERT_TRUE(Load(Header(s) + Str(B({0x81})), imgs));
  EXPECT_EQ(BytesOf(imgs[0]), B({0, 0, 0, 0, 0, 0}));
}

TEST_F(TargaCodec, TrailersAreReadToTheEndAndTheStreamStandsAfterThem) {
  TgaSpec s{.type = 10, .width = 2, .pixelSize = 24, .desc = 0x20};
  const std::string body = Header(s) + Str(B({0x81, 1, 2, 3}));
  // The extension area begins with its own size, 495, as 16 bits, followed by 493 bytes to make up
  // that size.
  const std::string extension = imgtest::Le16(495) + std::string(493, 'e');
  const std::string after = "NEXT";
  for (const std::string& tail : {extension + Footer(), Footer(), std::string()}) {
    const std::string file = body + tail;
    rtl::TMemoryStream ms;
    ms.WriteBuffer((file + after).data(), static_cast<int64_t>(file.size() + after.size()));
    ms.SetPosition(0);
    TDynImageDataArray imgs;
    ASSERT_TRUE(Codec().LoadFromStream(ms, imgs));
    // For each tail (extension and footer, footer only, none) the stream must stop exactly at the
    // end of the file, leaving "NEXT" unread.
    EXPECT_EQ(ms.Position(), static_cast<int64_t>(file.size()));
    EXPECT_EQ(BytesOf(imgs[0]), B({1, 2, 3, 1, 2, 3}));
    FreeImagesInArray(imgs);
  }
}

TEST_F(TargaCodec, BrokenHeadersFailCleanly) {
  Images imgs;
  TgaSpec zero{.width = 0, .height = 5, .pixelSize = 24};
  EXPECT_THROW(Load(Header(zero) + "abc", imgs), EImagingError);
  TgaSpec noFormat{.type = 0, .pixelSize = 1};
  EXPECT_THROW(Load(Header(noFormat) + "abc", imgs), EImagingError);
  // 65535 x 65535 x 4 bytes does not fit an image.
  TgaSpec huge{.width = 65535, .height = 65535, .pixelSize = 32};
  // 65535 * 65535 * 4 bytes is about 17 GB.
  EXPECT_THROW(Load(Header(huge), imgs), EImagingError);
  // Not a TGA header at all.
  EXPECT_FALSE(imgtest::TestBytes(Codec(), Header(TgaSpec{}).substr(0, 17)));
  EXPECT_FALSE(imgtest::TestBytes(Codec(), Header(TgaSpec{.type = 4})));
  EXPECT_FALSE(imgtest::TestBytes(Codec(), Header(TgaSpec{.pixelSize = 12})));
  EXPECT_FALSE(imgtest::TestBytes(Codec(), Header(TgaSpec{.mapEntry = 15})));
  EXPECT_TRUE(imgtest::TestBytes(Codec(), Header(TgaSpec{})));
}

// A packet header holds the count minus 1 in its low 7 bits, with bit 7 set for a run. As the
// cases show, raw packets end at 128 pixels or at the first equal pair, and a last pixel left
// after a raw packet gets a raw packet of its own.
TEST(TargaRLE, PacketsOfALine) {
  struct Case {
    const char* what;
    std::vector<uint8_t> line;
    std::vector<uint8_t> packets;
  };
  std::vector<uint8_t> equal130(130, 5);
  std::vector<uint8_t> distinct200;
  for (int i = 0; i < 200; ++i) distinct200.push_back(static_cast<uint8_t>(i));
  std::vector<uint8_t> rawThenLast = {0x7F};
  rawThenLast.insert(rawThenLast.end(), distinct200.begin(), distinct200.begin() + 128);
  rawThenLast.push_back(70);
  rawThenLast.insert(rawThenLast.end(), distinct200.begin() + 128, distinct200.begin() + 199);
  rawThenLast.insert(rawThenLast.end(), {0, 199});
  const std::vector<Case> cases = {
      {"three different pixels: two raw, then one raw", B({1, 2, 3}), B({1, 1, 2, 0, 3})},
      {"130 equal: a run of 128 and a run of 2", equal130, B({0xFF, 5, 0x81, 5})},
      {"raw up to the first equal pair, then the run", B({1, 2, 3, 3}), B({1, 1, 2, 0x81, 3})},
      {"one pixel", B({4}), B({0, 4})},
      {"raw packets stop at 128", distinct200, rawThenLast},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> out;
    EncodeTargaRLELine(c.line.data(), static_cast<int32_t>(c.line.size()), 1, out);
    EXPECT_EQ(out, c.packets);
  }
  // Pixels are compared whole.
  std::vector<uint8_t> out;
  // With 2-byte pixels, (1,2)(1,2) makes a run of 2 even though the bytes 1,2,1 alone would not
  // repeat, and (1,3) becomes a raw packet of one.
  EncodeTargaRLELine(B({1, 2, 1, 2, 1, 3}).data(), 3, 2, out);
  EXPECT_EQ(out, B({0x81, 1, 2, 0, 1, 3}));
}

TEST_F(TargaCodec, WriterHeaders) {
  struct Case {
    TImageFormat format;
    bool rle;
    std::vector<uint8_t> header;  // bytes 1, 2, 5, 6, 7, 16, 17
  };
  // Byte 1 is the map type, 2 the image type (RLE adds 8: 1 becomes 9, 2 becomes 10, 3 becomes
  // 11), 5 and 6 the map length (256 for Index8), 7 the entry size, 16 the pixel size and 17 the
  // descriptor.
  const std::vector<Case> cases = {
      {ifA8R8G8B8, false, B({0, 2, 0, 0, 0, 32, 0x28})}, {ifIndex8, false, B({1, 1, 0, 1, 24, 8, 0x20})},
      {ifIndex8, true, B({1, 9, 0, 1, 24, 8, 0x20})},    {ifGray8, true, B({0, 11, 0, 0, 0, 8, 0x20})},
      {ifA1R5G5B5, false, B({0, 2, 0, 0, 0, 16, 0x21})}, {ifR8G8B8, true, B({0, 10, 0, 0, 0, 24, 0x20})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(GetFormatName(c.format));
    Codec().SetUseRLE(c.rle);
    Images src;
    src.a.push_back(Make(3, 2, c.format));
    const std::string f = imgtest::SaveBytes(Codec(), src.a);
    ASSERT_GE(f.size(), 18u);
    const std::vector<uint8_t> got = {static_cast<uint8_t>(f[1]), static_cast<uint8_t>(f[2]),
                                      static_cast<uint8_t>(f[5]), static_cast<uint8_t>(f[6]),
                                      static_cast<uint8_t>(f[7]), static_cast<uint8_t>(f[16]),
                                      static_cast<uint8_t>(f[17])};
    EXPECT_EQ(got, c.header);
    EXPECT_EQ(f.substr(12, 4), imgtest::Le16(3) + imgtest::Le16(2));
    if (c.format == ifIndex8) {
      // 18 header bytes plus 256 * 3 palette bytes plus data: 6 raw bytes for 3x2 one-byte pixels,
      // or, since Make leaves equal pixels, one 2-byte run packet per line. The exact size also
      // means nothing is written after the pixels.
      EXPECT_EQ(f.size(), 18u + 768u + (c.rle ? 4u : 6u));
    }
  }
}

TEST_F(TargaCodec, EverySavableFormatRoundTripsRawAndEncoded) {
  for (TImageFormat format : {ifIndex8, ifGray8, ifA1R5G5B5, ifR8G8B8, ifA8R8G8B8}) {
    // Narrow lines of one-byte pixels are the encoder's worst case.
    for (auto [w, h] : {std::pair{1, 10}, {2, 10}, {3, 10}, {131, 3}}) {
      for (bool rle : {false, true}) {
        SCOPED_TRACE(GetFormatName(format) + " " + std::to_string(w) + " rle " + std::to_string(rle));
        Images src;
        src.a.push_back(Make(w, h, format));
        TImageData& img = src[0];
        auto* p = static_cast<uint8_t*>(img.Bits);
        // The pattern mixes runs of equal bytes with changing ones, so both packet kinds and the
        // 128-pixel limit (at width 131) are exercised.
        for (int32_t i = 0; i < img.Size; ++i) p[i] = static_cast<uint8_t>((i * 7 / 3) % 5 * 50 + (i % 3));
        // Setting bit 15 of the first pixel makes the writer use the descriptor with an alpha bit,
        // so A1R5G5B5 comes back rather than X1R5G5B5.
        if (format == ifA1R5G5B5) p[1] |= 0x80;
        if (img.Palette)
          for (int e = 0; e < 256; ++e) img.Palette[e] = Color32(255, e, 255 - e, e / 2);
        Codec().SetUseRLE(rle);
        bool ok = false;
        const std::string f = imgtest::SaveBytes(Codec(), src.a, &ok);
        ASSERT_TRUE(ok);
        imgtest::MaybeWriteSeed("tga", std::vector<uint8_t>(f.begin(), f.end()));
        Images back;
        ASSERT_TRUE(Load(f, back));
        ASSERT_EQ(back[0].Format, format);
        EXPECT_EQ(BytesOf(back[0]), BytesOf(img));
        if (img.Palette) {
          for (int e = 0; e < 256; ++e) ASSERT_EQ(back[0].Palette[e].Color, img.Palette[e].Color);
        }
      }
    }
  }
}

TEST_F(TargaCodec, UnsavableFormatsAreConverted) {
  struct Case {
    TImageFormat from, to;
  };
  for (const Case& c : std::vector<Case>{{ifGray16, ifGray8},
                                         {ifA8Gray8, ifA8R8G8B8},
                                         {ifR5G6B5, ifA1R5G5B5},
                                         {ifX8R8G8B8, ifR8G8B8},
                                         {ifA16R16G16B16, ifA8R8G8B8},
                                         {ifR32F, ifR8G8B8}}) {
    SCOPED_TRACE(GetFormatName(c.from));
    Images src;
    src.a.push_back(Make(2, 2, c.from));
    const std::string f = imgtest::SaveBytes(Codec(), src.a);
    Images back;
    ASSERT_TRUE(Load(f, back));
    // A 16-bit file may load as X1R5G5B5 when no pixel has its alpha bit set, so either 5:5:5
    // reading counts as A1R5G5B5.
    EXPECT_EQ(back[0].Format == ifX1R5G5B5 ? ifA1R5G5B5 : back[0].Format, c.to);
    // Saving converts a copy; the caller's image keeps its format.
    EXPECT_EQ(src[0].Format, c.from);
  }
}

}  // namespace
