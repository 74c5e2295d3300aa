// The controller's side of the GIF animation: loading a GIF, its first frame, starting and
// stopping the thread, and turning every frame.
#include <QCoreApplication>
#include <QStatusBar>
#include <QTimer>

#include "GifThread.h"
#include "NewImageList.h"
#include "VM_DM_Image.h"
#include "VM_DM_Loaded.h"
#include "VM_DM_Unit.h"
#include "VM_Main_Unit.h"

namespace viewer {

using gr32::TBitmap32;

namespace {
// Long enough to be read; the panels come back afterwards.
constexpr int kGifFramesNoticeMs = 10000;
}  // namespace

void TVM_DM::SetGifThread(bool Atype) {
  if (FGifThread) {
    FGifThread->Terminate();
    FGifThread->WaitFor();
    FGifThread.reset();
  }
  FFinishedGifThreads.clear();
  imaging::TGifAnimImage* gif = FAnimator->Image();
  if (Atype && gif && gif->Count() > 0) FGifThread = std::make_unique<TGifThread>(this);
}

void TVM_DM::GifThreadFinished(TGifThread* thread) {
  if (!thread || FGifThread.get() != thread) return;
  // The thread is inside its own step: it is joined and freed once that step has returned.
  FFinishedGifThreads.push_back(std::move(FGifThread));
  QTimer::singleShot(0, this, [this] { FFinishedGifThreads.clear(); });
}

void TVM_DM::StopGifAnimation() {
  ClearGifFramesNotice();
  // The thread is joined, so the GIF image may be replaced as soon as this returns.
  if (FGifThread) SetGifThread(false);
}

std::unique_ptr<imaging::TGifAnimImage> TVM_DM::ReadGif(const QString& path, int& AWidth, int& AHeight) {
  auto gif = std::make_unique<imaging::TGifAnimImage>();
  gif->LoadFromFile(image::NativePath(path));
  // A GIF without a frame to show is a file that cannot be read.
  if (gif->Count() == 0 || gif->GetFrame(0).Width() == 0 || gif->GetFrame(0).Height() == 0)
    image::RaiseUnreadable(path);
  AWidth = gif->GetFrame(0).Width();
  AHeight = gif->GetFrame(0).Height();
  return gif;
}

void TVM_DM::LoadGifFile(const QString& path) {
  int width = 0, height = 0;
  std::unique_ptr<imaging::TGifAnimImage> gif = ReadGif(path, width, height);
  StopGifAnimation();
  FAnimator->SetImage(std::move(gif));
  SetBitmapSize(width, height);
}

void TVM_DM::LoadGifForShow(const QString& APath, TLoadedImage& loaded) {
  loaded.GifImage = ReadGif(APath, loaded.Width, loaded.Height);
}

void TVM_DM::ShowGifFirstFrame(TLoadedImage& loaded, bool imageView) {
  StopGifAnimation();
  FAnimator->SetImage(std::move(loaded.GifImage));
  SetBitmapSize(loaded.Width, loaded.Height);
  // In the browser the thread draws into the preview.
  if (imageView && Views.ImageView) {
    TBitmap32& bitmap = Views.ImageView->Bitmap();
    bitmap.SetSize(0, 0);
    bitmap.Assign(&FAnimator->Image()->GetFrame(0).Bitmap());
    // A still GIF stays as opened until an edit, which first copies it into the undo entry; an
    // animation's view changes at every step, so its entry is frame 0 at once.
    if (FAnimator->Image()->Count() == 1)
      DeferUndoBase();
    else
      FUndoImgList->AddItem(&bitmap, {}, 0, 0);
  }
  SetGifThread(true);
  // The step queued meanwhile runs after this on the same thread.
  if (FGifThread && imageView && Views.ImageView) FGifThread->FFirstFrameShown = true;
  ShowGifFramesNotice(*FAnimator->Image());
}

void TVM_DM::ShowGifFramesNotice(const imaging::TGifAnimImage& gif) {
  ClearGifFramesNotice();
  if (gif.FramesInFile() <= gif.Count() || !VM_Main_Form) return;
  // Said once, when the animation starts; it then loops over the frames kept.
  FGifFramesNotice = _T(QStringLiteral("프레임이 너무 많아 %1개 중 처음 %2개만 재생합니다."))
                         .arg(gif.FramesInFile())
                         .arg(gif.Count());
  VM_Main_Form->statusBar()->showMessage(FGifFramesNotice, kGifFramesNoticeMs);
}

void TVM_DM::ClearGifFramesNotice() {
  if (FGifFramesNotice.isEmpty()) return;
  // Only our own word: another message may have replaced it meanwhile.
  if (VM_Main_Form && VM_Main_Form->statusBar()->currentMessage() == FGifFramesNotice)
    VM_Main_Form->statusBar()->clearMessage();
  FGifFramesNotice.clear();
}

bool TVM_DM::GifOnShow() const {
  imaging::TGifAnimImage* gif = FAnimator->Image();
  return gif && gif->Count() > 0 && image::UpperExt(FOrijinal_FilePath) == QLatin1String(".GIF");
}

void TVM_DM::GifImageTrans(TTransOption ATranType, bool) {
  // Pending events run below; a second turn meanwhile must wait for this one.
  if (FGifTransforming) return;
  FGifTransforming = true;
  struct TReset {
    bool& flag;
    ~TReset() { flag = false; }
  } reset{FGifTransforming};

  if (FGifThread) SetGifThread(false);
  QCoreApplication::processEvents();
  imaging::TGifAnimImage* gif = FAnimator->Image();
  if (!gif) return;
  for (int i = 0; i < gif->Count(); ++i) {
    // The image's size is frame 0's, already turned when i > 0.
    const int W = gif->Width(), H = gif->Height();
    imaging::TGifAnimFrame& frame = gif->GetFrame(i);
    const int w = frame.Width(), h = frame.Height();
    const rtl::TPoint o = frame.Origin();
    if (w != W || h != H) {
      switch (ATranType) {
        case toRotate90:
          frame.SetOrigin(rtl::Point(W - (h + o.Y), o.X));
          break;
        case toRotate270:
          frame.SetOrigin(rtl::Point(o.Y, H - (w + o.X)));
          break;
        case toFlipHorz:
          frame.SetOrigin(rtl::Point(W - (w + o.X), o.Y));
          break;
        case toFlipVert:
          frame.SetOrigin(rtl::Point(o.X, H - (h + o.Y)));
          break;
        default:
          break;
      }
    }
    TBitmap32 bitmap;
    bitmap.Assign(&frame.Bitmap());
    image::Transform(bitmap, ATranType);
    frame.Bitmap().Assign(&bitmap);
  }
  SetGifThread(true);
}

}  // namespace viewer
