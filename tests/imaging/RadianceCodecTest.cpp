// The Radiance HDR codec: headers, orientations, flat and run-length scanlines made byte by
// byte, the writer's exact bytes and round trips, and broken files.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "ImageTestUtil.h"
#include "imaging/ImagingRadiance.h"

using namespace imaging;

namespace {

std::string Header(const std::string& resolution, const std::string& magic = "#?RADIANCE",
                   const std::string& extra = "FORMAT=32-bit_rle_rgbe\n") {
  return magic + "\n" + extra + "\n" + resolution + "\n";
}

std::string Pixels(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

// Blue, green, red floats of a pixel.
std::vector<float> At(const TImageData& img, int x, int y) {
  const float* p = static_cast<const float*>(img.Bits) + (static_cast<size_t>(y) * img.Width + x) * 3;
  return {p[0], p[1], p[2]};
}

struct ImagingHdr : imgtest::CodecFixture {
  THdrFileFormat& Codec() { return *FindImageFileFormatByClass<THdrFileFormat>(); }
  bool Load(const std::string& file) {
    imgtest::MaybeWriteSeed("hdr", std::vector<uint8_t>(file.begin(), file.end()));
    return imgtest::LoadBytes(Codec(), file, img);
  }
  std::string LoadError(const std::string& file) {
    try {
      Load(file);
    } catch (const EImagingError& e) {
      return e.Message();
    }
    return "(no error)";
  }
  imgtest::Images img;
};

}  // namespace

TEST_F(ImagingHdr, RgbeFileWithFlatScanlinesLoadsItsPixels) {
  // 10 by 2; the first scanline does not start with 2, 2, so the file is flat.
  std::string px = Pixels({255, 0, 0, 128, 128, 64, 0, 129, 10, 20, 30, 0});
  px.resize(10 * 2 * 4, '\x40');
  ASSERT_TRUE(Load(Header("-Y 2 +X 10", "#?RGBE") + px));
  ASSERT_EQ(img[0].Width, 10);
  ASSERT_EQ(img[0].Height, 2);
  EXPECT_EQ(img[0].Format, ifR32G32B32F);
  EXPECT_EQ(At(img[0], 0, 0), (std::vector<float>{0.0f, 0.0f, 1.0f}));
  EXPECT_EQ(At(img[0], 1, 0), (std::vector<float>{0.0f, 64 / 255.0f * 2, 128 / 255.0f * 2}));
  EXPECT_EQ(At(img[0], 2, 0), (std::vector<float>{0.0f, 0.0f, 0.0f}));  // exponent 0
  const float v = 64 / 255.0f * std::ldexp(1.0f, 64 - 128);
  EXPECT_EQ(At(img[0], 9, 1), (std::vector<float>{v, v, v}));
}

TEST_F(ImagingHdr, ResolutionSignsFlipAndMirror) {
  // Three pixels per row with red 1, 2, 3 (top row) and 4, 5, 6, as stored.
  std::string px;
  for (int i = 1; i <= 6; ++i) px += Pixels({i, 0, 0, 136});
  struct Case {
    const char* line;
    int topLeft, topRight, bottomLeft;  // stored red values
  };
  const Case cases[] = {
      {"-Y 2 +X 3", 1, 3, 4}, {"+Y 2 +X 3", 4, 6, 1}, {"-Y 2 -X 3", 3, 1, 6}, {"+Y 2 -X 3", 6, 4, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(Load(Header(c.line) + px));
    auto red = [&](int x, int y) { return static_cast<int>(std::lround(At(img[0], x, y)[2] * 255 / 256)); };
    EXPECT_EQ(red(0, 0), c.topLeft);
    EXPECT_EQ(red(2, 0), c.topRight);
    EXPECT_EQ(red(0, 1), c.bottomLeft);
  }
}

TEST_F(ImagingHdr, RunLengthScanlinesDecodePerComponent) {
  // Width 8: red a run of eight 0x40, green eight literals, blue a run of 4 and 4 literals,
  // exponent a run of 0x80.
  const std::string line =
      Pixels({2, 2, 0, 8, 0x88, 0x40, 8, 1, 2, 3, 4, 5, 6, 7, 8, 0x84, 9, 4, 10, 11, 12, 13, 0x88, 0x80});
  ASSERT_TRUE(Load(Header("-Y 1 +X 8") + line));
  auto f = [](int v) { return v / 255.0f; };
  EXPECT_EQ(At(img[0], 0, 0), (std::vector<float>{f(9), f(1), f(0x40)}));
  EXPECT_EQ(At(img[0], 7, 0), (std::vector<float>{f(13), f(8), f(0x40)}));

  // Runs and literals longer than the row are clipped to it; the row after them still decodes.
  const std::string over =
      Pixels({2, 2, 0, 8, 0xFF, 1, 0x88, 2, 0x88, 3, 0x88, 0x80}) +
      Pixels({2, 2, 0, 8, 10, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0x88, 2, 0x88, 3, 0x88, 0x80});
  ASSERT_TRUE(Load(Header("-Y 2 +X 8") + over));
  EXPECT_EQ(At(img[0], 7, 0), (std::vector<float>{f(3), f(2), f(1)}));
  EXPECT_EQ(At(img[0], 0, 1), (std::vector<float>{f(3), f(2), f(1)}));
}

TEST_F(ImagingHdr, HeaderAndScanlineErrorsGiveTheirMessages) {
  struct Case {
    const char* name;
    std::string file;
    const char* message;
  };
  std::string longHeader = "#?RADIANCE\n";
  for (int i = 0; i < 16; ++i) longHeader += "KEY=value\n";
  const Case cases[] = {
      {"no resolution line in 16 lines", longHeader + "-Y 1 +X 1\n" + Pixels({1, 1, 1, 128}),
       "Bad HDR/RGBE header format."},
      {"no resolution line at all", "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n", "Bad HDR/RGBE header format."},
      {"unknown format", Header("-Y 1 +X 1", "#?RADIANCE", "FORMAT=32-bit_plain\n") + Pixels({1, 1, 1, 128}),
       "Bad HDR/RGBE header format."},
      {"width not a number", Header("-Y 1 +X one") + Pixels({1, 1, 1, 128}), "Bad HDR/RGBE header format."},
      {"X too early", Header("-Y X +X 1") + Pixels({1, 1, 1, 128}), "Bad HDR/RGBE header format."},
      {"XYZE", Header("-Y 1 +X 1", "#?RADIANCE", "format=32-bit_rle_xyze\n") + Pixels({1, 1, 1, 128}),
       "XYZ color space not supported."},
      {"scanline width", Header("-Y 1 +X 8") + Pixels({2, 2, 0, 9, 0x88, 1, 0x88, 1, 0x88, 1, 0x88, 1}),
       "Wrong scanline width."},
      {"zero height", Header("-Y 0 +X 8"), "Width=8 Height=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NE(LoadError(c.file).find(c.message), std::string::npos) << LoadError(c.file);
  }
}

TEST_F(ImagingHdr, GammaAndExposureBecomeMetadata) {
  ASSERT_TRUE(Load(Header("-Y 1 +X 1", "#?RADIANCE", "FORMAT=32-bit_rle_rgbe\nGAMMA=2.2\nEXPOSURE=0.5\n") +
                   Pixels({1, 1, 1, 128})));
  EXPECT_EQ(std::get<double>(Codec().Metadata().GetMetaById("Gamma")), 2.2);
  EXPECT_EQ(std::get<double>(Codec().Metadata().GetMetaById("Exposure")), 0.5);
}

TEST_F(ImagingHdr, TruncatedDataLeavesTheRestZero) {
  // A run-length row cut inside its blue component, then nothing: no hang, the rest is zero.
  ASSERT_TRUE(Load(Header("-Y 3 +X 8") + Pixels({2, 2, 0, 8, 0x88, 5, 0x88, 6, 0x84})));
  EXPECT_EQ(At(img[0], 0, 0), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(At(img[0], 0, 2), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  // Zero counts make no progress but consume the input.
  ASSERT_TRUE(Load(Header("-Y 1 +X 8") + Pixels({2, 2, 0, 8, 0, 0, 0, 0})));
  // A flat row whose first byte is a line feed keeps it.
  ASSERT_TRUE(Load(Header("-Y 1 +X 1") + Pixels({10, 13, 255, 128})));
  EXPECT_EQ(At(img[0], 0, 0), (std::vector<float>{1.0f, 13 / 255.0f, 10 / 255.0f}));
}

TEST_F(ImagingHdr, SavingWritesTheHeaderAndFlatOrRunLengthScanlines) {
  // 4 by 4 is written flat.
  TImageData small = imgtest::Make(4, 4, ifR32G32B32F);
  ScopedImage own(small);
  float* p = static_cast<float*>(small.Bits);
  for (int i = 0; i < 48; ++i) p[i] = static_cast<float>(i) / 8;
  bool ok = false;
  const std::string file = imgtest::SaveBytes(Codec(), {small}, &ok);
  ASSERT_TRUE(ok);
  const std::string header =
      "#?RADIANCE\n#Made with Korvale Imaging Library\nFORMAT=32-bit_rle_rgbe\n\n-Y 4 +X 4\n";
  ASSERT_EQ(file.substr(0, header.size()), header);
  EXPECT_EQ(file.size(), header.size() + 64);
  // Pixel 1: blue 0.375, green 0.5, red 0.625 = 0.625 × 2^0, so the scale is 256.
  EXPECT_EQ(file.substr(header.size() + 4, 4), Pixels({160, 128, 96, 128}));
  ASSERT_TRUE(Load(file));
  for (int i = 0; i < 48; ++i)
    EXPECT_NEAR(static_cast<float*>(img[0].Bits)[i], p[i], p[i] / 100 + 1e-6f) << i;

  // 10 wide: one scanline of equal pixels becomes one run per component.
  TImageData wide = imgtest::Make(10, 1, ifR32G32B32F);
  ScopedImage ownWide(wide);
  for (int i = 0; i < 10; ++i) {
    static_cast<float*>(wide.Bits)[3 * i] = 0.5f;
    static_cast<float*>(wide.Bits)[3 * i + 2] = 1.0f;
  }
  const std::string rle = imgtest::SaveBytes(Codec(), {wide}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(rle.substr(rle.size() - 12), Pixels({2, 2, 0, 10, 0x8A, 128, 0x8A, 0, 0x8A, 64, 0x8A, 129}));
}

TEST_F(ImagingHdr, RunLengthWriterFollowsTheRadianceScheme) {
  // Red: a pair right before a run of five is written as a short run, the three bytes after
  // the long run as literals; the round trip is exact.
  const uint8_t reds[] = {7, 7, 9, 9, 9, 9, 9, 1, 2, 3};
  TImageData img8 = imgtest::Make(10, 1, ifR32G32B32F);
  ScopedImage own(img8);
  for (int i = 0; i < 10; ++i) {
    float* px = static_cast<float*>(img8.Bits) + 3 * i;
    px[2] = reds[i] / 256.0f * 2;  // exponent 129 for every pixel: green 255 keeps it
    px[1] = 255 / 256.0f * 2;
  }
  bool ok = false;
  const std::string file = imgtest::SaveBytes(Codec(), {img8}, &ok);
  ASSERT_TRUE(ok);
  const size_t at = file.find(Pixels({2, 2, 0, 10}));
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(file.substr(at + 4, 11), Pixels({0x82, 7, 0x85, 9, 3, 1, 2, 3, 0x8A, 255, 0x8A}));
  ASSERT_TRUE(Load(file));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(At(img[0], i, 0)[2], reds[i] / 255.0f * 2) << i;
}

TEST_F(ImagingHdr, NonFiniteValuesSaveWithoutUndefinedConversions) {
  TImageData img3 = imgtest::Make(3, 1, ifR32G32B32F);
  ScopedImage own(img3);
  float* p = static_cast<float*>(img3.Bits);
  p[0] = std::numeric_limits<float>::quiet_NaN();
  p[4] = std::numeric_limits<float>::infinity();
  p[8] = -std::numeric_limits<float>::infinity();
  bool ok = false;
  const std::string file = imgtest::SaveBytes(Codec(), {img3}, &ok);
  ASSERT_TRUE(ok);
  ASSERT_TRUE(Load(file));
  EXPECT_EQ(At(img[0], 0, 0), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(At(img[0], 2, 0), (std::vector<float>{0.0f, 0.0f, 0.0f}));
  EXPECT_GT(At(img[0], 1, 0)[1], 1e30f);
}

TEST_F(ImagingHdr, ContentTest) {
  EXPECT_TRUE(imgtest::TestBytes(Codec(), "#?RADIANCE\n"));
  EXPECT_TRUE(imgtest::TestBytes(Codec(), "#?RGBE\nabcd"));
  EXPECT_FALSE(imgtest::TestBytes(Codec(), "#?RGBE\n"));
  EXPECT_FALSE(imgtest::TestBytes(Codec(), "#?RADIANC\n"));
}
