#pragma once
// Animated GIF playback. The controller's animator holds the GIF on show; one TGifThread per
// GIF paces it: about every 20 ms it asks the GUI thread to draw the next frame and waits
// until that step has run. The worker touches no viewer data, so there are no locks around
// frames, bitmaps or views.
//
// Stopping sets the thread's flag and wakes it; the thread leaves its loop at once, and a step
// already queued on the GUI thread finds the flag set and draws nothing. The worker never waits
// for the GUI thread without also waking on the flag, so the GUI thread may stop and join it
// at any moment without deadlock.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "gr32/GR32.h"
#include "imaging/vcl/GifAnim.h"

namespace viewer {

class TVM_DM;

// Holds the GIF image of the animation (the animator component, of which only Image is used).
class TGifAnimator {
public:
  imaging::TGifAnimImage* Image() const { return FImage.get(); }
  void SetImage(std::unique_ptr<imaging::TGifAnimImage> image) { FImage = std::move(image); }

private:
  std::unique_ptr<imaging::TGifAnimImage> FImage;
};

class TGifThread {
public:
  // Starts running at once.
  explicit TGifThread(TVM_DM* AOwner);
  // Stops the thread and waits for it.
  ~TGifThread();
  TGifThread(const TGifThread&) = delete;
  TGifThread& operator=(const TGifThread&) = delete;

  // Tells the thread to stop; it leaves its loop within one step.
  void Terminate();
  bool Terminated() const;
  // Waits until the thread has left its loop (GUI thread; never from a worker).
  void WaitFor();

  // One animation step (GUI thread): the next frame onto the view of the current presentation.
  void NextFrame();
  // Draws a partial or differently keyed frame onto target at (X, Y), leaving out the pixels of
  // the frame's transparent colour.
  // A frame of the picture's size onto the target, written into its pixels when it has that size.
  static void CopyFrame(const vcl::TBitmap& AFrame, gr32::TBitmap32& ATarget);
  static void DrawFrame(const vcl::TBitmap& AFrame, rtl::TColor ATransparent, gr32::TBitmap32& ATarget, int X,
                        int Y);

  TVM_DM* FOwner;
  // The next frame to draw.
  int FAniMatorCount = 0;
  // Frame 0 is on the image view already (the open put it there): the first step leaves it.
  bool FFirstFrameShown = false;

private:
  struct TShared {
    std::mutex Lock;
    std::condition_variable Wake;
    bool Terminated = false;
    bool StepDone = false;
  };
  void Execute();
  static void RunStep(const std::shared_ptr<TShared>& shared, TGifThread* thread);

  std::shared_ptr<TShared> FShared;
  std::thread FThread;
};

}  // namespace viewer
