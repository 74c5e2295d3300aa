#include "GifThread.h"

#include <QMetaObject>
#include <chrono>
#include <exception>

#include "VM_Application.h"
#include "VM_DM_Image.h"
#include "VM_DM_Unit.h"

namespace viewer {

using gr32::TBitmap32;

TGifThread::TGifThread(TVM_DM* AOwner) : FOwner(AOwner), FShared(std::make_shared<TShared>()) {
  FThread = std::thread([this] { Execute(); });
}

TGifThread::~TGifThread() {
  Terminate();
  WaitFor();
}

void TGifThread::Terminate() {
  {
    std::lock_guard<std::mutex> lock(FShared->Lock);
    FShared->Terminated = true;
  }
  FShared->Wake.notify_all();
}

bool TGifThread::Terminated() const {
  std::lock_guard<std::mutex> lock(FShared->Lock);
  return FShared->Terminated;
}

void TGifThread::WaitFor() {
  if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id()) FThread.join();
}

void TGifThread::Execute() {
  using namespace std::chrono_literals;
  const std::shared_ptr<TShared> shared = FShared;
  std::unique_lock<std::mutex> lock(shared->Lock);
  while (!shared->Terminated) {
    shared->StepDone = false;
    lock.unlock();
    // The step runs on the GUI thread; this thread waits for it or for the stop.
    QMetaObject::invokeMethod(
        FOwner, [shared, thread = this] { RunStep(shared, thread); }, Qt::QueuedConnection);
    lock.lock();
    shared->Wake.wait(lock, [&] { return shared->StepDone || shared->Terminated; });
    if (shared->Terminated) break;
    shared->Wake.wait_for(lock, 20ms, [&] { return shared->Terminated; });
  }
}

void TGifThread::RunStep(const std::shared_ptr<TShared>& shared, TGifThread* thread) {
  {
    // A stopped thread may be gone already; only its shared state is left to look at.
    std::lock_guard<std::mutex> lock(shared->Lock);
    if (shared->Terminated) return;
  }
  try {
    thread->NextFrame();
  } catch (...) {
    // A frame that cannot be drawn ends the animation with one error box, not one per step.
    thread->Terminate();
    thread->FOwner->GifThreadFinished(thread);
    ShowException(std::current_exception());
  }
  {
    std::lock_guard<std::mutex> lock(shared->Lock);
    shared->StepDone = true;
  }
  shared->Wake.notify_all();
}

void TGifThread::DrawFrame(const vcl::TBitmap& AFrame, rtl::TColor ATransparent, TBitmap32& ATarget, int X,
                           int Y) {
  TBitmap32 frame;
  frame.Assign(&AFrame);
  if (ATransparent != rtl::clNone) {
    frame.SetOuterColor(gr32::Color32(ATransparent));
    frame.SetDrawMode(gr32::dmTransparent);
  }
  frame.DrawTo(ATarget, X, Y);
}

void TGifThread::CopyFrame(const vcl::TBitmap& AFrame, TBitmap32& ATarget) {
  const int w = AFrame.Width(), h = AFrame.Height();
  const vcl::TPixelFormat pf = AFrame.PixelFormat();
  const bool opaque = (pf != vcl::pf32bit && pf != vcl::pfDevice) || AFrame.AlphaFormat() == vcl::afIgnored;
  if (ATarget.Width() != w || ATarget.Height() != h || !opaque) {
    ATarget.Assign(&AFrame);
    return;
  }
  // A frame of the picture's size goes into its pixels as they are: a large GIF is not held
  // twice for a moment at every step. Frames without alpha are opaque.
  for (int y = 0; y < h; ++y) {
    gr32::TColor32* row = ATarget.ScanLine(y);
    AFrame.ReadPixels(y, 0, w, row);
    for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
  }
  ATarget.Changed();
}

void TGifThread::NextFrame() {
  if (Terminated()) return;
  imaging::TGifAnimImage* gif = FOwner->FAnimator->Image();
  if (!gif || gif->Count() == 0) {
    Terminate();
    FOwner->GifThreadFinished(this);
    return;
  }
  if (FAniMatorCount >= gif->Count()) FAniMatorCount = 0;
  // The target follows the presentation at every step.
  TBitmap32* target = nullptr;
  if (image::SelectState() == mfsNor) {
    if (FOwner->Views.Preview) target = &FOwner->Views.Preview->Bitmap();
  } else if (FOwner->Views.ImageView) {
    target = &FOwner->Views.ImageView->Bitmap();
  }
  imaging::TGifAnimFrame& frame = gif->GetFrame(FAniMatorCount);
  const bool shown = FFirstFrameShown && FAniMatorCount == 0 && FOwner->Views.ImageView &&
                     target == &FOwner->Views.ImageView->Bitmap();
  FFirstFrameShown = false;
  if (target && !shown) {
    const rtl::TPoint origin = frame.Origin();
    if (frame.Width() == gif->Width() && frame.Height() == gif->Height()) {
      if (frame.TransparentColor() == gif->GetFrame(0).TransparentColor())
        CopyFrame(frame.Bitmap(), *target);
      else
        DrawFrame(frame.Bitmap(), frame.TransparentColor(), *target, origin.X, origin.Y);
    } else {
      DrawFrame(frame.Bitmap(), frame.TransparentColor(), *target, origin.X, origin.Y);
    }
  }
  ++FAniMatorCount;
  if (gif->Count() == 1) {
    // A still GIF is drawn once.
    FAniMatorCount = 0;
    Terminate();
    FOwner->GifThreadFinished(this);
  }
}

}  // namespace viewer
