// The PCX reader: each kind of file made byte by byte with its exact pixels, run-length data,
// the trailing palette, and broken or truncated files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "ImageTestUtil.h"
#include "imaging/ImagingPcx.h"

using namespace imaging;
using imgtest::B;
using imgtest::BytesOf;

namespace {

using Bytes = std::vector<uint8_t>;

struct PcxSpec {
  int bits = 8, planes = 1, width = 1, height = 1, bpl = 1, encoding = 0, version = 5, paletteInfo = 1;
  int xMin = 0, yMin = 0;
  Bytes colorMap;  // up to 48 bytes
  Bytes data;
};

std::string MakePcx(const PcxSpec& s) {
  Bytes h(128, 0);
  auto put16 = [&h](int at, int v) {
    h[static_cast<size_t>(at)] = static_cast<uint8_t>(v);
    h[static_cast<size_t>(at + 1)] = static_cast<uint8_t>(v >> 8);
  };
  h[0] = 0x0A;
  h[1] = static_cast<uint8_t>(s.version);
  h[2] = static_cast<uint8_t>(s.encoding);
  h[3] = static_cast<uint8_t>(s.bits);
  put16(4, s.xMin);
  put16(6, s.yMin);
  put16(8, s.xMin + s.width - 1);
  put16(10, s.yMin + s.height - 1);
  for (size_t i = 0; i < s.colorMap.size() && i < 48; ++i) h[16 + i] = s.colorMap[i];
  h[65] = static_cast<uint8_t>(s.planes);
  put16(66, s.bpl);
  put16(68, s.paletteInfo);
  std::string f(h.begin(), h.end());
  f.append(s.data.begin(), s.data.end());
  imgtest::MaybeWriteSeed("pcx", Bytes(f.begin(), f.end()));
  return f;
}

struct ImagingPcx : imgtest::CodecFixture {
  TPCXFileFormat& Codec() { return *FindImageFileFormatByClass<TPCXFileFormat>(); }
  bool Load(const PcxSpec& s) { return imgtest::LoadBytes(Codec(), MakePcx(s), img); }
  // Refused either by the content test (the load flow's error) or by the load itself.
  bool Refused(const std::string& file) {
    try {
      return !imgtest::LoadBytes(Codec(), file, img);
    } catch (const EImagingError&) {
      return true;
    }
  }
  imgtest::Images img;
};

PcxSpec Spec(int bits, int planes, int w, int h, int bpl, Bytes data, int encoding = 0) {
  PcxSpec s;
  s.bits = bits;
  s.planes = planes;
  s.width = w;
  s.height = h;
  s.bpl = bpl;
  s.data = std::move(data);
  s.encoding = encoding;
  return s;
}

}  // namespace

TEST_F(ImagingPcx, KindsGiveTheirFormatAndExactPixels) {
  struct Case {
    const char* name;
    PcxSpec spec;
    TImageFormat format;
    Bytes pixels;
  };
  const Case cases[] = {
      {"8-bit, padded lines", Spec(8, 1, 3, 2, 4, B({1, 2, 3, 99, 4, 5, 6, 99})), ifIndex8,
       B({1, 2, 3, 4, 5, 6})},
      {"1-bit, most significant first", Spec(1, 1, 10, 1, 2, B({0xA5, 0xC0})), ifIndex8,
       B({1, 0, 1, 0, 0, 1, 0, 1, 1, 1})},
      // Plane k gives bit k: the four planes spell 0, 15, 10, 5.
      {"1-bit, four planes", Spec(1, 4, 4, 1, 1, B({0x50, 0x60, 0x50, 0x60})), ifIndex8, B({0, 15, 10, 5})},
      {"2-bit", Spec(2, 1, 5, 1, 2, B({0x1B, 0xC0})), ifIndex8, B({0, 1, 2, 3, 3})},
      // Rows one plane line apart: row 0 is plane 0 of line 0, row 1 its plane 1.
      {"2-bit, three planes", Spec(2, 3, 4, 2, 1, B({0x1B, 0xE4, 0xFF, 0x00, 0x00, 0x00})), ifIndex8,
       B({0, 1, 2, 3, 3, 2, 1, 0})},
      {"4-bit", Spec(4, 1, 3, 1, 2, B({0x12, 0x3F})), ifIndex8, B({1, 2, 3})},
      {"4-bit, three planes stays zero", Spec(4, 3, 2, 1, 1, B({0xFF, 0xFF, 0xFF})), ifIndex8, B({0, 0})},
      // Width 3 with 4 bytes per line: the fourth byte of each plane line is not a pixel.
      {"24-bit", Spec(8, 3, 3, 1, 4, B({10, 11, 12, 99, 20, 21, 22, 99, 30, 31, 32, 99})), ifR8G8B8,
       B({30, 20, 10, 31, 21, 11, 32, 22, 12})},
      {"32-bit planes are red, green, blue, alpha", Spec(8, 4, 2, 1, 2, B({1, 2, 10, 11, 20, 21, 30, 31})),
       ifA8R8G8B8, B({20, 10, 1, 30, 21, 11, 2, 31})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(c.spec));
    EXPECT_EQ(img[0].Format, c.format);
    EXPECT_EQ(BytesOf(img[0]), c.pixels);
  }
}

TEST_F(ImagingPcx, SixteenColourKindsTakeTheHeaderMap) {
  PcxSpec s = Spec(1, 4, 2, 1, 1, B({0x40, 0x40, 0x40, 0x40}));
  for (int i = 0; i < 48; ++i) s.colorMap.push_back(static_cast<uint8_t>(i + 1));
  ASSERT_TRUE(Load(s));
  EXPECT_EQ(BytesOf(img[0]), B({0, 15}));
  EXPECT_EQ(img[0].Palette[0].Color, 0xFF010203u);
  EXPECT_EQ(img[0].Palette[15].Color, 0xFF2E2F30u);
  EXPECT_EQ(img[0].Palette[16].Color, 0u);
}

TEST_F(ImagingPcx, RunsRepeatCrossLinesAndAreClippedAtTheEnd) {
  // 0xC5 7: five sevens, across the line end; 0xC1 is a run of one of the next byte (0xC9);
  // the last run asks for more than is missing.
  ASSERT_TRUE(Load(Spec(8, 1, 3, 3, 3, B({0xC5, 7, 0xC1, 0xC9, 4, 0xFF, 2, 3}), 1)));
  EXPECT_EQ(BytesOf(img[0]), B({7, 7, 7, 7, 7, 0xC9, 4, 2, 2}));
}

TEST_F(ImagingPcx, EightBitPaletteFollowsTheDataAfterByte12) {
  Bytes data = B({0, 1});
  data.push_back(12);
  for (int i = 0; i < 768; ++i) data.push_back(static_cast<uint8_t>(i % 251));
  ASSERT_TRUE(Load(Spec(8, 1, 2, 1, 2, data)));
  EXPECT_EQ(img[0].Palette[0].Color, 0xFF000102u);
  EXPECT_EQ(img[0].Palette[1].Color, 0xFF030405u);

  // Without the marker the palette stays zero, and the byte is given back to the stream.
  const std::string file = MakePcx(Spec(8, 1, 2, 1, 2, B({0, 1, 13, 14})));
  rtl::TMemoryStream ms;
  ms.WriteBuffer(file.data(), static_cast<int64_t>(file.size()));
  ms.SetPosition(0);
  FreeImagesInArray(img.a);
  ASSERT_TRUE(Codec().LoadFromStream(ms, img.a));
  EXPECT_EQ(img[0].Palette[0].Color, 0u);
  EXPECT_EQ(img[0].Palette[13].Color, 0u);
  EXPECT_EQ(ms.Position(), 130);
}

TEST_F(ImagingPcx, ContentTestChecksTheHeaderFields) {
  struct Case {
    const char* name;
    int field, value;
    bool accepted;
  };
  const Case cases[] = {
      {"plain", -1, 0, true},     {"manufacturer", 0, 0x0B, false}, {"version 1", 1, 1, false},
      {"version 0", 1, 0, true},  {"encoding 2", 2, 2, false},      {"bits 3", 3, 3, false},
      {"planes 2", 65, 2, false}, {"palette info 0", 68, 0, false}, {"palette info 2", 68, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string f = MakePcx(Spec(8, 1, 1, 1, 1, B({5})));
    if (c.field >= 0) f[static_cast<size_t>(c.field)] = static_cast<char>(c.value);
    EXPECT_EQ(imgtest::TestBytes(Codec(), f), c.accepted);
  }
  EXPECT_FALSE(imgtest::TestBytes(Codec(), MakePcx(Spec(8, 1, 1, 1, 1, {})).substr(0, 127)));
}

TEST_F(ImagingPcx, BrokenHeadersAreRefused) {
  // No kind of image.
  EXPECT_TRUE(Refused(MakePcx(Spec(8, 2, 2, 1, 2, B({1, 2, 3, 4})))));
  EXPECT_TRUE(Refused(MakePcx(Spec(16, 1, 2, 1, 2, B({1, 2, 3, 4})))));
  // X max below X min, and lines too short for their pixels: the library's error.
  PcxSpec inverted = Spec(8, 1, 1, 1, 1, B({1}));
  inverted.xMin = 5;
  inverted.width = -3;
  EXPECT_THROW(Load(inverted), EImagingError);
  EXPECT_THROW(Load(Spec(8, 1, 4, 1, 3, B({1, 2, 3, 4}))), EImagingError);
  EXPECT_THROW(Load(Spec(1, 4, 17, 1, 2, B({1, 2, 3, 4, 5, 6, 7, 8}))), EImagingError);
  EXPECT_THROW(Load(Spec(8, 3, 9, 1, 0, {})), EImagingError);
}

TEST_F(ImagingPcx, TruncatedDataLeavesTheRestZero) {
  // Raw data cut in the second line, and run-length data ending in a count without its byte.
  ASSERT_TRUE(Load(Spec(8, 1, 2, 3, 2, B({1, 2, 3}))));
  EXPECT_EQ(BytesOf(img[0]), B({1, 2, 3, 0, 0, 0}));
  ASSERT_TRUE(Load(Spec(8, 1, 2, 3, 2, B({0xC3, 9, 0xC5}), 1)));
  EXPECT_EQ(BytesOf(img[0]), B({9, 9, 9, 0, 0, 0}));
  // A huge image claimed by a tiny file is refused before anything is made.
  try {
    Load(Spec(8, 3, 2000, 1000, 2000, B({0xFF, 1}), 1));
    ADD_FAILURE() << "loaded";
  } catch (const EImagingError& e) {
    EXPECT_NE(e.Message().find("The file holds too little data for a picture of 2000 x 1000 pixels."),
              std::string::npos)
        << e.Message();
  }
}
