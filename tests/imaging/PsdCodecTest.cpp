// The PSD codec: merged images of each mode and depth made byte by byte, raw and PackBits
// data, the writer's layer section and exact PackBits, round trips, and broken files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "ImageTestUtil.h"
#include "imaging/ImagingPsd.h"

using namespace imaging;
using imgtest::ArgbAt;
using imgtest::B;
using imgtest::BytesOf;

namespace {

using Bytes = std::vector<uint8_t>;

void Be(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint32_t BeAt(const std::string& s, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v = v << 8 | static_cast<uint8_t>(s[at + static_cast<size_t>(i)]);
  return v;
}

struct PsdSpec {
  int channels = 3, width = 1, height = 1, bits = 8, mode = 3;
  Bytes colorData;  // written with its own length unless colorLength is set
  int64_t colorLength = -1;
  Bytes layers;
  int compression = 0;
  Bytes data;  // row-length table (if any) and channel data
};

std::string MakePsd(const PsdSpec& s) {
  Bytes f = {'8', 'B', 'P', 'S'};
  Be(f, 1, 2);
  Be(f, 0, 6);
  Be(f, static_cast<uint32_t>(s.channels), 2);
  Be(f, static_cast<uint32_t>(s.height), 4);
  Be(f, static_cast<uint32_t>(s.width), 4);
  Be(f, static_cast<uint32_t>(s.bits), 2);
  Be(f, static_cast<uint32_t>(s.mode), 2);
  Be(f, static_cast<uint32_t>(s.colorLength >= 0 ? s.colorLength : static_cast<int64_t>(s.colorData.size())),
     4);
  f.insert(f.end(), s.colorData.begin(), s.colorData.end());
  Be(f, 4, 4);  // resources: four bytes to skip
  Be(f, 0xDEADBEEF, 4);
  Be(f, static_cast<uint32_t>(s.layers.size()), 4);
  f.insert(f.end(), s.layers.begin(), s.layers.end());
  Be(f, static_cast<uint32_t>(s.compression), 2);
  f.insert(f.end(), s.data.begin(), s.data.end());
  imgtest::MaybeWriteSeed("psd", f);
  return std::string(f.begin(), f.end());
}

PsdSpec Spec(int channels, int w, int h, int bits, int mode, Bytes data, int compression = 0) {
  PsdSpec s;
  s.channels = channels;
  s.width = w;
  s.height = h;
  s.bits = bits;
  s.mode = mode;
  s.data = std::move(data);
  s.compression = compression;
  return s;
}

struct ImagingPsd : imgtest::CodecFixture {
  TPSDFileFormat& Codec() { return *FindImageFileFormatByClass<TPSDFileFormat>(); }
  bool Load(const PsdSpec& s) { return Load(MakePsd(s)); }
  bool Load(const std::string& file) { return imgtest::LoadBytes(Codec(), file, img); }
  std::string Save(const TImageData& src) {
    bool ok = false;
    std::string f = imgtest::SaveBytes(Codec(), {src}, &ok);
    EXPECT_TRUE(ok);
    return f;
  }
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

// Where the layer and mask section starts in a file this writer made (no palette).
constexpr size_t kLayerSection = 26 + 4 + 4;

}  // namespace

TEST_F(ImagingPsd, ModesAndDepthsGiveTheirFormatAndExactPixels) {
  struct Case {
    const char* name;
    PsdSpec spec;
    TImageFormat format;
    Bytes pixels;
  };
  const Case cases[] = {
      // Planes red, green, blue, then alpha; the pixel holds blue, green, red, alpha.
      {"RGB + alpha", Spec(4, 2, 1, 8, 3, B({10, 11, 20, 21, 30, 31, 40, 41})), ifA8R8G8B8,
       B({30, 20, 10, 40, 31, 21, 11, 41})},
      {"RGB", Spec(3, 1, 2, 8, 3, B({10, 11, 20, 21, 30, 31})), ifR8G8B8, B({30, 20, 10, 31, 21, 11})},
      {"Lab as RGB", Spec(3, 1, 1, 8, 9, B({1, 2, 3})), ifR8G8B8, B({3, 2, 1})},
      {"grey + alpha", Spec(2, 2, 1, 8, 1, B({5, 6, 200, 201})), ifA8Gray8, B({5, 200, 6, 201})},
      {"duotone", Spec(1, 2, 1, 8, 8, B({5, 6})), ifGray8, B({5, 6})},
      // 16-bit samples are big-endian in the file.
      {"RGB 16", Spec(3, 1, 1, 16, 3, B({0x01, 0x02, 0x03, 0x04, 0x05, 0x06})), ifR16G16B16,
       B({0x06, 0x05, 0x04, 0x03, 0x02, 0x01})},
      {"grey 32 float", Spec(1, 1, 1, 32, 1, B({0x3F, 0x80, 0, 0})), ifR32F, B({0, 0, 0x80, 0x3F})},
      // A fifth RGB channel maps to no slot.
      {"RGB + 2 extra", Spec(5, 1, 1, 8, 3, B({1, 2, 3, 4, 5})), ifA8R8G8B8, B({3, 2, 1, 4})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(Load(c.spec));
    EXPECT_EQ(img[0].Format, c.format);
    EXPECT_EQ(BytesOf(img[0]), c.pixels);
  }
}

TEST_F(ImagingPsd, PackBitsRowsUnpackWithTheirTable) {
  // 16-bit grey, 3 pixels, 2 rows: a literal of 4 bytes and a run of 2 zero bytes; a run of
  // 6 bytes of 0xAB; the samples are byte-reversed.
  const Bytes data =
      B({0, 7, 0, 2, /* row 0 */ 3, 0x12, 0x34, 0x56, 0x78, 0xFF, 0x00, /* row 1 */ 0xFB, 0xAB});
  ASSERT_TRUE(Load(Spec(1, 3, 2, 16, 1, data, 1)));
  EXPECT_EQ(img[0].Format, ifGray16);
  const auto* p = static_cast<const uint16_t*>(img[0].Bits);
  EXPECT_EQ(std::vector<uint16_t>(p, p + 6),
            (std::vector<uint16_t>{0x1234, 0x5678, 0, 0xABAB, 0xABAB, 0xABAB}));

  // Counts past the row or the packed bytes stop at them; -128 does nothing.
  ASSERT_TRUE(Load(Spec(1, 2, 2, 8, 1, B({0, 4, 0, 3, 0x80, 0x7F, 1, 2, /* row 1 */ 0xF0, 9, 0x05}), 1)));
  EXPECT_EQ(BytesOf(img[0]), B({1, 2, 9, 9}));
}

TEST_F(ImagingPsd, CmykInksAreInvertedAndConverted) {
  // Stored cyan 255, magenta 128, yellow 0, black 205 (file values are inverted inks) and a
  // fifth channel that is not used: opaque (205, 102, 0).
  ASSERT_TRUE(Load(Spec(5, 1, 1, 8, 4, B({255, 128, 0, 205, 77}))));
  EXPECT_EQ(img[0].Format, ifA8R8G8B8);
  EXPECT_EQ(ArgbAt(img[0], 0, 0), 0xFFCD6600u);
  // At 16 bits the same inks give the 16-bit conversion.
  ASSERT_TRUE(Load(Spec(4, 1, 1, 16, 4, B({0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}))));
  EXPECT_EQ(img[0].Format, ifA16R16G16B16);
  const auto* p = static_cast<const uint16_t*>(img[0].Bits);
  EXPECT_EQ(std::vector<uint16_t>(p, p + 4), (std::vector<uint16_t>{65535, 0, 65535, 65535}));
  // Fewer than four channels cannot hold the inks.
  EXPECT_TRUE(Refused(MakePsd(Spec(3, 1, 1, 8, 4, B({1, 2, 3})))));
}

TEST_F(ImagingPsd, IndexedFilesReadTheirPaletteWhateverTheSectionLength) {
  PsdSpec s = Spec(1, 2, 1, 8, 2, B({1, 2}));
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i)
      s.colorData.push_back(static_cast<uint8_t>(c == 0 ? i : c == 1 ? 255 - i : 7));
  s.colorLength = 16;
  ASSERT_TRUE(Load(s));
  EXPECT_EQ(img[0].Format, ifIndex8);
  EXPECT_EQ(BytesOf(img[0]), B({1, 2}));
  EXPECT_EQ(img[0].Palette[1].Color, 0xFF01FE07u);
  EXPECT_EQ(img[0].Palette[255].Color, 0xFFFF0007u);
}

TEST_F(ImagingPsd, UnsupportedAndBrokenFilesAreRefused) {
  EXPECT_FALSE(Load(Spec(1, 1, 1, 1, 0, B({0}))));      // bitmap mode
  EXPECT_FALSE(Load(Spec(1, 1, 1, 16, 2, B({0, 0}))));  // indexed at 16 bits
  EXPECT_FALSE(Load(Spec(3, 1, 1, 24, 3, B({0, 0, 0}))));
  EXPECT_FALSE(Load(Spec(0, 1, 1, 8, 3, {})));
  EXPECT_TRUE(Refused(MakePsd(Spec(3, 1, 1, 8, 3, B({1, 2, 3}))).substr(0, 25)));
  EXPECT_THROW(Load(Spec(3, 1, 1, 8, 3, B({1, 2, 3}), 2)), EImagingError);  // zip data
  EXPECT_THROW(Load(Spec(3, 0, 1, 8, 3, {})), EImagingError);
  EXPECT_THROW(Load(Spec(3, 1, 0x80000000, 8, 3, {})), EImagingError);
}

TEST_F(ImagingPsd, TruncatedDataAndHugeTablesLeaveTheRestZero) {
  // Raw data cut inside the green plane.
  ASSERT_TRUE(Load(Spec(3, 2, 1, 8, 3, B({10, 11, 20}))));
  EXPECT_EQ(BytesOf(img[0]), B({0, 20, 10, 0, 0, 11}));
  // A row table claiming 100000 rows × 56 channels in a tiny file is refused.
  EXPECT_THROW(Load(Spec(56, 1, 100000, 8, 3, B({0, 1, 0, 1, 0, 0x2A}), 1)), EImagingError);
  // Section lengths past the end of the file.
  PsdSpec s = Spec(3, 1, 1, 8, 3, B({1, 2, 3}));
  s.colorLength = 0xFFFFFFF0;
  ASSERT_TRUE(Load(s));
  EXPECT_EQ(BytesOf(img[0]), B({0, 0, 0}));
}

TEST_F(ImagingPsd, SavingWithALayerWritesTheLayerSectionThenTheMergedImage) {
  TImageData src =
      imgtest::Make(2, 2, ifA8R8G8B8, imgtest::Argb({0x80FF0000, 0xFF00FF00, 0x000000FF, 0x40102030}));
  ScopedImage own(src);
  const std::string f = Save(src);
  ASSERT_EQ(f.substr(0, 4), "8BPS");
  EXPECT_EQ(BeAt(f, 12, 2), 4u);  // channels
  EXPECT_EQ(BeAt(f, 22, 2), 8u);  // bits
  EXPECT_EQ(BeAt(f, 24, 2), 3u);  // RGB
  const size_t lm = kLayerSection;
  const uint32_t lmLength = BeAt(f, lm, 4);
  EXPECT_EQ(BeAt(f, lm + 4, 4), lmLength - 4);
  EXPECT_EQ(BeAt(f, lm + 8, 2), 0xFFFFu);   // layer count -1: the image has alpha
  EXPECT_EQ(BeAt(f, lm + 10 + 8, 4), 2u);   // bottom
  EXPECT_EQ(BeAt(f, lm + 10 + 12, 4), 2u);  // right
  EXPECT_EQ(BeAt(f, lm + 26, 2), 4u);       // channels of the layer
  uint32_t dataLength = 0;
  for (uint32_t c = 0; c < 4; ++c) {
    EXPECT_EQ(BeAt(f, lm + 28 + 6 * c, 2), c == 3 ? 0xFFFFu : c);
    dataLength += BeAt(f, lm + 30 + 6 * c, 4);
  }
  const size_t rest = lm + 28 + 24;
  EXPECT_EQ(f.substr(rest, 8), "8BIMnorm");
  EXPECT_EQ(BeAt(f, rest + 8, 4), 0xFF000000u);
  EXPECT_EQ(BeAt(f, rest + 12, 4), 16u);
  EXPECT_EQ(f.substr(rest + 16, 16), std::string("\0\0\0\0\0\0\0\0\x07Layer 0", 16));
  // Channel data, 4 zero bytes, then the merged image right after the section.
  EXPECT_EQ(lm + 4 + lmLength, rest + 32 + dataLength + 4);
  EXPECT_EQ(BeAt(f, lm + 4 + lmLength, 2), 1u);  // PackBits

  ASSERT_TRUE(Load(f));
  EXPECT_EQ(img[0].Format, ifA8R8G8B8);
  EXPECT_EQ(BytesOf(img[0]), BytesOf(src));

  SetOption(OptPSDSaveAsLayer, 0);
  const std::string flat = Save(src);
  EXPECT_EQ(BeAt(flat, lm, 4), 0u);
  ASSERT_TRUE(Load(flat));
  EXPECT_EQ(BytesOf(img[0]), BytesOf(src));
}

TEST_F(ImagingPsd, PackBitsWriterIsExact) {
  SetOption(OptPSDSaveAsLayer, 0);
  struct Case {
    Bytes row, packed;
  };
  const Case cases[] = {
      {B({1, 1, 1, 1, 2, 3, 4, 4, 4, 5}), B({0xFD, 1, 1, 2, 3, 0xFE, 4, 0, 5})},
      // A literal stretch reaching the row end leaves its last byte to a packet of its own.
      {B({1, 2, 3}), B({1, 1, 2, 0, 3})},
      {B({7}), B({0, 7})},
  };
  for (const Case& c : cases) {
    TImageData src = imgtest::Make(static_cast<int32_t>(c.row.size()), 1, ifGray8, c.row);
    ScopedImage own(src);
    const std::string f = Save(src);
    const size_t data = kLayerSection + 4;
    EXPECT_EQ(BeAt(f, data, 2), 1u);
    EXPECT_EQ(BeAt(f, data + 2, 2), c.packed.size());
    EXPECT_EQ(f.substr(data + 4), std::string(c.packed.begin(), c.packed.end()));
  }
  // A run longer than 128 is split.
  TImageData src = imgtest::Make(300, 1, ifGray8, Bytes(300, 9));
  ScopedImage own(src);
  const std::string f = Save(src);
  EXPECT_EQ(f.substr(kLayerSection + 8), std::string("\x81\x09\x81\x09\xD5\x09", 6));
}

TEST_F(ImagingPsd, SavableFormatsRoundTrip) {
  struct Case {
    TImageFormat format;
    int mode, bits;
  };
  const Case cases[] = {{ifIndex8, 2, 8},      {ifGray8, 1, 8},         {ifA8Gray8, 1, 8},
                        {ifGray16, 1, 16},     {ifA16Gray16, 1, 16},    {ifR8G8B8, 3, 8},
                        {ifR16G16B16, 3, 16},  {ifA16R16G16B16, 3, 16}, {ifR32F, 1, 32},
                        {ifR32G32B32F, 3, 32}, {ifA32R32G32B32F, 3, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(GetFormatName(c.format));
    TImageData src = imgtest::Make(37, 5, c.format);
    ScopedImage own(src);
    auto* p = static_cast<uint8_t*>(src.Bits);
    for (int32_t i = 0; i < src.Size; ++i) p[i] = static_cast<uint8_t>(i * 7 / 5 % 251);
    if (c.format == ifIndex8)
      for (int i = 0; i < 256; ++i) src.Palette[i].Color = 0xFF000000u | static_cast<uint32_t>(i * 0x010203);
    const std::string f = Save(src);
    EXPECT_EQ(BeAt(f, 24, 2), static_cast<uint32_t>(c.mode));
    EXPECT_EQ(BeAt(f, 22, 2), static_cast<uint32_t>(c.bits));
    ASSERT_TRUE(Load(f));
    EXPECT_EQ(img[0].Format, c.format);
    EXPECT_EQ(BytesOf(img[0]), BytesOf(src));
    if (c.format == ifIndex8) {
      EXPECT_EQ(std::memcmp(img[0].Palette, src.Palette, 1024), 0);
    }
    if (c.bits == 32) {
      // Floating point: raw data and no layer.
      EXPECT_EQ(BeAt(f, kLayerSection, 4), 0u);
      EXPECT_EQ(BeAt(f, kLayerSection + 4, 2), 0u);
    }
  }
}

TEST_F(ImagingPsd, OtherFormatsAreConvertedBeforeSaving) {
  const std::pair<TImageFormat, TImageFormat> cases[] = {
      {ifGray32, ifGray16},    {ifB16G16R16, ifR16G16B16},         {ifX8R8G8B8, ifR8G8B8},
      {ifR5G6B5, ifR8G8B8},    {ifA16B16G16R16F, ifA32R32G32B32F}, {ifR16F, ifR32F},
      {ifA4R4G4B4, ifA8R8G8B8}};
  for (const auto& [from, to] : cases) {
    SCOPED_TRACE(GetFormatName(from));
    TImageData src = imgtest::Make(3, 2, from);
    ScopedImage own(src);
    ASSERT_TRUE(Load(Save(src)));
    EXPECT_EQ(img[0].Format, to);
  }
}

TEST_F(ImagingPsd, ContentTest) {
  const std::string f = MakePsd(Spec(3, 1, 1, 8, 3, B({1, 2, 3})));
  EXPECT_TRUE(imgtest::TestBytes(Codec(), f.substr(0, 26)));
  EXPECT_FALSE(imgtest::TestBytes(Codec(), f.substr(0, 25)));
  std::string v2 = f;
  v2[5] = 2;
  EXPECT_FALSE(imgtest::TestBytes(Codec(), v2));
}
