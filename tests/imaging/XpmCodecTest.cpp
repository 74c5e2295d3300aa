// The XPM codec: colour and pixel lines, named and hexadecimal colours, lines the reader must
// tolerate, the writer's exact text and round trips, and the writer's bucket list.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "ImageTestUtil.h"
#include "imaging/ImagingXpm.h"

using namespace imaging;
using imgtest::ArgbAt;

namespace {

std::string Xpm(const std::vector<std::string>& strings) {
  std::string f = "/* XPM */\nstatic char *test[] = {\n/* a comment line */\n";
  for (const std::string& s : strings) f += "\"" + s + "\",\n";
  return f + "};\n";
}

struct ImagingXpm : imgtest::CodecFixture {
  TXPMFileFormat& Codec() { return *FindImageFileFormatByClass<TXPMFileFormat>(); }
  bool Load(const std::string& file) {
    imgtest::MaybeWriteSeed("xpm", std::vector<uint8_t>(file.begin(), file.end()));
    return imgtest::LoadBytes(Codec(), file, img);
  }
  imgtest::Images img;
};

}  // namespace

TEST_F(ImagingXpm, ColourLinesTakeTheColourKeysValue) {
  ASSERT_TRUE(Load(Xpm(
      {"3 2 5 1", "a c Red", "b c #00ff00", "c s symbolic", "d c None", "e m white c #123", "abc", "dXe"})));
  ASSERT_EQ(img[0].Format, ifA8R8G8B8);
  ASSERT_EQ(img[0].Width, 3);
  ASSERT_EQ(img[0].Height, 2);
  EXPECT_EQ(ArgbAt(img[0], 0, 0), 0xFFFF0000u);
  EXPECT_EQ(ArgbAt(img[0], 1, 0), 0xFF00FF00u);
  EXPECT_EQ(ArgbAt(img[0], 2, 0), 0xFF000000u);  // "s symbolic": a name, no colour, and not transparent
  EXPECT_EQ(ArgbAt(img[0], 0, 1), 0u);           // only None is transparent
  EXPECT_EQ(ArgbAt(img[0], 1, 1), 0u);           // unknown code
  EXPECT_EQ(ArgbAt(img[0], 2, 1), 0xFF112233u);  // the colour key before the mono one
  // A symbolic name before or after the colour does not hide it; a line without keys takes
  // its second word.
  ASSERT_TRUE(
      Load(Xpm({"3 1 3 1", "a s iconColor1 c #FF0000", "b c blue s background", "c x green", "abc"})));
  EXPECT_EQ(ArgbAt(img[0], 0, 0), 0xFFFF0000u);
  EXPECT_EQ(ArgbAt(img[0], 1, 0), 0xFF0000FFu);
  EXPECT_EQ(ArgbAt(img[0], 2, 0), 0xFF00FF00u);
}

TEST_F(ImagingXpm, NamedColoursAndHexValues) {
  const std::pair<const char*, uint32_t> cases[] = {
      // The X11 colour table: case and spaces do not count, grey and gray alike.
      {"BLACK", 0xFF000000},
      {"green", 0xFF00FF00},
      {"Gray", 0xFFBEBEBE},
      {"grey50", 0xFF7F7F7F},
      {"Gray50", 0xFF7F7F7F},
      {"Light Goldenrod", 0xFFEEDD82},
      {"lightgoldenrod", 0xFFEEDD82},
      {"DarkSlateGrey", 0xFF2F4F4F},
      {"dark slate gray", 0xFF2F4F4F},
      {"maroon", 0xFFB03060},
      {"navy", 0xFF000080},
      {"no such colour", 0},
      // Names X11 lacks keep their values; None and transparent are transparent.
      {"dkCyan", 0xFF008080},
      {"lime", 0xFF00FF00},
      {"None", 0},
      {"transparent", 0},
      {"#1", 0xFF000001},
      {"#ABCDEF", 0xFFABCDEF},
      {"#12345678", 0xFF345678},
      // Three components of 1 to 4 digits: their high bytes, a single digit repeated.
      {"#F80", 0xFFFF8800},
      {"#123456789", 0xFF124578},
      {"#FFFF80000000", 0xFFFF8000},
      {"#0a0b0c0d0e0f", 0xFF0A0C0E},
  };
  for (const auto& [value, color] : cases) {
    SCOPED_TRACE(value);
    ASSERT_TRUE(Load(Xpm({"1 1 1 1", std::string("x c ") + value, "x"})));
    EXPECT_EQ(ArgbAt(img[0], 0, 0), color);
  }
  for (const char* bad : {"#", "#12G", "#1234567890"}) {
    SCOPED_TRACE(bad);
    EXPECT_THROW(Load(Xpm({"1 1 1 1", std::string("x c ") + bad, "x"})), EImagingError);
  }
}

TEST_F(ImagingXpm, LongerCodesAreCaseSensitive) {
  ASSERT_TRUE(Load(Xpm({"2 1 2 2", "aA c red", "aa c blue", "aaaA"})));
  EXPECT_EQ(ArgbAt(img[0], 0, 0), 0xFF0000FFu);
  EXPECT_EQ(ArgbAt(img[0], 1, 0), 0xFFFF0000u);
  ASSERT_TRUE(Load(Xpm({"2 1 2 3", "a-Z c red", "a-z c #0000ff", "a-za-Z"})));
  EXPECT_EQ(ArgbAt(img[0], 0, 0), 0xFF0000FFu);
  EXPECT_EQ(ArgbAt(img[0], 1, 0), 0xFFFF0000u);
}

TEST_F(ImagingXpm, MissingAndShortLinesGiveTransparentBlack) {
  // Three rows announced, one and a half given; five colours announced, two given.
  ASSERT_TRUE(Load(Xpm({"4 3 2 1", "a c red", "b c blue", "abab", "ba"})));
  EXPECT_EQ(ArgbAt(img[0], 3, 0), 0xFF0000FFu);
  EXPECT_EQ(ArgbAt(img[0], 1, 1), 0xFFFF0000u);
  EXPECT_EQ(ArgbAt(img[0], 2, 1), 0u);
  EXPECT_EQ(ArgbAt(img[0], 0, 2), 0u);
  ASSERT_TRUE(Load(Xpm({"2 2 5 1", "a c red", "b c blue"})));
  EXPECT_EQ(ArgbAt(img[0], 0, 0), 0u);
  // Two-character codes cut by the line end.
  ASSERT_TRUE(Load(Xpm({"2 1 1 2", "ab c red", "abc"})));
  EXPECT_EQ(ArgbAt(img[0], 0, 0), 0xFFFF0000u);
  EXPECT_EQ(ArgbAt(img[0], 1, 0), 0u);
}

TEST_F(ImagingXpm, BrokenValuesLinesAreRefused) {
  for (const char* values : {"3 x 1 1", "3 1 1", ""}) {
    SCOPED_TRACE(values);
    EXPECT_FALSE(Load(Xpm({values, "a c red", "aaa"})));
  }
  // Characters per pixel the reader does not take are named.
  for (const std::string cpp : {"0", "9", "1000000"}) {
    SCOPED_TRACE(cpp);
    try {
      Load(Xpm({"3 1 1 " + cpp, "a c red", "aaa"}));
      ADD_FAILURE() << "loaded";
    } catch (const EImagingError& e) {
      EXPECT_NE(e.Message().find("The XPM picture has " + cpp + " characters per pixel; it may have 1 to 8."),
                std::string::npos)
          << e.Message();
    }
  }
  EXPECT_FALSE(Load("/* XPM */\nno strings at all\n"));
  EXPECT_THROW(Load(Xpm({"0 1 1 1", "a c red", "a"})), EImagingError);
  EXPECT_THROW(Load(Xpm({"1 -1 1 1", "a c red", "a"})), EImagingError);
}

TEST_F(ImagingXpm, WriterTextIsExact) {
  // Opaque red and a colour of alpha 100; the bucket list orders them (buckets 137 and 72).
  TImageData src = imgtest::Make(2, 1, ifA8R8G8B8, imgtest::Argb({0xFFFF0000, 0x64123456}));
  ScopedImage own(src);
  bool ok = false;
  const std::string text = imgtest::SaveBytes(Codec(), {src}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(text,
            "/* XPM */\r\nstatic char *graphic[] = {\r\n/* width height num_colors chars_per_pixel */\r\n"
            "\"2 1 2 1\", \r\n/* colors */\r\n\"  c None\",\r\n\". c #ff0000\",\r\n/* pixels */\r\n"
            "\". \"\r\n};\r\n");
  ASSERT_TRUE(Load(text));
  EXPECT_EQ(ArgbAt(img[0], 0, 0), 0xFFFF0000u);
  EXPECT_EQ(ArgbAt(img[0], 1, 0), 0u);  // written as None
}

TEST_F(ImagingXpm, NinetyThreeColoursNeedTwoCharactersAndRoundTrip) {
  std::vector<uint32_t> colors;
  for (uint32_t i = 0; i < 93; ++i) colors.push_back(0xFF000000u | i * 0x020301u);
  TImageData src = imgtest::Make(93, 2, ifA8R8G8B8);
  ScopedImage own(src);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 93; ++x)
      static_cast<uint32_t*>(src.Bits)[y * 93 + x] = colors[static_cast<size_t>((x + y) % 93)];
  bool ok = false;
  const std::string text = imgtest::SaveBytes(Codec(), {src}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_NE(text.find("\"93 2 93 2\", "), std::string::npos);
  const size_t colorsAt = text.find("/* colors */\r\n") + 14;
  EXPECT_EQ(text.substr(colorsAt, 4), "\"   ");  // the first code is two spaces
  // The 93rd colour line carries the code " .".
  size_t at = colorsAt;
  for (int i = 0; i < 92; ++i) at = text.find("\r\n", at) + 2;
  EXPECT_EQ(text.substr(at, 4), "\" . ");
  ASSERT_TRUE(Load(text));
  EXPECT_EQ(imgtest::BytesOf(img[0]), imgtest::BytesOf(src));
}

TEST(ImagingXpmBuckets, EnumerationVisitsEveryItemBucketByBucket) {
  TSimpleBucketList list;
  const std::vector<uint32_t> keys = {0xFFFF0000, 0x64123456, 1, 0x100, 0xABCDEF01, 0x0B000000};
  for (uint32_t k : keys) list.Add(k, "x");
  list.Add(1, "dup");
  EXPECT_EQ(list.ItemCount(), 6);
  EXPECT_EQ(list.GetData(1), "x");
  EXPECT_EQ(list.GetData(2), "");
  EXPECT_FALSE(list.Exists(2));
  list.SetData(1, "123456789");
  EXPECT_EQ(list.GetData(1), "12345678");
  list.SetData(2, "none");
  EXPECT_FALSE(list.Exists(2));

  // Twice round: bucket order, each item once per round, the same order both times.
  std::vector<uint32_t> order;
  std::string data;
  for (int i = 0; i < 12; ++i) order.push_back(list.EnumNext(data));
  EXPECT_TRUE(std::equal(order.begin(), order.begin() + 6, order.begin() + 6));
  EXPECT_EQ(std::set<uint32_t>(order.begin(), order.end()), std::set<uint32_t>(keys.begin(), keys.end()));
  for (size_t i = 1; i < 6; ++i)
    EXPECT_LE(TSimpleBucketList::BucketOf(order[i - 1]), TSimpleBucketList::BucketOf(order[i]));
  EXPECT_EQ(TSimpleBucketList::BucketOf(0xFFFF0000), 137);
  EXPECT_EQ(TSimpleBucketList::BucketOf(0x64123456), 72);
  // 1 and 0x0B000000 share bucket 11: the one added first comes first.
  EXPECT_EQ(TSimpleBucketList::BucketOf(0x0B000000), 11);
  EXPECT_LT(std::find(order.begin(), order.end(), 1u), std::find(order.begin(), order.end(), 0x0B000000u));

  TSimpleBucketList empty;
  EXPECT_THROW(empty.EnumNext(data), rtl::EAssertionFailed);
}

TEST(ImagingXpmBuckets, BucketsGrowBySixteenThenByAQuarter) {
  TSimpleBucketList list;
  std::vector<uint32_t> same;
  for (uint32_t k = 0; same.size() < 81; ++k)
    if (TSimpleBucketList::BucketOf(k) == 5) same.push_back(k);
  const std::pair<size_t, int32_t> steps[] = {{1, 16},  {16, 16}, {17, 32}, {64, 64},
                                              {65, 80}, {80, 80}, {81, 100}};
  size_t added = 0;
  for (const auto& [count, capacity] : steps) {
    for (; added < count; ++added) list.Add(same[added], "");
    EXPECT_EQ(list.BucketCapacity(same[0]), capacity) << count;
  }
}

TEST_F(ImagingXpm, ContentTest) {
  EXPECT_TRUE(imgtest::TestBytes(Codec(), "/* XPM */"));
  EXPECT_FALSE(imgtest::TestBytes(Codec(), "/* XPM *"));
  EXPECT_FALSE(imgtest::TestBytes(Codec(), "/* XPM 2 */"));
}
