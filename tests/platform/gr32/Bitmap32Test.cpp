/*
 * Checks TBitmap32's colour helpers, sizing and change notices, and how it converts to and from
 * class-library bitmaps. Also covered are pixel exchange, memory reuse, right-angle turns, draw
 * modes, BMP files and loading through the picture class. Abc builds a 3 x 2 bitmap whose pixels
 * carry the letters a to f in their low byte, and Letters reads the layout back as a string like
 * "abc/def". TTiny registers a made-up format, so a file with an unknown extension can be loaded
 * through the picture class. Each test builds its own bitmaps, and the file tests write into a
 * temporary directory.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <algorithm>
#include <vector>

#include "TestEnv.h"
#include "gr32/GR32.h"
#include "gr32/GR32_Resamplers.h"
#include "rtl/Streams.h"
#include "vcl/Graphics.h"
#include "vcl/PngImage.h"

using namespace gr32;
using rtl::Rect;

namespace {

std::vector<TColor32> Pixels(const TBitmap32& b) {
  // Copies Width * Height pixels, which relies on rows having no padding (checked in
  // ColoursAndBasics).
  return std::vector<TColor32>(b.Bits(), b.Bits() + size_t(b.Width()) * b.Height());
}

// 3 x 2: a b c / d e f
std::unique_ptr<TBitmap32> Abc() {
  auto b = std::make_unique<TBitmap32>(3, 2);
  // Row-major: row 0 holds a b c and row 1 holds d e f, all opaque.
  for (int i = 0; i < 6; ++i) b->Bits()[i] = 0xFF000000u | uint32_t('a' + i);
  return b;
}

std::string Letters(const TBitmap32& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    if (y) s += '/';
    // The low byte holds the letter.
    for (int x = 0; x < b.Width(); ++x) s += char(b.Pixel(x, y) & 0xFF);
  }
  return s;
}

// A graphic class that is a bitmap read from a made-up format: "TINY", width, height, then
// 4 bytes B,G,R,A per pixel; it keeps them as a 32-bit bitmap with defined alpha.
class TTiny : public vcl::TBitmap {
public:
  VCL_GRAPHIC_CLASS(TTiny)
  void LoadFromStream(rtl::TStream& s) override {
    char sig[4];
    // A wrong signature throws before anything else is read.
    s.ReadBuffer(sig, 4);
    if (std::string(sig, 4) != "TINY") throw vcl::EInvalidGraphic("not tiny");
    uint8_t wh[2];
    s.ReadBuffer(wh, 2);
    vcl::TBitmap b;
    b.SetPixelFormat(vcl::pf32bit);
    b.SetAlphaFormat(vcl::afDefined);
    b.SetSize(wh[0], wh[1]);
    // Each row is width * 4 bytes, read straight into the bitmap's scanline.
    for (int y = 0; y < wh[1]; ++y) s.ReadBuffer(b.ScanLine(y), wh[0] * 4);
    Assign(&b);
  }
};
VCL_DEFINE_GRAPHIC_CLASS(TTiny, vcl::TBitmap)

}  // namespace

TEST(Bitmap32, ColoursAndBasics) {
  EXPECT_EQ(Color32(rtl::clRed), 0xFFFF0000u);
  // Colour values 0x00BBGGRR are swapped to 0xAARRGGBB with opaque alpha.
  EXPECT_EQ(Color32(0x00336699), 0xFF996633u);
  // WinColor drops the alpha and swaps back.
  EXPECT_EQ(WinColor(0x80996633u), 0x00336699);
  EXPECT_EQ(AlphaComponent(Color32(rtl::clBtnFace)), 0xFF) << "system colours resolve";

  TBitmap32 b;
  EXPECT_TRUE(b.Empty());
  int changes = 0;
  b.OnChange = [&](rtl::TObject*) { ++changes; };
  b.SetSize(4, 3);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(b.Pixel(3, 2), 0u) << "a new size is cleared";
  b.Clear(clRed32);
  b.SetPixel(1, 1, clBlue32);
  b.SetSize(4, 3);
  EXPECT_EQ(b.Pixel(1, 1), clBlue32) << "the same size keeps the pixels";
  b.SetOuterColor(clLime32);
  EXPECT_EQ(b.PixelS(-1, 0), clLime32);
  EXPECT_EQ(b.PixelS(1, 1), clBlue32);
  b.SetPixelS(9, 9, 0);
  // Rows 0 and 2 are 8 pixels apart for width 4, so rows carry no padding.
  EXPECT_EQ(b.ScanLine(2) - b.ScanLine(0), 8) << "rows are not padded";
  EXPECT_THROW(b.ScanLine(3), rtl::EAssertionFailed);
  b.BeginUpdate();
  b.Clear(0);
  // Clipped to the bitmap, so only columns and rows 0 and 1 are filled.
  b.FillRectS(-2, -2, 2, 2, clWhite32);
  int before = changes;
  b.EndUpdate();
  EXPECT_EQ(changes, before + 1) << "one notice after the update";
  EXPECT_EQ(b.Pixel(1, 1), clWhite32);
  EXPECT_EQ(b.Pixel(2, 1), 0u);
  // 70000 squared times 4 bytes is about 19.6 GB. The failed resize leaves width 4.
  EXPECT_THROW(b.SetSize(70000, 70000), rtl::EOutOfMemory);
  EXPECT_EQ(b.Width(), 4);
}

TEST(Bitmap32, AssignFromClassLibraryBitmapsFollowsTheAlphaRule) {
  struct Case {
    vcl::TPixelFormat pf;
    vcl::TAlphaFormat af;
    uint32_t stored;  // written through the bitmap's pixels
    TColor32 expected;
  } cases[] = {
      {vcl::pf32bit, vcl::afDefined, 0x40102030u, 0x40102030u},
      {vcl::pf32bit, vcl::afIgnored, 0x40102030u, 0xFF102030u},
      {vcl::pf32bit, vcl::afPremultiplied, 0x80402010u, 0x80804020u},
      {vcl::pfDevice, vcl::afIgnored, 0x00102030u, 0xFF102030u},
      {vcl::pf24bit, vcl::afIgnored, 0x00102030u, 0xFF102030u},
      {vcl::pf16bit, vcl::afIgnored, 0xFFF80000u, 0xFFFF0000u},
  };
  for (const Case& c : cases) {
    vcl::TBitmap b;
    b.SetPixelFormat(c.pf);
    b.SetSize(2, 1);
    b.SetAlphaFormat(c.af);
    // Writes pixel 1 of row 0, the one checked below.
    b.WritePixels(0, 1, 1, &c.stored);  // the bytes as they are
    TBitmap32 t;
    t.Assign(&b);
    ASSERT_EQ(t.Width(), 2);
    EXPECT_EQ(t.Pixel(1, 0), c.expected) << "format " << c.pf << " alpha " << c.af;
  }
  // Palette bitmaps: the entry's colour, opaque.
  vcl::TBitmap indexed;
  indexed.SetPixelFormat(vcl::pf8bit);
  indexed.SetSize(1, 1);
  std::vector<vcl::TPaletteEntry> pal = {{1, 2, 3, 0}, {200, 100, 50, 0}};
  indexed.SetPalette(pal);
  // Index 1 selects the entry (200, 100, 50).
  indexed.ScanLine(0)[0] = 1;
  TBitmap32 t;
  t.Assign(&indexed);
  EXPECT_EQ(t.Pixel(0, 0), Color32(200, 100, 50));

  // And back: a 32-bit bitmap with the bytes as they are.
  t.SetPixel(0, 0, 0x11223344u);
  vcl::TBitmap out;
  out.Assign(&t);
  EXPECT_EQ(out.PixelFormat(), vcl::pf32bit);
  EXPECT_EQ(out.AlphaFormat(), vcl::afIgnored);
  uint32_t px;
  out.ReadPixels(0, 0, 1, &px);
  // The alpha byte 0x11 survives even though the format says it is ignored.
  EXPECT_EQ(px, 0x11223344u);
}

TEST(Bitmap32, AssignFromAnotherBitmap32CopiesItsSettings) {
  TBitmap32 a(2, 2);
  a.Clear(clRed32);
  a.SetDrawMode(dmBlend);
  a.SetMasterAlpha(150);
  a.SetOuterColor(clBlue32);
  a.SetResampler<TDraftResampler>();
  TBitmap32 b;
  b.Assign(&a);
  EXPECT_EQ(Pixels(b), Pixels(a));
  EXPECT_EQ(b.DrawMode(), dmBlend);
  EXPECT_EQ(b.MasterAlpha(), 150);
  EXPECT_EQ(b.OuterColor(), clBlue32);
  EXPECT_STREQ(b.Resampler().ClassName(), "TDraftResampler");
  b.SetPixel(0, 0, 0);
  // Changing b must leave a alone.
  EXPECT_EQ(a.Pixel(0, 0), clRed32) << "a deep copy";
  b.Assign(nullptr);
  EXPECT_TRUE(b.Empty());
}

TEST(Bitmap32, ExchangingPixelsMovesNothingButThePixels) {
  auto a = Abc();
  a->SetDrawMode(dmBlend);
  TBitmap32 b(1, 1);
  b.Clear(clRed32);
  b.SetResampler<TDraftResampler>();
  int changes = 0;
  b.OnChange = [&](rtl::TObject*) { ++changes; };
  const TColor32* abc = a->Bits();
  // Swaps pixel memory and size only. The clip rect follows the new size, and the draw mode and
  // resampler stay with their bitmap.
  b.ExchangePixels(*a);
  EXPECT_EQ(Letters(b), "abc/def");
  EXPECT_EQ(b.Bits(), abc) << "the same memory, not a copy";
  EXPECT_EQ(b.ClipRect().Right, 3);
  EXPECT_EQ(a->Width(), 1);
  EXPECT_EQ(a->Pixel(0, 0), clRed32);
  EXPECT_EQ(a->DrawMode(), dmBlend) << "the settings stay with their bitmap";
  EXPECT_STREQ(b.Resampler().ClassName(), "TDraftResampler");
  EXPECT_EQ(changes, 1);
}

TEST(Bitmap32, LargeBlocksComeBackForTheNextPictureClearedWhereAClearOneIsAsked) {
  // Pictures of about a photo's size: the memory of one that went takes the next.
  for (auto size : {std::pair{2000, 1500}, std::pair{1500, 2000}, std::pair{1900, 1500}}) {
    {
      TBitmap32 old(2000, 1500);
      old.Clear(0x12345678u);
    }
    TBitmap32 next(size.first, size.second);
    const TColor32* p = next.Bits();
    // Every pixel must read 0 whichever block the new bitmap gets, even one last filled with
    // 0x12345678.
    EXPECT_TRUE(std::all_of(p, p + size_t(size.first) * size.second, [](TColor32 c) { return c == 0; }))
        << size.first << "x" << size.second;
    next.SetPixel(size.first - 1, size.second - 1, clWhite32);  // all of it is writable
    // Swapped dimensions; only the new far corner is checked, for writability.
    next.SetSizeForOverwrite(size.second, size.first);
    EXPECT_EQ(next.Width(), size.second);
    next.SetPixel(size.second - 1, size.first - 1, clWhite32);
  }
}

TEST(Bitmap32, RightAngleTurnsAndFlips) {
  struct Case {
    const char* name;
    // In-place and into-another-bitmap overloads are told apart by the member pointer type.
    void (TBitmap32::*inPlace)();
    void (TBitmap32::*into)(TBitmap32&) const;
    const char* expected;
  } cases[] = {
      {"90 clockwise", &TBitmap32::Rotate90, &TBitmap32::Rotate90, "da/eb/fc"},
      {"180", &TBitmap32::Rotate180, &TBitmap32::Rotate180, "fed/cba"},
      {"270 clockwise", &TBitmap32::Rotate270, &TBitmap32::Rotate270, "cf/be/ad"},
      {"left-right", &TBitmap32::FlipHorz, &TBitmap32::FlipHorz, "cba/fed"},
      {"top-bottom", &TBitmap32::FlipVert, &TBitmap32::FlipVert, "def/abc"},
  };
  for (const Case& c : cases) {
    auto b = Abc();
    ((*b).*c.inPlace)();
    EXPECT_EQ(Letters(*b), c.expected) << c.name;
    auto src = Abc();
    TBitmap32 dst;
    ((*src).*c.into)(dst);
    EXPECT_EQ(Letters(dst), c.expected) << c.name;
    EXPECT_EQ(Letters(*src), "abc/def") << c.name;
  }
  // Larger than a tile, odd sizes: four quarter turns give the picture back.
  TBitmap32 big(77, 45);
  for (int i = 0; i < 77 * 45; ++i) big.Bits()[i] = uint32_t(i * 2654435761u);
  auto before = Pixels(big);
  big.Rotate90();
  EXPECT_EQ(big.Width(), 45);
  // After a clockwise turn the old top-left pixel sits at the top-right, x = 44 of the new width
  // 45.
  EXPECT_EQ(big.Pixel(44, 0), before[0]);
  // 90 + 90 + 180 degrees is a full turn.
  big.Rotate90();
  big.Rotate180();
  EXPECT_EQ(Pixels(big), before);
  big.Rotate270();
  big.Rotate90();
  EXPECT_EQ(Pixels(big), before);
}

TEST(Bitmap32, DrawModes) {
  auto base = [] {
    auto d = std::make_unique<TBitmap32>(3, 1);
    // Opaque blue 200 in all three pixels.
    d->Clear(Color32(0, 0, 200));
    return d;
  };
  TBitmap32 src(2, 1);
  src.SetPixel(0, 0, Color32(255, 0, 0, 128));
  src.SetPixel(1, 0, Color32(0, 255, 0));

  auto d = base();
  src.DrawTo(*d, 1, 0);
  // The default mode copies pixels, alpha included.
  EXPECT_EQ(d->Pixel(1, 0), Color32(255, 0, 0, 128)) << "opaque copies alpha too";

  d = base();
  src.SetDrawMode(dmBlend);
  src.DrawTo(*d, 0, 0);
  // Red at alpha 128 over blue 200 gives red 128 and blue about 100.
  EXPECT_EQ(d->Pixel(0, 0), Color32(128, 0, 100)) << "blend keeps the target's alpha";
  EXPECT_EQ(d->Pixel(1, 0), Color32(0, 255, 0));
  d = base();
  src.SetMasterAlpha(128);
  src.DrawTo(*d, 0, 0);
  // Master alpha 128 halves the weight to about 64, leaving blue 150. The opaque green pixel also
  // drops to 128 over blue 100.
  EXPECT_EQ(d->Pixel(0, 0), Color32(64, 0, 150));
  EXPECT_EQ(d->Pixel(1, 0), Color32(0, 128, 100));
  src.SetMasterAlpha(255);

  d = base();
  src.SetDrawMode(dmTransparent);
  src.SetOuterColor(Color32(0, 255, 0));
  // Source pixel 0 is clipped off and pixel 1 (green, the key) lands on target 0 and is skipped,
  // so target 1 is never touched.
  src.DrawTo(*d, -1, 0);  // clipped at the left edge
  EXPECT_EQ(d->Pixel(0, 0), Color32(0, 0, 200)) << "the key colour is left out";
  EXPECT_EQ(d->Pixel(1, 0), Color32(0, 0, 200));

  d = base();
  src.SetDrawMode(dmCustom);
  src.DrawTo(*d, 0, 0);
  EXPECT_EQ(d->Pixel(0, 0), Color32(255, 0, 0, 128)) << "no combine routine: a copy";
  // The combine routine ORs foreground into background.
  src.OnPixelCombine = [](TColor32 f, TColor32& b, TColor32) { b = f | b; };
  src.DrawTo(*d, 1, 0);
  EXPECT_EQ(d->Pixel(1, 0), Color32(255, 0, 0, 128) | Color32(0, 255, 0));

  // Merging onto a fully transparent background leaves the foreground unchanged.
  EXPECT_EQ(BlendPixel(Color32(255, 255, 255, 128), Color32(0, 0, 0, 0), 255, cmMerge),
            Color32(255, 255, 255, 128));
  // Red at alpha 128 over opaque blue gives red 128, blue 127 and opaque alpha.
  EXPECT_EQ(BlendPixel(Color32(255, 0, 0, 128), Color32(0, 0, 255, 255), 255, cmMerge),
            Color32(128, 0, 127, 255));
}

TEST(Bitmap32, BmpFilesAndLoadingThroughThePictureClass) {
  std::string dir = vmtest::MakeTempDir();
  auto b = Abc();
  // Pixel (0, 0) now has alpha 0x40, so the file carries real alpha.
  b->SetPixel(0, 0, 0x40000061u);
  b->SaveToFile(dir + "up.bmp");
  // true writes top-down rows.
  b->SaveToFile(dir + "down.bmp", true);
  std::string up = vmtest::ReadFile(dir + "up.bmp"), down = vmtest::ReadFile(dir + "down.bmp");
  // A 54-byte header plus 6 pixels of 4 bytes.
  ASSERT_EQ(up.size(), 54u + 24u);
  EXPECT_EQ(up.substr(0, 2), "BM");
  // Offset 28 holds bits per pixel.
  EXPECT_EQ(uint8_t(up[28]), 32);
  // The little-endian height at offsets 22 to 25 is positive for bottom-up and negative for
  // top-down.
  EXPECT_EQ(int32_t(uint8_t(up[22]) | uint8_t(up[23]) << 8 | uint8_t(up[24]) << 16 | uint8_t(up[25]) << 24),
            2);
  EXPECT_EQ(
      int32_t(uint8_t(down[22]) | uint8_t(down[23]) << 8 | uint8_t(down[24]) << 16 | uint8_t(down[25]) << 24),
      -2);
  // Offset 54 is the first stored pixel's blue byte, the one holding the letter.
  EXPECT_EQ(up[54], 'd') << "bottom-up: the bottom row first";
  EXPECT_EQ(down[54], 'a');
  for (const char* name : {"up.bmp", "down.bmp"}) {
    TBitmap32 back;
    back.LoadFromFile(dir + name);
    EXPECT_EQ(Letters(back), "abc/def") << name;
    // Alpha is kept because a fourth byte is non-zero.
    EXPECT_EQ(back.Pixel(0, 0), 0x40000061u) << "the fourth byte is alpha";
  }

  // A 32-bit file whose fourth bytes are all 0 had no alpha: opaque.
  vcl::TBitmap zero;
  zero.SetPixelFormat(vcl::pf32bit);
  zero.SetSize(2, 1);
  uint32_t px[2] = {0x00123456u, 0x00654321u};
  zero.WritePixels(0, 0, 2, px);
  zero.SaveToFile(dir + "zero.bmp");
  TBitmap32 z;
  z.LoadFromFile(dir + "zero.bmp");
  EXPECT_EQ(z.Pixel(1, 0), 0xFF654321u);

  // Other content goes through the picture class by extension.
  vcl::TPicture::RegisterFileFormat("tiny", "Tiny", TTiny::ClassInfo());
  // "TINY", width 1, height 1, then B 0x10, G 0x20, R 0x30, A 0x40.
  vmtest::WriteFile(dir + "a.tiny", std::string("TINY\x01\x01\x10\x20\x30\x40", 10));
  TBitmap32 t;
  t.LoadFromFile(dir + "a.tiny");
  EXPECT_EQ(t.Pixel(0, 0), 0x40302010u);

  // Failures raise and leave the bitmap.
  vmtest::WriteFile(dir + "bad.tiny", "TINX");
  // The height field starts at byte 22, beyond the 20 bytes kept.
  vmtest::WriteFile(dir + "cut.bmp", up.substr(0, 20));  // cut inside its header: no height
  vmtest::WriteFile(dir + "a.unknown", "data");
  EXPECT_THROW(t.LoadFromFile(dir + "bad.tiny"), vcl::EInvalidGraphic);
  EXPECT_THROW(t.LoadFromFile(dir + "cut.bmp"), vcl::EInvalidGraphic);
  EXPECT_THROW(t.LoadFromFile(dir + "a.unknown"), vcl::EInvalidGraphic);
  EXPECT_THROW(t.LoadFromFile(dir + "missing.bmp"), rtl::EFOpenError);
  EXPECT_EQ(t.Width(), 1);
  // Each failure leaves the 1 x 1 picture loaded from a.tiny.
  EXPECT_EQ(t.Pixel(0, 0), 0x40302010u);
}

TEST(Bitmap32, CanvasDrawsIntoTheBitmap) {
  TBitmap32 b(6, 4);
  b.Clear(clBlack32);
  int changes = 0;
  b.OnChange = [&](rtl::TObject*) { ++changes; };
  vcl::TCanvas& c = b.Canvas();
  c.Brush().Color = rtl::clRed;
  // The right and bottom edges are exclusive, so only x 1 and 2 of row 1 are filled.
  c.FillRect(Rect(1, 1, 3, 2));
  EXPECT_EQ(b.Pixel(1, 1), clRed32);
  EXPECT_EQ(b.Pixel(3, 1), clBlack32);
  EXPECT_GT(changes, 0);
  c.PaintWith([](QPainter& p) { p.fillRect(0, 3, 2, 1, QColor(0, 0, 255)); });
  EXPECT_EQ(b.Pixel(0, 3), clBlue32) << "the painter draws on the bitmap's memory";

  vcl::TBitmap target;
  target.SetPixelFormat(vcl::pf24bit);
  target.SetSize(8, 5);
  // At offset (2, 1), pixel (1, 1) lands on target (3, 2).
  b.DrawTo(target.Canvas(), 2, 1);
  EXPECT_EQ(target.Canvas().Pixel(3, 2), rtl::clRed);

  TBitmap32 r(5, 5);
  r.Clear(Gray32(100));
  // Raising by 50 lightens the left edge and darkens the right one, leaving the centre grey 100.
  r.RaiseRectTS(0, 0, 5, 5, 50);
  EXPECT_GT(RedComponent(r.Pixel(0, 2)), 100) << "left edge lighter";
  EXPECT_LT(RedComponent(r.Pixel(4, 2)), 100) << "right edge darker";
  EXPECT_EQ(r.Pixel(2, 2), Gray32(100));
}

TEST(Bitmap32, LoadsTheStandardPictureClasses) {
  // Needed so a .png file can be loaded through the picture class.
  vcl::RegisterStandardGraphicClasses();
  std::string dir = vmtest::MakeTempDir();
  vcl::TBitmap glass;
  glass.SetPixelFormat(vcl::pf32bit);
  glass.SetAlphaFormat(vcl::afDefined);
  glass.SetSize(2, 1);
  uint32_t px[2] = {0x40112233u, 0xFF445566u};
  glass.WritePixels(0, 0, 2, px);
  vcl::TPngImage png;
  // The 32-bit source has defined alpha, so the PNG carries it.
  png.Assign(&glass);
  png.SaveToFile(dir + "a.png");
  TBitmap32 b;
  b.LoadFromFile(dir + "a.png");
  EXPECT_EQ(b.Pixel(0, 0), px[0]) << "PNG alpha is kept";
  // Content, not the name, decides between the own reader and the picture class.
  b.SaveToFile(dir + "bmp-data.png");
  TBitmap32 c;
  c.LoadFromFile(dir + "bmp-data.png");
  EXPECT_EQ(c.Pixel(1, 0), px[1]);
}
