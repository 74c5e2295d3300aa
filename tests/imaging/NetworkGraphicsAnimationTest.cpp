#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "AllocationMeter.h"
#include "NetworkGraphicsTestUtil.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingLimits.h"

using namespace imaging;
using namespace imgtest;
using namespace ngtest;

namespace {

constexpr uint32_t R = 0xFFFF0000u, G = 0xFF00FF00u, Bl = 0xFF0000FFu, HalfBlue = 0x800000FFu, T = 0u;

struct Frame {
  uint32_t w, h, x, y;
  uint8_t dispose, blend;
  std::vector<uint32_t> argb;  // colour type 6 rows; for indexed files, one index per pixel
  uint16_t num = 1, den = 10;
};

// Filtered rows (filter 0) of a frame: RGBA for colour type 6, indices for colour type 3.
Bytes Rows(const Frame& f, int colorType) {
  Bytes raw;
  for (uint32_t y = 0; y < f.h; ++y) {
    raw.push_back(0);
    for (uint32_t x = 0; x < f.w; ++x) {
      const uint32_t v = f.argb[y * f.w + x];
      if (colorType == 3) {
        raw.push_back(static_cast<uint8_t>(v));
      } else {
        for (int s : {16, 8, 0, 24}) raw.push_back(static_cast<uint8_t>(v >> s));
      }
    }
  }
  return raw;
}

Bytes FcTL(uint32_t seq, const Frame& f) {
  Bytes d;
  for (uint32_t v : {seq, f.w, f.h, f.x, f.y}) Be32(d, v);
  Be16(d, f.num);
  Be16(d, f.den);
  d.push_back(f.dispose);
  d.push_back(f.blend);
  return Chunk("fcTL", d);
}

// An animated PNG of a canvas; with `separateDefault` the first frame is a default image
// outside the animation (its IDAT comes before the first fcTL).
Bytes Apng(uint32_t cw, uint32_t ch, const std::vector<Frame>& frames, bool separateDefault = false,
           uint32_t numFrames = 0, int colorType = 6, const Bytes& plteTrns = {}) {
  Bytes file = Cat({kPng, IHDR(cw, ch, 8, colorType), plteTrns});
  Bytes ac;
  Be32(ac, numFrames ? numFrames : static_cast<uint32_t>(frames.size() - (separateDefault ? 1 : 0)));
  Be32(ac, 0);
  file = Cat({file, Chunk("acTL", ac)});
  uint32_t seq = 0;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (!(separateDefault && i == 0)) file = Cat({file, FcTL(seq++, frames[i])});
    const Bytes z = Zlib(Rows(frames[i], colorType));
    if (i == 0) {
      file = Cat({file, Chunk("IDAT", z)});
    } else {
      Bytes d;
      Be32(d, seq++);
      d.insert(d.end(), z.begin(), z.end());
      file = Cat({file, Chunk("fdAT", d)});
    }
  }
  return Cat({file, Chunk("IEND", {})});
}

std::vector<uint32_t> Pixels(const TImageData& img) {
  std::vector<uint32_t> r;
  for (int32_t y = 0; y < img.Height; ++y)
    for (int32_t x = 0; x < img.Width; ++x) r.push_back(GetImagePixel32(img, x, y).Color);
  return r;
}

Frame Full(uint32_t colour, uint8_t dispose, uint8_t blend) {
  return Frame{3, 2, 0, 0, dispose, blend, std::vector<uint32_t>(6, colour)};
}
Frame Dot(uint32_t x, uint32_t y, uint32_t colour, uint8_t dispose, uint8_t blend) {
  return Frame{1, 1, x, y, dispose, blend, {colour}};
}

class NetworkGraphicsAnimation : public ::testing::Test {
protected:
  void SetUp() override { InitializeImaging(); }
  void TearDown() override {
    FreeImagesInArray(images);
    GlobalMetadata().ClearMetaItemsForSaving();
  }
  TDynImageDataArray images;
};

}  // namespace

TEST_F(NetworkGraphicsAnimation, FramesAreComposedByTheirDisposeAndBlendOperations) {
  // Half blue over opaque red.
  constexpr uint32_t Mix = 0xFF7F0080u;
  struct Case {
    const char* name;
    std::vector<Frame> frames;
    std::vector<std::vector<uint32_t>> expected;  // 3 x 2 canvases
  };
  const std::vector<Case> cases = {
      {"a frame blends over the frame that stays",
       {Full(R, 0, 0), Dot(1, 0, HalfBlue, 0, 1)},
       {{R, R, R, R, R, R}, {R, Mix, R, R, R, R}}},
      {"a full-size blending frame after a frame that stays shows it through",
       {Full(R, 0, 0), Frame{3, 2, 0, 0, 0, 1, {T, G, T, T, T, HalfBlue}}},
       {{R, R, R, R, R, R}, {R, G, R, R, R, Mix}}},
      {"dispose to background clears the frame's region",
       {Full(R, 1, 0), Dot(2, 1, G, 0, 0)},
       {{R, R, R, R, R, R}, {T, T, T, T, T, G}}},
      {"dispose to previous restores the canvas before the frame",
       {Full(R, 0, 0), Dot(0, 0, G, 2, 0), Dot(1, 0, Bl, 0, 0)},
       {{R, R, R, R, R, R}, {G, R, R, R, R, R}, {R, Bl, R, R, R, R}}},
      {"dispose to previous restores only what lies on the canvas",
       {Full(R, 0, 0), Frame{2, 2, 2, 1, 2, 0, {G, G, G, G}}, Dot(0, 0, Bl, 0, 0)},
       {{R, R, R, R, R, R}, {R, R, R, R, R, G}, {Bl, R, R, R, R, R}}},
      {"dispose to previous after a cleared frame restores the cleared canvas",
       {Full(R, 1, 0), Dot(0, 0, G, 2, 0), Dot(2, 0, Bl, 0, 0)},
       {{R, R, R, R, R, R}, {G, T, T, T, T, T}, {T, T, Bl, T, T, T}}},
      {"a source frame replaces its region, transparent pixels included",
       {Full(R, 0, 0), Frame{2, 1, 1, 1, 0, 0, {T, HalfBlue}}},
       {{R, R, R, R, R, R}, {R, R, R, R, T, HalfBlue}}},
      {"frames reaching past the canvas are clipped",
       {Full(R, 0, 0), Frame{2, 2, 2, 1, 0, 0, {G, G, G, G}}},
       {{R, R, R, R, R, R}, {R, R, R, R, R, G}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(Load("png", Apng(3, 2, k.frames), images));
    ASSERT_EQ(images.size(), k.expected.size());
    for (size_t i = 0; i < images.size(); ++i) {
      EXPECT_EQ(images[i].Width, 3);
      EXPECT_EQ(images[i].Height, 2);
      EXPECT_EQ(Pixels(images[i]), k.expected[i]) << "output " << i;
    }
    FreeImagesInArray(images);
  }
}

TEST_F(NetworkGraphicsAnimation, IndexedFramesAreComposedInThirtyTwoBits) {
  // Palette 0 transparent, 1 red, 2 half blue (tRNS); frame 1 blends index 2 over red.
  const Bytes plte = Chunk("PLTE", B({0, 0, 0, 255, 0, 0, 0, 0, 255}));
  const Bytes trns = Chunk("tRNS", B({0, 255, 128}));
  const std::vector<Frame> frames = {Frame{3, 2, 0, 0, 1, 0, {1, 1, 1, 1, 1, 1}},
                                     Frame{2, 1, 1, 1, 0, 1, {2, 0}}};
  ASSERT_TRUE(Load("png", Apng(3, 2, frames, false, 0, 3, Cat({plte, trns})), images));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1].Format, ifA8R8G8B8);
  EXPECT_EQ(Pixels(images[0]), (std::vector<uint32_t>{R, R, R, R, R, R}));
  // Frame 0 was cleared to transparent black; half blue over it, and a transparent pixel.
  EXPECT_EQ(Pixels(images[1]), (std::vector<uint32_t>{T, T, T, T, HalfBlue, T}));
}

TEST_F(NetworkGraphicsAnimation, DefaultImageOutsideTheAnimationIsSkipped) {
  const std::vector<Frame> frames = {Full(G, 0, 0),
                                     Frame{3, 2, 0, 0, 0, 0, std::vector<uint32_t>(6, R), 10, 0},
                                     Frame{1, 1, 1, 1, 0, 0, {Bl}, 1, 3}};
  ASSERT_TRUE(Load("png", Apng(3, 2, frames, true), images));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(Pixels(images[0]), (std::vector<uint32_t>{R, R, R, R, R, R}));
  EXPECT_EQ(Pixels(images[1]), (std::vector<uint32_t>{R, R, R, R, Bl, R}));
  // Delays stay numbered by file frame, the default image first.
  TMetadata& md = GlobalMetadata();
  EXPECT_EQ(std::get<int32_t>(md.GetMetaByIdMulti("FrameDelay", 0)), 0);
  EXPECT_EQ(std::get<int32_t>(md.GetMetaByIdMulti("FrameDelay", 1)), 100);  // 10 / 0: hundredths
  EXPECT_EQ(std::get<int32_t>(md.GetMetaByIdMulti("FrameDelay", 2)), 333);
  EXPECT_EQ(std::get<int32_t>(md.GetMetaById("AnimationLoops")), 0);
}

TEST_F(NetworkGraphicsAnimation, FramesThatStandAloneComeBackAsDecoded) {
  // Full frames that replace the canvas or follow a cleared one: nothing to compose, and
  // the colour type's format is kept.
  {
    Bytes file = Cat({kPng, IHDR(2, 1, 8, 2)});
    Bytes ac;
    Be32(ac, 2);
    Be32(ac, 5);
    file = Cat({file, Chunk("acTL", ac), FcTL(0, Frame{2, 1, 0, 0, 1, 0, {}}),
                Chunk("IDAT", Zlib(B({0, 1, 2, 3, 4, 5, 6}))), FcTL(1, Frame{2, 1, 0, 0, 1, 1, {}})});
    Bytes fd;
    Be32(fd, 2);
    const Bytes z = Zlib(B({0, 9, 8, 7, 6, 5, 4}));
    fd.insert(fd.end(), z.begin(), z.end());
    file = Cat({file, Chunk("fdAT", fd), Chunk("IEND", {})});
    ASSERT_TRUE(Load("png", file, images));
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].Format, ifR8G8B8);
    EXPECT_EQ(BytesOf(images[1]), B({7, 8, 9, 4, 5, 6}));
    EXPECT_EQ(std::get<int32_t>(GlobalMetadata().GetMetaById("AnimationLoops")), 5);
    FreeImagesInArray(images);
  }
  // Composition switched off: each frame at its own size.
  OptionsScope scope;
  SetOption(OptPngLoadAnimated, 0);
  ASSERT_TRUE(Load("png", Apng(3, 2, {Full(R, 0, 0), Dot(1, 0, HalfBlue, 0, 1)}), images));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1].Width, 1);
  EXPECT_EQ(Pixels(images[1]), (std::vector<uint32_t>{HalfBlue}));
}

TEST_F(NetworkGraphicsAnimation, FrameCountsAndSizesFromTheFileAreChecked) {
  // The file claims 1000 frames but holds two: the outputs are the frames read.
  ASSERT_TRUE(Load("png", Apng(3, 2, {Full(R, 0, 0), Dot(0, 0, G, 0, 0)}, false, 1000), images));
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(Pixels(images[1]), (std::vector<uint32_t>{G, R, R, R, R, R}));
  FreeImagesInArray(images);
  // Frames placed beyond the canvas, as far as 32 bits reach, draw nothing.
  ASSERT_TRUE(Load("png",
                   Apng(3, 2, {Full(R, 0, 0), Dot(0x7FFFFFFFu, 0, G, 0, 0), Dot(1, 0xFFFFFFFFu, G, 0, 1)}),
                   images));
  ASSERT_EQ(images.size(), 3u);
  EXPECT_EQ(Pixels(images[2]), (std::vector<uint32_t>{R, R, R, R, R, R}));
  FreeImagesInArray(images);
  // A canvas of the header over the pixel limit is refused.
  {
    SetMaxImagePixels(100);
    std::string message;
    try {
      Load("png", Apng(20, 6, {Full(R, 0, 0), Dot(0, 0, G, 0, 1)}), images);
    } catch (const EImagingError& e) {
      message = e.Message();
    }
    SetMaxImagePixels(0);
    EXPECT_NE(message.find("The picture of 20 x 6 pixels is larger than the limit of 100 pixels."),
              std::string::npos)
        << message;
    EXPECT_TRUE(images.empty());
  }
}

// The pictures kept hold at most the pixel limit together, counted in file order: the first
// past it and all after it are left out (the first is always kept), and the file's count stays
// known, as for a GIF.
TEST_F(NetworkGraphicsAnimation, AnAnimationPastThePixelLimitKeepsItsBeginning) {
  const Frame full{10, 4, 0, 0, 0, 0, std::vector<uint32_t>(40, R)};
  const Frame dot{1, 1, 2, 1, 0, 0, {G}};
  struct Case {
    const char* what;
    std::vector<Frame> frames;
    bool separateDefault, composed;
    size_t kept;
    int inFile;  // 0: not reported
  } cases[] = {
      {"composed canvases of 40 pixels", {full, dot, dot, dot, dot}, false, true, 2, 5},
      {"within the limit", {full, dot}, false, true, 2, 0},
      {"a default image outside the animation is not counted", {full, full, dot, dot}, true, true, 2, 3},
      {"frames as decoded, each its own size", {full, dot, full, full, dot}, false, false, 3, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OptionsScope scope;
    SetOption(OptPngLoadAnimated, c.composed ? 1 : 0);
    SetMaxImagePixels(100);
    struct Restore {
      ~Restore() { SetMaxImagePixels(0); }
    } restore;
    ASSERT_TRUE(Load("png", Apng(10, 4, c.frames, c.separateDefault), images));
    EXPECT_EQ(images.size(), c.kept);
    // Composed, every picture is the canvas; as decoded, the last one kept is its frame.
    EXPECT_EQ(images.back().Width, static_cast<int32_t>(c.composed ? 10 : c.frames[c.kept - 1].w));
    const rtl::Variant reported = GlobalMetadata().GetMetaByIdMulti("FramesInFile", 0);
    if (c.inFile) {
      EXPECT_EQ(std::get<int32_t>(reported), c.inFile);
    } else {
      EXPECT_FALSE(std::holds_alternative<int32_t>(reported));
    }
    FreeImagesInArray(images);
  }
  // A header canvas its frames could not fill a sizeable part of is refused before it is made.
  try {
    Load("png", Apng(4000, 100, {Full(R, 0, 0), Dot(0, 0, G, 0, 1)}), images);
    ADD_FAILURE() << "loaded";
  } catch (const EImagingError& e) {
    EXPECT_NE(e.Message().find("The file holds too little data for a picture of 4000 x 100 pixels."),
              std::string::npos)
        << e.Message();
  }
  EXPECT_TRUE(images.empty());
  // A frame of no pixels is a corrupt chunk.
  for (const Frame& bad : {Frame{0, 1, 0, 0, 0, 0, {}}, Frame{1, 0, 0, 0, 0, 0, {}}}) {
    try {
      Load("png", Apng(3, 2, {Full(R, 0, 0), bad}), images);
      ADD_FAILURE() << "loaded";
    } catch (const EImagingError& e) {
      EXPECT_NE(e.Message().find("Error when reading fcTL chunk data. File may be corrupted."),
                std::string::npos);
    }
    EXPECT_TRUE(images.empty());
  }
}

// A frame that disposes to the previous state keeps only its own rectangle as it was, not a
// canvas, and a default picture outside the animation is gone before the first canvas is made:
// composing holds the output canvases and little more (it held a saved canvas and the default
// picture beside them, three canvases for one output).
TEST_F(NetworkGraphicsAnimation, ComposingHoldsLittleMoreThanTheOutputCanvases) {
  constexpr uint32_t kSide = 1024;
  const std::vector<Frame> frames = {Frame{kSide, kSide, 0, 0, 0, 0, std::vector<uint32_t>(kSide * kSide, R)},
                                     Dot(0, 0, G, 2, 0), Dot(1, 1, Bl, 2, 0)};
  const Bytes file = Apng(kSide, kSide, frames, true);
  const int64_t canvas = int64_t{kSide} * kSide * 4;
  struct Restore {
    ~Restore() { SetMaxImagePixels(0); }
  } restore;
  for (size_t outputs : {1u, 2u}) {
    SCOPED_TRACE(outputs);
    // The pixel limit keeps as many outputs, as for a default picture at the limit.
    SetMaxImagePixels(int64_t{kSide} * kSide * static_cast<int64_t>(outputs));
    const vmtest::TAllocationMeter meter;
    ASSERT_TRUE(Load("png", file, images));
    const int64_t peak = meter.Peak();
    ASSERT_EQ(images.size(), outputs);
    EXPECT_EQ(GetImagePixel32(images[0], 0, 0).Color, G);
    if (outputs == 2) {
      EXPECT_EQ(GetImagePixel32(images[1], 0, 0).Color, T) << "the rectangle put back";
      EXPECT_EQ(GetImagePixel32(images[1], 1, 1).Color, Bl);
    }
    EXPECT_LT(peak, canvas * static_cast<int64_t>(outputs) + canvas / 5)
        << "canvases held at the peak: " << double(peak) / double(canvas);
    FreeImagesInArray(images);
  }
}

TEST_F(NetworkGraphicsAnimation, LongDelaysAreWrittenInHundredths) {
  TImageData a, b, c;
  NewImage(2, 2, ifA8R8G8B8, a);
  NewImage(2, 2, ifA8R8G8B8, b);
  NewImage(2, 2, ifA8R8G8B8, c);
  images = {a, b, c};
  TMetadata& md = GlobalMetadata();
  md.SetMetaItemForSaving("FrameDelay", int32_t{65535}, 0);
  md.SetMetaItemForSaving("FrameDelay", int32_t{70000}, 1);
  md.SetMetaItemForSaving("FrameDelay", int32_t{99999999}, 2);
  const auto chunks = Chunks(Save("png", images));
  std::vector<std::pair<int, int>> delays;
  for (const auto& ch : chunks)
    if (ch.Type == "fcTL")
      delays.emplace_back(ch.Data[20] << 8 | ch.Data[21], ch.Data[22] << 8 | ch.Data[23]);
  EXPECT_EQ(delays, (std::vector<std::pair<int, int>>{{65535, 1000}, {7000, 100}, {65535, 100}}));
}

TEST_F(NetworkGraphicsAnimation, ComposesLikeImageMagick) {
  // Files written by another encoder, against ImageMagick's frames (tests/data/apng; the
  // semi-transparent "mixed" file against a plain floating-point composition, since the
  // decoder ImageMagick reads animated PNGs through blends wrongly over semi-transparent
  // pixels).
  for (const char* name : {"dispose0_blend0", "dispose0_blend1", "dispose1_blend0", "dispose1_blend1",
                           "dispose2_blend0", "dispose2_blend1", "mixed", "palette"}) {
    SCOPED_TRACE(name);
    const std::string base = std::string(VM_TEST_DATA_DIR) + "/apng/" + name;
    auto read = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const Bytes file = read(base + ".png"), ref = read(base + ".rgba");
    ASSERT_FALSE(file.empty());
    ASSERT_TRUE(Load("png", file, images));
    ASSERT_FALSE(images.empty());
    const size_t frameBytes = static_cast<size_t>(images[0].Width) * images[0].Height * 4;
    ASSERT_EQ(ref.size(), frameBytes * images.size());
    int worst = 0;
    for (size_t i = 0; i < images.size(); ++i) {
      ASSERT_TRUE(ConvertImage(images[i], ifA8R8G8B8));
      const auto* p = static_cast<const uint8_t*>(images[i].Bits);
      const uint8_t* q = ref.data() + i * frameBytes;
      for (size_t k = 0; k < frameBytes; k += 4) {
        const int ours[4] = {p[k + 2], p[k + 1], p[k], p[k + 3]};  // to red, green, blue, alpha
        // The colour of a pixel that is (nearly) fully transparent is not shown.
        const int from = ours[3] <= 1 && q[k + 3] <= 1 ? 3 : 0;
        for (int c = from; c < 4; ++c) worst = std::max(worst, std::abs(ours[c] - q[k + c]));
      }
    }
    // The integer compositing of the canvas rounds by at most one level.
    EXPECT_LE(worst, 1);
    FreeImagesInArray(images);
  }
}
