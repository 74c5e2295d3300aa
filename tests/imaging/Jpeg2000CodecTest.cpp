// The JPEG 2000 codec: round trips of every savable format (JP2 and raw codestream, small
// images included), and files made here with OpenJPEG for the component mapping rules.
#include <gtest/gtest.h>
#include <openjpeg.h>

#include <cmath>
#include <functional>

#include "CodecTestUtil.h"
#include "ImageTestUtil.h"
#include "TestEnv.h"
#include "imaging/ImagingColors.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingJpeg2000.h"
#include "imaging/ImagingJpeg2000Glue.h"
#include "imaging/ImagingLimits.h"

using namespace imaging;
using namespace imgtest;

namespace {

struct Comp {
  uint32_t dx = 1, dy = 1, prec = 8;
  bool sgnd = false, alpha = false;
};

// A file written by OpenJPEG itself (lossless), sample (x, y) of component c from value().
std::string Encode(int w, int h, const std::vector<Comp>& comps, OPJ_COLOR_SPACE cs, bool jp2,
                   const std::function<int32_t(int c, int x, int y)>& value) {
  std::vector<opj_image_cmptparm_t> parms(comps.size());
  for (size_t c = 0; c < comps.size(); ++c) {
    std::memset(&parms[c], 0, sizeof parms[c]);
    parms[c].dx = comps[c].dx;
    parms[c].dy = comps[c].dy;
    parms[c].w = (static_cast<uint32_t>(w) + comps[c].dx - 1) / comps[c].dx;
    parms[c].h = (static_cast<uint32_t>(h) + comps[c].dy - 1) / comps[c].dy;
    parms[c].prec = comps[c].prec;
    parms[c].sgnd = comps[c].sgnd;
  }
  opj_image_t* image = opj_image_create(static_cast<OPJ_UINT32>(comps.size()), parms.data(), cs);
  image->x1 = static_cast<OPJ_UINT32>(w);
  image->y1 = static_cast<OPJ_UINT32>(h);
  for (size_t c = 0; c < comps.size(); ++c) {
    opj_image_comp_t& k = image->comps[c];
    k.alpha = comps[c].alpha ? 1 : 0;
    for (uint32_t y = 0; y < k.h; ++y)
      for (uint32_t x = 0; x < k.w; ++x)
        k.data[y * k.w + x] = value(static_cast<int>(c), static_cast<int>(x), static_cast<int>(y));
  }
  opj_cparameters_t p;
  opj_set_default_encoder_parameters(&p);
  p.tcp_numlayers = 1;
  p.tcp_rates[0] = 0;
  p.cp_disto_alloc = 1;
  p.numresolution = 1;
  opj_codec_t* codec = opj_create_compress(jp2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K);
  TJ2KOutput out;
  opj_stream_t* s = CreateOutputStream(out);
  const bool ok = opj_setup_encoder(codec, &p, image) && opj_start_compress(codec, image, s) &&
                  opj_encode(codec, s) && opj_end_compress(codec, s);
  opj_stream_destroy(s);
  opj_destroy_codec(codec);
  opj_image_destroy(image);
  EXPECT_TRUE(ok);
  return std::string(out.Bytes.begin(), out.Bytes.end());
}

TImageData Pattern(TImageFormat f, int w, int h) {
  TImageData img;
  NewImage(w, h, f, img);
  auto* p = static_cast<uint8_t*>(img.Bits);
  for (int32_t i = 0; i < img.Size; ++i) p[i] = static_cast<uint8_t>((i * 13) ^ (i / 7));
  return img;
}

// A photo-like picture for the lossy checks: gradients with some grain.
TImageData Smooth(int w, int h) {
  uint32_t seed = 1;
  TImageData img;
  NewImage(w, h, ifR8G8B8, img);
  auto* p = static_cast<uint8_t*>(img.Bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = p + (y * w + x) * 3;
      seed = seed * 1103515245 + 12345;
      const int grain = static_cast<int>((seed >> 16) % 17) - 8;
      q[0] = static_cast<uint8_t>(std::clamp(x * 230 / w + grain + 10, 0, 255));
      q[1] = static_cast<uint8_t>(std::clamp(y * 230 / h - grain + 10, 0, 255));
      q[2] = static_cast<uint8_t>(128 + 100 * std::sin(x / 9.0) * std::cos(y / 7.0) + grain);
    }
  return img;
}

struct Jpeg2000Codec : CodecFixture {
  TJpeg2000FileFormat& codec() { return *FindImageFileFormatByClass<TJpeg2000FileFormat>(); }
};

std::string FromHex(std::string_view hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

const std::string kJP2Sig("\x00\x00\x00\x0C\x6A\x50\x20\x20", 8);
const std::string kJ2KSig("\xFF\x4F\xFF\x51", 4);

}  // namespace

TEST_F(Jpeg2000Codec, RecognisesJp2FilesAndCodestreams) {
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {{kJP2Sig + "\r\n\x87\n", true},
               {kJ2KSig + std::string(4, '\0'), true},
               {kJP2Sig.substr(0, 7), false},
               {kJ2KSig + std::string(2, '\0'), false},
               {std::string(8, '\0'), false}};
  for (const Case& c : cases) EXPECT_EQ(TestBytes(codec(), c.bytes), c.ok) << c.bytes.size();
}

TEST_F(Jpeg2000Codec, LosslessRoundTripsOfEverySavableFormat) {
  SetOption(OptJpeg2000LosslessCompression, 1);
  const TImageFormat formats[] = {ifGray8,  ifA8Gray8,  ifGray16,    ifA16Gray16,
                                  ifR8G8B8, ifA8R8G8B8, ifR16G16B16, ifA16R16G16B16};
  struct Size {
    int w, h;
  } sizes[] = {{16, 16}, {37, 21}, {1, 1}, {2, 100}};
  for (int streamOnly : {0, 1}) {
    SetOption(OptJpeg2000CodeStreamOnly, streamOnly);
    for (TImageFormat f : formats)
      for (Size s : sizes) {
        TImageData src = Pattern(f, s.w, s.h);
        ScopedImage own(src);
        bool ok = false;
        const std::string file = SaveBytes(codec(), {src}, &ok);
        ASSERT_TRUE(ok) << GetFormatName(f) << " " << s.w << "x" << s.h;
        EXPECT_EQ(file.substr(0, streamOnly ? 4 : 8), streamOnly ? kJ2KSig : kJP2Sig);
        Images back;
        ASSERT_TRUE(LoadBytes(codec(), file, back)) << GetFormatName(f);
        ASSERT_EQ(back[0].Format, f) << GetFormatName(f);
        EXPECT_EQ(BytesOf(back[0]), BytesOf(src))
            << GetFormatName(f) << " " << s.w << "x" << s.h << " stream " << streamOnly;
      }
  }
}

TEST_F(Jpeg2000Codec, LossySavesFollowTheQuality) {
  TImageData src = Smooth(160, 120);
  ScopedImage own(src);
  size_t previous = SIZE_MAX;
  for (int q : {100, 80, 20}) {
    SetOption(OptJpeg2000Quality, q);
    bool ok = false;
    const std::string file = SaveBytes(codec(), {src}, &ok);
    ASSERT_TRUE(ok);
    EXPECT_LT(file.size(), previous) << q;
    previous = file.size();
    Images back;
    ASSERT_TRUE(LoadBytes(codec(), file, back));
    double err = 0;
    const auto* a = static_cast<const uint8_t*>(src.Bits);
    const auto* b = static_cast<const uint8_t*>(back[0].Bits);
    for (int32_t i = 0; i < src.Size; ++i) err += std::abs(a[i] - b[i]);
    EXPECT_LT(err / src.Size, q == 100 ? 1.5 : q == 80 ? 5 : 10) << q << ": " << err / src.Size;
  }
  // A quality out of range is taken as 80; a tiny image still saves.
  SetOption(OptJpeg2000Quality, 500);
  TImageData tiny = Smooth(3, 2);
  ScopedImage ownTiny(tiny);
  bool ok = false;
  SaveBytes(codec(), {tiny}, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(GetOption(OptJpeg2000Quality), 80);
}

TEST_F(Jpeg2000Codec, ComponentsMapToChannelsByRole) {
  auto rgb = [](int c, int x, int y) { return (c * 80 + x * 3 + y) & 255; };
  const std::vector<Comp> three(3), four(4);
  // sRGB JP2: red lands in the third byte. A raw codestream has no roles: reverse order,
  // with the last of four components as alpha.
  for (bool jp2 : {true, false}) {
    Images img;
    ASSERT_TRUE(LoadBytes(codec(), Encode(5, 4, three, OPJ_CLRSPC_SRGB, jp2, rgb), img));
    ASSERT_EQ(img[0].Format, ifR8G8B8);
    const auto* p = static_cast<const uint8_t*>(img[0].Bits) + (2 * 5 + 3) * 3;
    EXPECT_EQ(p[2], rgb(0, 3, 2));
    EXPECT_EQ(p[1], rgb(1, 3, 2));
    EXPECT_EQ(p[0], rgb(2, 3, 2));
  }
  Images img;
  ASSERT_TRUE(LoadBytes(codec(), Encode(5, 4, four, OPJ_CLRSPC_UNSPECIFIED, false, rgb), img));
  ASSERT_EQ(img[0].Format, ifA8R8G8B8);
  EXPECT_EQ(ArgbAt(img[0], 1, 1), static_cast<uint32_t>(rgb(3, 1, 1) << 24 | rgb(0, 1, 1) << 16 |
                                                        rgb(1, 1, 1) << 8 | rgb(2, 1, 1)));
  // Grey with an alpha marked in the channel definitions.
  std::vector<Comp> greyAlpha(2);
  greyAlpha[1].alpha = true;
  ASSERT_TRUE(LoadBytes(codec(), Encode(5, 4, greyAlpha, OPJ_CLRSPC_GRAY, true, rgb), img));
  ASSERT_EQ(img[0].Format, ifA8Gray8);
  EXPECT_EQ(BytesOf(img[0])[0], rgb(0, 0, 0));
  EXPECT_EQ(BytesOf(img[0])[1], rgb(1, 0, 0));
}

TEST_F(Jpeg2000Codec, PaletteFilesExpandToColour) {
  // A grey JP2 given a three-column palette (pclr) with its component mapping (cmap) in the
  // header box: entry i is (i, 255 - i, i / 2).
  std::string file =
      Encode(4, 3, std::vector<Comp>(1), OPJ_CLRSPC_SRGB, true, [](int, int x, int y) { return x * 60 + y; });
  auto be32 = [](uint32_t v) { return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; };
  std::string pclr = std::string("\x01\x00\x03\x07\x07\x07", 6);
  for (int i = 0; i < 256; ++i) pclr += std::string{char(i), char(255 - i), char(i / 2)};
  const std::string boxes = be32(8 + static_cast<uint32_t>(pclr.size())) + "pclr" + pclr + be32(8 + 12) +
                            "cmap" + std::string("\0\0\x01\x00\0\0\x01\x01\0\0\x01\x02", 12);
  const size_t jp2h = file.find("jp2h") - 4;
  const uint32_t len = static_cast<uint8_t>(file[jp2h]) << 24 | static_cast<uint8_t>(file[jp2h + 1]) << 16 |
                       static_cast<uint8_t>(file[jp2h + 2]) << 8 | static_cast<uint8_t>(file[jp2h + 3]);
  file.insert(jp2h + len, boxes);
  file.replace(jp2h, 4, be32(len + static_cast<uint32_t>(boxes.size())));
  Images img;
  ASSERT_TRUE(LoadBytes(codec(), file, img));
  ASSERT_EQ(img[0].Format, ifR8G8B8);
  const int i = 2 * 60 + 1;  // pixel (2, 1)
  const auto* p = static_cast<const uint8_t*>(img[0].Bits) + (1 * 4 + 2) * 3;
  EXPECT_EQ(p[2], i);
  EXPECT_EQ(p[1], 255 - i);
  EXPECT_EQ(p[0], i / 2);
}

TEST_F(Jpeg2000Codec, PrecisionSignAndSubsampling) {
  Images img;
  // 12 bits scale to the full 16-bit range.
  std::vector<Comp> twelve(1);
  twelve[0].prec = 12;
  ASSERT_TRUE(LoadBytes(codec(),
                        Encode(4, 2, twelve, OPJ_CLRSPC_GRAY, false,
                               [](int, int x, int y) { return x == 0 && y == 0 ? 4095 : x * 1000; }),
                        img));
  ASSERT_EQ(img[0].Format, ifGray16);
  const auto* g = static_cast<const uint16_t*>(img[0].Bits);
  EXPECT_EQ(g[0], 65535);
  EXPECT_EQ(g[2], 2000 * 65535 / 4095);
  // A signed component gets half its range added.
  std::vector<Comp> sgn(1);
  sgn[0].sgnd = true;
  ASSERT_TRUE(LoadBytes(
      codec(), Encode(3, 1, sgn, OPJ_CLRSPC_GRAY, false, [](int, int x, int) { return x * 60 - 128; }), img));
  EXPECT_EQ(BytesOf(img[0]), B({0, 60, 120}));
  // 4:2:0 sYCC: chroma samples repeat over 2 x 2 pixels, then everything becomes RGB.
  std::vector<Comp> sycc(3);
  sycc[1].dx = sycc[1].dy = sycc[2].dx = sycc[2].dy = 2;
  auto v = [](int c, int x, int y) {
    return c == 0 ? 40 + x * 20 + y * 5 : c == 1 ? 100 + x * 30 + y : 160 - x * 25 - y * 3;
  };
  ASSERT_TRUE(LoadBytes(codec(), Encode(5, 3, sycc, OPJ_CLRSPC_SYCC, true, v), img));
  ASSERT_EQ(img[0].Format, ifR8G8B8);
  ASSERT_EQ(img[0].Width, 5);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) {
      uint8_t r, gg, b;
      YCbCrToRGB(static_cast<uint8_t>(v(0, x, y)), static_cast<uint8_t>(v(1, x / 2, y / 2)),
                 static_cast<uint8_t>(v(2, x / 2, y / 2)), r, gg, b);
      const auto* p = static_cast<const uint8_t*>(img[0].Bits) + (y * 5 + x) * 3;
      EXPECT_EQ(p[0], b) << x << "," << y;
      EXPECT_EQ(p[1], gg) << x << "," << y;
      EXPECT_EQ(p[2], r) << x << "," << y;
    }
}

TEST_F(Jpeg2000Codec, StreamStandsRightAfterTheImage) {
  SetOption(OptJpeg2000LosslessCompression, 1);
  TImageData src = Pattern(ifR8G8B8, 40, 30);
  ScopedImage own(src);
  for (int streamOnly : {1, 0}) {
    SetOption(OptJpeg2000CodeStreamOnly, streamOnly);
    const std::string file = SaveBytes(codec(), {src});
    rtl::TMemoryStream ms;
    const std::string before = "leading bytes";
    ms.Write(before.data(), static_cast<int64_t>(before.size()));
    ms.Write(file.data(), static_cast<int64_t>(file.size()));
    ms.Write("TRAILER", 7);
    ms.SetPosition(static_cast<int64_t>(before.size()));
    Images img;
    ASSERT_TRUE(codec().LoadFromStream(ms, img.a));
    EXPECT_EQ(ms.Position(), static_cast<int64_t>(before.size() + file.size())) << streamOnly;
  }
}

TEST_F(Jpeg2000Codec, BrokenFilesFailCleanly) {
  SetOption(OptJpeg2000LosslessCompression, 1);
  TImageData src = Pattern(ifA8R8G8B8, 33, 17);
  ScopedImage own(src);
  for (int streamOnly : {0, 1}) {
    SetOption(OptJpeg2000CodeStreamOnly, streamOnly);
    const std::string file = SaveBytes(codec(), {src});
    for (size_t cut : {size_t(8), size_t(40), file.size() / 2, file.size() - 3}) {
      Images img;
      bool ok = false;
      try {
        ok = LoadBytes(codec(), file.substr(0, cut), img);
      } catch (const EImagingError&) {
      }
      if (ok) {
        EXPECT_TRUE(TestImage(img[0]));
      }
    }
  }
}

// OpenJPEG gives no reason when it stops: a file whose data end before its structure does is
// named as cut short (a 110-byte codestream claiming 16384 x 16384 got only "Cannot load"), as a
// bare codestream and inside a JP2 file; data whose structure cannot be followed are not.
TEST_F(Jpeg2000Codec, AFileCutShortIsNamedSo) {
  // The start of the codestream, its size marker (16384 x 16384 in one tile, one 8-bit component),
  // coding style, quantization and a comment, then a tile-part that claims 100000 bytes.
  const std::string cut = FromHex(
      "ff4fff510029000000004000000040000000000000000000000040000000400000000000000000000001070101"
      "ff52000c00000001000504040001ff5c00134048484848484848484848484848484848ff64000600014142"
      "ff90000a0000000186a00001ff930000000000000000");
  ASSERT_EQ(cut.size(), 110u);
  const std::string j2k =
      Encode(40, 30, {Comp{}}, OPJ_CLRSPC_GRAY, false, [](int, int x, int y) { return x ^ y; });
  const std::string jp2 =
      Encode(40, 30, {Comp{}}, OPJ_CLRSPC_GRAY, true, [](int, int x, int y) { return x ^ y; });
  const size_t codestreamInJp2 = jp2.find(kJ2KSig);
  ASSERT_NE(codestreamInJp2, std::string::npos);
  const struct {
    const char* what;
    std::string file;
    bool cutShort;
  } cases[] = {
      {"a codestream cut after its header", cut, true},
      {"a codestream cut in its header", j2k.substr(0, 50), true},
      {"a JP2 file cut in its codestream's header", jp2.substr(0, codestreamInJp2 + 50), true},
      {"a JP2 file cut before its codestream", jp2.substr(0, codestreamInJp2 - 8), true},
      {"markers that cannot be followed", j2k.substr(0, 45) + std::string(40, '\0'), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Images img;
    std::string message;
    try {
      EXPECT_FALSE(LoadBytes(codec(), c.file, img));
    } catch (const EImagingError& e) {
      message = e.Message();
    }
    EXPECT_EQ(message.find("The JPEG 2000 file is cut short") != std::string::npos, c.cutShort) << message;
    EXPECT_EQ(img.size(), 0u);
  }
}

// A picture shows at most four components: more are refused, in a JP2 file and in a bare
// codestream, with the count the size marker declares.
TEST_F(Jpeg2000Codec, MoreComponentsThanAPictureShowsAreRefused) {
  auto value = [](int c, int x, int y) { return (c * 40 + x + y) & 255; };
  for (bool jp2 : {true, false}) {
    SCOPED_TRACE(jp2);
    Images img;
    ASSERT_TRUE(
        LoadBytes(codec(), Encode(3, 2, std::vector<Comp>(4), OPJ_CLRSPC_UNSPECIFIED, jp2, value), img));
    try {
      LoadBytes(codec(), Encode(3, 2, std::vector<Comp>(5), OPJ_CLRSPC_UNSPECIFIED, jp2, value), img);
      ADD_FAILURE() << "five components loaded";
    } catch (const EImagingError& e) {
      EXPECT_NE(
          e.Message().find("The JPEG 2000 picture has 5 components, more than the 4 a picture can show."),
          std::string::npos)
          << e.Message();
    }
    EXPECT_EQ(img.size(), 0u);
  }
}

TEST_F(Jpeg2000Codec, SizeChecksOfHugeHeadersDoNotWrap) {
  // 2147483647 x 2147483647 x 3 bytes overflows 64 bits (undefined behaviour that the sanitizer
  // builds report); even with the pixel limit lifted the size checks must refuse the header.
  const std::string file =
      vmtest::ReadFile(std::string(VM_SOURCE_DIR) + "/tests/crashers/jp2/codestream-2147483647-square.j2k");
  SetMaxImagePixels(INT64_MAX);
  Images img;
  EXPECT_FALSE(LoadBytes(codec(), file, img));
  SetMaxImagePixels(0);
}

// Size-marker fields that leave no picture, or one past the limit, are refused with what they
// say, before OpenJPEG reads them.
TEST_F(Jpeg2000Codec, SizeFieldsWithoutAPictureAreNamed) {
  const std::string file = Encode(3, 2, {Comp{}}, OPJ_CLRSPC_GRAY, false, [](int, int x, int) { return x; });
  // The size marker follows the start of the codestream: Xsiz at byte 8, then Ysiz, XOsiz,
  // YOsiz, XTsiz, YTsiz (32 bits each, big-endian).
  auto patched = [&](std::initializer_list<std::pair<size_t, uint32_t>> fields) {
    std::string f = file;
    for (auto [at, v] : fields)
      for (int k = 0; k < 4; ++k) f[at + static_cast<size_t>(k)] = static_cast<char>(v >> (24 - 8 * k));
    return f;
  };
  const struct {
    const char* what;
    std::string file;
    std::string message;
  } cases[] = {
      {"an origin past the end", patched({{16, 0xFFFFFFF0u}}),
       "The JPEG 2000 picture's area from (4294967280, 0) to (3, 2) holds no pixels."},
      {"tiles of no width", patched({{24, 0}}), "The JPEG 2000 tiles have a size of 0 x 2 pixels."},
      {"2^32 pixels", patched({{8, 65536}, {12, 65536}, {24, 65536}, {28, 65536}}),
       "The picture of 65536 x 65536 pixels is larger than the limit of 268435456 pixels."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Images img;
    try {
      LoadBytes(codec(), c.file, img);
      ADD_FAILURE() << "loaded";
    } catch (const EImagingError& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
    EXPECT_EQ(img.size(), 0u);
  }
}
