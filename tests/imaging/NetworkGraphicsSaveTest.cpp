// Saving PNG, MNG and JNG: round trips of every savable layout, the chunks and filters the
// writer chooses, the options, and the JPEG parts of JNG frames.
#include <gtest/gtest.h>

#include <cmath>

#include "NetworkGraphicsTestUtil.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingJpeg.h"

using namespace imaging;
using namespace ngtest;
using imgtest::B;
using imgtest::BytesOf;
using imgtest::Make;

namespace {

// Both arrays are freed in TearDown, so a failed ASSERT that leaves a test early still releases
// its images.
class NetworkGraphicsSave : public ::testing::Test {
protected:
  void SetUp() override { InitializeImaging(); }
  void TearDown() override {
    FreeImagesInArray(images);
    FreeImagesInArray(loaded);
    FinalizeImaging();
  }
  TDynImageDataArray images, loaded;
};

// Deterministic noise, so that every filter has work to do.
Bytes Noise(size_t n, uint32_t seed) {
  Bytes b(n);
  for (uint8_t& v : b) {
    seed = seed * 1103515245u + 12345u;
    v = static_cast<uint8_t>(seed >> 16);
  }
  return b;
}

TImageData Noisy(int32_t w, int32_t h, TImageFormat f, uint32_t seed = 7) {
  TImageData img = Make(w, h, f);
  const Bytes n = Noise(static_cast<size_t>(img.Size), seed);
  std::copy(n.begin(), n.end(), static_cast<uint8_t*>(img.Bits));
  if (img.Palette)
    for (int i = 0; i < 256; ++i) img.Palette[i] = Color32(static_cast<uint8_t>(255 - i), i, 2 * i, 3 * i);
  return img;
}

// Each case gives the format saved, the format it loads back as, and the colour type and depth
// expected in IHDR. Blue-first 16-bit formats come back red-first, so they are checked against a
// copy with channels 0 and 2 swapped.
TEST_F(NetworkGraphicsSave, EverySavableLayoutRoundTripsWithEveryFilterChoice) {
  struct LayoutCase {
    TImageFormat saved, loaded;
    int colorType, depth;
  } cases[] = {
      {ifIndex8, ifIndex8, 3, 8},
      {ifGray8, ifGray8, 0, 8},
      {ifA8Gray8, ifA8Gray8, 4, 8},
      {ifGray16, ifGray16, 0, 16},
      {ifA16Gray16, ifA16Gray16, 4, 16},
      {ifR8G8B8, ifR8G8B8, 2, 8},
      {ifA8R8G8B8, ifA8R8G8B8, 6, 8},
      {ifR16G16B16, ifR16G16B16, 2, 16},
      {ifA16R16G16B16, ifA16R16G16B16, 6, 16},
      {ifB16G16R16, ifR16G16B16, 2, 16},
      {ifA16B16G16R16, ifA16R16G16B16, 6, 16},
      {ifBinary, ifBinary, 0, 1},
  };
  for (const LayoutCase& c : cases) {
    for (int filter = 0; filter <= 6; ++filter) {
      SCOPED_TRACE(std::string(GetFormatName(c.saved)) + " filter " + std::to_string(filter));
      SetOption(OptPngPreFilter, filter);
      images = {Noisy(13, 5, c.saved)};
      const Bytes file = Save("png", images);
      const auto chunks = Chunks(file);
      ASSERT_FALSE(chunks.empty());
      // In IHDR, width and height fill bytes 0 to 7, then byte 8 is the bit depth and byte 9 the
      // colour type.
      EXPECT_EQ(chunks[0].Data[8], c.depth);
      EXPECT_EQ(chunks[0].Data[9], c.colorType);
      ASSERT_TRUE(Load("png", file, loaded));
      ASSERT_EQ(loaded.size(), 1u);
      EXPECT_EQ(loaded[0].Format, c.loaded);
      TImageData expected;
      CloneImage(images[0], expected);
      if (c.saved != c.loaded) SwapChannels(expected, 0, 2);
      EXPECT_EQ(BytesOf(loaded[0]), BytesOf(expected));
      if (c.saved == ifIndex8) {
        for (int i = 0; i < 256; ++i) EXPECT_EQ(loaded[0].Palette[i].Color, images[0].Palette[i].Color);
      }
      FreeImage(expected);
      FreeImagesInArray(images);
      FreeImagesInArray(loaded);
    }
  }
}

// An 8-pixel ARGB row is 32 bytes, so each filtered row in the inflated data is 33 bytes, led by
// its filter-type byte.
TEST_F(NetworkGraphicsSave, FilterChoiceOfEachRow) {
  // Row 0 rises by one per byte (Sub gives ones), row 1 repeats it (Up gives zeros), row 2 is
  // noise; with choice 5 every colour row is Paeth.
  TImageData img = Make(8, 3, ifA8R8G8B8);
  auto* p = static_cast<uint8_t*>(img.Bits);
  for (int i = 0; i < 32; ++i) p[i] = p[32 + i] = static_cast<uint8_t>(i * 4);
  const Bytes n = Noise(32, 3);
  std::copy(n.begin(), n.end(), p + 64);
  images = {img};
  auto filtersOf = [&](const Bytes& file) {
    Bytes z;
    for (const auto& c : Chunks(file))
      if (c.Type == "IDAT") z.insert(z.end(), c.Data.begin(), c.Data.end());
    // Three rows of 33 bytes give 99. The first byte of each row is its filter type, and 4 is
    // Paeth.
    const Bytes raw = Inflate(z, 3 * 33);
    std::vector<int> f;
    for (size_t at = 0; at < raw.size(); at += 33) f.push_back(raw[at]);
    return f;
  };
  SetOption(OptPngPreFilter, 5);
  EXPECT_EQ(filtersOf(Save("png", images)), (std::vector<int>{4, 4, 4}));
  SetOption(OptPngPreFilter, 6);
  const std::vector<int> adaptive = filtersOf(Save("png", images));
  ASSERT_EQ(adaptive.size(), 3u);
  // Only the first two rows are pinned by the adaptive choice. The noise row may get any filter.
  EXPECT_EQ(adaptive[0], 1);
  EXPECT_EQ(adaptive[1], 2);
  // Out-of-range choices become 5 before the save.
  SetOption(OptPngPreFilter, -3);
  EXPECT_EQ(filtersOf(Save("png", images)), (std::vector<int>{4, 4, 4}));
  EXPECT_EQ(GetOption(OptPngPreFilter), 5);
  // Grey rows are unfiltered under choice 5.
  FreeImagesInArray(images);
  // A 4x2 grey image inflates to two rows of 1 + 4 bytes. Bytes 0 and 5 are the rows' filter
  // types.
  images = {Noisy(4, 2, ifGray8)};
  const Bytes grey = Save("png", images);
  Bytes z;
  for (const auto& c : Chunks(grey))
    if (c.Type == "IDAT") z = c.Data;
  const Bytes raw = Inflate(z, 10);
  ASSERT_EQ(raw.size(), 10u);
  EXPECT_EQ(raw[0], 0);
  EXPECT_EQ(raw[5], 0);
}

TEST_F(NetworkGraphicsSave, PaletteChunksAndConversions) {
  TImageData idx = Noisy(4, 4, ifIndex8);
  // With every palette entry opaque, no tRNS is written, and PLTE holds 256 times 3 = 768 bytes.
  for (int i = 0; i < 256; ++i) idx.Palette[i].A = 255;
  images = {idx};
  auto chunks = Chunks(Save("png", images));
  EXPECT_EQ(Types(chunks), "IHDR PLTE IDAT IEND");
  EXPECT_EQ(chunks[1].Data.size(), 768u);
  // One translucent entry is enough to bring a tRNS chunk with all 256 alphas. Entry 9 keeps its
  // 17.
  images[0].Palette[9].A = 17;
  chunks = Chunks(Save("png", images));
  EXPECT_EQ(Types(chunks), "IHDR PLTE tRNS IDAT IEND");
  ASSERT_EQ(chunks[2].Data.size(), 256u);
  EXPECT_EQ(chunks[2].Data[9], 17);
  FreeImagesInArray(images);

  // Formats the codec cannot hold are converted on a copy: float to 16-bit, 5-6-5 to 8-bit.
  images = {Make(2, 1, ifR5G6B5, B({0x00, 0xF8, 0x1F, 0x00}))};
  ASSERT_TRUE(Load("png", Save("png", images), loaded));
  EXPECT_EQ(loaded[0].Format, ifR8G8B8);
  EXPECT_EQ(BytesOf(loaded[0]), B({0, 0, 255, 255, 0, 0}));
  EXPECT_EQ(images[0].Format, ifR5G6B5);
  FreeImagesInArray(images);
  FreeImagesInArray(loaded);
  images = {Make(1, 1, ifA32R32G32B32F)};
  ASSERT_TRUE(Load("png", Save("png", images), loaded));
  EXPECT_EQ(loaded[0].Format, ifA16R16G16B16);
}

TEST_F(NetworkGraphicsSave, PhysicalSizeIsWrittenInPixelsPerMetre) {
  images = {Noisy(2, 2, ifGray8)};
  // pHYs stores whole pixels per metre. 3937.5 rounds to the even 3938, 100.4 becomes 100, and
  // unit byte 1 means metres.
  GlobalMetadata().SetPhysicalPixelSize(ruDpm, 3937.5f, 100.4f, true, 0);
  const auto chunks = Chunks(Save("png", images));
  EXPECT_EQ(Types(chunks), "IHDR pHYs IDAT IEND");
  EXPECT_EQ(GetBe32(chunks[1].Data.data()), 3938u);  // halves to even
  EXPECT_EQ(GetBe32(chunks[1].Data.data() + 4), 100u);
  EXPECT_EQ(chunks[1].Data[8], 1);
}

TEST_F(NetworkGraphicsSave, ZlibFailuresRaise) {
  images = {Noisy(2, 2, ifGray8)};
  // 99 is not a zlib strategy, so the compressor cannot start and the save throws EImagingError.
  FindImageFileFormatByClass<TPNGFileFormat>()->SetZLibStrategy(99);
  rtl::TMemoryStream ms;
  EXPECT_THROW(FindImageFileFormatByExt("png")->SaveToStream(ms, images), EImagingError);
}

TEST_F(NetworkGraphicsSave, SeveralImagesBecomeAnAnimation) {
  // Frames of 10x10 and 20x5 give a 20x10 canvas. Only frame 1 gets a delay here.
  images = {Noisy(10, 10, ifA8R8G8B8, 1), Noisy(20, 5, ifR8G8B8, 2)};
  GlobalMetadata().SetMetaItemForSaving("FrameDelay", int32_t{250}, 1);
  const Bytes file = Save("png", images);
  const auto chunks = Chunks(file);
  // Frame 0's pixels go in IDAT, so it is also the default image. Frame 1's pixels go in fdAT.
  EXPECT_EQ(Types(chunks), "IHDR acTL fcTL IDAT fcTL fdAT IEND");
  EXPECT_EQ(GetBe32(chunks[0].Data.data()), 20u);
  EXPECT_EQ(GetBe32(chunks[0].Data.data() + 4), 10u);
  EXPECT_EQ(GetBe32(chunks[1].Data.data()), 2u);
  // Sequence numbers 0 (fcTL), 1 (fcTL), 2 (fdAT); sizes and delays.
  EXPECT_EQ(GetBe32(chunks[2].Data.data()), 0u);
  EXPECT_EQ(GetBe32(chunks[4].Data.data()), 1u);
  EXPECT_EQ(GetBe32(chunks[5].Data.data()), 2u);
  // In fcTL, byte 0 holds the sequence number, then width and height, with the delay numerator at
  // 20 and the denominator at 22. Frame 0's 1/3 s loads back as 333 ms.
  EXPECT_EQ(GetBe32(chunks[4].Data.data() + 4), 20u);
  EXPECT_EQ(GetBe32(chunks[4].Data.data() + 8), 5u);
  EXPECT_EQ(chunks[2].Data[21], 1);  // 1/3 s
  EXPECT_EQ(chunks[2].Data[23], 3);
  EXPECT_EQ((chunks[4].Data[20] << 8) | chunks[4].Data[21], 250);
  EXPECT_EQ((chunks[4].Data[22] << 8) | chunks[4].Data[23], 1000);

  ASSERT_TRUE(Load("png", file, loaded));
  ASSERT_EQ(loaded.size(), 2u);
  // The first frame was padded with transparent black; the second, composed over it, covers
  // its top rows.
  EXPECT_EQ(loaded[0].Width, 20);
  // (15,5) lies outside frame 0's 10x10 area, so it holds the transparent padding.
  EXPECT_EQ(GetImagePixel32(loaded[0], 15, 5).Color, 0u);
  EXPECT_EQ(GetImagePixel32(loaded[0], 3, 4).Color, GetImagePixel32(images[0], 3, 4).Color);
  EXPECT_EQ(loaded[1].Width, 20);
  EXPECT_EQ(loaded[1].Height, 10);
  EXPECT_EQ(loaded[1].Format, ifA8R8G8B8);
  EXPECT_EQ(GetImagePixel32(loaded[1], 19, 4).Color, GetImagePixel32(images[1], 19, 4).Color);
  // Frame 1 covers only rows 0 to 4, so row 7 still shows frame 0.
  EXPECT_EQ(GetImagePixel32(loaded[1], 3, 7).Color, GetImagePixel32(images[0], 3, 7).Color);
  EXPECT_EQ(std::get<int32_t>(GlobalMetadata().GetMetaByIdMulti("FrameDelay", 1)), 250);
  EXPECT_EQ(std::get<int32_t>(GlobalMetadata().GetMetaByIdMulti("FrameDelay", 0)), 333);
}

// ---- MNG and JNG

TEST_F(NetworkGraphicsSave, MngOfThreeImages) {
  images = {Noisy(3, 7, ifGray8, 1), Noisy(9, 2, ifA8R8G8B8, 2), Noisy(4, 4, ifIndex8, 3)};
  const Bytes file = Save("mng", images);
  ASSERT_GE(file.size(), 8u);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), kMng);
  const auto chunks = Chunks(file);
  EXPECT_EQ(Types(chunks), "MHDR IHDR IDAT IEND IHDR IDAT IEND IHDR PLTE tRNS IDAT IEND MEND");
  const uint8_t* m = chunks[0].Data.data();
  // In MHDR, the frame width (9) and height (7) are the largest of the three images, and the field
  // at byte 16 counts the 3 frames.
  EXPECT_EQ(GetBe32(m), 9u);
  EXPECT_EQ(GetBe32(m + 4), 7u);
  EXPECT_EQ(GetBe32(m + 16), 3u);
  EXPECT_EQ(GetBe32(m + 24), 473u);
  ASSERT_TRUE(Load("mng", file, loaded));
  ASSERT_EQ(loaded.size(), 3u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(BytesOf(loaded[i]), BytesOf(images[i]));
}

// Mean absolute byte difference over a.Size bytes. b is read for the same count.
double MeanError(const TImageData& a, const TImageData& b) {
  double sum = 0;
  const auto *p = static_cast<const uint8_t*>(a.Bits), *q = static_cast<const uint8_t*>(b.Bits);
  for (int32_t i = 0; i < a.Size; ++i) sum += std::abs(p[i] - q[i]);
  return sum / a.Size;
}

// A smooth picture with an alpha ramp: JPEG keeps it within a few levels.
TImageData Smooth(int32_t w, int32_t h, TImageFormat f) {
  // The image is drawn in ARGB and converted to f only at the end.
  TImageData img = Make(w, h, ifA8R8G8B8);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      SetImagePixel32(img, x, y,
                      Color32(static_cast<uint8_t>(x * 255 / (w - 1)), static_cast<uint8_t>(4 * x + 40),
                              static_cast<uint8_t>(3 * y + 60), static_cast<uint8_t>(2 * x + y)));
  ConvertImage(img, f);
  return img;
}

TEST_F(NetworkGraphicsSave, JngColourWithPngOrJpegAlpha) {
  images = {Smooth(32, 24, ifA8R8G8B8)};
  Bytes file = Save("jng", images);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), kJng);
  auto chunks = Chunks(file);
  EXPECT_EQ(Types(chunks), "JHDR JDAT IDAT IEND");
  // In JHDR, byte 8 is the colour type (14 is colour with alpha, 8 is grey), byte 12 the alpha
  // depth, and byte 13 the alpha compression (0 for PNG, 8 for JPEG).
  EXPECT_EQ(chunks[0].Data[8], 14);  // colour and alpha
  EXPECT_EQ(chunks[0].Data[12], 8);  // alpha depth
  EXPECT_EQ(chunks[0].Data[13], 0);  // PNG-coded alpha
  ASSERT_TRUE(Load("jng", file, loaded));
  ASSERT_EQ(loaded.size(), 1u);
  ASSERT_EQ(loaded[0].Format, ifA8R8G8B8);
  EXPECT_LT(MeanError(loaded[0], images[0]), 2.0);
  // PNG-coded alpha is lossless, so row 5 must match exactly, while the JPEG colour only has to
  // stay close.
  for (int32_t x = 0; x < 32; ++x)
    EXPECT_EQ(GetImagePixel32(loaded[0], x, 5).A, GetImagePixel32(images[0], x, 5).A);
  FreeImagesInArray(loaded);

  // Lossy alpha moves the alpha into a JDAA chunk and sets byte 13 to 8.
  SetOption(OptJngLossyAlpha, 1);
  file = Save("jng", images);
  chunks = Chunks(file);
  EXPECT_EQ(Types(chunks), "JHDR JDAT JDAA IEND");
  EXPECT_EQ(chunks[0].Data[13], 8);
  ASSERT_TRUE(Load("jng", file, loaded));
  EXPECT_EQ(loaded[0].Format, ifA8R8G8B8);
  EXPECT_LT(MeanError(loaded[0], images[0]), 2.0);
  FreeImagesInArray(loaded);
  FreeImagesInArray(images);

  // Grey without alpha: one JPEG part only.
  images = {Smooth(16, 16, ifGray8)};
  chunks = Chunks(Save("jng", images));
  EXPECT_EQ(Types(chunks), "JHDR JDAT IEND");
  EXPECT_EQ(chunks[0].Data[8], 8);
}

TEST_F(NetworkGraphicsSave, JngPartsLeaveTheJpegOptionsWithTheRegisteredCodec) {
  SetOption(OptJngQuality, 300);  // out of range: 90 before the save
  SetOption(OptJngProgressive, 1);
  images = {Smooth(16, 8, ifA8Gray8)};
  const Bytes file = Save("jng", images);
  EXPECT_EQ(GetOption(OptJngQuality), 90);
  // Byte 11 of JHDR is the interlace method, and 8 means progressive JPEG data.
  EXPECT_EQ(Chunks(file)[0].Data[11], 8);  // progressive colour data
  ASSERT_TRUE(Load("jng", file, loaded));
  EXPECT_EQ(loaded[0].Format, ifA8Gray8);
  // The JPEG options still reach the registered JPEG codec after the temporary ones are gone.
  SetOption(OptJpegQuality, 55);
  SetOption(OptJpegProgressive, 1);
  auto* jpeg = FindImageFileFormatByClass<TJpegFileFormat>();
  EXPECT_EQ(jpeg->Quality(), 55);
  EXPECT_TRUE(jpeg->Progressive());
  // And the lossy MNG option writes JNG frames.
  SetOption(OptMngLossyCompression, 1);
  const auto chunks = Chunks(Save("mng", images));
  EXPECT_EQ(Types(chunks), "MHDR JHDR JDAT IDAT IEND MEND");
  FreeImagesInArray(loaded);
  ASSERT_TRUE(Load("mng", Save("mng", images), loaded));
  EXPECT_EQ(loaded[0].Format, ifA8Gray8);
}

}  // namespace
