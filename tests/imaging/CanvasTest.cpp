/*
 * Exercises the drawing side of the imaging canvases: picking a canvas class for a pixel format,
 * binding to an image, clipping, lines and shapes, flood fill, and drawing or blending one canvas
 * onto another. Most drawing tests work on ifGray8 images and compare them as text rows through
 * Picture, so each expected picture reads like the image itself. The compositing tests run the
 * same inputs twice. A TFastARGB32Canvas destination takes the integer path, a TImagingCanvas
 * destination takes the floating-point path, and the two must agree. Images live in ImageHolder,
 * so each one is freed when its scope ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ImageTestUtil.h"
#include "imaging/ImagingCanvases.h"

using namespace imaging;
using namespace imgtest;

namespace {

// Grey picture as text: '.' 0, '+' 128, '#' 255, '?' anything else.
std::vector<std::string> Picture(const TImageData& img) {
  std::vector<std::string> rows;
  const auto* p = static_cast<const uint8_t*>(img.Bits);
  for (int32_t y = 0; y < img.Height; ++y) {
    std::string r;
    for (int32_t x = 0; x < img.Width; ++x) {
      // Reads y * Width + x, which assumes one byte per pixel and rows without padding, so Picture
      // is used only on ifGray8 images.
      const uint8_t v = p[y * img.Width + x];
      r += v == 0 ? '.' : v == 128 ? '+' : v == 255 ? '#' : '?';
    }
    rows.push_back(r);
  }
  return rows;
}

// Frees the held image at the end of its scope, including when an expectation fails.
struct ImageHolder {
  TImageData img;
  explicit ImageHolder(const TImageData& i) : img(i) {}
  ~ImageHolder() { FreeImage(img); }
};

// Opaque mid grey, stored as 128 in an ifGray8 image and therefore drawn as '+'.
constexpr uint32_t kGrey = 0xFF808080u;

}  // namespace

TEST(ImagingCanvas, RegistryPicksTheClassForTheFormat) {
  // ifA8R8G8B8 gets the fast class, while the other formats checked here, ifR8G8B8 and ifDXT1,
  // fall back to TImagingCanvas.
  EXPECT_EQ(CanvasClassForFormat(ifA8R8G8B8), TFastARGB32Canvas::Class());
  EXPECT_EQ(CanvasClassForFormat(ifR8G8B8), TImagingCanvas::Class());
  EXPECT_EQ(CanvasClassForFormat(ifDXT1), TImagingCanvas::Class());
  // Registering a class already listed returns 0 and adds nothing, while the new class below
  // returns 1.
  EXPECT_EQ(RegisterCanvasClass(TFastARGB32Canvas::Class()), 0);  // listed once
  EXPECT_THROW(RegisterCanvasClass(nullptr), rtl::EAssertionFailed);

  // A later class that also takes ifA8R8G8B8 wins; the others keep theirs.
  static const TImagingCanvasClassRec later{
      "TLaterCanvas",
      [] {
        // Claims ifA8R8G8B8 and ifGray8, so lookups for those two formats then return this record,
        // while ifR16G16B16 still returns the base class.
        return MakeImageFormats({ifA8R8G8B8, ifGray8});
      },
      [] { return std::unique_ptr<TImagingCanvas>(new TImagingCanvas()); }};
  EXPECT_EQ(RegisterCanvasClass(&later), 1);
  EXPECT_EQ(CanvasClassForFormat(ifA8R8G8B8), &later);
  EXPECT_EQ(CanvasClassForFormat(ifGray8), &later);
  EXPECT_EQ(CanvasClassForFormat(ifR16G16B16), TImagingCanvas::Class());

  // Create builds an instance of the record's class, and that instance reports its own class name.
  std::unique_ptr<TImagingCanvas> made = TFastARGB32Canvas::Class()->Create();
  EXPECT_STREQ(made->ClassName(), "TFastARGB32Canvas");
}

TEST(ImagingCanvas, BindingRefusesWhatItCannotDrawOn) {
  ImageHolder rgb(Make(2, 2, ifR8G8B8));
  ImageHolder dxt(Make(4, 4, ifDXT1));
  auto message = [](const std::function<void()>& f) {
    try {
      f();
    } catch (const EImagingCanvasError& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  // The fast canvas refuses an ifR8G8B8 image at construction. The base canvas refuses the DXT1
  // image even though the registry maps that format to it.
  EXPECT_NE(message([&] { TFastARGB32Canvas c(&rgb.img); }).find("is in unsupported format (Image @"),
            std::string::npos);
  EXPECT_NE(message([&] { TImagingCanvas c(&dxt.img); }).find("is in unsupported format"), std::string::npos);
  // rfind(prefix, 0) == 0 checks that the message starts with the prefix. A null pointer and a
  // default TImageData each get their own message.
  EXPECT_EQ(
      message([&] { TImagingCanvas c(static_cast<PImageData>(nullptr)); }).rfind("Invalid pointer (", 0), 0u);
  TImageData empty;
  EXPECT_EQ(message([&] {
              TImagingCanvas c(&empty);
            }).rfind("Invalid image data passed to TImagingCanvas constructor (", 0),
            0u);

  // Binding sets the defaults; re-binding follows a reallocated image.
  TImagingCanvas c(&rgb.img);
  // A fresh binding has an opaque white pen and an opaque black fill.
  EXPECT_EQ(c.PenColor32(), 0xFFFFFFFFu);
  EXPECT_EQ(c.FillColor32(), 0xFF000000u);
  EXPECT_FLOAT_EQ(c.PenColorFP().R, 1.0f);
  EXPECT_TRUE(c.Valid());
  // Resizing reallocates the pixels, so the canvas reports itself invalid until UpdateCanvasState
  // binds again. Rebinding also resets the clip rectangle to the new 3 x 3 size.
  ResizeImage(rgb.img, 3, 3, rfNearest);
  EXPECT_FALSE(c.Valid());
  c.UpdateCanvasState();
  EXPECT_TRUE(c.Valid());
  EXPECT_EQ(c.ClipRect(), Rect(0, 0, 3, 3));
  // Pen width is capped at 256.
  c.SetPenWidth(1000);
  EXPECT_EQ(c.PenWidth(), 256);
  // ColorFP takes alpha, red, green, blue here, so (1, 0, 1, 0) is opaque green, 0xFF00FF00.
  c.SetFillColorFP(ColorFP(1, 0, 1, 0));
  EXPECT_EQ(c.FillColor32(), 0xFF00FF00u);
}

TEST(ImagingCanvas, ClipRectIsOrderedAndKeptInsideTheImage) {
  ImageHolder g(Make(10, 10, ifGray8));
  TImagingCanvas c(&g.img);
  // The corners are ordered first, giving (-5, -5, 20, 20), and then cut to the image, giving the
  // full 10 x 10 rectangle.
  c.SetClipRect(Rect(20, 20, -5, -5));
  EXPECT_EQ(c.ClipRect(), Rect(0, 0, 10, 10));
  // A rectangle wholly outside the image becomes empty, so the fill, line and pixel below change
  // nothing.
  c.SetClipRect(Rect(20, 20, 30, 30));
  EXPECT_EQ(c.ClipRect(), Rect(0, 0, 0, 0));
  c.SetFillColor32(0xFFFFFFFFu);
  c.FillRect(Rect(0, 0, 10, 10));
  c.Line(0, 0, 9, 9);
  c.SetPixel32(1, 1, Color32(0xFFFFFFFFu));
  EXPECT_EQ(BytesOf(g.img), std::vector<uint8_t>(100, 0));
  // Clear fills the whole image, whatever the clip rectangle and the fill mode.
  c.SetFillMode(fmClear);
  c.Clear();
  EXPECT_EQ(BytesOf(g.img), std::vector<uint8_t>(100, 255));
}

// Primitives on a black 12 x 12 grey image with a white pen and a mid-grey fill.
TEST(ImagingCanvas, PrimitivesDrawTheExpectedPixels) {
  struct Case {
    const char* name;
    std::function<void(TImagingCanvas&)> draw;
    std::vector<std::string> expected;
  };
  // Rectangle(1, 1, 6, 5) frames columns 1 to 5 and rows 1 to 4, so its right and bottom edges are
  // exclusive. Ellipse(0, 0, 10, 6) reaches column 10 and row 6 inclusive. Without a pen, the
  // ellipse fill spans columns 0 to 9 on its widest rows.
  const std::vector<Case> cases = {
      {"pen of width 2 covers the row above and the row itself, X2 excluded",
       [](TImagingCanvas& c) {
         c.SetPenWidth(2);
         // HorzLine at y 10 with width 2 covers rows 9 and 10, from x 0 up to but not including 5.
         c.HorzLine(0, 5, 10);
       },
       {"............", "............", "............", "............", "............", "............",
        "............", "............", "............", "#####.......", "#####.......", "............"}},
      {"vertical pen of width 3, ends ordered",
       [](TImagingCanvas& c) {
         c.SetPenWidth(3);
         // The ends 4 and 1 are swapped to 1 and 4, and with the end excluded rows 1 to 3 are
         // drawn. Width 3 covers columns 4 to 6 around x 5.
         c.VertLine(5, 4, 1);
       },
       {"............", "....###.....", "....###.....", "....###.....", "............", "............",
        "............", "............", "............", "............", "............", "............"}},
      {"diagonal of width 1 draws both end points",
       [](TImagingCanvas& c) { c.Line(0, 0, 3, 3); },
       {"#...........", ".#..........", "..#.........", "...#........", "............", "............",
        "............", "............", "............", "............", "............", "............"}},
      {"shallow thick line repeats shifted rows",
       [](TImagingCanvas& c) {
         c.SetPenWidth(3);
         // Each row of the single-width diagonal is widened to three pixels across, and the rows
         // overlap into the staircase shown.
         c.Line(2, 3, 5, 6);
       },
       {"............", "............", "..#.........", "..##........", "..###.......", "...###......",
        "....##......", ".....#......", "............", "............", "............", "............"}},
      {"steep thick line repeats shifted columns",
       [](TImagingCanvas& c) {
         c.SetPenWidth(3);
         // The line is steep, so each of its rows is widened sideways to three columns, and the
         // step from x 2 to x 3 happens halfway down.
         c.Line(2, 0, 3, 10);
       },
       {".###........", ".###........", ".###........", ".###........", ".###........", "..###.......",
        "..###.......", "..###.......", "..###.......", "..###.......", "..###.......", "............"}},
      {"frame and fill of a rectangle",
       [](TImagingCanvas& c) { c.Rectangle(Rect(1, 1, 6, 5)); },
       {"............", ".#####......", ".#+++#......", ".#+++#......", ".#####......", "............",
        "............", "............", "............", "............", "............", "............"}},
      {"ellipse: fill rows around the centre, pen pixels on the outer columns",
       [](TImagingCanvas& c) { c.Ellipse(Rect(0, 0, 10, 6)); },
       {"..#######...", ".#+++++++#..", "#+++++++++#.", "#+++++++++#.", "#+++++++++#.", ".#+++++++#..",
        "..#######...", "............", "............", "............", "............", "............"}},
      {"ellipse without pen is only the fill",
       [](TImagingCanvas& c) {
         // With pmClear, neither the ellipse outline nor the line along row 11 is drawn.
         c.SetPenMode(pmClear);
         c.Ellipse(Rect(0, 0, 10, 6));
         c.Line(0, 11, 11, 11);
       },
       {"..++++++....", ".++++++++...", "++++++++++..", "++++++++++..", "++++++++++..", ".++++++++...",
        "..++++++....", "............", "............", "............", "............", "............"}},
      {"clip rectangle limits every primitive",
       [](TImagingCanvas& c) {
         // The diagonal shows only from (2, 2) to (5, 5), the horizontal line at y 5 only in
         // columns 2 to 5, and the pixel at (1, 1) not at all.
         c.SetClipRect(Rect(2, 2, 6, 6));
         c.Line(0, 0, 11, 11);
         c.HorzLine(0, 12, 5);
         c.SetPixel32(1, 1, Color32(0xFFFFFFFFu));
       },
       {"............", "............", "..#.........", "...#........", "....#.......", "..####......",
        "............", "............", "............", "............", "............", "............"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ImageHolder g(Make(12, 12, ifGray8));
    TImagingCanvas c(&g.img);
    // Each case draws on a fresh black image with the default white pen and a mid-grey fill.
    c.SetFillColor32(kGrey);
    k.draw(c);
    EXPECT_EQ(Picture(g.img), k.expected);
  }
}

TEST(ImagingCanvas, FloodFillFillsRegionsAndAlwaysEnds) {
  {
    // Normal mode fills the run of the start colour; boundary mode stops at the pen colour.
    ImageHolder g(Make(6, 4, ifGray8));
    TImagingCanvas c(&g.img);
    c.SetFillColor32(kGrey);
    // A white column at x 3 splits the image into two black regions.
    c.VertLine(3, 0, 4);
    // Normal mode replaces the connected run of the start colour, so only the left region turns
    // grey and the white column stays.
    c.FloodFill(0, 0);
    EXPECT_EQ(Picture(g.img), (std::vector<std::string>{"+++#..", "+++#..", "+++#..", "+++#.."}));
    c.SetFillColor32(0xFF000000u);
    c.FloodFill(4, 2, true);  // the black right part stays, it is the fill colour
    c.SetFillColor32(kGrey);
    c.SetPixel32(5, 3, Color32(0xFF000000u));
    // Boundary mode fills until it meets the pen colour, here the white column, so the whole right
    // region turns grey.
    c.FloodFill(5, 0, true);
    EXPECT_EQ(Picture(g.img), (std::vector<std::string>{"+++#++", "+++#++", "+++#++", "+++#++"}));
  }
  // Formats that cannot hold the fill colour exactly read it back as another colour; the
  // fill still ends, having filled the region once.
  struct Case {
    TImageFormat format;
    bool boundary;
    uint32_t fill;
    bool changes;
  };
  // ifR5G6B5 cannot hold 0x808080 exactly, and ifIndex8 maps it through the grey palette, so the
  // pixel read back differs from the fill colour. In the two normal-mode cases, the fill colour
  // reads back as the starting black, so nothing changes. Every fill must still stop.
  for (const Case k : {Case{ifR5G6B5, true, 0xFF808080u, true}, Case{ifR5G6B5, false, 0xFF000001u, false},
                       Case{ifIndex8, true, 0xFF808080u, true}, Case{ifGray8, false, 0xFF000000u, false}}) {
    SCOPED_TRACE(k.format);
    ImageHolder img(Make(40, 30, k.format));
    if (k.format == ifIndex8) FillGrayscalePalette(img.img.Palette, 256);
    TImagingCanvas c(&img.img);
    const uint32_t before = c.GetPixel32(0, 0).Color;
    c.SetPenColor32(0xFFFF0000u);
    c.SetFillColor32(k.fill);
    c.FloodFill(5, 5, k.boundary);
    // The far corner matching the near corner shows that the whole connected image was filled the
    // same way.
    EXPECT_EQ(c.GetPixel32(39, 29).Color, c.GetPixel32(0, 0).Color);
    EXPECT_EQ(c.GetPixel32(0, 0).Color != before, k.changes);
  }
}

TEST(ImagingCanvas, LargeShapesUse64BitArithmetic) {
  // Radius 1500: a² × b² terms pass 2^32.
  ImageHolder g(Make(3001, 3001, ifGray8));
  TImagingCanvas c(&g.img);
  c.SetFillColor32(kGrey);
  // The ellipse spans 0 to 3000 on both axes. The pen lies on columns and rows 0 and 3000 along
  // the centre lines, the inside is grey, and the corners stay black.
  c.Ellipse(Rect(0, 0, 3000, 3000));
  const auto* p = static_cast<const uint8_t*>(g.img.Bits);
  auto at = [&](int x, int y) { return p[static_cast<size_t>(y) * 3001 + static_cast<size_t>(x)]; };
  EXPECT_EQ(at(0, 1500), 255);
  EXPECT_EQ(at(3000, 1500), 255);
  EXPECT_EQ(at(1500, 0), 255);
  EXPECT_EQ(at(1500, 3000), 255);
  EXPECT_EQ(at(1500, 1500), 128);
  EXPECT_EQ(at(2999, 1500), 128);
  EXPECT_EQ(at(10, 10), 0);
  EXPECT_EQ(at(2990, 2990), 0);

  // A source of 40000 columns stretched to 4: steps of (40000 shl 16) need 64 bits.
  ImageHolder src(Make(40000, 1, ifA8R8G8B8));
  auto* s = static_cast<uint32_t*>(src.img.Bits);
  // Column x has blue 1 below 10000, 2 below 20000 and so on, so nearest sampling down to 4
  // columns must take one value from each block.
  for (uint32_t x = 0; x < 40000; ++x) s[x] = 0xFF000000u | (x / 10000 + 1);
  ImageHolder dst(Make(4, 1, ifA8R8G8B8));
  TFastARGB32Canvas sc(&src.img), dc(&dst.img);
  // 40000 × 65536 = 2,621,440,000, which is above the largest signed 32-bit value.
  sc.StretchDrawAlpha(Rect(0, 0, 40000, 1), dc, Rect(0, 0, 4, 1), rfNearest);
  EXPECT_EQ(BytesOf(dst.img), Argb({0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u}));
}

TEST(ImagingCanvas, AlphaCompositingIntegerAndFloatingPoint) {
  struct Case {
    const char* name;
    uint32_t src, dst, result;
  };
  // For half red over opaque blue, alpha 128 / 255 ≈ 0.502 gives red 255 × 0.502 = 128 and blue
  // 255 × 0.498 = 127, with an opaque result. Over a transparent destination, the source colour is
  // kept as it is and is not darkened by its alpha.
  const Case cases[] = {
      {"transparent source leaves the destination as it is", 0x00FF0000u, 0x40123456u, 0x40123456u},
      {"half red over opaque blue", 0x80FF0000u, 0xFF0000FFu, 0xFF80007Fu},
      {"opaque white over opaque black", 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu},
      {"half grey over transparent keeps its colour", 0x80808080u, 0x00000000u, 0x80808080u},
  };
  // Builds 1 x 1 source and destination images, draws with DrawAlpha and returns the destination
  // pixel. The destination canvas is created through its class record, so the same code reaches
  // either path.
  auto draw = [](uint32_t src, uint32_t dst, bool fast) {
    TImageData s = Make(1, 1, ifA8R8G8B8, Argb({src})), d = Make(1, 1, ifA8R8G8B8, Argb({dst}));
    TFastARGB32Canvas sc(&s);
    std::unique_ptr<TImagingCanvas> dc =
        fast ? TFastARGB32Canvas::Class()->Create() : TImagingCanvas::Class()->Create();
    dc->CreateForData(&d);  // the same class: integer rule; another class: floating point
    sc.DrawAlpha(Rect(0, 0, 1, 1), *dc, 0, 0);
    const TColor32Rec r = Color32(*static_cast<uint32_t*>(d.Bits));
    FreeImage(s);
    FreeImage(d);
    return r;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(draw(k.src, k.dst, true).Color, k.result);
    EXPECT_EQ(draw(k.src, k.dst, false).Color, k.result);
  }
  // The integer rule stays within one level of the floating-point one, and repeated drawing
  // of transparent pixels changes nothing.
  const uint8_t alphas[] = {0, 1, 17, 64, 128, 200, 254, 255};
  int worst = 0;
  for (uint8_t sa : alphas)
    for (uint8_t da : alphas)
      for (uint32_t colours : {0x00FF00u, 0x3399CCu, 0xFFFFFFu}) {
        // The destination colour is the complement of the source colour, so every channel has
        // something to blend.
        const uint32_t src = uint32_t{sa} << 24 | colours, dst = uint32_t{da} << 24 | (~colours & 0xFFFFFFu);
        const TColor32Rec a = draw(src, dst, true), b = draw(src, dst, false);
        // When both results have alpha 0 or 1, only the alpha channel, index 3, is compared, and
        // the colour channels are skipped.
        for (int c = (a.A <= 1 && b.A <= 1) ? 3 : 0; c < 4; ++c)
          worst = std::max(worst, std::abs(a.Channels[c] - b.Channels[c]));
      }
  EXPECT_LE(worst, 1);
  TImageData d = Make(1, 1, ifA8R8G8B8, Argb({0x40123456u})), s = Make(1, 1, ifA8R8G8B8, Argb({0x00FFFFFFu}));
  TFastARGB32Canvas sc(&s), dc(&d);
  // One hundred draws of a fully transparent source must leave the destination bit for bit the
  // same, with no drift from rounding.
  for (int i = 0; i < 100; ++i) sc.DrawAlpha(Rect(0, 0, 1, 1), dc, 0, 0);
  EXPECT_EQ(BytesOf(d), Argb({0x40123456u}));
  FreeImage(d);
  FreeImage(s);
}

TEST(ImagingCanvas, DrawingIsClippedToBothImages) {
  ImageHolder s(Make(3, 3, ifA8R8G8B8,
                     Argb({0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004, 0xFF000005, 0xFF000006, 0xFF000007,
                           0xFF000008, 0xFF000009})));
  ImageHolder d(Make(3, 3, ifA8R8G8B8));
  TImagingCanvas sc(&s.img), dc(&d.img);
  dc.SetClipRect(Rect(0, 0, 3, 2));
  // bfOne and bfZero copy the source. With offset (1, -1), source row 0 lands above the image, row
  // 1 on row 0 and row 2 on row 1. Source column 2 falls off the right edge, and nothing reaches
  // row 2 because the clip rectangle ends there.
  sc.DrawBlend(Rect(0, 0, 3, 3), dc, 1, -1, bfOne, bfZero);
  EXPECT_EQ(BytesOf(d.img), Argb({0, 0xFF000004, 0xFF000005, 0, 0xFF000007, 0xFF000008, 0, 0, 0}));
  // Adding source pixel 1 to destination pixel 4 gives blue 5, and byte 4 is the blue byte of
  // pixel (1, 0).
  sc.DrawAdd(Rect(0, 0, 1, 1), dc, 1, 0);
  EXPECT_EQ(BytesOf(d.img)[4], 5);
}

TEST(ImagingCanvas, BlendFactorsAreCheckedBeforeAnyPixelChanges) {
  ImageHolder d(Make(2, 1, ifA8R8G8B8, Argb({0xFFFFFFFFu, 0xFFFFFFFFu})));
  TImagingCanvas c(&d.img);
  c.SetFillColor32(0x80FF0000u);
  auto message = [&](TBlendingFactor sf, TBlendingFactor df, TImagingCanvas& canvas) {
    try {
      canvas.FillRectBlend(Rect(0, 0, 2, 1), sf, df);
    } catch (const EImagingCanvasBlendingError& e) {
      return e.Message();
    }
    return std::string();
  };
  // bfSrcColor is refused as a source factor and bfOneMinusDstColor as a destination factor. The
  // white pixels left unchanged after both calls show that the checks run before drawing.
  EXPECT_EQ(message(bfSrcColor, bfOne, c),
            "Invalid source blending factor. Check the documentation for TBlendingFactor.");
  EXPECT_EQ(message(bfOne, bfOneMinusDstColor, c),
            "Invalid destination blending factor. Check the documentation for TBlendingFactor.");
  EXPECT_EQ(BytesOf(d.img), Argb({0xFFFFFFFFu, 0xFFFFFFFFu}));
  ImageHolder idx(Make(2, 1, ifIndex8));
  TImagingCanvas ic(&idx.img);
  // An indexed destination is refused whatever the factors.
  EXPECT_EQ(message(bfOne, bfZero, ic), "Blending destination canvas cannot be in indexed mode.");

  // Half red over white: source alpha and its complement.
  c.SetClipRect(Rect(1, 0, 2, 1));
  EXPECT_EQ(message(bfSrcAlpha, bfOneMinusSrcAlpha, c), "");
  // With alpha 128 / 255 ≈ 0.502, red stays 255 and green and blue become 255 × 0.498 = 127. Alpha
  // becomes 128 × 0.502 + 255 × 0.498 ≈ 191, or 0xBF. Pixel 0 lies outside the clip rectangle and
  // stays white.
  EXPECT_EQ(BytesOf(d.img), Argb({0xFFFFFFFFu, 0xBFFF7F7Fu}));
}

TEST(ImagingCanvas, StretchDrawAlphaSamplesAsSpecified) {
  struct Case {
    TResizeFilter filter;
    std::vector<uint8_t> blue;
  };
  // Stretching black and blue from 2 to 4 columns: nearest gives each source pixel two columns,
  // and bilinear expects the blend 0, 64, 191, 255.
  for (const Case& k : {Case{rfNearest, B({0, 0, 255, 255})}, Case{rfBilinear, B({0, 64, 191, 255})}}) {
    SCOPED_TRACE(k.filter);
    ImageHolder s(Make(2, 1, ifA8R8G8B8, Argb({0xFF000000u, 0xFF0000FFu})));
    ImageHolder d(Make(4, 1, ifA8R8G8B8));
    TFastARGB32Canvas sc(&s.img), dc(&d.img);
    sc.StretchDrawAlpha(Rect(0, 0, 2, 1), dc, Rect(0, 0, 4, 1), k.filter);
    const std::vector<uint8_t> bytes = BytesOf(d.img);
    // Byte i * 4 is the blue byte of pixel i.
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(bytes[i * 4], k.blue[i]) << i;
  }
  // The floating-point path (another destination class) with the box kernel.
  ImageHolder s(Make(1, 1, ifA8R8G8B8, Argb({0xFF204060u})));
  ImageHolder d(Make(3, 2, ifA8R8G8B8));
  TFastARGB32Canvas sc(&s.img);
  TImagingCanvas dc(&d.img);
  // Every one of the six destination pixels must end up equal to the single source pixel.
  sc.StretchDrawAdd(Rect(0, 0, 1, 1), dc, Rect(0, 0, 3, 2), rfNearest);
  EXPECT_EQ(BytesOf(d.img),
            Argb({0xFF204060u, 0xFF204060u, 0xFF204060u, 0xFF204060u, 0xFF204060u, 0xFF204060u}));
}
