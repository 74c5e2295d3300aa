/*
 * Tests the global option table and the metadata store, each test between InitializeImaging and
 * FinalizeImaging. The option tests cover the built-in defaults, how set values are clamped or
 * refused, growth of the table when a codec registers an id, a push and pop stack of eight levels,
 * and OptionsScope restoring values while an exception unwinds. The metadata tests cover names
 * with indices, case-insensitive ids, separate loaded and saving lists, and physical pixel sizes
 * converted between dpi, dots per centimetre and micrometres.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"

using namespace imaging;

namespace {
// Setting up and finalizing around every test is what lets RegistrationGrowsTheTable expect the
// length 256 again even when other tests registered ids before it.
struct Init : testing::Test {
  void SetUp() override { InitializeImaging(); }
  void TearDown() override { FinalizeImaging(); }
};
using ImagingOptions = Init;
using ImagingMetadata = Init;
}  // namespace

TEST_F(ImagingOptions, DefaultsAndChecks) {
  EXPECT_EQ(GetOption(OptColorReductionMask), 255);
  EXPECT_EQ(GetOption(OptLoadOverrideFormat), 0);
  EXPECT_EQ(GetOption(OptSaveOverrideFormat), 0);
  EXPECT_EQ(GetOption(OptMipMapFilter), 1);
  EXPECT_EQ(GetOption(OptBinaryThreshold), 128);
  // Each case sets id to value and expects stored back: 128 keeps to 0 to 255 (300 gives 255, -4
  // gives 0), 131 gives 9 for 12 and 0 for -3, and 132 keeps 1000 unchanged.
  struct Case {
    int32_t id, value, stored;
  } cases[] = {{128, 300, 255}, {128, -4, 0}, {129, 7, 0},  {129, ifGray8, ifGray8},
               {130, 226, 0},   {131, -3, 0}, {131, 12, 9}, {132, 1000, 1000}};
  for (const Case& c : cases) {
    ASSERT_TRUE(SetOption(c.id, c.value));
    EXPECT_EQ(GetOption(c.id), c.stored) << c.id << "=" << c.value;
  }
  // Ids with nothing behind them, such as 9, and negative ids read as InvalidOption and refuse
  // writes, as does 100000, far past the table.
  EXPECT_EQ(GetOption(9), InvalidOption);
  EXPECT_EQ(GetOption(-1), InvalidOption);
  EXPECT_FALSE(SetOption(9, 1));
  EXPECT_FALSE(SetOption(-1, 1));
  EXPECT_FALSE(SetOption(100000, 1));
}

TEST_F(ImagingOptions, RegistrationGrowsTheTable) {
  int32_t v = 5;
  // Registering id 300 lengthens the table from 256 to 556 entries, 300 more.
  EXPECT_EQ(OptionTableLength(), 256);
  EXPECT_TRUE(RegisterOption(300, &v));
  EXPECT_EQ(OptionTableLength(), 556);
  EXPECT_FALSE(RegisterOption(-2, &v));
  EXPECT_TRUE(SetOption(300, 77));  // codec ids are stored unchanged
  EXPECT_EQ(v, 77);
  // A null variable pointer raises an assertion failure instead of returning false.
  EXPECT_THROW(RegisterOption(10, nullptr), rtl::EAssertionFailed);
}

// Popping restores both the registered codec variable and built-in option 128; the stack holds
// eight levels, so a ninth push fails, as does a pop with nothing pushed.
TEST_F(ImagingOptions, PushAndPop) {
  int32_t quality = 90;
  RegisterOption(10, &quality);
  ASSERT_TRUE(PushOptions());
  SetOption(10, 20);
  SetOption(128, 15);
  ASSERT_TRUE(PopOptions());
  EXPECT_EQ(quality, 90);
  EXPECT_EQ(GetOption(128), 255);
  EXPECT_FALSE(PopOptions());
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(PushOptions()) << i;
  EXPECT_FALSE(PushOptions());  // the ninth
  for (int i = 0; i < 8; ++i) ASSERT_TRUE(PopOptions());
  EXPECT_FALSE(PopOptions());
}

TEST_F(ImagingOptions, ScopeRestoresWhenASaveThrows) {
  int32_t rle = 1;
  RegisterOption(12, &rle);
  // The scope pushes when made and pops when destroyed, which happens while the exception unwinds,
  // so rle is back at 1 after the catch.
  try {
    OptionsScope scope;
    SetOption(12, 0);
    throw EImagingError("save failed");
  } catch (const EImagingError&) {
  }
  EXPECT_EQ(rle, 1);
  // The level was released: eight pushes are still possible.
  for (int i = 0; i < 8; ++i) EXPECT_TRUE(PushOptions());
}

TEST_F(ImagingMetadata, ItemsByNameAndIndex) {
  TMetadata m;
  // Index 0 gives the bare name, and any other index is appended after a slash.
  EXPECT_EQ(TMetadata::GetMetaItemName("FrameDelay", 0), "FrameDelay");
  EXPECT_EQ(TMetadata::GetMetaItemName("FrameDelay", 3), "FrameDelay/3");
  m.SetMetaItem("FrameDelay", int32_t{100}, 3);
  m.SetMetaItem("framedelay", int32_t{50}, 3);  // same item, case-insensitive
  m.SetMetaItem("AnimationLoops", int32_t{2});
  // Two items, not three: the FrameDelay writes at index 3 differ only in case, so they land on
  // one item and the later 50 wins.
  EXPECT_EQ(m.MetaItemCount(), 2);
  EXPECT_EQ(std::get<int32_t>(m.GetMetaByIdMulti("FrameDelay", 3)), 50);
  EXPECT_TRUE(rtl::VarIsNull(m.GetMetaById("Missing")));
  EXPECT_TRUE(m.HasMetaItem("FrameDelay", 3));
  // Index 0 names a different item from index 3, so nothing is found there.
  EXPECT_FALSE(m.HasMetaItem("FrameDelay", 0));
  // AnimationLoops is at index 0 although it was added last, so indices do not follow insertion
  // order; index 2 is one past the count and gives null.
  EXPECT_EQ(m.GetMetaByIdx(0)->Id, "AnimationLoops");
  EXPECT_EQ(m.GetMetaByIdx(2), nullptr);
  EXPECT_FALSE(m.HasMetaItemForSaving("AnimationLoops"));
  // The copy fills the saving list, which ClearMetaItems leaves alone: FrameDelay at index 3 is
  // still read from it with 50 after the loaded list is empty.
  m.CopyLoadedMetaItemsForSaving();
  EXPECT_TRUE(m.HasMetaItemForSaving("AnimationLoops"));
  m.ClearMetaItems();
  EXPECT_EQ(m.MetaItemCount(), 0);
  EXPECT_EQ(std::get<int32_t>(m.GetSaveMetaByIdMulti("FrameDelay", 3)), 50);
}

TEST_F(ImagingMetadata, PhysicalPixelSize) {
  TMetadata m;
  float x = 0, y = 0;
  EXPECT_FALSE(m.GetPhysicalPixelSize(ruDpi, x, y));
  // Only X is given, in micrometres per pixel: 25400 / 84.666 is about 300 dpi, and Y takes the
  // same value.
  m.SetMetaItem("PhysicalPixelSizeX", 84.666f);
  ASSERT_TRUE(m.GetPhysicalPixelSize(ruDpi, x, y));
  EXPECT_NEAR(x, 300.0f, 0.01f);
  EXPECT_NEAR(y, 300.0f, 0.01f);
  // 100 dots per centimetre is 10000 / 100 = 100 micrometres per pixel, read back with the same
  // true flag it was set with.
  m.SetPhysicalPixelSize(ruDpcm, 100, 100, true);
  ASSERT_TRUE(m.GetPhysicalPixelSize(ruSizeInMicroMeters, x, y, true));
  EXPECT_FLOAT_EQ(x, 100.0f);
  // A density of zero or below is ignored, never divided by.
  TMetadata z;
  z.SetPhysicalPixelSize(ruDpi, 0, -5);
  EXPECT_FALSE(z.GetPhysicalPixelSize(ruDpi, x, y));
  // X of zero is passed over, and Y of 254 micrometres gives 25400 / 254 = 100 dpi, which x takes.
  z.SetMetaItem("PhysicalPixelSizeX", 0.0f);
  z.SetMetaItem("PhysicalPixelSizeY", 254.0f);
  ASSERT_TRUE(z.GetPhysicalPixelSize(ruDpi, x, y));
  EXPECT_FLOAT_EQ(x, 100.0f);
  EXPECT_TRUE(std::isfinite(y));
}
