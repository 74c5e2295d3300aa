// Animated PNG: composition of the decoded frames into full-canvas images following each
// frame's dispose and blend operations.
#include <algorithm>
#include <cstring>

#include "imaging/ImagingCanvases.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingNetworkGraphicsInternal.h"

namespace imaging {

namespace {

int32_t Offset(uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, INT32_MAX)); }

// True when some output of the first `count` frames would differ from its decoded frame.
bool NeedsComposition(const TacTL& acTL, const std::vector<std::unique_ptr<TFrameInfo>>& frames,
                      size_t count) {
  if (frames.size() != acTL.NumFrames) return true;
  for (size_t j = 0; j < count; ++j) {
    const TFrameInfo& f = *frames[j];
    if (static_cast<uint32_t>(f.FrameWidth) != f.IHDR.Width ||
        static_cast<uint32_t>(f.FrameHeight) != f.IHDR.Height)
      return true;
    if (f.fcTL.XOffset != 0 || f.fcTL.YOffset != 0) return true;
    const uint8_t d = f.fcTL.DisposeOp, b = f.fcTL.BlendOp;
    if (!((d == 0 && b == 0) || (d == 1 && b == 0) || (d == 1 && b == 1))) return true;
    // Blending over a predecessor that stays on the canvas depends on it.
    if (j > 0 && b == 1 && frames[j - 1]->fcTL.DisposeOp != 1) return true;
  }
  return false;
}

}  // namespace

size_t TAPNGAnimator::SkippedFrames(const TacTL& acTL,
                                    const std::vector<std::unique_ptr<TFrameInfo>>& frames) {
  return frames.size() == static_cast<size_t>(acTL.NumFrames) + 1 && frames[0]->fcTL.Width == 0 ? 1 : 0;
}

size_t TAPNGAnimator::FramesKept(const TacTL& acTL, const std::vector<std::unique_ptr<TFrameInfo>>& frames,
                                 bool composed) {
  const int64_t limit = GetMaxImagePixels();
  const size_t skip = composed ? SkippedFrames(acTL, frames) : 0;
  int64_t total = 0;
  for (size_t j = skip; j < frames.size(); ++j) {
    const TFrameInfo& f = *frames[j];
    // Composed, every picture is a canvas of the header's size.
    const int64_t pixels = composed ? MulClamped(frames[0]->IHDR.Width, frames[0]->IHDR.Height)
                                    : MulClamped(f.FrameWidth, f.FrameHeight);
    total = pixels > INT64_MAX - total ? INT64_MAX : total + pixels;
    if (total > limit && j > skip) return j;
  }
  return frames.size();
}

void TAPNGAnimator::Animate(TDynImageDataArray& images, const TacTL& acTL,
                            const std::vector<std::unique_ptr<TFrameInfo>>& frames) {
  // The decoded images and the frame list must match one to one; a load that failed to
  // decode a frame is left for the load's own check.
  if (images.empty() || images.size() > frames.size() || !TestImagesInArray(images)) return;
  const size_t count = images.size();
  if (!NeedsComposition(acTL, frames, count)) return;

  const size_t skip = SkippedFrames(acTL, frames);
  if (count <= skip) return;
  const TFrameInfo& first = *frames[0];
  if (first.IHDR.Width == 0 || first.IHDR.Height == 0 || first.IHDR.Width > INT32_MAX ||
      first.IHDR.Height > INT32_MAX)
    return;
  const int32_t canvasW = static_cast<int32_t>(first.IHDR.Width),
                canvasH = static_cast<int32_t>(first.IHDR.Height);

  // Indexed and special frames are composed in 32 bits: blending needs real colours, and
  // clearing to transparent black must not pick an opaque palette entry.
  TImageFormat format = images[skip].Format;
  PImageFormatInfo info = FormatInfo(format);
  if (info->IsIndexed || info->IsSpecial) format = ifA8R8G8B8;
  // The canvas comes from the header alone, whatever sizes the frames have; but the first
  // picture of a sound file covers it, so frames that together could not fill a sizeable part of
  // it come from a header that claims a canvas.
  CheckImagePixels(canvasW, canvasH);
  int64_t framePixels = 0;
  for (const TImageData& img : images) framePixels += int64_t{img.Width} * img.Height;
  CheckDataHolds(int64_t{canvasW} * canvasH, framePixels, canvasW, canvasH);
  CheckTotalPixels(MulClamped(int64_t{canvasW} * canvasH, static_cast<int64_t>(count - skip)));
  const int64_t bytes = int64_t{canvasW} * canvasH * FormatInfo(format)->BytesPerPixel;
  if (bytes > INT32_MAX || bytes * static_cast<int64_t>(count - skip) > kMaxNGLoadBytes)
    throw EImagingError(
        rtl::Format("Error while creating image data with params: Width=%d Height=%d Format=%s.", canvasW,
                    canvasH, GetFormatName(format)));

  // A default picture outside the animation is not drawn: its pixels go before the first canvas
  // is made.
  for (size_t j = 0; j < skip; ++j) FreeImage(images[j]);

  TDynImageDataArray out(count - skip);
  // What a frame that disposes to the previous state covers, as it was before the frame was
  // drawn: the frame changes nothing else, so the next output is the frame's own output with this
  // part put back. Only the frame's rectangle on the canvas is kept, not a whole canvas.
  ScopedImage saved;
  int32_t savedX = 0, savedY = 0;
  try {
    TImagingCanvasClass canvasClass = CanvasClassForFormat(format);
    std::unique_ptr<TImagingCanvas> outCanvas = canvasClass->Create(), frameCanvas = canvasClass->Create();
    for (size_t i = 0; i < out.size(); ++i) {
      const size_t j = i + skip;
      const TFrameInfo& f = *frames[j];
      if (!NewImage(canvasW, canvasH, format, out[i]))
        throw EImagingError(
            rtl::Format("Error while creating image data with params: Width=%d Height=%d Format=%s.", canvasW,
                        canvasH, GetFormatName(format)));
      outCanvas->CreateForData(&out[i]);

      // What the canvas holds before frame j is drawn.
      if (i == 0) {
        outCanvas->SetFillColor32(0);
        outCanvas->Clear();
      } else {
        const TFrameInfo& prev = *frames[j - 1];
        switch (prev.fcTL.DisposeOp) {
          case 0:
            CopyImageRect(out[i - 1], 0, 0, canvasW, canvasH, out[i], 0, 0);
            break;
          case 1:
            CopyImageRect(out[i - 1], 0, 0, canvasW, canvasH, out[i], 0, 0);
            outCanvas->SetFillColor32(0);
            outCanvas->FillRect(Rect(Offset(prev.fcTL.XOffset), Offset(prev.fcTL.YOffset),
                                     static_cast<int32_t>(std::min<int64_t>(
                                         int64_t{Offset(prev.fcTL.XOffset)} + prev.FrameWidth, INT32_MAX)),
                                     static_cast<int32_t>(std::min<int64_t>(
                                         int64_t{Offset(prev.fcTL.YOffset)} + prev.FrameHeight, INT32_MAX))));
            break;
          case 2:
            CopyImageRect(out[i - 1], 0, 0, canvasW, canvasH, out[i], 0, 0);
            if (TestImage(*saved))
              CopyImageRect(*saved, 0, 0, saved->Width, saved->Height, out[i], savedX, savedY);
            break;
          default:
            break;
        }
      }

      TImageData& frame = images[j];
      if (frame.Format != format) ConvertImage(frame, format);
      // Only the part of the frame that lies on the canvas is drawn (offsets and sizes come
      // from the file and may reach past the 32-bit range together).
      const int32_t x = Offset(f.fcTL.XOffset), y = Offset(f.fcTL.YOffset);
      const bool onCanvas = x < canvasW && y < canvasH;
      const TRect part =
          onCanvas ? Rect(0, 0, std::min(frame.Width, canvasW - x), std::min(frame.Height, canvasH - y))
                   : Rect(0, 0, 0, 0);
      // Dispose-to-previous reverts to exactly this state; the last output has no next one.
      FreeImage(*saved);
      if (f.fcTL.DisposeOp == 2 && i + 1 < out.size() && part.Right > 0 && part.Bottom > 0) {
        if (!NewImage(part.Right, part.Bottom, format, *saved))
          throw EImagingError(
              rtl::Format("Error while creating image data with params: Width=%d Height=%d Format=%s.",
                          part.Right, part.Bottom, GetFormatName(format)));
        CopyImageRect(out[i], x, y, part.Right, part.Bottom, *saved, 0, 0);
        savedX = x;
        savedY = y;
      }
      if (part.Right > 0 && part.Bottom > 0) {
        if (f.fcTL.BlendOp == 0) {
          CopyImageRect(frame, 0, 0, part.Right, part.Bottom, out[i], x, y);
        } else if (f.fcTL.BlendOp == 1) {
          frameCanvas->CreateForData(&frame);
          frameCanvas->DrawAlpha(part, *outCanvas, x, y);
        }
      }
      FreeImage(frame);
    }
  } catch (...) {
    FreeImagesInArray(out);
    throw;
  }
  images = std::move(out);
}

}  // namespace imaging
