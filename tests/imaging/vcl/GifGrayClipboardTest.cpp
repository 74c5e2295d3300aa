// Turning animations grey, and the clipboard transfer.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "GifBuilder.h"
#include "GifWriteTestUtil.h"
#include "imaging/vcl/GifAnim.h"
#include "rtl/Exceptions.h"

using namespace imaging;
using namespace giftest;

namespace {

// The weights sum to 77 + 150 + 29 = 256, so the shift keeps the result in 0..255. For example,
// (200, 100, 50) gives (15400 + 15000 + 1450) >> 8 = 124, and white gives 255.
int Grey(const Rgb& c) { return (c[0] * 77 + c[1] * 150 + c[2] * 29) >> 8; }

TEST(GifAnimGray, TablesBitmapsAndTheBackgroundTurnGrey) {
  // (1, 0, 0) and black are both grey 0: the transparent entry is kept apart from black.
  const Colors global = {{0, 0, 0}, {1, 0, 0}, {200, 100, 50}, {0, 0, 255}};
  const Colors local = {{255, 0, 0}, {0, 255, 0}};
  // The background is index 2 and frame 0's transparent index is 1. The second frame carries a
  // two-entry local table.
  auto gif = Load(Gif()
                      .Header(3, 2, global, 2)
                      .Gce(1, 0, 1)
                      .Image(0, 0, 3, 1, LiteralLzw({0, 1, 2}, 2))
                      .Image(0, 1, 2, 1, LiteralLzw({1, 0}, 2), local)
                      .Trailer()
                      .b);
  vcl::TBitmap deep;
  deep.SetPixelFormat(vcl::pf24bit);
  deep.SetSize(2, 1);
  // 0xFF204080 is (0x20, 0x40, 0x80), grey (2464 + 9600 + 3712) >> 8 = 61; white stays 255.
  const uint32_t px[2] = {0xFF204080u, 0xFFFFFFFFu};
  deep.WritePixels(0, 0, 2, px);
  gif->AddFrame(&deep);
  gif->GetFrame(2).SetTransparentColor(rtl::RGB(0x20, 0x40, 0x80));

  // With false, the bitmap-only frame is not encoded. Indexed frames keep their indices, and only
  // their palette entries become grey.
  gif->Grayscale(false);
  TGifAnimFrame& f0 = gif->GetFrame(0);
  EXPECT_EQ(Indices(f0.Bitmap()), (std::vector<int>{0, 1, 2}));
  const auto pal = f0.Bitmap().Palette();
  EXPECT_EQ(pal[2], (vcl::TPaletteEntry{uint8_t(Grey(global[2])), uint8_t(Grey(global[2])),
                                        uint8_t(Grey(global[2])), 0}));
  // The transparent colour stays (1, 0, 0) rather than becoming grey 0, so it cannot be confused
  // with palette entry 0, which is now black.
  EXPECT_EQ(f0.TransparentColor(), rtl::RGB(1, 0, 0));
  EXPECT_EQ(pal[0], (vcl::TPaletteEntry{0, 0, 0, 0}));
  const uint8_t g2 = uint8_t(Grey(global[2]));
  EXPECT_EQ(gif->BackgroundColor(), rtl::RGB(g2, g2, g2));
  // The bitmap-only frame: an 8-bit grey picture.
  vcl::TBitmap& b2 = gif->GetFrame(2).Bitmap();
  EXPECT_EQ(b2.PixelFormat(), vcl::pf8bit);
  // For the 8-bit grey picture each index is its own grey level, so pixels 61 and 255 are also the
  // written indices, and the transparent index is 61.
  const int g = (0x20 * 77 + 0x40 * 150 + 0x80 * 29) >> 8;
  EXPECT_EQ(Indices(b2), (std::vector<int>{g, 255}));
  EXPECT_EQ(gif->GetFrame(2).TransparentColor(), rtl::RGB(uint8_t(g), uint8_t(g), uint8_t(g)));

  // What is written is grey too: the global table, the local one and the encoded frame's.
  const Peer peer = DecodeWithGiflib(Save(*gif));
  ASSERT_TRUE(peer.ok);
  ASSERT_EQ(peer.frames.size(), 3u);
  // An empty table counts as not grey, so a missing local table fails the check.
  auto isGrey = [](const Colors& c) {
    return !c.empty() &&
           std::all_of(c.begin(), c.end(), [](const Rgb& e) { return e[0] == e[1] && e[1] == e[2]; });
  };
  EXPECT_EQ(peer.global[2], (Rgb{g2, g2, g2}));
  EXPECT_TRUE(isGrey(peer.frames[1].local));
  EXPECT_TRUE(isGrey(peer.frames[2].local));
  EXPECT_EQ(peer.frames[2].indices, (std::vector<uint8_t>{uint8_t(g), 255}));
  EXPECT_EQ(peer.frames[2].transparent, g);
}

TEST(GifAnimGray, ForcedEncodingEncodesTheGreyPicture) {
  vcl::TBitmap deep;
  deep.SetPixelFormat(vcl::pf24bit);
  deep.SetSize(1, 1);
  const uint32_t px = 0xFF0000FFu;
  deep.WritePixels(0, 0, 1, &px);
  TGifAnimImage gif;
  gif.AddFrame(&deep);
  int encodes = 0;
  gif.OnProgress = [&](rtl::TObject*, vcl::TProgressStage stage, uint8_t, bool, const vcl::TRect&,
                       const std::string&) { encodes += stage == vcl::psStarting; };
  // true forces the bitmap-only frame through the encoder once: one psStarting and a 256-entry
  // global table. Saving later reuses that encoding.
  gif.Grayscale(true);
  EXPECT_EQ(encodes, 1);
  EXPECT_EQ(gif.GlobalColorCount(), 256);
  Save(gif);
  EXPECT_EQ(encodes, 1) << "saving keeps what the conversion encoded";
}

class GifAnimClipboard : public ::testing::Test {
protected:
  // Clears the clipboard before each test, so HoldsGif only sees what the test itself put there.
  void SetUp() override { QGuiApplication::clipboard()->clear(); }
  static bool HoldsGif() {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    return m && m->hasFormat("application/x-gifanim-image");
  }
};

TEST_F(GifAnimClipboard, TheWholeFileTravelsBesideTheFirstFramesBitmap) {
  const Colors kBW = {{0, 0, 0}, {255, 255, 255}};
  auto gif = Load(Gif()
                      .Header(4, 1, kBW)
                      .Image(0, 0, 4, 1, LiteralLzw({0, 1, 1, 0}, 2))
                      .Image(0, 0, 2, 1, LiteralLzw({1, 0}, 2))
                      .Trailer()
                      .b);
  vcl::TClipboardFormat format = 0;
  std::vector<uint8_t> data;
  // The returned data is the first frame's bitmap in the DIB form. The whole file goes onto the
  // clipboard beside it, under the MIME type HoldsGif checks.
  gif->SaveToClipboardFormat(format, data);
  EXPECT_EQ(format, vcl::CF_DIB);  // the bitmap class's own clipboard form
  ASSERT_FALSE(data.empty());
  ASSERT_TRUE(HoldsGif());

  TGifAnimImage back;
  int decodes = 0;
  back.OnProgress = [&](rtl::TObject*, vcl::TProgressStage stage, uint8_t, bool, const vcl::TRect&,
                        const std::string&) { decodes += stage == vcl::psStarting; };
  // Loading from the DIB form brings back both frames. Frame 0's picture comes straight from the
  // clipboard bitmap, so no decode starts.
  back.LoadFromClipboardFormat(format, data);
  ASSERT_EQ(back.Count(), 2);
  EXPECT_EQ(back.FrameIndex(), 0);
  EXPECT_EQ(decodes, 0) << "the first frame's picture is the clipboard's bitmap";
  EXPECT_EQ(Indices(back.GetFrame(0).Bitmap()), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_EQ(Indices(back.GetFrame(1).Bitmap()), (std::vector<int>{1, 0}));

  // A frame that is only a bitmap: the bitmap alone.
  QGuiApplication::clipboard()->clear();
  TGifAnimImage fresh;
  auto bitmap = IndexedBitmap(vcl::pf8bit, 3, 1, Ramp(4), {2, 1, 0});
  fresh.AddFrame(bitmap.get());
  // A frame built only from a bitmap puts no file on the clipboard; loading the DIB data alone
  // yields one frame.
  fresh.SaveToClipboardFormat(format, data);
  EXPECT_FALSE(HoldsGif());
  TGifAnimImage fromBitmap;
  fromBitmap.LoadFromClipboardFormat(format, data);
  ASSERT_EQ(fromBitmap.Count(), 1);
  EXPECT_EQ(Indices(fromBitmap.GetFrame(0).Bitmap()), (std::vector<int>{2, 1, 0}));

  // Nothing without frames.
  TGifAnimImage empty;
  data.clear();
  // An image without frames writes no data.
  empty.SaveToClipboardFormat(format, data);
  EXPECT_TRUE(data.empty());
}

TEST_F(GifAnimClipboard, LengthsBeyondTheDataAreRefusedBeforeAnythingChanges) {
  auto gif =
      Load(Gif().Header(1, 1, {{0, 0, 0}, {9, 9, 9}}).Image(0, 0, 1, 1, LiteralLzw({1}, 2)).Trailer().b);
  rtl::TMemoryStream s;
  gif->SaveToStream(s);
  std::vector<uint8_t> file(s.Memory(), s.Memory() + s.Size());
  struct Case {
    const char* what;
    std::vector<uint8_t> data;
  } cases[] = {
      {"huge length", {0xFF, 0xFF, 0xFF, 0x7F, 'G', 'I', 'F'}},
      {"one byte more than there is", {}},
      {"no length", {1, 0}},
  };
  // The data is a four-byte little-endian length followed by the file; here the length claims one
  // byte more than follows. The length case with bytes {1, 0} is shorter than the four-byte length
  // itself.
  cases[1].data = {uint8_t(file.size() + 1), uint8_t((file.size() + 1) >> 8), 0, 0};
  cases[1].data.insert(cases[1].data.end(), file.begin(), file.end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each bad length throws before the image is touched, so the one loaded frame survives.
    EXPECT_THROW(gif->LoadFromClipboardFormat(CF_GIFANIMIMAGE(), c.data), rtl::EReadError);
    EXPECT_EQ(gif->Count(), 1);
  }
  // A file that is no GIF fails the same way and changes nothing either.
  EXPECT_THROW(gif->LoadFromClipboardFormat(CF_GIFANIMIMAGE(), {6, 0, 0, 0, 'G', 'I', 'X', '8', '9', 'a'}),
               vcl::EInvalidGraphicOperation);
  EXPECT_EQ(gif->Count(), 1);
  std::vector<uint8_t> exact = {uint8_t(file.size()), uint8_t(file.size() >> 8), 0, 0};
  exact.insert(exact.end(), file.begin(), file.end());
  // Only the number of bytes the length names is read; the trailing byte is ignored.
  exact.push_back(0xEE);  // bytes after the file are not part of it
  TGifAnimImage back;
  back.LoadFromClipboardFormat(CF_GIFANIMIMAGE(), exact);
  ASSERT_EQ(back.Count(), 1);
  EXPECT_EQ(Indices(back.GetFrame(0).Bitmap()), (std::vector<int>{1}));
}

}  // namespace
