// The per-pixel colour effects, on one or two pixels with values worked out by hand.
#include <gtest/gtest.h>

#include <functional>

#include "EffectsTestUtil.h"
#include "effects/Effects.h"
#include "rtl/Random.h"

using namespace effects;
using namespace efftest;

namespace {

using Effect = std::function<bool(TEffects&, vcl::TBitmap*)>;

// Runs one effect on a fresh TEffects over a single-row bitmap of the given pixels, checks the
// effect's return value against expectResult, and returns the pixels afterwards; the no-channel
// test expects false.
Pixels Apply(const Effect& effect, const Pixels& in, bool expectResult = true) {
  auto b = MakeBitmap(int(in.size()), 1, in);
  TEffects e;
  EXPECT_EQ(effect(e, b.get()), expectResult);
  return All(*b);
}

// Selection flags in channel order blue, green, red, alpha, the same order as Bgra.
constexpr TSelection Sel(bool b, bool g, bool r, bool a) { return {b, g, r, a}; }

}  // namespace

// Only red is selected, with wrapping on or off. Clamped, 250 + 10 gives 255; wrapped, 260 - 256
// gives 4, 5 - 10 gives 251 and 100 - 255 gives 101.
TEST(ColorEffects, IncreaseClampsOrWraps) {
  struct Case {
    uint8_t value;
    int increment;
    bool wrap;
    uint8_t expected;
  } cases[] = {
      {250, 10, false, 255}, {250, 10, true, 4},   {5, -10, false, 0},
      {5, -10, true, 251},   {0, 255, false, 255}, {100, -255, true, 101},
  };
  for (const Case& c : cases) {
    const Pixels out = Apply(
        [&](TEffects& e, vcl::TBitmap* b) {
          return e.Increase(b, Sel(false, false, true, false), Sel(false, false, c.wrap, false),
                            MakeIncrements(TIncrement(c.increment), 0, 0, 0));
        },
        {Bgra(1, 2, c.value, 3)});
    EXPECT_EQ(out[0], Bgra(1, 2, c.expected, 3)) << int(c.value) << " + " << c.increment;
  }
  // The one-channel form, and increments land in the slots MakeIncrements names.
  EXPECT_EQ(Apply([](TEffects& e, vcl::TBitmap* b) { return e.Increase(b, chGreen, 10, false); },
                  {Bgra(1, 250, 3, 4)})[0],
            Bgra(1, 255, 3, 4));
  // MakeIncrements takes red, green, blue, alpha: 1, 2, 3, 4 add 1 to red, 2 to green, 3 to blue
  // and 4 to alpha, giving Bgra(13, 12, 11, 14).
  EXPECT_EQ(Apply(
                [](TEffects& e, vcl::TBitmap* b) {
                  return e.Increase(b, AllChannels, NoChannels, MakeIncrements(1, 2, 3, 4));
                },
                {Bgra(10, 10, 10, 10)})[0],
            Bgra(13, 12, 11, 14));
}

// Each value v moves to v - (127 - v) * increment / 255 and is clamped: increment 255 turns 200
// into 200 + 73, clamped to 255, and increment -255 pulls every value to 127, so 255 becomes 255 -
// 128.
TEST(ColorEffects, Contrast) {
  struct Case {
    uint8_t value;
    int increment;
    uint8_t expected;
  } cases[] = {
      {0, 255, 0},      {127, 255, 127},  {200, 255, 255}, {0, -255, 127},
      {255, -255, 127}, {200, -255, 127}, {50, 100, 20},  // 50 - 7700 div 255 (30)
      {180, 100, 200},  // 180 - (-5300 div 255): the division truncates towards zero (-20)
  };
  for (const Case& c : cases) {
    const Pixels out =
        Apply([&](TEffects& e, vcl::TBitmap* b) { return e.Contrast(b, chBlue, TIncrement(c.increment)); },
              {Bgra(c.value, 9, 9, 9)});
    EXPECT_EQ(out[0], Bgra(c.expected, 9, 9, 9)) << int(c.value) << " by " << c.increment;
  }
}

// Saturation moves each selected byte from the mean of the selected bytes by factor / 255. The
// mean of 10, 100 and 200 is 103, so at 128 blue becomes 103 + (-93 * 128) / 255 = 103 - 46 = 57,
// with the division truncating; alpha is unselected and stays 50. With red alone the mean is red
// itself, so nothing changes.
TEST(ColorEffects, SaturationSolarizeInvert) {
  const TSelection colour = Sel(true, true, true, false);
  // Solarize inverts a byte only when it is above the factor: 100 against 99 gives 155, while 100
  // against 100 stays. When the selected blue byte is inverted, the unselected bytes of that pixel
  // come out inverted as well.
  struct Case {
    const char* what;
    Effect effect;
    uint32_t in, out;
  } cases[] = {
      {"saturation 0: the mean", [&](TEffects& e, vcl::TBitmap* b) { return e.Saturation(b, colour, 0); },
       Bgra(10, 100, 200, 50), Bgra(103, 103, 103, 50)},
      {"saturation 255: unchanged",
       [&](TEffects& e, vcl::TBitmap* b) { return e.Saturation(b, colour, 255); }, Bgra(10, 100, 200, 50),
       Bgra(10, 100, 200, 50)},
      {"saturation 128", [&](TEffects& e, vcl::TBitmap* b) { return e.Saturation(b, colour, 128); },
       Bgra(10, 100, 200, 50), Bgra(57, 102, 151, 50)},
      {"saturation of one channel", [](TEffects& e, vcl::TBitmap* b) { return e.Saturation(b, chRed, 0); },
       Bgra(10, 100, 200, 50), Bgra(10, 100, 200, 50)},
      {"solarize above the factor",
       [](TEffects& e, vcl::TBitmap* b) { return e.Solarize(b, AllChannels, 99); }, Bgra(100, 100, 100, 100),
       Bgra(155, 155, 155, 155)},
      {"solarize at the factor", [](TEffects& e, vcl::TBitmap* b) { return e.Solarize(b, AllChannels, 100); },
       Bgra(100, 100, 100, 100), Bgra(100, 100, 100, 100)},
      {"solarize 255", [](TEffects& e, vcl::TBitmap* b) { return e.Solarize(b, AllChannels, 255); },
       Bgra(255, 255, 255, 255), Bgra(255, 255, 255, 255)},
      {"solarize inverts unselected bytes too",
       [](TEffects& e, vcl::TBitmap* b) { return e.Solarize(b, chBlue, 150); }, Bgra(200, 0, 10, 0),
       Bgra(55, 255, 245, 255)},
      {"invert", [](TEffects& e, vcl::TBitmap* b) { return e.Invert(b, Sel(true, false, true, false)); },
       Bgra(0, 1, 200, 3), Bgra(255, 1, 55, 3)},
      {"fill",
       [](TEffects& e, vcl::TBitmap* b) {
         // Fill takes its TPixel in channel order too, so {1, 2, 3, 4} puts 2 into green and 4
         // into alpha.
         return e.Fill(b, Sel(false, true, false, true), {1, 2, 3, 4});
       },
       Bgra(9, 9, 9, 9), Bgra(9, 2, 9, 4)},
      {"fill one channel", [](TEffects& e, vcl::TBitmap* b) { return e.Fill(b, chRed, 7); }, Bgra(9, 9, 9, 9),
       Bgra(9, 9, 7, 9)},
  };
  for (const Case& c : cases) EXPECT_EQ(Apply(c.effect, {c.in})[0], c.out) << c.what;
}

// Each byte is divided by the factor, rounded with halves to even, multiplied back and clamped.
// With 100, 150 gives 1.5, then 2, then 200, while 250 gives 2.5, then 2, then 200, and 50 gives
// 0; with 2, 255 gives 127.5, then 128, then 256, clamped to 255.
TEST(ColorEffects, PosterizeRoundsHalvesToEven) {
  struct Case {
    int factor;
    uint32_t in, out;
  } cases[] = {
      {100, Bgra(150, 250, 49, 50), Bgra(200, 200, 0, 0)},
      {2, Bgra(255, 1, 3, 5), Bgra(255, 0, 4, 4)},
      {0, Bgra(1, 2, 3, 4), Bgra(1, 2, 3, 4)},        // as factor 1
      {100, Bgra(0, 0, 0, 255), Bgra(0, 0, 0, 255)},  // 2.55 rounds to 3: 300 is clamped
  };
  for (const Case& c : cases) {
    // Every byte of the pixel changes, whatever the selection.
    EXPECT_EQ(Apply([&](TEffects& e, vcl::TBitmap* b) { return e.Posterize(b, chBlue, uint8_t(c.factor)); },
                    {c.in})[0],
              c.out)
        << c.factor;
  }
}

// Factors 0 and 1 leave a flat picture as it is.
TEST(ColorEffects, NoiseStaysInItsRange) {
  const Pixels flat(64, Bgra(100, 0, 255, 7));
  for (int factor : {0, 1})
    EXPECT_EQ(
        Apply([&](TEffects& e, vcl::TBitmap* b) { return e.Noise(b, AllChannels, uint8_t(factor)); }, flat),
        flat);

  // Reseeding before each run makes the two runs comparable.
  const auto noisy = [&] {
    rtl::SetRandSeed(99);
    return Apply([](TEffects& e, vcl::TBitmap* b) { return e.Noise(b, Sel(true, true, true, false), 10); },
                 flat);
  };
  const Pixels a = noisy();
  EXPECT_EQ(noisy(), a);  // the same seed gives the same noise
  bool changed = false;
  // With factor 10 each selected byte moves by at most 9 and is clamped, so green starting at 0
  // stays within 0..9 and red starting at 255 stays within 246..255; alpha is unselected and stays
  // 7.
  for (uint32_t p : a) {
    const int blue = p & 0xFF, green = (p >> 8) & 0xFF, red = (p >> 16) & 0xFF;
    EXPECT_LE(std::abs(blue - 100), 9);
    EXPECT_LE(green, 9);
    EXPECT_GE(red, 255 - 9);
    EXPECT_EQ(p >> 24, 7u);
    changed = changed || blue != 100;
  }
  // At least one of the 64 blue bytes must have moved, so an effect that did nothing would fail
  // here.
  EXPECT_TRUE(changed);
}

// Change tests one channel against 10..20 and replaces the whole pixel, all four bytes, with z;
// ctNotEqual replaces the pixels outside the range instead.
TEST(ColorEffects, ChangeAndChangeRange) {
  const TPixel z = {1, 2, 3, 4};
  const uint32_t Z = Bgra(1, 2, 3, 4);
  const Pixels in = {Bgra(0, 15, 0, 0), Bgra(0, 25, 0, 0)};
  EXPECT_EQ(Apply([&](TEffects& e, vcl::TBitmap* b) { return e.Change(b, chGreen, 10, 20, z, ctEqual); }, in),
            (Pixels{Z, in[1]}));
  EXPECT_EQ(
      Apply([&](TEffects& e, vcl::TBitmap* b) { return e.Change(b, chGreen, 10, 20, z, ctNotEqual); }, in),
      (Pixels{in[0], Z}));

  // ChangeRange tests each channel against lo..hi with its own type. A pixel matches when any
  // counted channel matches, and alpha counts only when the last flag is set; a whole-pixel
  // ctNotEqual replaces the pixels that do not match.
  const TPixel lo = {0, 0, 0, 0}, hi = {10, 10, 10, 10};
  const TChangeTypes equal = {ctEqual, ctEqual, ctEqual, ctEqual};
  // With blueOutside, blue matches only when it lies outside 0..10.
  const TChangeTypes blueOutside = {ctNotEqual, ctEqual, ctEqual, ctEqual};
  struct Case {
    const char* what;
    uint32_t in;
    TChangeTypes types;
    TChangeType type;
    bool alpha;
    bool replaced;
  } cases[] = {
      {"one colour channel in range", Bgra(5, 100, 100, 100), equal, ctEqual, false, true},
      {"only alpha in range, alpha not counted", Bgra(100, 100, 100, 5), equal, ctEqual, false, false},
      {"only alpha in range, alpha counted", Bgra(100, 100, 100, 5), equal, ctEqual, true, true},
      {"per-channel not-equal", Bgra(5, 100, 100, 100), blueOutside, ctEqual, false, false},
      {"per-channel not-equal, inside", Bgra(5, 5, 100, 100), blueOutside, ctEqual, false, true},
      {"nothing matches", Bgra(100, 100, 100, 100), equal, ctEqual, true, false},
      {"nothing matches, whole not-equal", Bgra(100, 100, 100, 100), equal, ctNotEqual, true, true},
  };
  for (const Case& c : cases) {
    const Pixels out = Apply(
        [&](TEffects& e, vcl::TBitmap* b) { return e.ChangeRange(b, lo, hi, z, c.types, c.type, c.alpha); },
        {c.in});
    EXPECT_EQ(out[0], c.replaced ? Z : c.in) << c.what;
  }
  // Blue outside its range counts as a match when its type is not-equal.
  EXPECT_EQ(Apply([&](TEffects& e,
                      vcl::TBitmap* b) { return e.ChangeRange(b, lo, hi, z, blueOutside, ctEqual, false); },
                  {Bgra(100, 100, 100, 100)})[0],
            Z);
}

// When no channel is selected, every effect (colour, neighbourhood and cell alike) returns false
// and leaves the pixels as they were; the neighbourhood filters get the separate target bitmap.
TEST(ColorEffects, NoChannelSelectedChangesNothing) {
  auto target = MakeBitmap(4, 4);
  const Effect effects[] = {
      [](TEffects& e, vcl::TBitmap* b) { return e.Invert(b, NoChannels); },
      [](TEffects& e, vcl::TBitmap* b) {
        return e.Increase(b, NoChannels, NoChannels, MakeIncrements(9, 9, 9, 9));
      },
      [](TEffects& e, vcl::TBitmap* b) { return e.Contrast(b, NoChannels, MakeIncrements(9, 9, 9, 9)); },
      [](TEffects& e, vcl::TBitmap* b) { return e.Saturation(b, NoChannels, 0); },
      [](TEffects& e, vcl::TBitmap* b) { return e.Solarize(b, NoChannels, 0); },
      [](TEffects& e, vcl::TBitmap* b) { return e.Posterize(b, NoChannels, 100); },
      [](TEffects& e, vcl::TBitmap* b) { return e.Noise(b, NoChannels, 100); },
      [&](TEffects& e, vcl::TBitmap* b) { return e.Blur(b, target.get(), NoChannels, 1); },
      [&](TEffects& e, vcl::TBitmap* b) {
        return e.Sharpen(b, target.get(), NoChannels, 1, 0, 100, stBrightness);
      },
      [&](TEffects& e, vcl::TBitmap* b) { return e.SmartBlur(b, target.get(), NoChannels, 1, 1, 0); },
      [](TEffects& e, vcl::TBitmap* b) { return e.Pixelate(b, NoChannels, MakeSize(2, 2)); },
      [](TEffects& e, vcl::TBitmap* b) { return e.RoughBlur(b, NoChannels, MakeSize(2, 2), 1, false); },
  };
  // Three different pixels, so a change to any byte would show.
  const Pixels in = {Bgra(10, 20, 30, 40), Bgra(200, 100, 0, 255), Bgra(1, 2, 3, 4)};
  int i = 0;
  for (const Effect& effect : effects) EXPECT_EQ(Apply(effect, in, false), in) << "effect " << i++;
}

// Pixels whose mask word is 0xFFFFFFFF are selected and those whose mask word is 0 are left alone,
// so only the two outer pixels change.
TEST(ColorEffects, MaskedEffectsChangeTheSelectedPixelsOnly) {
  TEffects e;
  e.SetMasked(true);
  e.SetMaskBitmap(MakeBitmap(3, 1, {0xFFFFFFFF, 0, 0xFFFFFFFF}));
  auto b = MakeBitmap(3, 1, {0, 0, 0});
  EXPECT_TRUE(e.Invert(b.get(), AllChannels));
  EXPECT_EQ(All(*b), (Pixels{0xFFFFFFFF, 0, 0xFFFFFFFF}));
  // Saturation walks its rows itself: the same pixels.
  const uint32_t colour = Bgra(10, 20, 30, 40);
  auto s = MakeBitmap(3, 1, {colour, colour, colour});
  // Saturation 0 over all four channels gives the mean (10 + 20 + 30 + 40) / 4 = 25, which is 0x19
  // in every byte, on the masked pixels only.
  EXPECT_TRUE(e.Saturation(s.get(), AllChannels, 0));
  EXPECT_EQ(All(*s), (Pixels{0x19191919, colour, 0x19191919}));
  // A mask smaller than the bitmap does not mask.
  auto wide = MakeBitmap(4, 1, {0, 0, 0, 0});
  // The mask is 3 pixels wide against 4, so all four pixels are inverted from 0 to 0xFFFFFFFF.
  EXPECT_TRUE(e.Invert(wide.get(), AllChannels));
  EXPECT_EQ(All(*wide), Pixels(4, 0xFFFFFFFF));
}
