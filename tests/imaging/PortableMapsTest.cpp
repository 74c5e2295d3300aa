// The portable maps: headers of every kind with their exact samples, the line-break and
// endianness rules, scaling by the maximum, the writer's text and binary output, round trips
// and broken headers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "ImageTestUtil.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingPortableMaps.h"

using namespace imaging;
using imgtest::B;
using imgtest::BytesOf;
using imgtest::Images;
using imgtest::Make;

namespace {

// Text headers and binary bodies are joined as strings, so byte vectors are turned into strings
// first.
std::string Str(const std::vector<uint8_t>& b) { return std::string(b.begin(), b.end()); }
// memcpy keeps the host's byte order, the same order the loaded images hold floats in, so one
// helper gives both file bodies and expected pixels.
std::vector<uint8_t> Floats(std::initializer_list<float> v) {
  std::vector<uint8_t> r(v.size() * 4);
  std::memcpy(r.data(), std::data(v), r.size());
  return r;
}
// 16-bit samples are likewise copied in host order, which is how the images hold them after
// loading.
std::vector<uint8_t> Words(std::initializer_list<uint16_t> v) {
  std::vector<uint8_t> r(v.size() * 2);
  std::memcpy(r.data(), std::data(v), r.size());
  return r;
}

struct PortableMaps : imgtest::CodecFixture {
  template <class T>
  T& Codec() {
    return *FindImageFileFormatByClass<T>();
  }
  // Through the registry's content test, as a file of unknown kind is opened.
  bool Load(const std::string& bytes, Images& out) {
    // Loading copies the bytes to MaybeWriteSeed under the pnm extension before any codec sees
    // them.
    imgtest::MaybeWriteSeed("pnm", std::vector<uint8_t>(bytes.begin(), bytes.end()));
    // Every registered codec is looked at, but only portable-map ones are tried, and the first
    // whose content test takes the bytes loads them, so the signature alone picks the codec and no
    // extension is involved.
    for (int i = 0; i < GetFileFormatCount(); ++i) {
      TImageFileFormat* c = GetFileFormatAtIndex(i);
      if (dynamic_cast<TPortableMapFileFormat*>(c) && imgtest::TestBytes(*c, bytes))
        return imgtest::LoadBytes(*c, bytes, out);
    }
    ADD_FAILURE() << "no portable-map codec takes the bytes";
    return false;
  }
};

TEST_F(PortableMaps, EachKindGivesItsSamples) {
  struct Case {
    const char* what;
    std::string file;
    TImageFormat format;
    std::vector<uint8_t> pixels;
  };
  // A sample s with maximum m is scaled to 16 bits as s * 65535 / m rounded down, so 511 with 1023
  // gives 32735, not 32735.47, and 30000 with 65533 gives 30000; with maximum 15 it is scaled to 8
  // bits, 5 * 255 / 15 = 85. Samples above the maximum, such as 65535 with 65533, clamp to the top
  // value.
  const std::vector<Case> cases = {
      {"P1 tokens 0 and 1 give 255 and 0", "P1\n# comment\n3 1\n0 1 0\n", ifGray8, B({255, 0, 255})},
      {"P1 tokens other than 0 and 1 keep to 8 bits", "P1\n3 1\n2 256 313121927\n", ifGray8,
       B({1, 255, 0x86})},
      {"P4 bits, most significant first, rows padded", "P4\n3 2\n" + Str(B({0xA0, 0x40})), ifGray8,
       B({0, 255, 0, 255, 0, 255})},
      {"P2 8-bit", "P2\n2 1\n255\n7 200\n", ifGray8, B({7, 200})},
      {"P2 with maximum 1023 scales to 16 bits", "P2\n2 1\n1023\n1023 511\n", ifGray16,
       Words({65535, 32735})},
      {"16-bit scaling does not overflow; values above the maximum are clamped",
       "P2\n3 1\n65533\n65535 65533 30000\n", ifGray16, Words({65535, 65535, 30000})},
      {"P2 with maximum 15 scales to 8 bits", "P2\n2 1\n15\n15 5\n", ifGray8, B({255, 85})},
      {"P3 red, green, blue", "P3\n1 1\n255\n10 20 30\n", ifR8G8B8, B({30, 20, 10})},
      {"P5 8-bit", "P5\n2 1\n255\n" + Str(B({9, 8})), ifGray8, B({9, 8})},
      {"P5 16-bit with LF is big-endian", "P5\n1 1\n65535\n" + Str(B({0x12, 0x34})), ifGray16,
       Words({0x1234})},
      {"P5 16-bit with CRLF is little-endian", "P5\r\n1 1\r\n65535\r\n" + Str(B({0x12, 0x34})), ifGray16,
       Words({0x3412})},
      {"P6 8-bit", "P6\n1 1\n255\n" + Str(B({1, 2, 3})), ifR8G8B8, B({3, 2, 1})},
      {"P6 16-bit", "P6\n1 1\n65535\n" + Str(B({0, 1, 0, 2, 0, 3})), ifR16G16B16, Words({3, 2, 1})},
      {"samples may start with whitespace bytes", "P5\n3 1\n255\n" + Str(B({10, 32, 9})), ifGray8,
       B({10, 32, 9})},
      {"one-line header", "P5 2 1 255\n" + Str(B({13, 10})), ifGray8, B({13, 10})},
      {"PAM RGB_ALPHA in lower case",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE rgb_alpha\nENDHDR\n" + Str(B({1, 2, 3, 4})),
       ifA8R8G8B8, B({3, 2, 1, 4})},
      {"PAM grey with alpha, 16-bit",
       "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 2\nMAXVAL 65535\nTUPLTYPE GRAYSCALE_ALPHA\n"
       "ENDHDR\n" +
           Str(B({0x01, 0x02, 0x03, 0x04})),
       ifA16Gray16, Words({0x0102, 0x0304})},
      {"PAM black and white is multiplied by 255",
       "P7\nWIDTH 2\nHEIGHT 1\nDEPTH 1\nMAXVAL 1\n"
       "TUPLTYPE BLACKANDWHITE\nENDHDR\n" +
           Str(B({1, 0})),
       ifGray8, B({255, 0})},
      {"PF with -1.0 is little-endian, the bottom row first",
       "PF\n1 2\n-1.0\n" + Str(Floats({1, 2, 3, 4, 5, 6})), ifB32G32R32F, Floats({4, 5, 6, 1, 2, 3})},
      {"Pf with 1.0 is big-endian; its grey is red, green and blue alike",
       "Pf\n1 1\n1.0\n" + Str(B({0x3F, 0x80, 0, 0})), ifB32G32R32F, Floats({1, 1, 1})},
      {"Pf, the bottom row first", "Pf\n2 2\n-1\n" + Str(Floats({0.25f, 0.5f, 0.75f, 1})), ifB32G32R32F,
       Floats({0.75f, 0.75f, 0.75f, 1, 1, 1, 0.25f, 0.25f, 0.25f, 0.5f, 0.5f, 0.5f})},
  };
  // Each file must give exactly one image in the given format and bytes in the image's own order:
  // blue first for colour, rows top first, host order for 16-bit and float samples, so a PF file's
  // bottom row ends up as the image's first.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Images imgs;
    ASSERT_TRUE(Load(c.file, imgs));
    ASSERT_EQ(imgs.size(), 1u);
    EXPECT_EQ(imgs[0].Format, c.format);
    EXPECT_EQ(BytesOf(imgs[0]), c.pixels);
  }
}

// Missing data is not an error; every sample the file does not reach stays zero.
TEST_F(PortableMaps, ShortFilesLeaveTheRestZero) {
  Images imgs;
  ASSERT_TRUE(Load("P2\n3 1\n255\n5", imgs));
  EXPECT_EQ(BytesOf(imgs[0]), B({5, 0, 0}));
  // Two pixels but four bytes: pixel 0 is 1, 2, 3, stored blue first as 3, 2, 1, and pixel 1 has
  // only its red 4, which lands last as 0, 0, 4.
  ASSERT_TRUE(Load("P6\n2 1\n255\n" + Str(B({1, 2, 3, 4})), imgs));
  EXPECT_EQ(BytesOf(imgs[0]), B({3, 2, 1, 0, 0, 4}));
  // Width 9 takes two bytes a row; 0xFF makes the first eight pixels black, which is 0, and the
  // missing bits also read 0, so all 18 pixels are zero.
  ASSERT_TRUE(Load("P4\n9 2\n" + Str(B({0xFF})), imgs));
  EXPECT_EQ(BytesOf(imgs[0]), B({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(PortableMaps, LargeBinaryFilesAreReadWholeOrUpToTheirEnd) {
  // 16-bit RGB over more than a megabyte, whole and cut inside a later block: the samples come
  // big-endian with red first, the image holds them native with blue first, and what the file
  // does not reach stays zero.
  constexpr int w = 500, h = 400;
  std::string body;
  for (int i = 0; i < w * h * 3; ++i) {
    // i * 7919 wraps in 16 bits, so samples vary and their high and low bytes differ, which makes
    // a swapped byte order show.
    const uint16_t v = static_cast<uint16_t>(i * 7919);
    body.push_back(static_cast<char>(v >> 8));
    body.push_back(static_cast<char>(v));
  }
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n65535\n";
  // The body is 500 * 400 * 3 * 2 = 1200000 bytes; 1100002 is an even count that ends the file in
  // the middle of the samples.
  for (size_t keep : {body.size(), size_t{1100002}}) {
    Images imgs;
    ASSERT_TRUE(Load(head + body.substr(0, keep), imgs)) << keep;
    ASSERT_EQ(imgs[0].Format, ifR16G16B16);
    const auto* px = static_cast<const uint16_t*>(imgs[0].Bits);
    for (int i = 0; i < w * h * 3; ++i) {
      // The image is blue first and the file red first, so image place i takes file sample from: i
      // = 0 gives from = 2, the file's blue of pixel 0.
      const int from = i / 3 * 3 + 2 - i % 3;  // the file's sample in this place
      // A sample counts only if both its bytes, at from * 2 and from * 2 + 1, lie within keep;
      // otherwise zero is expected.
      const uint16_t want =
          static_cast<size_t>(from) * 2 + 2 <= keep ? static_cast<uint16_t>(from * 7919) : 0;
      ASSERT_EQ(px[i], want) << keep << " " << i;
    }
  }
}

TEST_F(PortableMaps, TheStreamStandsAfterTheSamples) {
  for (const std::string& file : {std::string("P5\n2 1\n255\n\x01\x02"), std::string("P2\n2 1\n255\n1 2")}) {
    // " NEXT" is data after the image that the codec must leave unread.
    const std::string bytes = file + " NEXT";
    rtl::TMemoryStream ms;
    ms.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    ms.SetPosition(0);
    TDynImageDataArray imgs;
    ASSERT_TRUE(Codec<TPGMFileFormat>().LoadFromStream(ms, imgs));
    // For both binary P5 and text P2 the stream must stand right after the last sample, so what
    // follows stays readable.
    EXPECT_EQ(ms.Position(), static_cast<int64_t>(file.size()));
    EXPECT_EQ(BytesOf(imgs[0]), B({1, 2}));
    FreeImagesInArray(imgs);
  }
}

TEST_F(PortableMaps, BrokenHeadersFailSayingWhy) {
  struct Case {
    const char* what;
    std::string file;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"zero width", "P5\n0 2\n255\n", "The portable map has a size of 0 x 2 pixels."},
      {"maximum 0 (would divide by zero)", "P5\n2 2\n0\n\x01\x02\x03\x04",
       "The portable map's maximum sample value 0 is outside 1 to 65535."},
      {"maximum above 16 bits", "P2\n1 1\n70000\n5\n",
       "The portable map's maximum sample value 70000 is outside 1 to 65535."},
      {"negative height", "P5\n2 -2\n255\n", "The portable map has a size of 2 x -2 pixels."},
      {"PAM keywords out of order",
       "P7\nHEIGHT 1\nWIDTH 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n",
       "The PAM header has \"HEIGHT\" where WIDTH belongs."},
      {"PAM unknown tuple type", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE CMYK\nENDHDR\n",
       "The PAM tuple type \"CMYK\" is unknown."},
      {"PAM RGB_ALPHA of depth 3", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n",
       "The PAM tuple type RGB_ALPHA has depth 4, not 3."},
      {"PAM without ENDHDR", "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n",
       "The portable map header ends before its ENDHDR."},
      {"a large PAM cut in its header", "P7\nWIDTH 16384\nHEIGHT 16384\nDEPTH 3\nMAX",
       "The PAM header has \"MAX\" where MAXVAL belongs."},
      {"header ends early", "P6\n2", "The portable map header ends before its height."},
      {"width not a number", "P6\nabc 2\n255\n", "'abc' is not a valid integer value"},
      {"sample not a number", "P2\n1 1\n255\nx\n", "'x' is not a valid integer value"},
      {"endless token", "P2\n" + std::string(100000, '7'), "The portable map header has no valid width."},
  };
  // Each broken file must throw EImagingError whose message contains the expected text, and must
  // leave no image in the array.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Images imgs;
    try {
      Load(c.file, imgs);
      ADD_FAILURE() << "loaded";
    } catch (const EImagingError& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
    EXPECT_EQ(imgs.size(), 0u);
  }
  // Content tests: "P", the class's own ids, then whitespace.
  EXPECT_TRUE(imgtest::TestBytes(Codec<TPGMFileFormat>(), "P5\n1"));
  EXPECT_TRUE(imgtest::TestBytes(Codec<TPGMFileFormat>(), "P2 1"));
  // P6 is the colour id, not one the grey class takes, and in P5x1 the id is followed by x rather
  // than whitespace.
  EXPECT_FALSE(imgtest::TestBytes(Codec<TPGMFileFormat>(), "P6\n1"));
  EXPECT_FALSE(imgtest::TestBytes(Codec<TPGMFileFormat>(), "P5x1"));
  EXPECT_TRUE(imgtest::TestBytes(Codec<TPFMFileFormat>(), "Pf\r\n"));
  EXPECT_TRUE(imgtest::TestBytes(Codec<TPAMFileFormat>(), "P7\n"));
  EXPECT_FALSE(imgtest::TestBytes(Codec<TPBMFileFormat>(), "P2\n"));
}

TEST_F(PortableMaps, WriterOutput) {
  Images g;
  g.a.push_back(Make(2, 1, ifGray16, Words({0x1234, 65535})));
  // The binary writer puts width, height and maximum each on a line of its own, and 16-bit samples
  // big-endian: 0x1234 becomes 12 34.
  EXPECT_EQ(imgtest::SaveBytes(Codec<TPGMFileFormat>(), g.a),
            "P5\n2\n1\n65535\n" + Str(B({0x12, 0x34, 0xFF, 0xFF})));
  // Switched to text, each sample is written in decimal followed by a space, so 0x1234 is 4660.
  Codec<TPGMFileFormat>().SetSaveBinary(false);
  EXPECT_EQ(imgtest::SaveBytes(Codec<TPGMFileFormat>(), g.a), "P2\n2\n1\n65535\n4660 65535 ");

  Images c;
  c.a.push_back(Make(1, 1, ifR8G8B8, B({3, 2, 1})));
  // The image holds 3, 2, 1 blue first; the file has them red first as 1, 2, 3.
  EXPECT_EQ(imgtest::SaveBytes(Codec<TPPMFileFormat>(), c.a), "P6\n1\n1\n255\n" + Str(B({1, 2, 3})));
  // The option turns the PPM writer to text, just as SetSaveBinary did for PGM.
  SetOption(OptPPMSaveBinary, 0);
  EXPECT_EQ(imgtest::SaveBytes(Codec<TPPMFileFormat>(), c.a), "P3\n1\n1\n255\n1 2 3 ");

  Images a;
  a.a.push_back(Make(1, 1, ifA16R16G16B16, Words({3, 2, 1, 4})));
  // Four 16-bit channels give depth 4, maximum 65535 and RGB_ALPHA, with samples big-endian and
  // red first.
  EXPECT_EQ(imgtest::SaveBytes(Codec<TPAMFileFormat>(), a.a),
            "P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 65535\nTUPLTYPE RGB_ALPHA\nENDHDR\n" +
                Str(B({0, 1, 0, 2, 0, 3, 0, 4})));

  Images f;
  f.a.push_back(Make(1, 1, ifR32F, Floats({0.5f})));
  // A grey float image is written as Pf with scale -1, which marks its floats little-endian.
  EXPECT_EQ(imgtest::SaveBytes(Codec<TPFMFileFormat>(), f.a), "Pf\n1\n1\n-1\n" + Str(Floats({0.5f})));
  Images tall;
  tall.a.push_back(Make(1, 2, ifR32F, Floats({0.5f, 0.25f})));  // written bottom row first
  EXPECT_EQ(imgtest::SaveBytes(Codec<TPFMFileFormat>(), tall.a),
            "Pf\n1\n2\n-1\n" + Str(Floats({0.25f, 0.5f})));
  f.a.push_back(Make(1, 1, ifIndex8));
  // The indexed image is written in colour, as PF.
  EXPECT_EQ(imgtest::SaveBytes(Codec<TPFMFileFormat>(), {f.a[1]}).substr(0, 3), "PF\n");
}

TEST_F(PortableMaps, TextLinesBreakAfterTheValuePast65Characters) {
  Images g;
  g.a.push_back(Make(40, 1, ifGray8, std::vector<uint8_t>(40, 100)));
  Codec<TPGMFileFormat>().SetSaveBinary(false);
  const std::string f = imgtest::SaveBytes(Codec<TPGMFileFormat>(), g.a);
  const std::string body = f.substr(std::string("P2\n40\n1\n255\n").size());
  // "100 " is 4 characters: the 17th value takes the line to 68.
  EXPECT_EQ(body.find('\n'), 68u);
  // The second line, starting after the first newline at 68, breaks at the same offset.
  EXPECT_EQ(body.substr(69).find('\n'), 68u);
  Images back;
  // Loading the text back must give the same 40 samples, so the line breaks are only whitespace to
  // the reader.
  ASSERT_TRUE(Load(f, back));
  EXPECT_EQ(BytesOf(back[0]), BytesOf(g[0]));
}

TEST_F(PortableMaps, EverySavableLayoutRoundTrips) {
  struct Case {
    TImageFileFormat* codec;
    TImageFormat format;
    bool binary;
  };
  std::vector<Case> cases;
  // PGM and PPM are tried both binary and as text; the PAM and PFM cases below are binary only.
  for (bool binary : {true, false}) {
    for (TImageFormat f : {ifGray8, ifGray16}) cases.push_back({&Codec<TPGMFileFormat>(), f, binary});
    for (TImageFormat f : {ifR8G8B8, ifR16G16B16}) cases.push_back({&Codec<TPPMFileFormat>(), f, binary});
  }
  for (TImageFormat f :
       {ifGray8, ifA8Gray8, ifGray16, ifA16Gray16, ifR8G8B8, ifA8R8G8B8, ifR16G16B16, ifA16R16G16B16})
    cases.push_back({&Codec<TPAMFileFormat>(), f, true});
  for (TImageFormat f : {ifR32F, ifB32G32R32F}) cases.push_back({&Codec<TPFMFileFormat>(), f, true});
  for (const Case& c : cases) {
    SCOPED_TRACE(GetFormatName(c.format) + " binary " + std::to_string(c.binary));
    SetOption(OptPGMSaveBinary, c.binary);
    SetOption(OptPPMSaveBinary, c.binary);
    Images src;
    src.a.push_back(Make(5, 3, c.format));
    auto* p = static_cast<uint8_t*>(src[0].Bits);
    // Each byte gets i * 37 + 11 modulo 256 so neighbours differ; float formats are then filled
    // with i * 0.25 - 1, so each float is an ordinary value from -1 up.
    for (int32_t i = 0; i < src[0].Size; ++i) p[i] = static_cast<uint8_t>(i * 37 + 11);
    if (c.format == ifR32F || c.format == ifB32G32R32F)
      for (int32_t i = 0; i < src[0].Size / 4; ++i)
        reinterpret_cast<float*>(p)[i] = static_cast<float>(i) * 0.25f - 1;
    bool ok = false;
    const std::string f = imgtest::SaveBytes(*c.codec, src.a, &ok);
    ASSERT_TRUE(ok);
    Images back;
    ASSERT_TRUE(Load(f, back));
    if (c.format == ifR32F) {
      // A grey float map comes back as grey in colour.
      ASSERT_EQ(back[0].Format, ifB32G32R32F);
      const auto* grey = static_cast<const float*>(src[0].Bits);
      const auto* rgb = static_cast<const float*>(back[0].Bits);
      for (int32_t i = 0; i < src[0].Width * src[0].Height; ++i)
        for (int k = 0; k < 3; ++k) ASSERT_EQ(rgb[3 * i + k], grey[i]) << i;
      continue;
    }
    // Every other layout must come back in the same format with the same bytes.
    ASSERT_EQ(back[0].Format, c.format);
    EXPECT_EQ(BytesOf(back[0]), BytesOf(src[0]));
  }
}

TEST_F(PortableMaps, UnsavableFormatsAreConverted) {
  struct Case {
    TImageFileFormat* codec;
    TImageFormat from, to;
  };
  const std::vector<Case> cases = {
      {&Codec<TPGMFileFormat>(), ifA8R8G8B8, ifGray8},
      {&Codec<TPGMFileFormat>(), ifA16Gray16, ifGray16},
      {&Codec<TPGMFileFormat>(), ifR32F, ifGray16},
      {&Codec<TPGMFileFormat>(), ifA16R16G16B16, ifGray16},
      {&Codec<TPPMFileFormat>(), ifGray8, ifR8G8B8},
      {&Codec<TPPMFileFormat>(), ifGray16, ifR16G16B16},
      {&Codec<TPAMFileFormat>(), ifR32F, ifR16G16B16},
      {&Codec<TPAMFileFormat>(), ifA8R8G8B8, ifA8R8G8B8},
      {&Codec<TPAMFileFormat>(), ifIndex8, ifA8R8G8B8},
      {&Codec<TPAMFileFormat>(), ifA32B32G32R32F, ifA16R16G16B16},
      // Grey is written as a grey float map, which loads as grey in colour.
      {&Codec<TPFMFileFormat>(), ifGray8, ifB32G32R32F},
      {&Codec<TPFMFileFormat>(), ifA8R8G8B8, ifB32G32R32F},
  };
  // Each source format is saved by a codec that cannot write it as it is, and must load back in
  // the converted format, as PGM turns A8R8G8B8 into Gray8.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.codec->Name() + " " + GetFormatName(c.from));
    Images src;
    src.a.push_back(Make(2, 2, c.from));
    const std::string f = imgtest::SaveBytes(*c.codec, src.a);
    Images back;
    ASSERT_TRUE(Load(f, back));
    EXPECT_EQ(back[0].Format, c.to);
  }
  Images grey;
  grey.a.push_back(Make(2, 2, ifGray8));
  // A grey source goes out as Pf, the grey float kind, although it loads back in colour.
  EXPECT_EQ(imgtest::SaveBytes(Codec<TPFMFileFormat>(), grey.a).substr(0, 3), "Pf\n");
  // PBM is a reader only: it reports that it cannot save.
  EXPECT_FALSE(Codec<TPBMFileFormat>().CanSave());
}

}  // namespace
