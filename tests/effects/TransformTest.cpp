// Turns, flips, free rotation, insertion, channel separation and the saturation routine.
#include <gtest/gtest.h>

#include <numbers>

#include "EffectsTestUtil.h"
#include "effects/Effects.h"
#include "effects/Saturation.h"

using namespace effects;
using namespace efftest;

namespace {

constexpr uint32_t a = 0xA, b = 0xB, c = 0xC, d = 0xD, e_ = 0xE, f = 0xF;
const Pixels kSource = {a, b, c, d, e_, f};  // 3 x 2: a b c / d e f

using Turn = bool (TEffects::*)(vcl::TBitmap*, vcl::TBitmap*, PPixel);

}  // namespace

TEST(Transform, QuarterAndHalfTurns) {
  // Each case calls one turn through the member pointer and gives the size the target must get:
  // the quarter turns make the 3 x 2 source 2 x 3, the others keep it.
  struct Case {
    const char* what;
    Turn turn;
    int w, h;
    Pixels expected;
  } cases[] = {
      {"mirror", &TEffects::Mirror, 3, 2, {c, b, a, f, e_, d}},
      {"rotate (top to bottom)", &TEffects::Rotate, 3, 2, {d, e_, f, a, b, c}},
      {"half turn", &TEffects::RotateAndMirror, 3, 2, {f, e_, d, c, b, a}},
      {"left", &TEffects::RotateLeft, 2, 3, {c, f, b, e_, a, d}},
      {"right", &TEffects::RotateRight, 2, 3, {d, a, e_, b, f, c}},
  };
  // Worked case for "left": the top-right pixel c becomes the top-left, so the rows read c f / b e
  // / a d; "right" sends the bottom-left d to the top-left instead.
  for (const Case& t : cases) {
    auto source = MakeBitmap(3, 2, kSource);
    vcl::TBitmap target;
    TEffects e;
    // A call through a member pointer needs the parentheses around e.*t.turn; the null last
    // argument passes no background.
    EXPECT_TRUE((e.*t.turn)(source.get(), &target, nullptr)) << t.what;
    ASSERT_EQ(target.Width(), t.w) << t.what;
    ASSERT_EQ(target.Height(), t.h) << t.what;
    EXPECT_EQ(All(target), t.expected) << t.what;
  }
  // Turned over and then mirrored is the half turn.
  auto source = MakeBitmap(3, 2, kSource);
  vcl::TBitmap once, twice, half;
  TEffects e;
  e.Rotate(source.get(), &once, nullptr);
  e.Mirror(&once, &twice, nullptr);
  e.RotateAndMirror(source.get(), &half, nullptr);
  EXPECT_EQ(All(twice), All(half));

  // A bitmap without pixels gives nothing to turn, and the call reports false.
  vcl::TBitmap empty, target;
  EXPECT_FALSE(e.RotateLeft(&empty, &target, nullptr));
}

TEST(Transform, MaskedTurnMovesSelectedPixelsOverTheBackground) {
  TEffects e;
  e.SetMasked(true);
  // Stretched to the source's size: only the left column is selected.
  e.SetMaskBitmap(MakeBitmap(2, 1, {0xFFFFFFFF, 0}));
  // The background has all four bytes 1, which the checks read as 0x01010101.
  const TPixel z = {1, 1, 1, 1};
  auto source = MakeBitmap(4, 1, {a, b, c, d});
  vcl::TBitmap target;
  // The mask's left pixel covers source columns 0 and 1, so only a and b move: mirroring x to 3 −
  // x puts a at column 3 and b at column 2, and the columns they left take the background.
  EXPECT_TRUE(e.Mirror(source.get(), &target, &z));
  EXPECT_EQ(All(target), (Pixels{0x01010101, 0x01010101, b, a}));
  // Without a background the target keeps what it held.
  auto kept = MakeBitmap(4, 1, {7, 7, 7, 7});
  // With a null background, columns 0 and 1 keep the target's 7s, while the mirrored pixels still
  // land on columns 2 and 3.
  EXPECT_TRUE(e.Mirror(source.get(), kept.get(), nullptr));
  EXPECT_EQ(All(*kept), (Pixels{7, 7, b, a}));
}

TEST(Transform, RotateCustom) {
  constexpr double pi = std::numbers::pi;
  TEffects e;
  const TPixel z = {9, 9, 9, 9};
  // Whole turns, either way round and twice over, give the source back unchanged, size included,
  // with no background pixel showing.
  for (double angle : {0.0, 2 * pi, -2 * pi, 4 * pi}) {
    auto source = MakeBitmap(3, 2, kSource);
    vcl::TBitmap target;
    EXPECT_TRUE(e.RotateCustom(source.get(), &target, angle, &z)) << angle;
    EXPECT_EQ(All(target), kSource) << angle;
  }
  {
    auto source = MakeBitmap(3, 2, kSource);
    vcl::TBitmap custom, left;
    // A quarter turn by angle gives the same pixels and the same 2-pixel width as the fixed left
    // turn, so a positive angle turns counter-clockwise.
    EXPECT_TRUE(e.RotateCustom(source.get(), &custom, pi / 2, nullptr));
    e.RotateLeft(source.get(), &left, nullptr);
    EXPECT_EQ(All(custom), All(left));
    EXPECT_EQ(custom.Width(), 2);
  }
  {
    auto source = MakeBitmap(100, 50);
    vcl::TBitmap target;
    EXPECT_TRUE(e.RotateCustom(source.get(), &target, pi / 4, nullptr));
    // The target is the turned bounding box: (100 + 50) × cos 45° ≈ 106.07 on each side, kept as
    // 106.
    EXPECT_EQ(target.Width(), 106);
    EXPECT_EQ(target.Height(), 106);
  }
  {
    // 5 x 5 by 45 degrees: 7 x 7; the centre maps to the centre, the corners to outside the
    // source and keep the background.
    auto source = MakeFilled(5, 5, 0xFF000000);
    Put(*source, 2, 2, 0xFFFFFFFF);
    Put(*source, 3, 2, 0xFF0000FF);  // right of the centre
    vcl::TBitmap target;
    EXPECT_TRUE(e.RotateCustom(source.get(), &target, pi / 4, &z));
    // The same rule gives (5 + 5) × cos 45° ≈ 7.07, so the target is 7 x 7.
    ASSERT_EQ(target.Width(), 7);
    // The source centre (2, 2) lands on the target centre (3, 3).
    EXPECT_EQ(At(target, 3, 3), 0xFFFFFFFFu);
    // The corners of the 7 x 7 target lie outside the turned source, so they take the background
    // z.
    EXPECT_EQ(At(target, 0, 0), 0x09090909u);
    EXPECT_EQ(At(target, 6, 6), 0x09090909u);
    // Counter-clockwise: what lay right of the centre now lies up and right of it.
    EXPECT_EQ(At(target, 4, 2), 0xFF0000FFu);
  }
  auto source = MakeBitmap(3, 2, kSource);
  vcl::TBitmap target;
  // An infinite angle fails an assertion instead of producing a target.
  EXPECT_THROW(e.RotateCustom(source.get(), &target, std::numeric_limits<double>::infinity(), nullptr),
               rtl::EAssertionFailed);
}

TEST(Transform, InsertClipsAndBlends) {
  Pixels p;
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) p.push_back(uint32_t(y * 20 + x));
  auto source = MakeBitmap(20, 20, p);
  auto target = MakeFilled(100, 100, 0xFFFFFFFF);
  TEffects e;
  // The offset −10, −10 puts the source partly off the target; only the overlapping 10 x 10 part
  // is copied and the call still succeeds.
  EXPECT_TRUE(e.Insert(source.get(), target.get(), -10, -10, false));
  // The source's lower-right 10 x 10 pixels land at the target's top-left corner.
  EXPECT_EQ(At(*target, 0, 0), uint32_t(10 * 20 + 10));
  // Source pixel (x, y) holds y × 20 + x, so target (0, 0) reads source (10, 10) = 210 and target
  // (9, 9) reads source (19, 19) = 399.
  EXPECT_EQ(At(*target, 9, 9), uint32_t(19 * 20 + 19));
  // Just outside the copied block the target keeps its white.
  EXPECT_EQ(At(*target, 10, 0), 0xFFFFFFFFu);
  EXPECT_EQ(At(*target, 0, 10), 0xFFFFFFFFu);
  // At x = 100 the source starts beyond the 100-pixel-wide target, so nothing overlaps and the
  // call reports false.
  EXPECT_FALSE(e.Insert(source.get(), target.get(), 100, 0, false));
  vcl::TBitmap empty;
  EXPECT_FALSE(e.Insert(source.get(), &empty, 0, 0, false));

  // The fourth byte of the source says how much of the target shows through.
  auto over = MakeBitmap(3, 1, {Bgra(200, 200, 200, 0), Bgra(200, 200, 200, 255), Bgra(200, 200, 200, 51)});
  auto under = MakeFilled(3, 1, Bgra(100, 100, 100, 100));
  EXPECT_TRUE(e.Insert(over.get(), under.get(), 0, 0, true));
  // Blending gives source + (target − source) × fourth byte / 255 and keeps the source's fourth
  // byte: 0 gives 200, 255 gives 100, and 51 gives 200 − 100 × 51 / 255 = 180.
  EXPECT_EQ(All(*under), (Pixels{Bgra(200, 200, 200, 0), Bgra(100, 100, 100, 255), Bgra(180, 180, 180, 51)}));
}

TEST(Transform, MaskedInsertReadsTheMaskInTargetCoordinates) {
  TEffects e;
  e.SetMasked(true);
  // Target-sized mask selecting column 2 only.
  e.SetMaskBitmap(MakeBitmap(4, 1, {0, 0, 0xFFFFFFFF, 0}));
  auto source = MakeBitmap(2, 1, {a, b});
  auto target = MakeBitmap(4, 1, {7, 7, 7, 7});
  // Placed at x = 1, the source covers target columns 1 and 2; only column 2 is selected, so b
  // from source column 1 is copied there and column 1 keeps its 7.
  EXPECT_TRUE(e.Insert(source.get(), target.get(), 1, 0, false));
  EXPECT_EQ(All(*target), (Pixels{7, 7, b, 7}));
}

TEST(Transform, SeparateAndAssemble) {
  const Pixels p = {Bgra(1, 2, 3, 4), Bgra(50, 60, 70, 80), Bgra(255, 0, 128, 9), Bgra(10, 20, 30, 40)};
  auto source = MakeBitmap(2, 2, p);
  TGrayBitmap blue, green, red, alpha;
  TEffects e;
  // The four grey bitmaps take the blue, green, red and fourth bytes in that order, each 8 bits
  // per pixel at the source's size.
  EXPECT_TRUE(e.Separate(source.get(), TGrayBitmaps{&blue, &green, &red, &alpha}));
  ASSERT_EQ(red.Width(), 2);
  EXPECT_EQ(red.PixelFormat(), vcl::pf8bit);
  // Row 0, column 1 is Bgra(50, 60, 70, 80), whose red byte is 70; row 1, column 0 is Bgra(255, 0,
  // 128, 9), whose fourth byte is 9.
  EXPECT_EQ(red.ScanLine(0)[1], 70);
  EXPECT_EQ(alpha.ScanLine(1)[0], 9);

  vcl::TBitmap back;
  EXPECT_TRUE(e.Assemble(TGrayBitmaps{&blue, &green, &red, &alpha}, &back));
  // Assembling the four separated planes rebuilds the source pixels exactly.
  EXPECT_EQ(All(back), p);

  // One channel only: the others keep their bytes; the size is the smallest grey bitmap's.
  TGrayBitmap one;
  EXPECT_TRUE(e.Separate(source.get(), &one, chGreen));
  one.SetSize(1, 2);
  one.ScanLine(1)[0] = 99;
  auto partial = MakeBitmap(2, 2, p);
  EXPECT_TRUE(e.Assemble(&one, partial.get(), chRed));
  // The target shrinks to the plane's 1 x 2, keeping column 0 of each row; only red is replaced,
  // so Bgra(1, 2, 3, 4) takes the green 2 and Bgra(255, 0, 128, 9) takes the written 99.
  EXPECT_EQ(All(*partial), (Pixels{Bgra(1, 2, 2, 4), Bgra(255, 0, 99, 9)}));

  // An empty list reports false and leaves the target at its former width of 1.
  EXPECT_FALSE(e.Assemble(TGrayBitmaps{}, partial.get()));
  EXPECT_EQ(partial->Width(), 1);
}

TEST(SaturationRoutine, PushesColoursFromTheGreyMean) {
  // The amount scales each channel's distance from the grey mean, 255 meaning unchanged: for (200,
  // 100, 0) the mean is 100, so 0 gives 100 everywhere and 510 gives 300, 100 and −100, clamped to
  // 255, 100 and 0.
  struct Case {
    int amount;
    gr32::TColor32 in, out;
  } cases[] = {
      {255, gr32::Color32(200, 100, 0), gr32::Color32(200, 100, 0)},
      {255, gr32::Color32(200, 100, 0, 17), gr32::Color32(200, 100, 0)},  // only alpha changes
      {0, gr32::Color32(200, 100, 0), gr32::Color32(100, 100, 100)},
      {510, gr32::Color32(200, 100, 0), gr32::Color32(255, 100, 0)},
      {128, gr32::Color32(10, 100, 200), gr32::Color32(57, 102, 151)},
      {100000000, gr32::Color32(200, 100, 0), gr32::Color32(255, 100, 0)},  // no overflow
  };
  // The 128 case fits a mean of 103 and 103 + (c − 103) × 128 / 255 cut toward zero: 57, 102 and
  // 151; the huge amount still gives 255 and 0, not wrapped values.
  for (const Case& c : cases) {
    gr32::TBitmap32 b(2, 1);
    b.SetPixel(0, 0, c.in);
    // Both pixels hold the input and the second is checked, so the routine must reach past the
    // first pixel.
    b.SetPixel(1, 0, c.in);
    int changes = 0;
    b.OnChange = [&](rtl::TObject*) { ++changes; };
    AdjustSaturation(b, c.amount);
    EXPECT_EQ(b.Pixel(1, 0), c.out) << c.amount;
    // One change notification per call, not one per pixel.
    EXPECT_EQ(changes, 1);
  }
  gr32::TBitmap32 empty;
  int changes = 0;
  empty.OnChange = [&](rtl::TObject*) { ++changes; };
  AdjustSaturation(empty, 0);
  // A bitmap without pixels still gets its one notification.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(ClampByte(300), 255);
  EXPECT_EQ(ClampByte(-1), 0);
  EXPECT_EQ(ClampByte(77), 77);
}
