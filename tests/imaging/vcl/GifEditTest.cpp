// Building and editing animations: frames from other graphics, adding, deleting and moving frames,
// copies between images, frames and bitmaps.
#include <gtest/gtest.h>

#include "GifBuilder.h"
#include "GifWriteTestUtil.h"
#include "imaging/vcl/GifAnim.h"
#include "rtl/Exceptions.h"

using namespace imaging;
using namespace giftest;

namespace {

// Two-entry global table of ThreeFrames: index 0 is black and index 1 is white, so frame 0's
// transparent index 1 reads back as clWhite below.
const Colors kBW = {{0, 0, 0}, {255, 255, 255}};

// An 8-bit bitmap with the four-entry Ramp palette, every one of its w*h pixels set to index; for
// example, Solid(4, 3, 1) holds twelve bytes of 1.
std::unique_ptr<vcl::TBitmap> Solid(int w, int h, uint8_t index) {
  return IndexedBitmap(vcl::pf8bit, w, h, Ramp(4), std::vector<uint8_t>(size_t(w) * h, index));
}

// A file of three frames: 2x2 at (0, 0), 3x1 at (4, 0) with a local table, 1x5 at (0, 1).
std::string ThreeFrames() {
  // Only frame 0 follows the control extension. Frame 1 reaches x = 4 + 3 = 7, past the 5-wide
  // screen. Frame 2 ends at y = 1 + 5 = 6, the screen's height.
  return Gif()
      .Header(5, 6, kBW)
      .Gce(1, 10, 1)
      .Image(0, 0, 2, 2, LiteralLzw({0, 1, 1, 0}, 2))
      .Image(4, 0, 3, 1, LiteralLzw({3, 2, 1}, 2), Ramp(4))
      .Image(0, 1, 1, 5, LiteralLzw({1, 1, 0, 0, 1}, 2))
      .Trailer()
      .b;
}

TEST(GifAnimEdit, AddDeleteAndMoveFrames) {
  TGifAnimImage gif;
  int changes = 0;
  gif.OnChange = [&](rtl::TObject*) { ++changes; };
  auto a = Solid(4, 3, 1), b = Solid(10, 2, 2);
  // AddFrame returns the new frame's index and makes it current. The screen is the frames'
  // bounding box: width max(4, 10) = 10 and height max(3, 2) = 3.
  EXPECT_EQ(gif.AddFrame(a.get()), 0);
  EXPECT_EQ(gif.Version(), gv87a);
  EXPECT_EQ(gif.AddFrame(b.get()), 1);
  EXPECT_EQ(gif.Version(), gv89a);
  EXPECT_EQ(gif.FrameIndex(), 1);
  EXPECT_EQ(gif.ScreenWidth(), 10);
  EXPECT_EQ(gif.ScreenHeight(), 3);

  // Moving the 4x3 frame to (1, 5) grows the height to 5 + 3 = 8; its right edge, 1 + 4 = 5, stays
  // inside the width of 10.
  gif.GetFrame(0).SetOrigin({1, 5});
  EXPECT_EQ(gif.ScreenHeight(), 8);
  // After the move the current index stays 1, which now names the 4x3 frame at (1, 5); the 10-wide
  // frame is at index 0.
  gif.MoveFrame(0, 1);
  EXPECT_EQ(gif.FrameIndex(), 1);
  EXPECT_EQ(gif.GetFrame(1).Origin(), (TPoint{1, 5}));
  EXPECT_EQ(gif.GetFrame(0).Width(), 10);

  // Deleting the current last frame makes the one before current; the screen shrinks to the rest.
  changes = 0;
  // One deletion fires OnChange exactly once. Only the 10x2 frame at (0, 0) is left, so the screen
  // becomes 10x2.
  gif.DeleteFrame(1);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(gif.Count(), 1);
  EXPECT_EQ(gif.FrameIndex(), 0);
  EXPECT_EQ(gif.ScreenWidth(), 10);
  EXPECT_EQ(gif.ScreenHeight(), 2);
  // With one frame left, index 1 is out of range for deleting, and 3 is out of range as a move
  // target.
  EXPECT_THROW(gif.DeleteFrame(1), rtl::EListError);
  EXPECT_THROW(gif.MoveFrame(0, 3), rtl::EListError);

  rtl::TStringList notAGraphic;
  // Assigning something that is not a graphic throws and leaves the frame list as it was.
  EXPECT_THROW(gif.GetFrame(0).Assign(&notAGraphic), rtl::EConvertError);
  EXPECT_EQ(gif.Count(), 1);
}

// Each case gets a fresh one-frame image. A non-zero interval, a disposal method or a real
// transparent colour needs GIF89a. clNone or an interval of 0 keeps GIF87a, both in Version() and
// in the saved header.
TEST(GifAnimEdit, FrameSettersMakeTheImageGif89a) {
  struct Case {
    const char* what;
    void (*set)(TGifAnimFrame&);
    bool makes89a;
  } cases[] = {
      {"interval", [](TGifAnimFrame& f) { f.SetAnimateInterval(20); }, true},
      {"disposal", [](TGifAnimFrame& f) { f.SetDisposalMethod(dmRestoreBackground); }, true},
      {"transparent colour", [](TGifAnimFrame& f) { f.SetTransparentColor(rtl::clBlack); }, true},
      {"no transparent colour", [](TGifAnimFrame& f) { f.SetTransparentColor(rtl::clNone); }, false},
      {"interval 0", [](TGifAnimFrame& f) { f.SetAnimateInterval(0); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TGifAnimImage gif;
    auto b = Solid(2, 2, 0);
    gif.AddFrame(b.get());
    c.set(gif.GetFrame(0));
    EXPECT_EQ(gif.Version(), c.makes89a ? gv89a : gv87a);
    EXPECT_EQ(Save(gif).substr(0, 6), c.makes89a ? "GIF89a" : "GIF87a");
  }
}

TEST(GifAnimEdit, CopiesBetweenImagesFramesAndBitmaps) {
  auto source = Load(ThreeFrames());
  source->SetFrameIndex(1);

  // Another image: the same file-wide data, the same frames.
  TGifAnimImage copy;
  // The copy keeps the current index and ScreenWidth 5, even though frame 1 reaches x = 7. Its
  // saved bytes are identical to the source's.
  copy.Assign(source.get());
  EXPECT_TRUE(copy.Equals(source.get()));
  EXPECT_EQ(copy.Count(), 3);
  EXPECT_EQ(copy.FrameIndex(), 1);
  EXPECT_EQ(copy.ScreenWidth(), 5);
  EXPECT_EQ(Save(copy), Save(*source));

  // One frame: the new image's frame has the colours it showed in the old one.
  TGifAnimImage single;
  // Frame 2 had no table of its own, so the single frame is written with kBW as a local table. Its
  // origin (0, 1) is kept, which makes the screen 1 by 1 + 5 = 6.
  single.Assign(&source->GetFrame(2));
  ASSERT_EQ(single.Count(), 1);
  EXPECT_EQ(single.Version(), gv87a);
  EXPECT_EQ(single.ScreenWidth(), 1);
  EXPECT_EQ(single.ScreenHeight(), 6);
  const Peer peer = DecodeWithGiflib(Save(single));
  ASSERT_TRUE(peer.ok);
  ASSERT_EQ(peer.frames.size(), 1u);
  EXPECT_EQ(peer.frames[0].indices, (std::vector<uint8_t>{1, 1, 0, 0, 1}));
  EXPECT_EQ(peer.frames[0].local, kBW);

  // A frame assigned from an image takes its current frame.
  TGifAnimImage other;
  auto blank = Solid(1, 1, 0);
  other.AddFrame(blank.get());
  // The frame takes the source's current frame 1, with its indices {3, 2, 1} and its origin (4,
  // 0); the screen widens to 4 + 3 = 7.
  other.GetFrame(0).Assign(source.get());
  EXPECT_EQ(Indices(other.GetFrame(0).Bitmap()), (std::vector<int>{3, 2, 1}));
  EXPECT_EQ(other.ScreenWidth(), 7);

  // To a bitmap: the current frame's picture and transparent colour.
  source->SetFrameIndex(0);
  vcl::TBitmap bitmap;
  bitmap.Assign(source.get());
  EXPECT_EQ(Indices(bitmap), (std::vector<int>{0, 1, 1, 0}));
  EXPECT_TRUE(bitmap.Transparent());
  EXPECT_EQ(bitmap.TransparentColor(), rtl::clWhite);

  // From a transparent bitmap, and back to nothing.
  auto transparent = IndexedBitmap(vcl::pf8bit, 2, 1, Ramp(4), {0, 3});
  transparent->SetTransparentColor(rtl::RGB(3, 6, 9));
  transparent->SetTransparent(true);
  TGifAnimImage fromBitmap;
  // The written control extension names index 3, the entry of the bitmap's palette that the test
  // expects to hold RGB(3, 6, 9).
  fromBitmap.Assign(transparent.get());
  ASSERT_EQ(fromBitmap.Count(), 1);
  EXPECT_EQ(fromBitmap.TransparentColor(), rtl::RGB(3, 6, 9));
  EXPECT_EQ(DecodeWithGiflib(Save(fromBitmap)).frames.at(0).transparent, 3);
  // Assigning nullptr removes every frame. A 3x3 bitmap assigned from the empty image becomes
  // empty too.
  fromBitmap.Assign(nullptr);
  EXPECT_EQ(fromBitmap.Count(), 0);
  EXPECT_TRUE(fromBitmap.Empty());
  vcl::TBitmap fromEmpty(3, 3);
  fromEmpty.Assign(&fromBitmap);
  EXPECT_TRUE(fromEmpty.Empty());
}

TEST(GifAnimEdit, EncodeAllFramesGivesDeepFramesTheirIndexedPicture) {
  vcl::TBitmap deep;
  deep.SetPixelFormat(vcl::pf24bit);
  deep.SetSize(3, 1);
  // Two distinct colours, with the first and third pixels equal, so the reduced table needs only
  // two entries and fits one bit per pixel.
  const uint32_t px[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFFFF0000u};
  deep.WritePixels(0, 0, 3, px);
  TGifAnimImage gif;
  gif.AddFrame(&deep);
  auto indexed = Solid(2, 2, 3);
  gif.AddFrame(indexed.get());
  gif.EncodeAllFrames();
  EXPECT_EQ(gif.GetFrame(0).Bitmap().PixelFormat(), vcl::pf1bit);  // two colours
  EXPECT_EQ(gif.GetFrame(0).ColorCount(), 2);
  EXPECT_EQ(Indices(gif.GetFrame(0).Bitmap()), (std::vector<int>{0, 1, 0}));
  // The 24-bit frame comes first, so its two-entry table becomes the global one.
  EXPECT_EQ(gif.GetFrame(1).Bitmap().PixelFormat(), vcl::pf8bit) << "a bitmap with a palette is kept";
  EXPECT_EQ(gif.GlobalColorCount(), 2);
}

TEST(GifAnimEdit, DecodeAllFramesDropsFramesFromAnAbortOn) {
  auto gif = Load(ThreeFrames());
  int starts = 0;
  gif->OnProgress = [&](rtl::TObject*, vcl::TProgressStage stage, uint8_t, bool, const vcl::TRect&,
                        const std::string&) {
    // Loading already decoded frame 0, so the first decode start belongs to frame 1; only that
    // first start throws.
    if (stage == vcl::psStarting && ++starts == 1) throw EAbort("aborted");
  };
  gif->DecodeAllFrames();
  // Frame 1 and every frame after it are dropped, the image is marked corrupted, and the current
  // index falls back to the last frame kept.
  EXPECT_EQ(gif->Count(), 1) << "frame 0 was decoded by loading; frame 1 aborted";
  EXPECT_TRUE(gif->Corrupted());
  EXPECT_EQ(gif->FrameIndex(), 0);
}

}  // namespace
