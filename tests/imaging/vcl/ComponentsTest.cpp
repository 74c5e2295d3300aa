// The picture-class binding: conversions between image records and bitmaps, the picture class
// loading library formats by extension and content, and the per-format save settings.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingBitmap.h"
#include "imaging/ImagingClasses.h"
#include "imaging/ImagingDds.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingJpeg.h"
#include "imaging/ImagingNetworkGraphics.h"
#include "imaging/ImagingTarga.h"
#include "imaging/vcl/ImagingComponents.h"

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;

// Allocates through NewImage and copies at most img.Size bytes from the list: extra bytes are
// dropped and a shorter or empty list leaves the rest as NewImage made it.
TImageData Make(int32_t w, int32_t h, TImageFormat f, const Bytes& bytes = {}) {
  TImageData img;
  NewImage(w, h, f, img);
  if (!bytes.empty())
    std::memcpy(img.Bits, bytes.data(), std::min<size_t>(bytes.size(), static_cast<size_t>(img.Size)));
  return img;
}

// Copies only the first n bytes of row y, so the padding after a row's pixels never enters a
// comparison.
Bytes Row(const vcl::TBitmap& b, int y, size_t n) { return Bytes(b.ScanLine(y), b.ScanLine(y) + n); }

// A codec only this test knows: content "FKX" and one grey pixel.
class TFakeFormat : public TImageFileFormat {
public:
  // Peeks three bytes and seeks back by exactly the count read, so the stream is back at its start
  // for loading; a stream shorter than three bytes is not taken.
  bool TestFormat(TImagingHandle h) override {
    const TIOFunctions io = GetIOFunctions();
    char buf[3] = {};
    const int32_t got = io.Read(h, buf, 3);
    io.Seek(h, -got, smFromCurrent);
    return got == 3 && std::memcmp(buf, "FKX", 3) == 0;
  }

protected:
  // Registered as load-only with one mask, "*.fkx".
  void DefineFormat() override {
    FName = "Fake";
    FFeatures = ffLoad;
    AddMasks("*.fkx");
  }
  // Ignores the stream and always yields one 1x1 grey pixel of value 77.
  bool LoadImages(TImagingHandle, TDynImageDataArray& images, bool) override {
    images.resize(1);
    NewImage(1, 1, ifGray8, images[0]);
    *static_cast<uint8_t*>(images[0].Bits) = 77;
    return true;
  }
};

struct Components : testing::Test {
  // The class library's standard graphic classes are registered first, so the picture tests can
  // tell which extensions the library later takes over; each test gets a fresh temporary
  // directory.
  void SetUp() override {
    vcl::RegisterStandardGraphicClasses();
    InitializeImaging();
    dir = vmtest::MakeTempDir("comp");
  }
  void TearDown() override {
    // Picture formats are unregistered here as well, because several tests register them and a
    // later test must not see them.
    UnregisterPictureFormats();
    FinalizeImaging();
    vcl::UnregisterStandardGraphicClasses();
  }
  // Written by the codec of `codecExt`, whatever the name says.
  std::string SaveFile(const std::string& name, const std::string& codecExt, const TImageData& img) {
    // The codec is chosen by codecExt and the file name is free, which lets a test store one
    // format under another's extension.
    const std::string path = dir + name;
    rtl::TMemoryStream ms;
    EXPECT_TRUE(SaveImageToStream(codecExt, ms, img));
    ms.SaveToFile(path);
    return path;
  }
  std::string dir;
};
using ImagingComponents = Components;

}  // namespace

TEST_F(ImagingComponents, ImagesBecomeBitmapsOfTheMatchingPixelFormat) {
  struct Case {
    const char* name;
    TImageFormat format;
    Bytes bytes;
    vcl::TPixelFormat pixelFormat;
    Bytes row0;  // the bitmap's first row
  };
  // Each case converts a 2x1 image; row0 is the bitmap's first row as stored bytes.
  const std::vector<Case> cases = {
      {"A8R8G8B8", ifA8R8G8B8, {1, 2, 3, 4, 5, 6, 7, 0}, vcl::pf32bit, {1, 2, 3, 4, 5, 6, 7, 0}},
      // The unused fourth byte must not make the picture invisible.
      {"X8R8G8B8", ifX8R8G8B8, {1, 2, 3, 0, 5, 6, 7, 0}, vcl::pf32bit, {1, 2, 3, 255, 5, 6, 7, 255}},
      {"R8G8B8", ifR8G8B8, {1, 2, 3, 4, 5, 6}, vcl::pf24bit, {1, 2, 3, 4, 5, 6}},
      {"R5G6B5", ifR5G6B5, {1, 2, 3, 4}, vcl::pf16bit, {1, 2, 3, 4}},
      {"X1R5G5B5 through 5-6-5",
       ifX1R5G5B5,
       {0x1F, 0x00, 0x00, 0x7C},
       vcl::pf16bit,
       {0x1F, 0x00, 0x00, 0xF8}},
      {"R16G16B16 through 24 bits",
       ifR16G16B16,
       {0, 0, 0, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
       vcl::pf24bit,
       {0, 0, 255, 0, 0, 0}},
      {"A8Gray8 through 32 bits",
       ifA8Gray8,
       {10, 128, 20, 255},
       vcl::pf32bit,
       {10, 10, 10, 128, 20, 20, 20, 255}},
      {"Gray16 through a grey palette", ifGray16, {0, 0, 0xFF, 0xFF}, vcl::pf8bit, {0, 255}},
  };
  // Rows of two pixels are at most 8 bytes, so each expected row covers both pixels.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedImage img(Make(2, 1, c.format, c.bytes));
    vcl::TBitmap bmp;
    ConvertDataToBitmap(*img, bmp);
    EXPECT_EQ(bmp.Width(), 2);
    EXPECT_EQ(bmp.Height(), 1);
    EXPECT_EQ(bmp.PixelFormat(), c.pixelFormat);
    EXPECT_EQ(Row(bmp, 0, c.row0.size()), c.row0);
    // Every 32-bit result must declare its alpha.
    if (c.pixelFormat == vcl::pf32bit) {
      EXPECT_EQ(bmp.AlphaFormat(), vcl::afDefined);
    }
    // Every 8-bit result carries a 256-entry grey palette whose entry i is (i, i, i), checked here
    // at 200.
    if (c.pixelFormat == vcl::pf8bit) {
      ASSERT_EQ(bmp.Palette().size(), 256u);
      EXPECT_EQ(bmp.Palette()[200], (vcl::TPaletteEntry{200, 200, 200, 0}));
    }
  }
}

// A converted picture lands row by row in the bitmap, whose rows are padded to 4 bytes.
TEST_F(ImagingComponents, ConvertedRowsKeepTheirPlace) {
  // Three one-byte pixels fill three of the row's four bytes; the values 10y, 10y+1, 10y+2 show
  // that no row is shifted by the padding.
  ScopedImage grey(Make(3, 3, ifGray8, {0, 1, 2, 10, 11, 12, 20, 21, 22}));
  vcl::TBitmap bmp;
  ConvertDataToBitmap(*grey, bmp);
  ASSERT_EQ(bmp.PixelFormat(), vcl::pf8bit);
  EXPECT_EQ(bmp.Palette()[21], (vcl::TPaletteEntry{21, 21, 21, 0}));
  for (int y = 0; y < 3; ++y) {
    const uint8_t v = uint8_t(10 * y);
    EXPECT_EQ(Row(bmp, y, 3), (Bytes{v, uint8_t(v + 1), uint8_t(v + 2)})) << y;
  }
  // The same bitmap is reused, so a second conversion must replace the earlier 8-bit format and
  // size.
  ScopedImage alpha(Make(1, 2, ifA8Gray8, {7, 100, 8, 200}));
  ConvertDataToBitmap(*alpha, bmp);
  ASSERT_EQ(bmp.PixelFormat(), vcl::pf32bit);
  EXPECT_EQ(Row(bmp, 0, 4), (Bytes{7, 7, 7, 100}));
  EXPECT_EQ(Row(bmp, 1, 4), (Bytes{8, 8, 8, 200}));
}

// A read picture whose rows fill whole 4-byte units becomes the bitmap as it is, the others are
// converted: both give the bitmap the conversion gives.
TEST_F(ImagingComponents, ReadPicturesBecomeTheConvertedBitmapWithOrWithoutACopy) {
  RegisterPictureFormats();
  // An 8-bit row of 5 bytes does not fill whole 4-byte units and one of 8 does, which covers both
  // ways of reading.
  for (int32_t w : {5, 8}) {
    SCOPED_TRACE(w);
    Bytes grey;
    // Distinct greys, i*7 for i up to 23, so a misplaced byte shows.
    for (int32_t i = 0; i < w * 3; ++i) grey.push_back(uint8_t(i * 7));
    ScopedImage img(Make(w, 3, ifGray8, grey));
    vcl::TBitmap expected;
    ConvertDataToBitmap(*img, expected);
    vcl::TPicture picture;
    // The image travels through a PNG file and the picture class, not through ConvertDataToBitmap.
    picture.LoadFromFile(SaveFile("grey" + std::to_string(w) + ".png", "png", *img));
    auto* bmp = dynamic_cast<vcl::TBitmap*>(picture.Graphic());
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->PixelFormat(), vcl::pf8bit);
    EXPECT_EQ(bmp->Palette(), expected.Palette());
    for (int y = 0; y < 3; ++y) EXPECT_EQ(Row(*bmp, y, size_t(w)), Row(expected, y, size_t(w))) << y;
  }
}

TEST_F(ImagingComponents, IndexedImagesKeepTheirPaletteUnlessItIsTranslucent) {
  ScopedImage img(Make(3, 1, ifIndex8, {0, 1, 2}));
  // Color32 here takes alpha, red, green, blue, so entry i is fully opaque with red equal to i.
  for (int i = 0; i < 256; ++i) img->Palette[i] = Color32(255, static_cast<uint8_t>(i), 10, 20);
  vcl::TBitmap bmp;
  ConvertDataToBitmap(*img, bmp);
  EXPECT_EQ(bmp.PixelFormat(), vcl::pf8bit);
  ASSERT_EQ(bmp.Palette().size(), 256u);
  EXPECT_EQ(bmp.Palette()[2], (vcl::TPaletteEntry{2, 10, 20, 0}));
  EXPECT_EQ(Row(bmp, 0, 3), (Bytes{0, 1, 2}));

  // One translucent entry is enough to switch the whole result to 32 bits.
  img->Palette[1].A = 0;
  ConvertDataToBitmap(*img, bmp);
  EXPECT_EQ(bmp.PixelFormat(), vcl::pf32bit);
  // The 32-bit row is B, G, R, A per pixel: pixel 1 reads 20, 10, 1 and takes alpha 0 from palette
  // entry 1.
  EXPECT_EQ(Row(bmp, 0, 12), (Bytes{20, 10, 0, 255, 20, 10, 1, 0, 20, 10, 2, 255}));

  // Block formats decode to 32 bits.
  ScopedImage dxt(Make(4, 4, ifDXT1));
  // A 4x4 DXT1 image is a single compressed block.
  ConvertDataToBitmap(*dxt, bmp);
  EXPECT_EQ(bmp.PixelFormat(), vcl::pf32bit);

  // A default TImageData holds no valid image; the check needs only the start of the message.
  TImageData invalid;
  try {
    ConvertDataToBitmap(invalid, bmp);
    ADD_FAILURE() << "converted";
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message().rfind("Cannot find compatible bitmap format for image ", 0), 0u) << e.Message();
  }
}

TEST_F(ImagingComponents, BitmapsBecomeImages) {
  struct Case {
    const char* name;
    vcl::TPixelFormat pixelFormat;
    TImageFormat format;
  };
  // A 4-bit bitmap comes back as an 8-bit index image, and a device bitmap as 32-bit ARGB.
  for (const Case& c :
       {Case{"4 bit becomes 8 bit", vcl::pf4bit, ifIndex8}, Case{"15 bit", vcl::pf15bit, ifA1R5G5B5},
        Case{"24 bit", vcl::pf24bit, ifR8G8B8}, Case{"32 bit", vcl::pf32bit, ifA8R8G8B8},
        Case{"device", vcl::pfDevice, ifA8R8G8B8}}) {
    SCOPED_TRACE(c.name);
    vcl::TBitmap bmp;
    bmp.SetPixelFormat(c.pixelFormat);
    bmp.SetSize(3, 2);
    // Values are 0xAARRGGBB: half-transparent red, opaque green, and blue with zero alpha.
    const uint32_t px[3] = {0x80FF0000, 0xFF00FF00, 0x000000FF};
    bmp.WritePixels(1, 0, 3, px);
    ScopedImage img;
    // The 4-bit case also changes the bitmap itself, which is checked below.
    ConvertBitmapToData(bmp, *img);
    ASSERT_TRUE(TestImage(*img));
    EXPECT_EQ(img->Format, c.format);
    EXPECT_EQ(img->Width, 3);
    EXPECT_EQ(img->Height, 2);
    if (c.pixelFormat == vcl::pf4bit) {
      EXPECT_EQ(bmp.PixelFormat(), vcl::pf8bit);
    }
    // Row 1 is the second image row; colours survive (the palette's alpha is opaque).
    const TColor32Rec green = GetImagePixel32(*img, 1, 1);
    EXPECT_EQ(green.G, 255);
    EXPECT_EQ(green.R, 0);
    if (c.format == ifIndex8) {
      EXPECT_EQ(green.A, 255);
    }
  }
}

TEST_F(ImagingComponents, PictureLoadsLibraryFormatsByExtensionAndContent) {
  // The fake codec is registered before the picture formats are, so the picture framework also
  // picks up its mask.
  RegisterImageFileFormat<TFakeFormat>();
  RegisterPictureFormats();
  // Left half red, right half green; blocks wide enough for the JPEG files.
  ScopedImage img(Make(16, 16, ifR8G8B8));
  // Every case saves this same 16x16 image through the named codec.
  for (int32_t y = 0; y < 16; ++y)
    for (int32_t x = 0; x < 16; ++x) SetImagePixel32(*img, x, y, Color32(x < 8 ? 0xFFFF0000u : 0xFF00FF00u));
  struct Case {
    const char* file;
    const char* codec;
    const char* graphicClass;
  };
  // An upper-case extension and the JPEG aliases must map to the same classes; ppm has no class of
  // its own and goes to the all-in-one class.
  const std::vector<Case> cases = {
      {"a.bmp", "bmp", "TImagingBitmap"},
      {"a.DIB", "bmp", "TImagingBitmap"},
      {"a.jpg", "jpg", "TImagingJpeg"},
      {"a.jfif", "jpg", "TImagingJpeg"},
      {"a.jif", "jpg", "TImagingJpeg"},
      {"a.png", "png", "TImagingPNG"},
      {"a.gif", "gif", "TImagingGIF"},
      {"a.mng", "mng", "TImagingMNG"},
      {"a.jng", "jng", "TImagingJNG"},
      {"a.tga", "tga", "TImagingTarga"},
      {"a.dds", "dds", "TImagingDDS"},
      {"a.ppm", "ppm", "TImagingGraphic"},
      // the content decides, not the name
      {"jpeg-in.bmp", "jpg", "TImagingBitmap"},
      {"png-in.bmp", "png", "TImagingBitmap"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = SaveFile(c.file, c.codec, *img);
    vcl::TPicture picture;
    picture.LoadFromFile(path);
    ASSERT_NE(picture.Graphic(), nullptr);
    EXPECT_STREQ(picture.Graphic()->ClassName(), c.graphicClass);
    EXPECT_EQ(picture.Width(), 16);
    auto* bmp = dynamic_cast<vcl::TBitmap*>(picture.Graphic());
    ASSERT_NE(bmp, nullptr);
    uint32_t px[16];
    // Reads the 16 pixels of row 8; pixel 2 lies in the red half and pixel 13 in the green half.
    bmp->ReadPixels(8, 0, 16, px);
    // Pixels read back as 0x00RRGGBB, so red sits at bit 16 and green at bit 8; thresholds of 230
    // and 25 leave room for JPEG loss.
    EXPECT_GT((px[2] >> 16) & 0xFF, 230u);  // red
    EXPECT_GT((px[13] >> 8) & 0xFF, 230u);  // green
    EXPECT_LT((px[13] >> 16) & 0xFF, 25u);
  }

  // A codec without a class of its own loads through the all-in-one class.
  vcl::TPicture fake;
  // The file holds only the three content bytes the fake codec tests for.
  fake.LoadFromFile(vmtest::WriteFile(dir + "x.fkx", "FKX"));
  EXPECT_STREQ(fake.Graphic()->ClassName(), "TImagingGraphic");
  EXPECT_EQ(fake.Width(), 1);
  // The class library keeps what the library has no codec for.
  ASSERT_NE(vcl::TPicture::GraphicClassForExtension("ico"), nullptr);
  // The class registered for "ico" is not the library's all-in-one class.
  EXPECT_STRNE(vcl::TPicture::GraphicClassForExtension("ico")->Name, "TImagingGraphic");

  // Unregistering gives bmp back to the class library's own bitmap and removes the fake codec's
  // extension altogether.
  UnregisterPictureFormats();
  EXPECT_EQ(vcl::TPicture::GraphicClassForExtension("bmp"), &vcl::TBitmap::ClassInfo());
  EXPECT_EQ(vcl::TPicture::GraphicClassForExtension("fkx"), nullptr);
}

// A new graphic reports 24 bits before anything loads.
TEST_F(ImagingComponents, LoadingFromStreams) {
  TImagingGraphic g;
  EXPECT_EQ(g.PixelFormat(), vcl::pf24bit);
  rtl::TMemoryStream empty;
  try {
    g.LoadFromStream(empty);
    ADD_FAILURE() << "loaded";
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message(), "Input stream has no data. Check Position property.");
  }
  rtl::TMemoryStream junk;
  // 19 bytes that no codec recognises: the load neither throws nor changes the pixel format.
  junk.WriteBuffer("no codec takes this", 19);
  junk.SetPosition(0);
  g.LoadFromStream(junk);
  EXPECT_TRUE(g.Empty());
  EXPECT_EQ(g.PixelFormat(), vcl::pf24bit);
}

TEST_F(ImagingComponents, ImageObjectsAndGraphicsAssignEachOther) {
  // A 2x1 32-bit image whose 8 bytes are all distinct, so the round trip below can compare memory
  // directly.
  ScopedImage img(Make(2, 1, ifA8R8G8B8, {1, 2, 3, 4, 5, 6, 7, 8}));
  TSingleImage single(*img);
  TImagingGraphic g;
  // Assigning from an image object makes the graphic 32-bit, matching the image's format.
  g.Assign(&single);
  EXPECT_EQ(g.PixelFormat(), vcl::pf32bit);

  TSingleImage back;
  back.Assign(&g);
  ASSERT_TRUE(back.Valid());
  EXPECT_EQ(back.Format(), ifA8R8G8B8);
  EXPECT_EQ(std::memcmp(back.Bits(), img->Bits, 8), 0);

  TMultiImage multi;
  multi.AddImage(5, 5, ifGray8);
  multi.AddImage(5, 5, ifGray8);
  // Assigning replaces both existing images with the graphic's single one.
  multi.Assign(&g);
  EXPECT_EQ(multi.ImageCount(), 1);
  EXPECT_EQ(multi.Width(), 2);

  // A plain graphic saves as a bitmap file.
  rtl::TMemoryStream ms;
  // A graphic with no format of its own writes a Windows bitmap, whose file starts with "BM".
  g.SaveToStream(ms);
  ASSERT_GE(ms.Size(), 2);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ms.Memory()), 2), "BM");
}

TEST_F(ImagingComponents, PerFormatSavesUseTheirSettingsAndRestoreTheOptions) {
  // A 32x32 24-bit gradient, so the JPEG output depends on the quality setting.
  ScopedImage img(Make(32, 32, ifR8G8B8));
  auto* p = static_cast<uint8_t*>(img->Bits);
  for (int32_t i = 0; i < img->Size; ++i) p[i] = static_cast<uint8_t>(i * 5 / 3);

  TImagingJpeg jpeg;
  EXPECT_EQ(jpeg.DefaultFileExt(), "jpg");
  EXPECT_EQ(jpeg.Quality(), 90);
  // The class keeps quality 50 only for its own save; the global option must read 90 again
  // afterwards.
  jpeg.AssignFromImageData(*img);
  jpeg.SetQuality(50);
  rtl::TMemoryStream viaClass;
  jpeg.SaveToStream(viaClass);
  EXPECT_EQ(GetOption(OptJpegQuality), 90);

  // The same quality set directly on the codec must produce byte-identical output, showing the
  // class passes its setting through.
  ASSERT_TRUE(SetOption(OptJpegQuality, 50));
  rtl::TMemoryStream direct;
  ASSERT_TRUE(SaveImageToStream("jpg", direct, *img));
  EXPECT_EQ(viaClass.Bytes(), direct.Bytes());

  TImagingBitmap bmp;
  EXPECT_TRUE(bmp.UseRLE());
  // An 8-bit indexed image with a grey palette, the kind of bitmap run-length coding applies to.
  ScopedImage indexed(Make(8, 2, ifIndex8));
  FillGrayscalePalette(indexed->Palette, 256);
  bmp.AssignFromImageData(*indexed);
  bmp.SetUseRLE(false);
  rtl::TMemoryStream plain;
  bmp.SaveToStream(plain);
  // Offset 30 is the compression field of the bitmap info header (14-byte file header plus 16): 0
  // means uncompressed, 1 means 8-bit RLE.
  EXPECT_EQ(plain.Memory()[30], 0);  // compression: none
  EXPECT_EQ(GetOption(OptBitmapRLE), 1);
  // The global RLE option must stay at 1 while the class saves with its own setting.
  bmp.SetUseRLE(true);
  rtl::TMemoryStream rle;
  bmp.SaveToStream(rle);
  EXPECT_EQ(rle.Memory()[30], 1);
}

TEST_F(ImagingComponents, TargaAndDDSClassesSaveWithTheirSettings) {
  // An 8x8 32-bit image; bytes i/16 change every four pixels, so there are runs for RLE to find.
  ScopedImage img(Make(8, 8, ifA8R8G8B8));
  auto* p = static_cast<uint8_t*>(img->Bits);
  for (int32_t i = 0; i < img->Size; ++i) p[i] = static_cast<uint8_t>(i / 16);

  TImagingTarga tga;
  EXPECT_EQ(tga.DefaultFileExt(), "tga");
  EXPECT_FALSE(tga.UseRLE());
  tga.AssignFromImageData(*img);
  rtl::TMemoryStream raw;
  tga.SaveToStream(raw);
  // Byte 2 of a Targa header is the image type: 2 is uncompressed true colour, 10 is run-length
  // true colour.
  EXPECT_EQ(raw.Memory()[2], 2);
  tga.SetUseRLE(true);
  rtl::TMemoryStream rle;
  tga.SaveToStream(rle);
  EXPECT_EQ(rle.Memory()[2], 10);
  // The class's RLE setting never reaches the global Targa option.
  EXPECT_EQ(GetOption(OptTargaRLE), 0);

  // Compression picks the block format; the cube, volume and chain options are those of one
  // plain texture while the class saves, and come back afterwards.
  TImagingDDS dds;
  EXPECT_EQ(dds.DefaultFileExt(), "dds");
  EXPECT_EQ(dds.Compression(), dcNone);
  dds.AssignFromImageData(*img);
  // These options would make the file a cube map with depth and mipmaps, so they are set before
  // the class saves.
  SetOption(OptDDSSaveCubeMap, 1);
  SetOption(OptDDSSaveDepth, 6);
  SetOption(OptDDSSaveMipMapCount, 3);
  // Offset 84 is the FourCC of the pixel format: 4 magic bytes plus 80 bytes into the header.
  const auto fourCC = [](const rtl::TMemoryStream& s) {
    return std::string(reinterpret_cast<const char*>(s.Memory()) + 84, 4);
  };
  for (auto [mode, cc] : {std::pair{dcDXT1, "DXT1"}, {dcDXT3, "DXT3"}, {dcDXT5, "DXT5"}}) {
    dds.SetCompression(mode);
    rtl::TMemoryStream ms;
    dds.SaveToStream(ms);
    EXPECT_EQ(fourCC(ms), cc);
    // Offset 112 holds the second caps field, whose cube-map bits stay clear.
    EXPECT_EQ(ms.Memory()[112], 0);  // no cube map
    // 128 bytes of magic and header plus one level only: an 8x8 image is 4 blocks, 32 bytes in
    // DXT1 at 8 bytes a block and 64 in DXT3 or DXT5 at 16, so neither depth nor mipmaps were
    // written.
    EXPECT_EQ(ms.Size(), 128 + (mode == dcDXT1 ? 32 : 64));
  }
  dds.SetCompression(dcNone);
  rtl::TMemoryStream plain;
  dds.SaveToStream(plain);
  // Offset 80 holds the pixel-format flags: 0x41 is RGB plus alpha pixels, with no FourCC flag.
  EXPECT_EQ(plain.Memory()[80], 0x41);  // RGB masks with alpha, no FourCC
  // The cube, depth and mipmap options keep the values set before the class saved.
  EXPECT_EQ(GetOption(OptDDSSaveCubeMap), 1);
  EXPECT_EQ(GetOption(OptDDSSaveDepth), 6);
  EXPECT_EQ(GetOption(OptDDSSaveMipMapCount), 3);
}

TEST_F(ImagingComponents, NetworkGraphicsClassesSaveWithTheirSettings) {
  // A 32x32 32-bit image with a varied byte pattern, so filter and compression settings change the
  // output.
  ScopedImage img(Make(32, 32, ifA8R8G8B8));
  auto* p = static_cast<uint8_t*>(img->Bits);
  for (int32_t i = 0; i < img->Size; ++i) p[i] = static_cast<uint8_t>(i * 7 / 3);

  // Each class writes what the codec writes with the same options set directly, and puts the
  // options back afterwards.
  TImagingPNG png;
  // Both PNG settings default to 5.
  EXPECT_EQ(png.DefaultFileExt(), "png");
  EXPECT_EQ(png.PreFilter(), 5);
  EXPECT_EQ(png.CompressLevel(), 5);
  png.AssignFromImageData(*img);
  png.SetPreFilter(0);
  png.SetCompressLevel(1);
  rtl::TMemoryStream pngViaClass;
  png.SaveToStream(pngViaClass);
  // The global options read 5 again after the class saved with 0 and 1.
  EXPECT_EQ(GetOption(OptPngPreFilter), 5);
  EXPECT_EQ(GetOption(OptPngCompressLevel), 5);
  {
    // The direct save runs inside an OptionsScope block, and its result is compared with the
    // class's output.
    OptionsScope scope;
    SetOption(OptPngPreFilter, 0);
    SetOption(OptPngCompressLevel, 1);
    rtl::TMemoryStream direct;
    ASSERT_TRUE(SaveImageToStream("png", direct, *img));
    EXPECT_EQ(pngViaClass.Bytes(), direct.Bytes());
  }

  // JNG defaults to quality 90 with lossless alpha.
  TImagingJNG jng;
  EXPECT_EQ(jng.Quality(), 90);
  EXPECT_FALSE(jng.LossyAlpha());
  jng.AssignFromImageData(*img);
  jng.SetQuality(40);
  jng.SetLossyAlpha(true);
  rtl::TMemoryStream jngViaClass;
  jng.SaveToStream(jngViaClass);
  // After the save, both JNG options read their defaults again.
  EXPECT_EQ(GetOption(OptJngQuality), 90);
  EXPECT_EQ(GetOption(OptJngLossyAlpha), 0);
  {
    OptionsScope scope;
    SetOption(OptJngQuality, 40);
    SetOption(OptJngLossyAlpha, 1);
    rtl::TMemoryStream direct;
    ASSERT_TRUE(SaveImageToStream("jng", direct, *img));
    EXPECT_EQ(jngViaClass.Bytes(), direct.Bytes());
  }

  // Lossy MNG frames are JNG images inside the MNG.
  TImagingMNG mng;
  // MNG defaults to lossless frames.
  EXPECT_FALSE(mng.LossyCompression());
  mng.AssignFromImageData(*img);
  mng.SetLossyCompression(true);
  rtl::TMemoryStream mngViaClass;
  mng.SaveToStream(mngViaClass);
  EXPECT_EQ(GetOption(OptMngLossyCompression), 0);
  const std::string mngBytes(reinterpret_cast<const char*>(mngViaClass.Memory()), mngViaClass.Size());
  // Byte 0 of the MNG signature is not text, so the check starts at byte 1.
  EXPECT_EQ(mngBytes.substr(1, 3), "MNG");
  // A JHDR chunk and no IHDR chunk show the frame was stored as JNG, not as PNG.
  EXPECT_NE(mngBytes.find("JHDR"), std::string::npos);
  EXPECT_EQ(mngBytes.find("IHDR"), std::string::npos);

  TImagingGIF gif;
  EXPECT_EQ(gif.DefaultFileExt(), "gif");
  gif.AssignFromImageData(*img);
  rtl::TMemoryStream gifOut;
  gif.SaveToStream(gifOut);
  ASSERT_GE(gifOut.Size(), 6);
  // The file starts with the "GIF" signature.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(gifOut.Memory()), 3), "GIF");
}
