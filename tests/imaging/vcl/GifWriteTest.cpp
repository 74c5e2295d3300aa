// Writing animations: every file is read back by giflib and by our own reader.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "GifBuilder.h"
#include "GifWriteTestUtil.h"
#include "imaging/vcl/GifAnim.h"
#include "rtl/Exceptions.h"

using namespace imaging;
using namespace giftest;

namespace giftest {

// Each row is zeroed first because the 1- and 4-bit pixels are ORed in, and so that row padding
// stays zero. 1-bit pixels go most significant bit first and 4-bit pixels high nibble first. For
// example, 1-bit x = 9 lands in byte 1 at shift 6.
std::unique_ptr<vcl::TBitmap> IndexedBitmap(vcl::TPixelFormat pf, int w, int h, const Colors& palette,
                                            const std::vector<uint8_t>& indices) {
  auto b = std::make_unique<vcl::TBitmap>();
  b->SetPixelFormat(pf);
  b->SetSize(w, h);
  std::vector<vcl::TPaletteEntry> entries;
  for (const Rgb& c : palette) entries.push_back({c[0], c[1], c[2], 0});
  b->SetPalette(entries);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = b->ScanLine(y);
    std::memset(row, 0, size_t(b->BytesPerLine()));
    for (int x = 0; x < w; ++x) {
      const uint8_t v = indices[size_t(y) * w + x];
      if (pf == vcl::pf1bit)
        row[x >> 3] |= uint8_t(v << (7 - (x & 7)));
      else if (pf == vcl::pf4bit)
        row[x >> 1] |= (x & 1) ? v : uint8_t(v << 4);
      else
        row[x] = v;
    }
  }
  return b;
}

std::string Save(TGifAnimImage& gif) {
  rtl::TMemoryStream s;
  gif.SaveToStream(s);
  // Copies the memory stream's whole content, so a failed SaveToStream would yield only what was
  // written before the throw.
  return std::string(reinterpret_cast<const char*>(s.Memory()), size_t(s.Size()));
}

// Feeds giflib from memory through its read callback. ok stays false and everything stays at its
// defaults if opening or DGifSlurp fails.
Peer DecodeWithGiflib(const std::string& bytes) {
  struct Src {
    const std::string* b;
    size_t pos;
  } src{&bytes, 0};
  int err = 0;
  GifFileType* g = DGifOpen(
      &src,
      [](GifFileType* f, GifByteType* d, int n) {
        auto* s = static_cast<Src*>(f->UserData);
        // Clamps the read to the bytes remaining; returning fewer than n tells giflib the data
        // ended early.
        const int k = int(std::min<size_t>(size_t(n), s->b->size() - s->pos));
        std::memcpy(d, s->b->data() + s->pos, size_t(k));
        s->pos += size_t(k);
        return k;
      },
      &err);
  Peer peer;
  if (!g) return peer;
  // A missing colour map becomes an empty table.
  auto table = [](const ColorMapObject* map) {
    Colors c;
    if (map)
      for (int i = 0; i < map->ColorCount; ++i)
        c.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
    return c;
  };
  // Sets loop from a NETSCAPE2.0 application block whose next sub-block starts with 1, reading the
  // count from the little-endian bytes after it. Each comment is gathered together with its
  // continuation sub-blocks into one string.
  auto collect = [&peer](const ExtensionBlock* blocks, int count) {
    for (int i = 0; i < count; ++i) {
      const ExtensionBlock& e = blocks[i];
      if (e.Function == APPLICATION_EXT_FUNC_CODE && e.ByteCount == 11 &&
          std::memcmp(e.Bytes, "NETSCAPE2.0", 11) == 0 && i + 1 < count && blocks[i + 1].ByteCount >= 3 &&
          blocks[i + 1].Bytes[0] == 1)
        peer.loop = blocks[i + 1].Bytes[1] | (blocks[i + 1].Bytes[2] << 8);
      // A comment's first sub-block and its continuations.
      if (e.Function == COMMENT_EXT_FUNC_CODE) {
        std::string text(reinterpret_cast<const char*>(e.Bytes), size_t(e.ByteCount));
        for (int k = i + 1; k < count && blocks[k].Function == CONTINUE_EXT_FUNC_CODE; ++k)
          text.append(reinterpret_cast<const char*>(blocks[k].Bytes), size_t(blocks[k].ByteCount));
        peer.comments.push_back(text);
      }
    }
  };
  if (DGifSlurp(g) == GIF_OK) {
    peer.ok = true;
    peer.screenWidth = g->SWidth;
    peer.screenHeight = g->SHeight;
    peer.background = g->SBackGroundColor;
    peer.global = table(g->SColorMap);
    for (int i = 0; i < g->ImageCount; ++i) {
      const SavedImage& s = g->SavedImages[i];
      PeerFrame f;
      f.left = s.ImageDesc.Left;
      f.top = s.ImageDesc.Top;
      f.width = s.ImageDesc.Width;
      f.height = s.ImageDesc.Height;
      f.local = table(s.ImageDesc.ColorMap);
      f.indices.assign(s.RasterBits, s.RasterBits + size_t(f.width) * f.height);
      GraphicsControlBlock gcb;
      // Without a control extension, delay, transparent and disposal keep -1.
      if (DGifSavedExtensionToGCB(g, i, &gcb) == GIF_OK) {
        f.delay = gcb.DelayTime;
        f.transparent = gcb.TransparentColor;
        f.disposal = gcb.DisposalMode;
      }
      collect(s.ExtensionBlocks, s.ExtensionBlockCount);
      peer.frames.push_back(std::move(f));
    }
    // The extensions after the last image are collected after the frames' ones, so comments come
    // out in file order.
    collect(g->ExtensionBlocks, g->ExtensionBlockCount);
  }
  // The handle is closed whether or not the slurp succeeded.
  DGifCloseFile(g, &err);
  return peer;
}

}  // namespace giftest

namespace {

// The same seed always gives the same values, each in 0..colours-1.
std::vector<uint8_t> Noise(size_t n, int colours, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& p : v) p = uint8_t(rng() % unsigned(colours));
  return v;
}

// Frames of every depth, palettes of sizes that are no power of two, pictures long enough for the
// encoder to start its table again, timing, transparency, disposal and positions.
TEST(GifAnimWrite, GiflibAndOurReaderDecodeWhatWasWritten) {
  struct FrameCase {
    const char* what;
    vcl::TPixelFormat pf;
    int w, h;
    int colours;  // palette size
    int left, top;
    uint16_t interval;
    int transparentIndex;  // -1: none
    TDisposalMethod disposal;
  };
  // The screen is the frames' extent: 320x240 from the noise frame. The 1x1 frame at (299, 199)
  // ends at 300x200, inside it. Intervals are milliseconds and delays hundredths, so 65535 is
  // written as 6553 and read back as 65530.
  const FrameCase frames[] = {
      {"8-bit, 100 colours: global table of 128", vcl::pf8bit, 300, 200, 100, 0, 0, 150, -1, dmUndefined},
      {"1-bit", vcl::pf1bit, 37, 11, 2, 5, 3, 155, 1, dmLeave},
      {"4-bit, 16 colours", vcl::pf4bit, 64, 33, 16, 0, 7, 0, 3, dmRestoreBackground},
      {"4-bit, 5 colours: 8 entries", vcl::pf4bit, 9, 9, 5, 1, 1, 40, -1, dmRestorePrevious},
      {"8-bit noise, 256 colours", vcl::pf8bit, 320, 240, 256, 0, 0, 65535, 200, dmUndefined},
      {"8-bit, 3 colours: 4 entries", vcl::pf8bit, 1, 1, 3, 299, 199, 10, 2, dmLeave},
  };
  TGifAnimImage gif;
  std::vector<std::vector<uint8_t>> indices;
  std::vector<Colors> palettes;
  unsigned seed = 1;
  for (const FrameCase& c : frames) {
    Colors palette;
    for (int i = 0; i < c.colours; ++i)
      palette.push_back({uint8_t(i * 7 + seed), uint8_t(255 - i), uint8_t(i * 13)});
    indices.push_back(Noise(size_t(c.w) * c.h, c.colours, seed++));
    palettes.push_back(palette);
    auto bitmap = IndexedBitmap(c.pf, c.w, c.h, palette, indices.back());
    const int index = gif.AddFrame(bitmap.get());
    TGifAnimFrame& f = gif.GetFrame(index);
    f.SetOrigin({c.left, c.top});
    f.SetAnimateInterval(c.interval);
    f.SetDisposalMethod(c.disposal);
    if (c.transparentIndex >= 0) {
      const Rgb& t = palette[size_t(c.transparentIndex)];
      f.SetTransparentColor(rtl::RGB(t[0], t[1], t[2]));
    }
  }
  gif.SetLooping(true);
  gif.SetRepeatCount(7);
  // palettes[0] becomes the global table, so the background colour is written as index 5.
  gif.SetBackgroundColor(rtl::RGB(palettes[0][5][0], palettes[0][5][1], palettes[0][5][2]));
  const std::string bytes = Save(gif);
  ASSERT_EQ(bytes.substr(0, 6), "GIF89a");

  const Peer peer = DecodeWithGiflib(bytes);
  ASSERT_TRUE(peer.ok);
  ASSERT_EQ(peer.frames.size(), std::size(frames));
  EXPECT_EQ(peer.loop, 7);
  EXPECT_EQ(peer.screenWidth, 320);
  EXPECT_EQ(peer.screenHeight, 240);
  EXPECT_EQ(peer.background, 5);
  // Rounds a table up to a power of two of at least 2, filling with black: 100 colours give 128, 5
  // give 8, 3 give 4 and 2 stay 2.
  auto padded = [](Colors c) {
    size_t n = 2;
    while (n < c.size()) n *= 2;
    c.resize(n, Rgb{0, 0, 0});
    return c;
  };
  // The first frame's table is the global one; the later frames have tables of their own.
  EXPECT_EQ(peer.global, padded(palettes[0]));
  auto back = Load(bytes);
  ASSERT_EQ(back->Count(), int(std::size(frames)));
  EXPECT_TRUE(back->Looping());
  EXPECT_EQ(back->RepeatCount(), 7);
  for (size_t i = 0; i < std::size(frames); ++i) {
    const FrameCase& c = frames[i];
    SCOPED_TRACE(c.what);
    const PeerFrame& p = peer.frames[i];
    EXPECT_EQ(p.left, c.left);
    EXPECT_EQ(p.top, c.top);
    EXPECT_EQ(p.width, c.w);
    EXPECT_EQ(p.height, c.h);
    EXPECT_EQ(p.indices, indices[i]);
    EXPECT_EQ(i == 0 ? peer.global : p.local, padded(palettes[i]));
    // Division truncates: an interval of 155 becomes delay 15, which our reader returns as 150.
    EXPECT_EQ(p.delay, c.interval / 10);
    EXPECT_EQ(p.transparent, c.transparentIndex);
    EXPECT_EQ(p.disposal, int(c.disposal));

    TGifAnimFrame& f = back->GetFrame(int(i));
    EXPECT_EQ(f.Origin(), (TPoint{c.left, c.top}));
    EXPECT_EQ(f.AnimateInterval(), c.interval / 10 * 10);
    EXPECT_EQ(f.DisposalMethod(), c.disposal);
    EXPECT_EQ(f.ColorCount(), int(padded(palettes[i]).size()));
    const std::vector<int> got = Indices(f.Bitmap());
    EXPECT_TRUE(std::equal(got.begin(), got.end(), indices[i].begin(), indices[i].end()));
    if (c.transparentIndex >= 0) {
      const Rgb& t = palettes[i][size_t(c.transparentIndex)];
      EXPECT_EQ(f.TransparentColor(), rtl::RGB(t[0], t[1], t[2]));
    } else {
      EXPECT_EQ(f.TransparentColor(), rtl::clNone);
    }
  }
}

// Deeper bitmaps are reduced to a table of at most 256 colours; the first one's becomes global.
TEST(GifAnimWrite, DeepBitmapsAreReducedToATable) {
  struct Case {
    const char* what;
    int colours;
  } cases[] = {{"few colours stay exact", 6}, {"a photograph's many colours", 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vcl::TBitmap b;
    b.SetPixelFormat(vcl::pf24bit);
    b.SetSize(100, 60);
    std::vector<uint32_t> colours;
    // i * 2654435761u wraps at 32 bits, and the shift keeps its top 24 bits as the RGB value.
    for (int i = 0; i < c.colours; ++i) colours.push_back(0xFF000000u | uint32_t(i * 2654435761u) >> 8);
    std::vector<uint32_t> row(100);
    for (int y = 0; y < 60; ++y) {
      // Pixels cycle through the colours in raster order: pixel y * 100 + x gets colour number (y
      // * 100 + x) mod count.
      for (int x = 0; x < 100; ++x) row[size_t(x)] = colours[size_t(y * 100 + x) % colours.size()];
      b.WritePixels(y, 0, 100, row.data());
    }
    TGifAnimImage gif;
    gif.AddFrame(&b);
    EXPECT_EQ(gif.Version(), gv87a);
    const Peer peer = DecodeWithGiflib(Save(gif));
    ASSERT_TRUE(peer.ok);
    ASSERT_EQ(peer.frames.size(), 1u);
    EXPECT_TRUE(peer.frames[0].local.empty());
    ASSERT_LE(peer.global.size(), 256u);
    EXPECT_EQ(gif.GlobalColorCount(), int(peer.global.size()));
    // Six exact colours pad to an 8-entry table, and each of the 6000 pixels' entries must equal
    // its source colour.
    if (c.colours <= 256) {
      EXPECT_EQ(peer.global.size(), 8u);
      // Exact colours: each pixel's entry is its colour.
      for (int i = 0; i < 6000; ++i) {
        const Rgb& e = peer.global[peer.frames[0].indices[size_t(i)]];
        const uint32_t want = colours[size_t(i) % colours.size()];
        ASSERT_EQ((uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2]), want & 0xFFFFFF) << i;
      }
    }
  }
}

TEST(GifAnimWrite, ReadAndWrittenUnchangedKeepsTheFramesData) {
  const std::vector<uint8_t> a = {1, 0, 0, 1, 1, 1}, b = {3, 2, 1, 0};
  const std::string lzwA = LiteralLzw(a, 2), lzwB = LiteralLzw(b, 2);
  const std::string file = Gif()
                               .Header(6, 4, {{0, 0, 0}, {255, 255, 255}}, 1)
                               .Loop(0)
                               .Gce(1 | (2 << 2), 15, 1)
                               .Image(0, 0, 3, 2, lzwA)
                               .Comment({"frame"})
                               .Image(2, 2, 2, 2, lzwB, Ramp(4), true)
                               .Comment({"file"})
                               .Trailer()
                               .b;
  auto gif = Load(file);
  const std::string out = Save(*gif);
  // Finding the original LZW bytes in the output shows the unchanged frames were copied rather
  // than encoded again.
  EXPECT_NE(out.find(lzwA), std::string::npos);
  EXPECT_NE(out.find(lzwB), std::string::npos);
  const Peer peer = DecodeWithGiflib(out);
  ASSERT_TRUE(peer.ok);
  ASSERT_EQ(peer.frames.size(), 2u);
  // The screen is recomputed from the frames.
  EXPECT_EQ(peer.screenWidth, 4);
  EXPECT_EQ(peer.screenHeight, 4);
  EXPECT_EQ(peer.background, 1);
  EXPECT_EQ(peer.loop, 0);
  EXPECT_EQ(peer.frames[0].delay, 15);
  EXPECT_EQ(peer.frames[0].transparent, 1);
  EXPECT_EQ(peer.frames[0].disposal, 2);
  EXPECT_EQ(peer.frames[1].local, Ramp(4));
  EXPECT_EQ(peer.comments, (std::vector<std::string>{"frame", "file"}));
  auto back = Load(out);
  EXPECT_EQ(Indices(back->GetFrame(1).Bitmap()), (std::vector<int>{3, 2, 1, 0}));
  EXPECT_TRUE(back->GetFrame(1).Interlaced());
  // The comment between the two images belongs to frame 1 in our reader; only the one after the
  // last image is the file's.
  EXPECT_EQ(back->Comment().Count(), 1);
  EXPECT_EQ(back->GetFrame(1).Comment()[0], "frame");
}

TEST(GifAnimWrite, LongCommentsAreSplitIntoSubBlocks) {
  std::string longLine(600, 'x');
  for (size_t i = 0; i < longLine.size(); ++i) longLine[i] = char('a' + i % 26);
  auto bitmap = IndexedBitmap(vcl::pf8bit, 2, 2, Ramp(4), {0, 1, 2, 3});
  TGifAnimImage gif;
  gif.AddFrame(bitmap.get());
  rtl::TStringList frameComment;
  frameComment.Add(std::string(300, 'f'));
  // An empty line adds nothing between the lines around it, so giflib reads the frame's comment as
  // the 300 f's directly followed by "end".
  frameComment.Add("");  // no sub-block for an empty line
  frameComment.Add("end");
  gif.GetFrame(0).SetComment(frameComment);
  rtl::TStringList fileComment;
  fileComment.Add(longLine);
  gif.SetComment(fileComment);
  const std::string out = Save(gif);
  const Peer peer = DecodeWithGiflib(out);
  ASSERT_TRUE(peer.ok);
  EXPECT_EQ(peer.comments, (std::vector<std::string>{std::string(300, 'f') + "end", longLine}));
  auto back = Load(out);
  // Our reader keeps one line per sub-block.
  std::string joined;
  for (int i = 0; i < back->Comment().Count(); ++i) joined += back->Comment()[i];
  EXPECT_EQ(joined, longLine);
  // Sub-blocks hold at most 255 bytes, so the 600-byte line is written as 255 + 255 + 90 bytes and
  // read back as three lines.
  EXPECT_EQ(back->Comment().Count(), 3);
}

TEST(GifAnimWrite, VersionAndLoopExtension) {
  auto bitmap = IndexedBitmap(vcl::pf8bit, 2, 1, Ramp(2), {0, 1});
  TGifAnimImage gif;
  gif.SetLooping(true);
  gif.AddFrame(bitmap.get());
  EXPECT_EQ(gif.Version(), gv87a);
  std::string out = Save(gif);
  EXPECT_EQ(out.substr(0, 6), "GIF87a");
  // A single frame stays GIF87a and gets no loop extension even with looping on.
  EXPECT_EQ(out.find("NETSCAPE2.0"), std::string::npos) << "one frame: no loop extension";
  gif.AddFrame(bitmap.get());
  EXPECT_EQ(gif.Version(), gv89a);
  out = Save(gif);
  EXPECT_EQ(out.substr(0, 6), "GIF89a");
  // With no repeat count set, the extension's count reads back as 1.
  EXPECT_EQ(DecodeWithGiflib(out).loop, 1);
}

TEST(GifAnimWrite, Failures) {
  TGifAnimImage empty;
  rtl::TMemoryStream s;
  try {
    empty.SaveToStream(s);
    ADD_FAILURE() << "no failure";
  } catch (const vcl::EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), "No GIF Data to write");
  }
  // Grayscale also refuses an image without frames.
  EXPECT_THROW(empty.Grayscale(false), vcl::EInvalidGraphicOperation);
  // A frame whose bitmap is empty has nothing to encode.
  TGifAnimImage gif;
  auto bitmap = IndexedBitmap(vcl::pf8bit, 2, 1, Ramp(2), {0, 1});
  gif.AddFrame(bitmap.get());
  gif.GetFrame(0).Bitmap().SetSize(0, 0);
  EXPECT_THROW(gif.SaveToStream(s), vcl::EInvalidGraphicOperation);
  // The failure comes before any byte reaches the stream.
  EXPECT_EQ(s.Size(), 0);
}

TEST(GifAnimWrite, TheTableCoversEveryIndexAndSizesFitTheDescriptor) {
  // Indices past a short palette widen the table instead of reaching past it.
  auto shortPalette = IndexedBitmap(vcl::pf4bit, 3, 1, Ramp(3), {0, 9, 2});
  TGifAnimImage gif;
  gif.AddFrame(shortPalette.get());
  const Peer peer = DecodeWithGiflib(Save(gif));
  ASSERT_TRUE(peer.ok);
  EXPECT_EQ(peer.global.size(), 16u);
  EXPECT_EQ(peer.frames.at(0).indices, (std::vector<uint8_t>{0, 9, 2}));

  // 65536 does not fit the descriptor's 16-bit width field, so encoding fails and the stream stays
  // empty.
  auto wide = IndexedBitmap(vcl::pf8bit, 65536, 1, Ramp(2), std::vector<uint8_t>(65536, 1));
  TGifAnimImage tooWide;
  tooWide.AddFrame(wide.get());
  rtl::TMemoryStream s;
  try {
    tooWide.SaveToStream(s);
    ADD_FAILURE() << "no failure";
  } catch (const vcl::EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(), "GIF image encoding error");
  }
  EXPECT_EQ(s.Size(), 0);
}

TEST(GifAnimWrite, WriteDataPrefixesTheLength) {
  auto bitmap = IndexedBitmap(vcl::pf4bit, 3, 3, Ramp(16), {0, 1, 2, 3, 4, 5, 6, 7, 8});
  TGifAnimImage gif;
  gif.AddFrame(bitmap.get());
  rtl::TMemoryStream s;
  gif.WriteData(s);
  ASSERT_GT(s.Size(), 4);
  const uint8_t* m = s.Memory();
  // m[3] is widened to unsigned before the shift so that bit 31 cannot land in a signed int; the
  // length counts every byte after the four-byte prefix.
  EXPECT_EQ(int64_t(m[0] | m[1] << 8 | m[2] << 16 | uint32_t(m[3]) << 24), s.Size() - 4);
  s.SetPosition(0);
  TGifAnimImage back;
  back.ReadData(s);
  EXPECT_EQ(Indices(back.GetFrame(0).Bitmap()), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
}

}  // namespace
