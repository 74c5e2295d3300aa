// The GIF codec: hand-made files with their exact pixels, the LZW coder against giflib, saving.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <random>

#include "AllocationMeter.h"
#include "CodecTestUtil.h"
#include "ImageTestUtil.h"
#include "imaging/ImagingGif.h"
#include "imaging/ImagingGifLzw.h"
#include "imaging/ImagingLimits.h"

using namespace imaging;
using namespace imgtest;

namespace {

// (code, width) pairs packed least-significant bit first.
using Codes = std::vector<std::pair<int, int>>;
std::string PackBits(const Codes& codes) {
  std::string bytes;
  uint32_t acc = 0;
  int bits = 0;
  for (auto [code, width] : codes) {
    acc |= static_cast<uint32_t>(code) << bits;
    bits += width;
    while (bits >= 8) {
      bytes.push_back(static_cast<char>(acc & 255));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits > 0) bytes.push_back(static_cast<char>(acc & 255));
  return bytes;
}
std::string SubBlocks(const std::string& data) {
  std::string s;
  for (size_t i = 0; i < data.size(); i += 255) {
    const size_t n = std::min<size_t>(255, data.size() - i);
    s.push_back(static_cast<char>(n));
    s += data.substr(i, n);
  }
  s.push_back(0);
  return s;
}
// Every pixel as a literal right after a clear code: the code width never changes.
Codes Literals(int minCodeSize, const std::vector<int>& pixels) {
  const int clear = 1 << minCodeSize, w = minCodeSize + 1;
  Codes c;
  for (int p : pixels) {
    c.push_back({clear, w});
    c.push_back({p, w});
  }
  c.push_back({clear + 1, w});
  return c;
}

struct Gif {
  std::string s;
  Gif& Header(int w, int h, int packed, int bg = 0, const char* version = "89a") {
    s += std::string("GIF") + version + Le16(w) + Le16(h);
    s.push_back(static_cast<char>(packed));
    s.push_back(static_cast<char>(bg));
    s.push_back(0);
    return *this;
  }
  Gif& Table(const std::vector<uint32_t>& rgb, size_t entries) {
    for (size_t i = 0; i < entries; ++i) {
      const uint32_t c = i < rgb.size() ? rgb[i] : 0;
      s.push_back(static_cast<char>(c >> 16));
      s.push_back(static_cast<char>(c >> 8));
      s.push_back(static_cast<char>(c));
    }
    return *this;
  }
  Gif& Gce(int disposal, bool transparent, int index, int delay) {
    s += "\x21\xF9\x04";
    s.push_back(static_cast<char>((disposal << 2) | (transparent ? 1 : 0)));
    s += Le16(delay);
    s.push_back(static_cast<char>(index));
    s.push_back(0);
    return *this;
  }
  Gif& Loop(int count) {
    s += std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16) + Le16(count);
    s.push_back(0);
    return *this;
  }
  Gif& Descriptor(int l, int t, int w, int h, int packed) {
    s += "," + Le16(l) + Le16(t) + Le16(w) + Le16(h);
    s.push_back(static_cast<char>(packed));
    return *this;
  }
  Gif& Data(int minCodeSize, const Codes& codes) {
    s.push_back(static_cast<char>(minCodeSize));
    s += SubBlocks(PackBits(codes));
    return *this;
  }
  Gif& Frame(int l, int t, int w, int h, const std::vector<int>& pixels, int packed = 0) {
    return Descriptor(l, t, w, h, packed).Data(3, Literals(3, pixels));
  }
  Gif& End() {
    s += ";";
    return *this;
  }
};

constexpr uint32_t kOpaque = 0xFF000000;
const std::vector<uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                        0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF};

// giflib as the independent reader of what we write.
struct GifReadResult {
  int error = 0;
  GifFileType* gif = nullptr;
  ~GifReadResult() {
    int e;
    if (gif) DGifCloseFile(gif, &e);
  }
};
struct Cursor {
  const std::string* data;
  size_t pos = 0;
};
int ReadCursor(GifFileType* g, GifByteType* buf, int n) {
  auto* c = static_cast<Cursor*>(g->UserData);
  const size_t k = std::min<size_t>(static_cast<size_t>(n), c->data->size() - c->pos);
  std::memcpy(buf, c->data->data() + c->pos, k);
  c->pos += k;
  return static_cast<int>(k);
}
void Slurp(const std::string& bytes, GifReadResult& r, Cursor& cur) {
  cur.data = &bytes;
  r.gif = DGifOpen(&cur, ReadCursor, &r.error);
  ASSERT_NE(r.gif, nullptr);
  ASSERT_EQ(DGifSlurp(r.gif), GIF_OK) << GifErrorString(r.gif->Error);
}

int WriteString(GifFileType* g, const GifByteType* buf, int n) {
  static_cast<std::string*>(g->UserData)->append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
  return n;
}

// Codes of a GIF data stream read back with the format's own width rule.
std::vector<int> ReadCodes(const std::vector<uint8_t>& stream) {
  std::string data;
  size_t p = 1;
  while (p < stream.size() && stream[p] != 0) {
    data.append(reinterpret_cast<const char*>(&stream[p + 1]), stream[p]);
    p += 1 + stream[p];
  }
  const int min = stream[0], clear = 1 << min;
  int width = min + 1, next = clear + 2;
  bool first = true;
  std::vector<int> codes;
  size_t bit = 0;
  while (bit + static_cast<size_t>(width) <= data.size() * 8) {
    int code = 0;
    for (int k = 0; k < width; ++k, ++bit)
      code |= ((static_cast<uint8_t>(data[bit / 8]) >> (bit % 8)) & 1) << k;
    codes.push_back(code);
    if (code == clear + 1) break;
    if (code == clear) {
      width = min + 1;
      next = clear + 2;
      first = true;
      continue;
    }
    if (!first && next < 4096 && ++next == (1 << width) && width < 12) ++width;
    first = false;
  }
  return codes;
}

struct GifCodec : CodecFixture {
  TGIFFileFormat& codec() { return *FindImageFileFormatByClass<TGIFFileFormat>(); }
};

// Keeps the indexed frames so that palettes can be looked at.
class RawGif : public TGIFFileFormat {
public:
  void Init() {
    Construct();
    FLoadAnimated = 0;
  }
};

}  // namespace

TEST_F(GifCodec, RecognisesOnlyCompleteHeaders) {
  const std::string full = Gif().Header(1, 1, 0).s;
  struct Case {
    std::string bytes;
    bool ok;
  } cases[] = {{full, true},
               {full.substr(0, 12), false},
               {Gif().Header(1, 1, 0, 0, "87a").s, true},
               {Gif().Header(1, 1, 0, 0, "88a").s, false},
               {"GIF89" + std::string(8, '\0'), false}};
  for (const Case& c : cases) EXPECT_EQ(TestBytes(codec(), c.bytes), c.ok) << c.bytes.size();
}

TEST_F(GifCodec, DecodesAHandMadeFileWithAGlobalTable) {
  // 3 x 2, size code 1 (4 entries), codes that grow the table and need the KwKwK case:
  // pixels 1 1 1 2 2 3 from clear, 1, 6 (= "1 1", not yet defined), 2, 2, 3, end.
  const std::string file = Gif()
                               .Header(3, 2, 0x81)
                               .Table(kPalette, 4)
                               .Descriptor(0, 0, 3, 2, 0)
                               .Data(2, {{4, 3}, {1, 3}, {6, 3}, {2, 3}, {2, 4}, {3, 4}, {5, 4}})
                               .End()
                               .s;
  Images img;
  ASSERT_TRUE(LoadBytes(codec(), file, img));
  ASSERT_EQ(img.size(), 1u);
  ASSERT_EQ(img[0].Format, ifA8R8G8B8);
  const uint32_t want[6] = {0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFF0000FF};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(ArgbAt(img[0], i % 3, i / 3), want[i]) << i;
}

TEST_F(GifCodec, LocalTablesTransparencyAndInterlace) {
  // Frame 1: 1 x 8 interlaced with a local table; rows arrive in the order 0 4 2 6 1 3 5 7.
  // Its transparent index 7 lets the background through, which is that transparent entry.
  const std::string file =
      Gif()
          .Header(1, 8, 0x82)
          .Table(kPalette, 8)
          .Gce(0, true, 7, 0)
          .Descriptor(0, 0, 1, 8, 0xC2)
          .Table({0x101010, 0x202020, 0x303030, 0x404040, 0x505050, 0x606060, 0x707070, 0x808080}, 8)
          .Data(3, Literals(3, {0, 1, 2, 3, 4, 5, 6, 7}))
          .End()
          .s;
  Images img;
  ASSERT_TRUE(LoadBytes(codec(), file, img));
  ASSERT_EQ(img.size(), 1u);
  const int rowValue[8] = {0, 4, 2, 5, 1, 6, 3, 7};
  for (int y = 0; y < 8; ++y) {
    const uint32_t grey = 0x10u * static_cast<uint32_t>(rowValue[y] + 1);
    const uint32_t rgb = grey << 16 | grey << 8 | grey;
    EXPECT_EQ(ArgbAt(img[0], 0, y), rowValue[y] == 7 ? rgb : (kOpaque | rgb)) << y;
  }
}

TEST_F(GifCodec, ComposesFramesByTheirDisposal) {
  // Screen 4 x 1. Frame 0 fills it (leave), frame 1 at x 1 restores the background, frame 2
  // at x 2 restores the previous state, frame 3 at x 3 stays.
  const std::string file = Gif()
                               .Header(4, 1, 0x82)
                               .Table(kPalette, 8)
                               .Loop(2)
                               .Gce(1, false, 0, 7)
                               .Frame(0, 0, 4, 1, {1, 1, 1, 1})
                               .Gce(2, false, 0, 7)
                               .Frame(1, 0, 1, 1, {2})
                               .Gce(3, false, 0, 7)
                               .Frame(2, 0, 1, 1, {3})
                               .Gce(0, false, 0, 7)
                               .Frame(3, 0, 1, 1, {4})
                               .End()
                               .s;
  Images img;
  ASSERT_TRUE(LoadBytes(codec(), file, img));
  ASSERT_EQ(img.size(), 4u);
  const uint32_t A = 0xFFFF0000, B = 0xFF00FF00, C = 0xFF0000FF, D = 0xFFFFFF00, Z = 0xFF000000;
  const uint32_t want[4][4] = {{A, A, A, A}, {A, B, A, A}, {A, Z, C, A}, {A, Z, A, D}};
  for (int f = 0; f < 4; ++f) {
    EXPECT_EQ(img[f].Width, 4);
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ArgbAt(img[f], x, 0), want[f][x]) << f << "," << x;
  }
  TMetadata& m = codec().Metadata();
  EXPECT_EQ(std::get<int32_t>(m.GetMetaByIdMulti("AnimationLoops", 0)), 3);
  for (int f = 0; f < 4; ++f) EXPECT_EQ(std::get<int32_t>(m.GetMetaByIdMulti("FrameDelay", f)), 70);
}

TEST_F(GifCodec, ComposesTransparentFramesAndReplaysAfterRestorePrevious) {
  // Screen 4 x 1, background index 3 (blue). Frame 1 lets frame 0 show through its transparent
  // pixel and restores the background; frame 0 had no transparency but frame 1 has, so its
  // rectangle becomes frame 1's transparent entry. Frame 2 restores the previous state, so frame
  // 3 starts from its own background and replays frames 0 (drawn) and 1 (its rectangle cleared
  // to that background).
  const std::string file = Gif()
                               .Header(4, 1, 0x82, 3)
                               .Table(kPalette, 8)
                               .Gce(1, false, 0, 0)
                               .Frame(0, 0, 4, 1, {1, 1, 1, 1})
                               .Gce(2, true, 7, 0)
                               .Frame(1, 0, 2, 1, {7, 2})
                               .Gce(3, true, 0, 0)
                               .Frame(0, 0, 2, 1, {0, 4})
                               .Gce(0, false, 0, 0)
                               .Frame(3, 0, 1, 1, {6})
                               .End()
                               .s;
  Images img;
  ASSERT_TRUE(LoadBytes(codec(), file, img));
  ASSERT_EQ(img.size(), 4u);
  const uint32_t R = 0xFFFF0000, G = 0xFF00FF00, B = 0xFF0000FF, Y = 0xFFFFFF00, M = 0xFFFF00FF,
                 T = 0x00FFFFFF;
  const uint32_t want[4][4] = {{R, R, R, R}, {R, R, G, R}, {R, Y, T, R}, {R, B, B, M}};
  for (int f = 0; f < 4; ++f)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(ArgbAt(img[f], x, 0), want[f][x]) << f << "," << x;
}

// Random sequences of every disposal (reserved ones too), transparent pixels, frames that fill
// the screen or part of it and a first frame that reaches past the declared screen, against a
// composition made here frame by frame from the disposal rules: each frame from the one before
// unless that one restores the previous state, else from its own background with the frames
// since the last that cleared the whole screen replayed.
TEST_F(GifCodec, ComposedFramesFollowTheDisposalRulesForAnySequence) {
  struct Frame {
    int l, t, w, h, disposal;
    bool transparent, gce;
    int index;
    std::vector<int> pixels;
  };
  const int W = 7, H = 5;  // the screen once the first frame has grown it
  using Canvas = std::vector<uint32_t>;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rnd(seed);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rnd); };
    const int back = pick(0, 7);
    std::vector<Frame> frames;
    for (int i = 0; i < 40; ++i) {
      Frame f;
      if (i == 0) {
        f.l = 1, f.t = 1, f.w = 6, f.h = 4;
      } else if (pick(0, 4) == 0) {
        f.l = 0, f.t = 0, f.w = W, f.h = H;
      } else {
        f.w = pick(1, W), f.h = pick(1, H), f.l = pick(0, W - f.w), f.t = pick(0, H - f.h);
      }
      const int d = pick(0, 6);
      f.disposal = d >= 5 ? 3 : d;  // 4 stands for the reserved values
      f.gce = pick(0, 9) != 0;
      if (!f.gce) f.disposal = 0;
      f.transparent = f.gce && pick(0, 1) == 1;
      f.index = pick(0, 7);
      for (int p = 0; p < f.w * f.h; ++p) f.pixels.push_back(pick(0, 7));
      frames.push_back(f);
    }
    Gif g;
    g.Header(6, 4, 0x82, back).Table(kPalette, 8);
    for (const Frame& f : frames) {
      if (f.gce) g.Gce(f.disposal, f.transparent, f.index, 0);
      g.Frame(f.l, f.t, f.w, f.h, f.pixels);
    }
    Images img;
    ASSERT_TRUE(LoadBytes(codec(), g.End().s, img));
    ASSERT_EQ(img.size(), frames.size());

    auto colour = [&](const Frame& f, int index) {
      const uint32_t rgb = kPalette[size_t(index)];
      return f.transparent && index == f.index ? rgb : kOpaque | rgb;
    };
    auto fill = [&](Canvas& c, const Frame& f, uint32_t v) {
      for (int y = f.t; y < f.t + f.h; ++y)
        for (int x = f.l; x < f.l + f.w; ++x) c[size_t(y * W + x)] = v;
    };
    auto draw = [&](Canvas& c, const Frame& f) {
      for (int p = 0; p < f.w * f.h; ++p) {
        const uint32_t v = colour(f, f.pixels[size_t(p)]);
        if (v >> 24) c[size_t((f.t + p / f.w) * W + f.l + p % f.w)] = v;
      }
    };
    std::vector<Canvas> want;
    for (size_t i = 0; i < frames.size(); ++i) {
      const Frame& f = frames[i];
      const uint32_t background = colour(f, f.transparent ? f.index : back);
      Canvas c;
      if (i > 0 && frames[i - 1].disposal != 3) {
        const Frame& p = frames[i - 1];
        c = want.back();
        if (p.disposal == 2) fill(c, p, p.transparent ? colour(p, p.index) : background);
      } else {
        c.assign(size_t(W * H), background);
        size_t k = 0;
        for (size_t j = i; j-- > 0;)
          if (frames[j].disposal == 2 && frames[j].w == W && frames[j].h == H) {
            k = j;
            break;
          }
        for (size_t j = k; j < i; ++j) {
          if (frames[j].disposal <= 1) draw(c, frames[j]);
          if (frames[j].disposal == 2 && j != k) fill(c, frames[j], background);
        }
      }
      draw(c, f);
      want.push_back(c);
    }
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(img[i].Width, W);
      ASSERT_EQ(img[i].Height, H);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          ASSERT_EQ(ArgbAt(img[i], x, y), want[i][size_t(y * W + x)])
              << "frame " << i << " at " << x << "," << y;
    }
  }
}

// Frames after one that restores the previous state are made from a replay of the frames before,
// held as a picture of its own: the load keeps one frame fewer to stay within its bound, and only
// when a frame it keeps needs that replay. With a limit of 40 pixels, 5 frames of 4 x 2 fit.
TEST_F(GifCodec, AReplayAfterARestorePreviousFrameCountsAgainstTheLoadBound) {
  const std::vector<int> px(8, 1);
  SetMaxImagePixels(40);
  const struct {
    int restoring;  // the frame that restores the previous state, -1: none
    size_t kept;
  } cases[] = {{-1, 5}, {1, 4}, {3, 4}, {4, 5}, {5, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.restoring);
    Gif g;
    g.Header(4, 2, 0x82).Table(kPalette, 8);
    for (int i = 0; i < 6; ++i) g.Gce(i == c.restoring ? 3 : 1, false, 0, 10).Frame(0, 0, 4, 2, px);
    Images img;
    ASSERT_TRUE(LoadBytes(codec(), g.End().s, img));
    EXPECT_EQ(img.size(), c.kept);
    EXPECT_EQ(std::get<int32_t>(codec().Metadata().GetMetaByIdMulti("FramesInFile", 0)), 6);
  }
  SetMaxImagePixels(0);
}

// Holding a frame costs more than its pixels: a file of a great many one-pixel frames stops once
// what its frames hold beside their pixels fills the allowance for it, and says how many frames
// the file has, while an animation of 2,000 frames loads whole. The load holds no more than that
// allowance beside its input buffer (20,000 frames held about 28 MB). Broken frames are dropped
// without cost: as many before a good one leave it in.
TEST_F(GifCodec, FramesStopWhereWhatTheyHoldFillsItsAllowance) {
  struct Restore {
    ~Restore() { SetMaxFrameHoldingBytes(0); }
  } restore;
  const int n = 20000;
  const std::string pixel = Gif().Gce(1, false, 0, 10).Frame(0, 0, 1, 1, {1}).s;
  const std::string broken = Gif().Descriptor(0, 0, 1, 1, 0).Data(2, {{4, 3}, {6, 3}, {5, 3}}).s;
  const std::string header = Gif().Header(1, 1, 0x87).Table(kPalette, 256).s;
  std::string many = header, real = header, brokenFirst = header;
  for (int i = 0; i < n; ++i) many += pixel, brokenFirst += broken;
  const std::vector<int> block(16 * 16, 2);
  for (int i = 0; i < 2000; ++i) real += Gif().Gce(1, false, 0, 10).Frame(0, 0, 16, 16, block).s;

  Images img;
  ASSERT_TRUE(LoadBytes(codec(), real + ";", img));
  EXPECT_EQ(img.size(), 2000u);
  EXPECT_FALSE(std::holds_alternative<int32_t>(codec().Metadata().GetMetaByIdMulti("FramesInFile", 0)));

  constexpr int64_t kAllowance = 4 << 20;
  SetMaxFrameHoldingBytes(kAllowance);
  const std::string file = many + ";";
  {
    const vmtest::TAllocationMeter meter;
    ASSERT_TRUE(LoadBytes(codec(), file, img));
    EXPECT_LE(meter.Peak(), kAllowance + static_cast<int64_t>(file.size()) + (1 << 20));
  }
  EXPECT_GT(img.size(), 1000u);
  EXPECT_LT(img.size(), size_t(n));
  EXPECT_EQ(std::get<int32_t>(codec().Metadata().GetMetaByIdMulti("FramesInFile", 0)), n);
  ASSERT_TRUE(LoadBytes(codec(), brokenFirst + pixel + ";", img));
  EXPECT_EQ(img.size(), 1u);
}

TEST_F(GifCodec, LoopCountZeroMeansEndless) {
  const std::string file = Gif().Header(1, 1, 0x80).Table(kPalette, 2).Loop(0).Frame(0, 0, 1, 1, {1}).End().s;
  Images img;
  ASSERT_TRUE(LoadBytes(codec(), file, img));
  EXPECT_EQ(std::get<int32_t>(codec().Metadata().GetMetaByIdMulti("AnimationLoops", 0)), 0);
}

// The load bound is the pixel limit in 32 bits: with a limit of 40 pixels (160 bytes), 5 composed
// frames of a 4 x 2 screen fit.
TEST_F(GifCodec, FramesPastTheLoadBoundAreLeftOutAndTheFileCountIsReported) {
  const std::vector<int> px(8, 1);
  auto animation = [&](int frames) {
    Gif g;
    g.Header(4, 2, 0x82).Table(kPalette, 8);
    for (int i = 0; i < frames; ++i) g.Gce(1, false, 0, 10).Frame(0, 0, 4, 2, px);
    return g.End().s;
  };
  SetMaxImagePixels(40);
  const struct {
    int frames;
    size_t kept;
    int inFile;  // 0: not reported
  } cases[] = {{6, 5, 6}, {5, 5, 0}, {12, 5, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    Images img;
    ASSERT_TRUE(LoadBytes(codec(), animation(c.frames), img));
    EXPECT_EQ(img.size(), c.kept);
    const rtl::Variant reported = codec().Metadata().GetMetaByIdMulti("FramesInFile", 0);
    if (c.inFile) {
      EXPECT_EQ(std::get<int32_t>(reported), c.inFile);
    } else {
      EXPECT_FALSE(std::holds_alternative<int32_t>(reported));
    }
  }
  SetMaxImagePixels(0);
}

TEST_F(GifCodec, FrameGeometryAgainstTheScreen) {
  // Frame 0: width 0 takes the screen width. Frame 1: left far outside, dropped.
  // Frame 2: reaches past the screen, which grows to cover it.
  const std::string file = Gif()
                               .Header(2, 1, 0x81)
                               .Table(kPalette, 4)
                               .Frame(0, 0, 0, 1, {1, 2})
                               .Frame(500, 0, 1, 1, {3})
                               .Frame(2, 0, 1, 1, {3})
                               .End()
                               .s;
  Images img;
  ASSERT_TRUE(LoadBytes(codec(), file, img));
  ASSERT_EQ(img.size(), 2u);
  EXPECT_EQ(img[1].Width, 3);
  EXPECT_EQ(ArgbAt(img[1], 0, 0), 0xFFFF0000u);
  EXPECT_EQ(ArgbAt(img[1], 1, 0), 0xFF00FF00u);
  EXPECT_EQ(ArgbAt(img[1], 2, 0), 0xFF0000FFu);
  // A zero screen with a zero-sized frame gives no frame at all: the load fails cleanly.
  EXPECT_FALSE(LoadBytes(codec(), Gif().Header(0, 0, 0).Frame(0, 0, 0, 0, {1}).End().s, img));
}

TEST_F(GifCodec, ColourCubeWhenThereIsNoTable) {
  RawGif raw;
  raw.Init();
  for (int sizeCode : {7, 0}) {
    Images img;
    ASSERT_TRUE(LoadBytes(raw, Gif().Header(1, 1, sizeCode).Frame(0, 0, 1, 1, {1}).End().s, img));
    ASSERT_EQ(img[0].Format, ifIndex8);
    const TColor32Rec* pal = img[0].Palette;
    const int filled = sizeCode == 7 ? 256 : 2;
    for (int i = 0; i < 256; ++i) {
      const uint32_t want = i < filled ? Color32(255, static_cast<uint8_t>((i >> 5) * 255 / 7),
                                                 static_cast<uint8_t>(((i >> 2) & 7) * 255 / 7),
                                                 static_cast<uint8_t>((i & 3) * 255 / 3))
                                             .Color
                                       : 0;
      ASSERT_EQ(pal[i].Color, want) << sizeCode << ":" << i;
    }
  }
}

TEST_F(GifCodec, BrokenFramesAreDroppedAndTheRestLoads) {
  const std::string good = Gif().Frame(0, 0, 1, 1, {2}).s;
  struct Case {
    const char* what;
    std::string frame;
  } cases[] = {
      {"code size 1", Gif().Descriptor(0, 0, 1, 1, 0).Data(1, {{2, 2}, {1, 2}, {3, 2}}).s},
      {"code size 10", Gif().Descriptor(0, 0, 1, 1, 0).Data(10, {{1024, 11}, {1, 11}, {1025, 11}}).s},
      // After a clear nothing is defined: the first free code is not yet a string.
      {"free code after clear", Gif().Descriptor(0, 0, 2, 1, 0).Data(2, {{4, 3}, {6, 3}, {5, 3}}).s},
      {"code above the free code",
       Gif().Descriptor(0, 0, 2, 1, 0).Data(2, {{4, 3}, {1, 3}, {7, 3}, {5, 3}}).s},
  };
  const std::string header = Gif().Header(2, 1, 0x81).Table(kPalette, 4).s;
  for (const Case& c : cases) {
    // Before the good frame and as the last one, which is decoded onto its composed picture.
    for (const std::string& file : {header + c.frame + good + ";", header + good + c.frame + ";"}) {
      Images img;
      ASSERT_TRUE(LoadBytes(codec(), file, img)) << c.what;
      ASSERT_EQ(img.size(), 1u) << c.what;
      EXPECT_EQ(ArgbAt(img[0], 0, 0), 0xFF00FF00u) << c.what;
    }
  }
}

TEST_F(GifCodec, StringsPastTheLastPixelAreCut) {
  // Code size 2: clear 4, end 5, first free code 6. The frames hold fewer pixels than the codes
  // give: a string crossing the end keeps its head.
  struct Case {
    const char* what;
    int width;
    Codes codes;
    std::vector<uint32_t> want;
  } cases[] = {
      // 1, 2 (defines 6 = "1 2"), 6: 1 2 1 2 into three pixels.
      {"defined string", 3, {{4, 3}, {1, 3}, {2, 3}, {6, 3}, {5, 3}}, {0xFFFF0000, 0xFF00FF00, 0xFFFF0000}},
      // 2, 1 (6 = "2 1"), 6 (7 = "1 2", codes grow to 4 bits), then 8 while it is being defined
      // ("2 1 2"): 2 1 2 1 2 1 2 into six or five pixels.
      {"string being defined, its last pixel cut",
       6,
       {{4, 3}, {2, 3}, {1, 3}, {6, 3}, {8, 4}, {5, 4}},
       {0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000}},
      {"string being defined, two pixels cut",
       5,
       {{4, 3}, {2, 3}, {1, 3}, {6, 3}, {8, 4}, {5, 4}},
       {0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00}},
      // 2, 1 (6 = "2 1"), 7 while defined ("1 1", and codes grow to 4 bits), 6 ("2 1"):
      // 2 1 1 1 2 1 into five pixels.
      {"cut inside a chain",
       5,
       {{4, 3}, {2, 3}, {1, 3}, {7, 3}, {6, 4}, {5, 4}},
       {0xFF00FF00, 0xFFFF0000, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00}},
  };
  for (const Case& c : cases) {
    const std::string file = Gif()
                                 .Header(c.width, 1, 0x81)
                                 .Table(kPalette, 4)
                                 .Descriptor(0, 0, c.width, 1, 0)
                                 .Data(2, c.codes)
                                 .End()
                                 .s;
    Images img;
    ASSERT_TRUE(LoadBytes(codec(), file, img)) << c.what;
    ASSERT_EQ(img.size(), 1u) << c.what;
    for (int x = 0; x < c.width; ++x)
      EXPECT_EQ(ArgbAt(img[0], x, 0), c.want[static_cast<size_t>(x)]) << c.what << " " << x;
  }
}

TEST_F(GifCodec, TruncatedFilesLoadWhatIsThere) {
  // Data that stops before the end code keeps the pixels decoded so far; a cut anywhere else
  // ends the file quietly.
  const std::string file =
      Gif().Header(4, 1, 0x81).Table(kPalette, 4).Frame(0, 0, 4, 1, {1, 1, 2, 2}).End().s;
  for (size_t cut = 13; cut < file.size(); ++cut) {
    Images img;
    const bool ok = LoadBytes(codec(), file.substr(0, cut), img);
    if (ok) {
      EXPECT_EQ(img.size(), 1u) << cut;
    }
  }
  Images img;
  const size_t dataStart = file.find(',') + 10;
  ASSERT_TRUE(LoadBytes(codec(), file.substr(0, dataStart + 4), img));
  EXPECT_EQ(ArgbAt(img[0], 0, 0), 0xFFFF0000u);
  EXPECT_EQ(ArgbAt(img[0], 3, 0), 0xFF000000u);  // not reached: index 0, the table's black
}

TEST_F(GifCodec, LzwOutputIsExact) {
  // 0 0 0 0 0: clear, 0, then "0 0" (258) twice, end, all at 9 bits.
  std::vector<uint8_t> out;
  const uint8_t run[5] = {0, 0, 0, 0, 0};
  GifLzwEncode(run, 5, out);
  const std::string data = PackBits({{256, 9}, {0, 9}, {258, 9}, {258, 9}, {257, 9}});
  std::string want = std::string(1, '\x08') + SubBlocks(data);
  EXPECT_EQ(std::string(out.begin(), out.end()), want);

  // Random bytes add one string per code: after the clear, the codes up to the 4094th entry,
  // then the pending character as a literal and a clear code at 12 bits.
  std::mt19937 rng(7);
  std::vector<uint8_t> noise(20000);
  for (auto& b : noise) b = static_cast<uint8_t>(rng());
  out.clear();
  GifLzwEncode(noise.data(), noise.size(), out);
  const std::vector<int> codes = ReadCodes(out);
  ASSERT_GT(codes.size(), 3841u);
  EXPECT_EQ(codes[0], 256);
  EXPECT_EQ(codes[3839], 256);
  for (size_t i = 1; i < 3839; ++i) ASSERT_NE(codes[i], 256) << i;
}

TEST_F(GifCodec, LzwRoundTripsAndGiflibAgrees) {
  std::mt19937 rng(11);
  struct Case {
    const char* what;
    int w, h;
    int colours;
  } cases[] = {{"noise", 300, 200, 256},
               {"few colours", 517, 311, 3},
               {"one colour", 1000, 900, 1},
               {"tiny", 1, 1, 256}};
  for (const Case& c : cases) {
    TImageData src = Make(c.w, c.h, ifIndex8);
    ScopedImage own(src);
    auto* px = static_cast<uint8_t*>(src.Bits);
    for (int i = 0; i < c.w * c.h; ++i)
      px[i] = static_cast<uint8_t>(rng() % static_cast<unsigned>(c.colours));
    for (int i = 0; i < 256; ++i)
      src.Palette[i] = Color32(255, static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7);

    std::vector<uint8_t> stream;
    GifLzwEncode(px, static_cast<size_t>(c.w) * c.h, stream);
    std::vector<uint8_t> back(static_cast<size_t>(c.w) * c.h, 0xEE);
    std::string data;
    for (size_t p = 1; stream[p] != 0; p += 1 + stream[p])
      data.append(reinterpret_cast<const char*>(&stream[p + 1]), stream[p]);
    GifLzwDecode(reinterpret_cast<const uint8_t*>(data.data()), data.size(), stream[0], back.data(), c.w, c.h,
                 false);
    ASSERT_EQ(std::memcmp(back.data(), px, back.size()), 0) << c.what;
    // In pieces of any size the same pixels: a string cut by the end of one piece is finished
    // by the next.
    for (size_t piece : {size_t{1}, size_t{7}, size_t{4093}}) {
      GifLzwDecoder lzw(reinterpret_cast<const uint8_t*>(data.data()), data.size(), stream[0]);
      std::vector<uint8_t> pieces(back.size(), 0xEE);
      for (size_t at = 0, n = 1; at < pieces.size() && n > 0; at += n)
        n = lzw.Decode(pieces.data() + at, std::min(piece, pieces.size() - at));
      EXPECT_EQ(lzw.Stop(), GifLzwDecoder::lzwRunning) << c.what << " " << piece;
      ASSERT_EQ(std::memcmp(pieces.data(), px, pieces.size()), 0) << c.what << " " << piece;
    }

    bool ok = false;
    const std::string file = SaveBytes(codec(), {src}, &ok);
    ASSERT_TRUE(ok) << c.what;
    GifReadResult r;
    Cursor cur;
    Slurp(file, r, cur);
    ASSERT_EQ(r.gif->ImageCount, 1) << c.what;
    ASSERT_EQ(std::memcmp(r.gif->SavedImages[0].RasterBits, px, back.size()), 0) << c.what;
  }
}

TEST_F(GifCodec, ReadsWhatGiflibWrites) {
  // Two interlaced frames from giflib's encoder, rows handed over in pass order.
  std::string file;
  int err = 0;
  GifFileType* g = EGifOpen(&file, WriteString, &err);
  ASSERT_NE(g, nullptr);
  EGifSetGifVersion(g, true);
  GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  ASSERT_EQ(EGifPutScreenDesc(g, 5, 9, 2, 0, map), GIF_OK);
  auto pixel = [](int f, int x, int y) { return static_cast<GifByteType>((x + y * 2 + f) % 4); };
  for (int f = 0; f < 2; ++f) {
    ASSERT_EQ(EGifPutImageDesc(g, 0, 0, 5, 9, true, nullptr), GIF_OK);
    const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int p = 0; p < 4; ++p)
      for (int y = start[p]; y < 9; y += step[p]) {
        GifByteType line[5];
        for (int x = 0; x < 5; ++x) line[x] = pixel(f, x, y);
        ASSERT_EQ(EGifPutLine(g, line, 5), GIF_OK);
      }
  }
  ASSERT_EQ(EGifCloseFile(g, &err), GIF_OK);
  GifFreeMapObject(map);

  Images img;
  ASSERT_TRUE(LoadBytes(codec(), file, img));
  ASSERT_EQ(img.size(), 2u);
  const uint32_t argb[4] = {0xFF000000, 0xFFFF0000, 0xFF00FF00, 0xFF0000FF};
  for (int f = 0; f < 2; ++f)
    for (int y = 0; y < 9; ++y)
      for (int x = 0; x < 5; ++x)
        ASSERT_EQ(ArgbAt(img[f], x, y), argb[pixel(f, x, y)]) << f << " " << x << "," << y;
}

TEST_F(GifCodec, SavesFramesOnTheLargestScreen) {
  TImageData a = Make(10, 10, ifIndex8), b = Make(20, 5, ifIndex8);
  ScopedImage oa(a), ob(b);
  for (int i = 0; i < 256; ++i) a.Palette[i] = b.Palette[i] = Color32(255, static_cast<uint8_t>(i), 0, 0);
  std::memset(b.Bits, 9, static_cast<size_t>(b.Size));
  bool ok = false;
  const std::string file = SaveBytes(codec(), {a, b}, &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(file.substr(0, 13), std::string("GIF89a") + Le16(20) + Le16(10) + std::string("\x70\0\0", 3));
  EXPECT_EQ(file.substr(13, 8), std::string("\x21\xF9\x04\x00\x41\x00\x00\x00", 8));
  EXPECT_EQ(file.back(), ';');

  GifReadResult r;
  Cursor cur;
  Slurp(file, r, cur);
  ASSERT_EQ(r.gif->SWidth, 20);
  ASSERT_EQ(r.gif->SHeight, 10);
  ASSERT_EQ(r.gif->ImageCount, 2);
  const TImageData* src[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    const SavedImage& s = r.gif->SavedImages[i];
    EXPECT_EQ(s.ImageDesc.Left, 0);
    EXPECT_EQ(s.ImageDesc.Top, 0);
    EXPECT_EQ(s.ImageDesc.Width, src[i]->Width);
    EXPECT_EQ(s.ImageDesc.Height, src[i]->Height);
    ASSERT_NE(s.ImageDesc.ColorMap, nullptr);
    EXPECT_EQ(s.ImageDesc.ColorMap->ColorCount, 256);
    EXPECT_EQ(s.ImageDesc.ColorMap->Colors[200].Red, 200);
    GraphicsControlBlock gcb;
    ASSERT_EQ(DGifSavedExtensionToGCB(r.gif, i, &gcb), GIF_OK);
    EXPECT_EQ(gcb.DelayTime, 65);
    EXPECT_EQ(std::memcmp(s.RasterBits, src[i]->Bits, static_cast<size_t>(src[i]->Size)), 0);
  }
}

TEST_F(GifCodec, SavesLoopCountAndDelaysFromMetadata) {
  TImageData a = Make(2, 2, ifA8R8G8B8, Argb({0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
  ScopedImage oa(a);
  struct Case {
    int loops, storedLoops;
  } cases[] = {{1, 0}, {5, 4}, {0, 0}};
  for (const Case& c : cases) {
    TMetadata& m = codec().Metadata();
    m.ClearMetaItemsForSaving();
    m.SetMetaItemForSaving("AnimationLoops", c.loops, 0);
    m.SetMetaItemForSaving("FrameDelay", 70, 0);
    const std::string file = SaveBytes(codec(), {a});
    EXPECT_EQ(file.substr(13, 19),
              std::string("\x21\xFF\x0BNETSCAPE2.0\x03\x01", 16) + Le16(c.storedLoops) + '\0');
    EXPECT_EQ(file.substr(32, 8), std::string("\x21\xF9\x04\x00\x07\x00\x00\x00", 8));
    // A round trip gives back the colours (the conversion to indexed keeps four colours exactly).
    Images img;
    ASSERT_TRUE(LoadBytes(codec(), file, img));
    EXPECT_EQ(BytesOf(img[0]), BytesOf(a));
  }
  // Without the item there is no loop block.
  codec().Metadata().ClearMetaItemsForSaving();
  EXPECT_EQ(SaveBytes(codec(), {a}).substr(13, 2), "\x21\xF9");
}
