// Animated GIF playback: the thread's steps on the GUI thread, stopping, still GIFs, partial
// frames, turning the frames, and the animation following the presentation.
#include <QElapsedTimer>

#include "ImageCoreFixture.h"
#include "vcl/GIFImg.h"
#include "viewer/GifThread.h"
#include "viewer/NewImageList.h"

using namespace viewer;
using vmtest::ImageCoreTest;

namespace {

struct Frame {
  int w, h, left, top;
  gr32::TColor32 color;
  bool keyedCorner = false;  // the top-left pixel is white and the frame's transparent colour
};

void MakeGif(const QString& path, std::initializer_list<Frame> frames) {
  vcl::TGIFImage gif;
  for (const Frame& f : frames) {
    gr32::TBitmap32 b;
    vmtest::Plain(b, f.w, f.h, f.color);
    if (f.keyedCorner) b.SetPixel(0, 0, gr32::clWhite32);
    vcl::TBitmap bmp;
    bmp.Assign(&b);
    bmp.SetPixelFormat(vcl::pf24bit);
    if (f.keyedCorner) {
      bmp.SetTransparentColor(rtl::clWhite);
      bmp.SetTransparent(true);
    }
    vcl::TGIFFrame& added = gif.Add(bmp);
    added.Left = f.left;
    added.Top = f.top;
    if (f.keyedCorner) {
      added.Bitmap->SetTransparentColor(rtl::clWhite);
      added.Bitmap->SetTransparent(true);
    }
  }
  gif.SaveToFile(QFile::encodeName(path).toStdString());
}

class Gif : public ImageCoreTest {
protected:
  void SetUp() override {
    ImageCoreTest::SetUp();
    // 4 x 3: red, green, then a blue 2 x 1 strip at (0, 1) whose first pixel is transparent.
    MakeGif(Path("anim.gif"),
            {{4, 3, 0, 0, gr32::clRed32}, {4, 3, 0, 0, gr32::clLime32}, {2, 1, 0, 1, gr32::clBlue32, true}});
  }
  bool Shows(gr32::TBitmap32& b, int x, int y, gr32::TColor32 c) {
    return b.Width() == 4 && b.Height() == 3 && (b.Pixel(x, y) | 0xFF000000u) == c;
  }
};

TEST_F(Gif, ThreeFramesPlayInTurnUntilStopped) {
  Present(mfsFull);
  VM_DM->OpenImage(Path("anim.gif"), nullptr, toOpen);
  ASSERT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(Shows(view.bitmap, 0, 0, gr32::clRed32)) << "frame 0 at once";
  EXPECT_EQ(VM_DM->FBitmap_Width, 4);
  EXPECT_EQ(VM_DM->FBitmap_Height, 3);
  ASSERT_EQ(VM_DM->FUndoImgList->Count(), 1);
  EXPECT_NE(VM_DM->FGifThread, nullptr);

  // Frame 1, then frame 2 over it: the strip's transparent pixel keeps frame 1's green.
  EXPECT_TRUE(ProcessUntil([&] { return Shows(view.bitmap, 3, 2, gr32::clLime32); }));
  EXPECT_TRUE(ProcessUntil([&] { return Shows(view.bitmap, 1, 1, gr32::clBlue32); }));
  EXPECT_TRUE(Shows(view.bitmap, 0, 1, gr32::clLime32));
  EXPECT_TRUE(Shows(view.bitmap, 0, 0, gr32::clLime32));
  EXPECT_TRUE(ProcessUntil([&] { return Shows(view.bitmap, 0, 0, gr32::clRed32); })) << "round again";

  VM_DM->StopGifAnimation();
  EXPECT_EQ(VM_DM->FGifThread, nullptr);
  const auto stopped = vmtest::PixelsOf(view.bitmap);
  ProcessFor(200);  // queued steps find the thread stopped
  EXPECT_EQ(vmtest::PixelsOf(view.bitmap), stopped);
}

TEST_F(Gif, AStepQueuedBeforeTheStopDrawsNothing) {
  Present(mfsFull);
  for (int i = 0; i < 20; ++i) {
    VM_DM->OpenImage(Path("anim.gif"), nullptr, toOpen);
    QThread::msleep(3);  // let the new thread queue its first step
    VM_DM->StopGifAnimation();
    ProcessFor(60);
    EXPECT_TRUE(Shows(view.bitmap, 0, 0, gr32::clRed32));
    EXPECT_TRUE(Shows(view.bitmap, 3, 2, gr32::clRed32));
  }
}

TEST_F(Gif, AStillGifIsDrawnOnceAndItsThreadEnds) {
  Present(mfsFull);
  MakeGif(Path("still.gif"), {{3, 2, 0, 0, gr32::clYellow32}});
  VM_DM->OpenImage(Path("still.gif"), nullptr, toOpen);
  EXPECT_TRUE(ProcessUntil([&] { return VM_DM->FGifThread == nullptr; }));
  EXPECT_EQ(view.bitmap.Pixel(2, 1) | 0xFF000000u, gr32::clYellow32);
  // The next open finds no thread to stop.
  gr32::TBitmap32 b;
  vmtest::SaveBmp(*vmtest::Plain(b, 2, 2, gr32::clBlue32), Path("b.bmp"));
  VM_DM->OpenImage(Path("b.bmp"), nullptr, toOpen);
  EXPECT_EQ(view.bitmap.Pixel(0, 0), gr32::clBlue32);
  EXPECT_EQ(VM_DM->FGifThread, nullptr);
}

TEST_F(Gif, AStillGifIsCopiedForUndoOnlyBeforeItsFirstChange) {
  Present(mfsFull);
  MakeGif(Path("still.gif"), {{3, 2, 0, 0, gr32::clYellow32}});
  VM_DM->OpenImage(Path("still.gif"), nullptr, toOpen);
  EXPECT_TRUE(ProcessUntil([&] { return VM_DM->FGifThread == nullptr; }));
  ASSERT_EQ(VM_DM->FUndoImgList->Count(), 1);
  EXPECT_TRUE(VM_DM->FUndoImgList->GetItem(0)->Image()->Bitmap()->Empty())
      << "the view's pixels are the picture";
  EXPECT_TRUE(VM_DM->FUndoBasePending);
  VM_DM->KeepUndoBase(view.bitmap);
  EXPECT_EQ(vmtest::PixelsOf(*VM_DM->FUndoImgList->GetItem(0)->Image()->Bitmap()),
            vmtest::PixelsOf(view.bitmap));
}

TEST_F(Gif, FramesOfThePictureSizeAreDrawnIntoItsPixels) {
  Present(mfsFull);
  VM_DM->OpenImage(Path("anim.gif"), nullptr, toOpen);
  const gr32::TColor32* pixels = view.bitmap.Bits();
  // Frame 1 is a picture of its own size: a large GIF is not held twice at every step.
  EXPECT_TRUE(ProcessUntil([&] { return Shows(view.bitmap, 3, 2, gr32::clLime32); }));
  EXPECT_EQ(view.bitmap.Bits(), pixels);
  VM_DM->StopGifAnimation();
}

TEST_F(Gif, TheAnimationFollowsThePresentation) {
  Present(mfsFull);
  VM_DM->OpenImage(Path("anim.gif"), nullptr, toOpen);
  Present(mfsNor);
  EXPECT_TRUE(ProcessUntil([&] { return Shows(preview.bitmap, 2, 2, gr32::clLime32); }));
  // Opened in the browser, nothing is copied: the thread draws into the preview.
  view.bitmap.SetSize(0, 0);
  preview.bitmap.SetSize(0, 0);
  VM_DM->OpenImage(Path("anim.gif"), nullptr, toOpen);
  EXPECT_TRUE(preview.bitmap.Empty());
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), 0);
  EXPECT_TRUE(ProcessUntil([&] { return Shows(preview.bitmap, 0, 0, gr32::clRed32); }));
  EXPECT_TRUE(view.bitmap.Empty());
}

TEST_F(Gif, TurningMovesPartialFramesAndTheAnimationGoesOn) {
  Present(mfsFull);
  VM_DM->OpenImage(Path("anim.gif"), nullptr, toOpen);
  imaging::TGifAnimImage& gif = *VM_DM->FAnimator->Image();
  VM_DM->GifImageTrans(toRotate90, false);
  EXPECT_EQ(gif.GetFrame(0).Width(), 3);
  EXPECT_EQ(gif.GetFrame(0).Height(), 4);
  // The strip (2 x 1 at (0, 1)) turns into 1 x 2 at (3 - (1 + 1), 0).
  EXPECT_EQ(gif.GetFrame(2).Width(), 1);
  EXPECT_EQ(gif.GetFrame(2).Height(), 2);
  EXPECT_EQ(gif.GetFrame(2).Origin(), rtl::Point(1, 0));
  ASSERT_NE(VM_DM->FGifThread, nullptr);
  EXPECT_TRUE(ProcessUntil(
      [&] { return view.bitmap.Width() == 3 && (view.bitmap.Pixel(1, 1) | 0xFF000000u) == gr32::clBlue32; }));
  // The flips.
  VM_DM->GifImageTrans(toFlipHorz, false);
  EXPECT_EQ(gif.GetFrame(2).Origin(), rtl::Point(1, 0));
  VM_DM->GifImageTrans(toFlipVert, false);
  EXPECT_EQ(gif.GetFrame(2).Origin(), rtl::Point(1, 2));
  VM_DM->GifImageTrans(toRotate270, false);
  EXPECT_EQ(gif.GetFrame(2).Origin(), rtl::Point(2, 1));
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), 1) << "turning frames pushes no undo entry";
}

TEST_F(Gif, RotateAndSaveTurnsEveryFrameAndOffersTheGifSave) {
  Present(mfsFull);
  VM_DM->OpenImage(Path("anim.gif"), nullptr, toOpen);
  VM_DM->ImageSave_Dialog.OnExecute = [&](TFileDialog& d) {
    d.FileName = Path("out.gif");
    return true;
  };
  Item("N902")->trigger();
  EXPECT_EQ(VM_DM->FAnimator->Image()->GetFrame(1).Width(), 3);
  // Every turned frame is written, each at its place.
  vcl::TGIFImage out;
  out.LoadFromFile(QFile::encodeName(Path("out.gif")).toStdString());
  ASSERT_EQ(out.Count(), 3);
  EXPECT_EQ(out.Frame(1).Bitmap->Width(), 3);
  EXPECT_EQ(out.Frame(2).Left, 1);
  EXPECT_EQ(out.Frame(2).Top, 0);
}

TEST_F(Gif, SaveAsKeepsTheFramesOnlyWhileThePictureIsUnedited) {
  Present(mfsFull);
  VM_DM->OpenImage(Path("anim.gif"), nullptr, toOpen);
  QString name;
  VM_DM->ImageSave_Dialog.OnExecute = [&](TFileDialog& d) {
    d.FileName = Path(name.toStdString());
    return true;
  };
  const std::string path = QFile::encodeName(Path("")).toStdString();
  name = QStringLiteral("kept.gif");
  VM_DM->N61Click(nullptr);
  vcl::TGIFImage kept;
  kept.LoadFromFile(path + "kept.gif");
  EXPECT_EQ(kept.Count(), 3);
  // Another name gets the first frame, in the format that name says.
  name = QStringLiteral("first.png");
  VM_DM->N61Click(nullptr);
  gr32::TBitmap32 first;
  first.LoadFromFile(path + "first.png");
  EXPECT_TRUE(Shows(first, 2, 2, gr32::clRed32));
  // After a paste the picture on show is written, not the file's frames.
  VM_DM->StopGifAnimation();
  gr32::TBitmap32 pasted;
  vmtest::Plain(pasted, 5, 2, gr32::clYellow32);
  viewer::TVM_DM::CopyBitmapToClipboard(pasted);
  VM_DM->N66Click(nullptr);
  name = QStringLiteral("edited.gif");
  VM_DM->N61Click(nullptr);
  vcl::TGIFImage edited;
  edited.LoadFromFile(path + "edited.gif");
  ASSERT_EQ(edited.Count(), 1);
  EXPECT_EQ(edited.Width(), 5);
}

}  // namespace
