#include <gtest/gtest.h>

#include <QImage>
#include <cstdlib>
#include <string>
#include <vector>

#include "GraphicBytes.h"
#include "TestEnv.h"
#include "rtl/Streams.h"
#include "vcl/GIFImg.h"
#include "vcl/Graphics.h"
#include "vcl/Icon.h"
#include "vcl/Jpeg.h"
#include "vcl/Metafile.h"
#include "vcl/PngImage.h"
#include "vcl/WICImage.h"

using namespace vcl;

namespace {

std::unique_ptr<TBitmap> Gradient(int w, int h, TPixelFormat pf = pf24bit) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf);
  b->SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint32_t c = 0xFF000000u | uint32_t(x * 255 / std::max(1, w - 1)) << 16 |
                   uint32_t(y * 255 / std::max(1, h - 1)) << 8 | uint32_t((x + y) * 4 & 0xFF);
      b->WritePixels(y, x, 1, &c);
    }
  return b;
}

std::vector<uint32_t> PixelsOf(const TBitmap& b) {
  std::vector<uint32_t> v(size_t(b.Width()) * size_t(b.Height()));
  for (int y = 0; y < b.Height(); ++y)
    b.ReadPixels(y, 0, b.Width(), v.data() + size_t(y) * size_t(b.Width()));
  return v;
}

int MaxDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i)
    for (int sh = 0; sh < 24; sh += 8)
      worst = std::max(worst, std::abs(int((a[i] >> sh) & 0xFF) - int((b[i] >> sh) & 0xFF)));
  return worst;
}

}  // namespace

TEST(PictureClasses, StandardRegistrations) {
  RegisterStandardGraphicClasses();
  struct Case {
    const char* ext;
    const TGraphicClassInfo* cls;
  } cases[] = {{"bmp", &TBitmap::ClassInfo()},    {"ICO", &TIcon::ClassInfo()},
               {"emf", &TMetafile::ClassInfo()},  {"wmf", &TMetafile::ClassInfo()},
               {"jpg", &TJPEGImage::ClassInfo()}, {"JPEG", &TJPEGImage::ClassInfo()},
               {"png", &TPngImage::ClassInfo()},  {"gif", &TGIFImage::ClassInfo()},
               {"tif", &TWICImage::ClassInfo()},  {"TIFF", &TWICImage::ClassInfo()},
               {"wdp", &TWICImage::ClassInfo()}};
  for (const Case& c : cases) EXPECT_EQ(TPicture::GraphicClassForExtension(c.ext), c.cls) << c.ext;
  EXPECT_EQ(TPicture::GraphicClassForExtension("psd"), nullptr);
  EXPECT_TRUE(TPicture::SupportsClipboardFormat(CF_BITMAP));
}

TEST(PictureClasses, JpegRoundTripsWithItsQuality) {
  auto b = Gradient(32, 24);
  TJPEGImage j;
  j.Assign(b.get());
  j.SetPixelFormat(jf24Bit);
  j.SetCompressionQuality(100);
  std::vector<uint8_t> best = SaveOf(j);
  ASSERT_GE(best.size(), 2u);
  EXPECT_EQ(best[0], 0xFF);
  EXPECT_EQ(best[1], 0xD8);
  j.SetCompressionQuality(10);
  EXPECT_LT(SaveOf(j).size(), best.size());

  TJPEGImage back;
  LoadInto(back, best);
  EXPECT_EQ(back.Width(), 32);
  EXPECT_EQ(back.Height(), 24);
  EXPECT_EQ(back.Bitmap().PixelFormat(), pf24bit);
  EXPECT_LE(MaxDifference(PixelsOf(back.Bitmap()), PixelsOf(*b)), 8);
  EXPECT_EQ(SaveOf(back), best) << "loaded data are written back as they were";
  TBitmap asBitmap;
  asBitmap.Assign(&back);
  EXPECT_EQ(PixelsOf(asBitmap), PixelsOf(back.Bitmap()));

  back.SetGrayscale(true);
  TJPEGImage grey;
  LoadInto(grey, SaveOf(back));
  EXPECT_EQ(grey.Bitmap().PixelFormat(), pf8bit);
  EXPECT_EQ(grey.Bitmap().Palette()[200], (TPaletteEntry{200, 200, 200, 0}));

  TJPEGImage eight;
  eight.SetPixelFormat(jf8Bit);
  LoadInto(eight, best);
  EXPECT_EQ(eight.Bitmap().PixelFormat(), pf8bit);
  EXPECT_LE(eight.Bitmap().Palette().size(), 256u);
  EXPECT_THROW(eight.SetWidth(3), EInvalidGraphicOperation);
  TJPEGImage empty;
  EXPECT_THROW(SaveOf(empty), EInvalidGraphic);
}

TEST(PictureClasses, PngKeepsPixelsExactly) {
  // Colour, colour with translucent pixels, and a palette picture.
  auto rgb = Gradient(9, 7);
  auto rgba = Gradient(5, 4, pf32bit);
  rgba->SetAlphaFormat(afDefined);
  uint32_t glass = 0x40123456u, clear = 0x00000000u;
  rgba->WritePixels(1, 2, 1, &glass);
  rgba->WritePixels(3, 4, 1, &clear);
  auto indexed = Gradient(6, 3);
  indexed->SetPixelFormat(pf8bit);
  ASSERT_LE(indexed->Palette().size(), 18u);
  struct Case {
    const char* name;
    TBitmap* bitmap;
    TPixelFormat loads;
    int colourType;  // of the PNG header
  } cases[] = {{"rgb", rgb.get(), pf24bit, 2},
               {"rgba", rgba.get(), pf32bit, 6},
               {"palette", indexed.get(), pf8bit, 3}};
  for (const Case& c : cases) {
    TPngImage p;
    p.Assign(c.bitmap);
    std::vector<uint8_t> bytes = SaveOf(p);
    EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
    EXPECT_EQ(bytes[25], c.colourType) << c.name;
    TPngImage back;
    LoadInto(back, bytes);
    EXPECT_EQ(back.Bitmap().PixelFormat(), c.loads) << c.name;
    EXPECT_EQ(PixelsOf(back.Bitmap()), PixelsOf(*c.bitmap)) << c.name;
  }
  // A 32-bit bitmap whose alpha is ignored is written without alpha.
  auto opaque = Gradient(3, 3, pf32bit);
  uint32_t odd = 0x10203040u;
  opaque->WritePixels(0, 0, 1, &odd);
  TPngImage p;
  p.Assign(opaque.get());
  TPngImage back;
  LoadInto(back, SaveOf(p));
  EXPECT_EQ(back.Bitmap().PixelFormat(), pf24bit);
  EXPECT_EQ(PixelsOf(back.Bitmap())[0], 0xFF203040u);
}

// Pictures larger than one piece of the writer's work: the pieces join into one valid image data
// stream (read back by libpng and by Qt's reader alike), the same bytes however the work was
// shared out, and palette pictures at the bit depth their palette needs.
TEST(PictureClasses, PngOfManyPiecesReadsBackExactly) {
  uint32_t seed = 12345;
  auto noise = [&seed] { return seed = seed * 1664525u + 1013904223u; };
  struct Case {
    const char* name;
    TPixelFormat pf;
    int w, h, colours;  // colours: palette entries (0: none)
    int depth, colourType;
  } cases[] = {{"rgb", pf24bit, 800, 600, 0, 8, 2},    {"rgba", pf32bit, 600, 500, 0, 8, 6},
               {"two", pf8bit, 300, 40, 2, 1, 3},      {"three", pf8bit, 301, 40, 3, 2, 3},
               {"sixteen", pf4bit, 303, 40, 16, 4, 3}, {"many", pf8bit, 1200, 1000, 200, 8, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TBitmap b;
    b.SetPixelFormat(c.pf);
    if (c.pf == pf32bit) b.SetAlphaFormat(afDefined);
    b.SetSize(c.w, c.h);
    if (c.colours) {
      std::vector<TPaletteEntry> palette;
      for (int i = 0; i < c.colours; ++i)
        palette.push_back({uint8_t(i * 7), uint8_t(255 - i), uint8_t(i * 13), 0});
      b.SetPalette(palette);
    }
    for (int y = 0; y < c.h; ++y) {
      uint8_t* row = b.ScanLine(y);
      if (c.colours) {
        for (int x = 0; x < c.w; ++x) {
          const int v = int(noise() >> 8) % c.colours;
          if (c.pf == pf4bit)
            row[x >> 1] = uint8_t((x & 1) ? (row[x >> 1] & 0xF0) | v : (row[x >> 1] & 0x0F) | v << 4);
          else
            row[x] = uint8_t(v);
        }
      } else {
        // Photo-like: a slope with noise, so that filtering and deflate both have work.
        for (int x = 0; x < c.w * (c.pf == pf32bit ? 4 : 3); ++x)
          row[x] = uint8_t(x / 7 + y / 3 + (noise() >> 29));
      }
    }
    TPngImage p;
    p.Assign(&b);
    const std::vector<uint8_t> bytes = SaveOf(p);
    EXPECT_EQ(SaveOf(p), bytes) << "the same bytes every time";
    EXPECT_EQ(bytes[24], c.depth);
    EXPECT_EQ(bytes[25], c.colourType);
    TPngImage back;
    LoadInto(back, bytes);
    EXPECT_EQ(PixelsOf(back.Bitmap()), PixelsOf(b));
    const QImage other = QImage::fromData(bytes.data(), int(bytes.size()), "PNG");
    ASSERT_EQ(other.size(), QSize(c.w, c.h));
    const QImage argb = other.convertToFormat(QImage::Format_ARGB32);
    const std::vector<uint32_t> expected = PixelsOf(b);
    int differ = 0;
    for (int y = 0; y < c.h; ++y)
      for (int x = 0; x < c.w; ++x)
        differ += argb.pixel(x, y) != expected[size_t(y) * size_t(c.w) + size_t(x)];
    EXPECT_EQ(differ, 0);
  }
}

TEST(PictureClasses, GifFramesKeepTheirPlacesAndPalettes) {
  auto frame = [](int w, int h, int colours) {
    auto b = std::make_unique<TBitmap>();
    b->SetPixelFormat(pf8bit);
    b->SetSize(w, h);
    std::vector<TPaletteEntry> pal;
    for (int i = 0; i < colours; ++i) pal.push_back({uint8_t(i * 40), uint8_t(200 - i * 20), uint8_t(i), 0});
    b->SetPalette(pal);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b->ScanLine(y)[x] = uint8_t((x + 2 * y) % colours);
    return b;
  };
  auto a = frame(7, 5, 5), b = frame(3, 2, 2);
  TGIFImage gif;
  gif.Add(*a);
  TGIFFrame& second = gif.Add(*b);
  second.Left = 6;
  second.Top = 4;
  second.TransparentIndex = 1;
  EXPECT_EQ(gif.Width(), 9);
  EXPECT_EQ(gif.Height(), 6);
  std::vector<uint8_t> bytes = SaveOf(gif);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF89a");
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()).find("NETSCAPE2.0"), std::string::npos)
      << "no loop unless asked";

  TGIFImage back;
  LoadInto(back, bytes);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.Width(), 9);
  EXPECT_EQ(back.Height(), 6);
  EXPECT_EQ(back.LoopCount(), -1);
  const TGIFFrame& f0 = back.Frame(0);
  const TGIFFrame& f1 = back.Frame(1);
  EXPECT_EQ(f0.Left, 0);
  EXPECT_EQ(f1.Left, 6);
  EXPECT_EQ(f1.Top, 4);
  EXPECT_EQ(f0.Delay, 0);
  EXPECT_EQ(f0.TransparentIndex, -1);
  EXPECT_EQ(f1.TransparentIndex, 1);
  EXPECT_TRUE(f1.Bitmap->Transparent());
  EXPECT_EQ(PixelsOf(*f0.Bitmap), PixelsOf(*a));
  EXPECT_EQ(PixelsOf(*f1.Bitmap), PixelsOf(*b));
  EXPECT_EQ(f0.Bitmap->ScanLine(1)[3], a->ScanLine(1)[3]) << "the indices themselves";

  // The loop count and a delay when asked; deep colour frames reduced to a palette.
  back.SetLoopCount(0);
  back.Frame(0).Delay = 15;
  auto deep = Gradient(40, 40);
  back.Add(*deep);
  TGIFImage again;
  LoadInto(again, SaveOf(back));
  EXPECT_EQ(again.LoopCount(), 0);
  EXPECT_EQ(again.Frame(0).Delay, 15);
  ASSERT_EQ(again.Count(), 3);
  EXPECT_LE(again.Frame(2).Bitmap->Palette().size(), 256u);
  EXPECT_LE(MaxDifference(PixelsOf(*again.Frame(2).Bitmap), PixelsOf(*deep)), 24);

  // Assigning a bitmap gives one frame; the picture as a bitmap is the first frame.
  TGIFImage one;
  one.Assign(a.get());
  EXPECT_EQ(one.Count(), 1);
  TBitmap first;
  first.Assign(&one);
  EXPECT_EQ(PixelsOf(first), PixelsOf(*a));
  first.Assign(&again);
  EXPECT_EQ(first.Width(), again.Width()) << "a partial first frame sits on the whole screen";
  TGIFImage none;
  EXPECT_THROW(SaveOf(none), EInvalidGraphic);
}

TEST(PictureClasses, IconAndMetafile) {
  auto b = Gradient(16, 16, pf32bit);
  b->SetAlphaFormat(afDefined);
  uint32_t half = 0x80FF0000u;
  b->WritePixels(2, 2, 1, &half);
  TIcon icon;
  icon.Assign(b.get());
  TIcon back;
  LoadInto(back, SaveOf(icon));
  EXPECT_EQ(back.Width(), 16);
  EXPECT_EQ(PixelsOf(back.Bitmap()), PixelsOf(*b));

  RegisterStandardGraphicClasses();
  std::string path =
      vmtest::WriteFile(vmtest::MakeTempDir() + "a.wmf", std::string("\xD7\xCD\xC6\x9A", 4) + "data");
  TPicture p;
  try {
    p.LoadFromFile(path);
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_NE(e.Message().find("metafile"), std::string::npos) << e.Message();
  }
  TMetafile m;
  EXPECT_TRUE(m.Empty());
}

TEST(PictureClasses, ImagingComponentKeepsItsEncoderExceptForTiffNames) {
  RegisterStandardGraphicClasses();
  std::string dir = vmtest::MakeTempDir();
  auto b = Gradient(11, 6);
  TWICImage w;
  w.Assign(b.get());
  EXPECT_EQ(w.ImageFormat(), wifBmp);
  w.SaveToFile(dir + "a.tga");
  w.SaveToFile(dir + "a.psd");
  w.SaveToFile(dir + "a.tif");
  w.SaveToFile(dir + "b.TIFF");
  EXPECT_EQ(vmtest::ReadFile(dir + "a.tga").substr(0, 2), "BM") << "the bitmap's encoder";
  EXPECT_EQ(vmtest::ReadFile(dir + "a.psd").substr(0, 2), "BM");
  EXPECT_EQ(vmtest::ReadFile(dir + "a.tif").substr(0, 4), std::string("II*\0", 4)) << "a .tif name gets TIFF";
  EXPECT_EQ(vmtest::ReadFile(dir + "b.TIFF").substr(0, 4), std::string("II*\0", 4));

  TPicture p;
  p.LoadFromFile(dir + "a.tif");
  auto* loaded = dynamic_cast<TWICImage*>(p.Graphic());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ImageFormat(), wifTiff);
  EXPECT_EQ(PixelsOf(loaded->Bitmap()), PixelsOf(*b));
  EXPECT_EQ(SaveOf(*loaded)[0], 'I') << "a loaded TIFF keeps its encoder";

  // Translucent pixels survive TIFF too; content decides, whatever the name.
  auto glass = Gradient(4, 4, pf32bit);
  glass->SetAlphaFormat(afDefined);
  uint32_t px = 0x80406080u;
  glass->WritePixels(3, 3, 1, &px);
  w.Assign(glass.get());
  w.SetImageFormat(wifTiff);
  TWICImage t;
  LoadInto(t, SaveOf(w));
  EXPECT_EQ(PixelsOf(t.Bitmap())[15], px);
  w.SetImageFormat(wifPng);
  LoadInto(t, SaveOf(w));
  EXPECT_EQ(t.ImageFormat(), wifPng);
  w.SetImageFormat(wifWMPhoto);
  EXPECT_THROW(SaveOf(w), EInvalidGraphic);
}

TEST(PictureClasses, BrokenFilesRaiseAndChangeNothing) {
  auto b = Gradient(8, 8);
  TPngImage png;
  png.Assign(b.get());
  TJPEGImage jpg;
  jpg.Assign(b.get());
  TGIFImage gif;
  gif.Assign(b.get());
  TWICImage tif;
  tif.Assign(b.get());
  tif.SetImageFormat(wifTiff);
  std::vector<uint8_t> pngBytes = SaveOf(png), jpgBytes = SaveOf(jpg), gifBytes = SaveOf(gif),
                       tifBytes = SaveOf(tif);
  auto cut = [](const std::vector<uint8_t>& v, size_t keep) {
    return std::vector<uint8_t>(v.begin(), v.begin() + long(keep));
  };
  auto flip = [](std::vector<uint8_t> v, size_t at) {
    v[at] ^= 0xFF;
    return v;
  };
  struct Case {
    const char* name;
    TGraphic* target;
    std::vector<uint8_t> data;
  } cases[] = {
      {"png cut", &png, cut(pngBytes, pngBytes.size() - 20)},
      {"png header", &png, flip(pngBytes, 12)},
      {"png only signature", &png, cut(pngBytes, 8)},
      {"png empty", &png, {}},
      {"jpeg cut", &jpg, cut(jpgBytes, jpgBytes.size() / 2)},
      {"jpeg not jpeg", &jpg, std::vector<uint8_t>(100, 7)},
      {"jpeg marker only", &jpg, {0xFF, 0xD8}},
      {"gif cut", &gif, cut(gifBytes, gifBytes.size() / 2)},
      {"gif signature", &gif, flip(gifBytes, 0)},
      {"gif header only", &gif, cut(gifBytes, 13)},
      {"tiff cut", &tif, cut(tifBytes, 40)},
      {"tiff not tiff", &tif, std::vector<uint8_t>(64, 1)},
  };
  for (const Case& c : cases) {
    int w = c.target->Width();
    rtl::TMemoryStream s;
    s.WriteBuffer(c.data.data(), int64_t(c.data.size()));
    s.SetPosition(0);
    EXPECT_THROW(c.target->LoadFromStream(s), EInvalidGraphic) << c.name;
    EXPECT_EQ(c.target->Width(), w) << c.name;
    EXPECT_EQ(s.Position(), 0) << c.name;
  }
  // The targets still hold their pictures.
  EXPECT_EQ(PixelsOf(png.Bitmap()), PixelsOf(*b));
  EXPECT_EQ(gif.Count(), 1);
}

TEST(PictureClasses, GraphicsDrawStretchedOnACanvas) {
  auto b = Gradient(10, 10);
  TPngImage png;
  png.Assign(b.get());
  TBitmap thumb;
  thumb.SetPixelFormat(pf24bit);
  thumb.SetSize(5, 5);
  thumb.Canvas().StretchDraw(rtl::Rect(0, 0, 5, 5), png);
  uint32_t c;
  thumb.ReadPixels(4, 4, 1, &c);
  uint32_t expected;
  b->ReadPixels(9, 9, 1, &expected);
  EXPECT_EQ(c, expected) << "nearest neighbour through pixel centres";
}
