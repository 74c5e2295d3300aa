// Building and editing an animation: frames from other graphics, adding, deleting and moving
// frames, copies between images, frames and other graphics, and the frame's own setters.
#include <algorithm>

#include "GifAnim.h"
#include "GifAnimInput.h"
#include "rtl/Exceptions.h"

namespace imaging {

// --- TGifAnimFrame -----------------------------------------------------------------------------

void TGifAnimFrame::OwnerChanged(bool makes89a) {
  // A frame without an owner only keeps its own value; otherwise the owner may be raised to
  // GIF89a, and its change event fires either way.
  if (!FOwner) return;
  if (makes89a) FOwner->FVersion = gv89a;
  FOwner->FrameChanged();
}

void TGifAnimFrame::SetTransparentColor(TColor value) {
  if (value == FTransparentColor) return;
  FTransparentColor = value;
  // Going back to clNone, 0 or dmUndefined still fires the change event but leaves the owner's
  // version as it is: these setters only ever raise it.
  OwnerChanged(value != rtl::clNone);
}

void TGifAnimFrame::SetAnimateInterval(uint16_t value) {
  if (value == FAnimateInterval) return;
  FAnimateInterval = value;
  OwnerChanged(value != 0);
}

void TGifAnimFrame::SetDisposalMethod(TDisposalMethod value) {
  if (value == FDisposal) return;
  FDisposal = value;
  OwnerChanged(value != dmUndefined);
}

void TGifAnimFrame::SetComment(const rtl::TStringList& lines) {
  rtl::TStringList& comment = Comment();
  // Passing the frame's own comment list would assign the list to itself, so that case is skipped.
  if (&comment != &lines) comment.Assign(&lines);
}

void TGifAnimFrame::ResetPicture() {
  // A fresh item, so frames still sharing the old compressed data keep it. The bitmap, extensions
  // and FLocalColors are left to the callers.
  FImage = std::make_shared<TGIFItem>();
  FTransparentColor = rtl::clNone;
  FTopLeft = {0, 0};
  FAnimateInterval = 0;
  FDisposal = dmUndefined;
  FInterlaced = false;
  FCorrupted = false;
  FGrayscale = false;
}

void TGifAnimFrame::Assign(const rtl::TPersistent* source) {
  if (auto* other = dynamic_cast<const TGifAnimFrame*>(source)) {
    if (other != this) {
      // Compressed data is shared by pointer, while the bitmap below is copied, so decoding or
      // editing one frame's picture leaves the other's alone.
      FImage = other->FImage;
      // A frame from another image, or one without an owner, cannot rely on this owner's global
      // table, so it counts as having local colours.
      FLocalColors = other->FOwner == FOwner ? other->FLocalColors : true;
      FTopLeft = other->FTopLeft;
      FInterlaced = other->FInterlaced;
      FBitmap.reset();
      if (other->HasBitmap()) {
        FBitmap = std::make_unique<vcl::TBitmap>();
        FBitmap->Assign(other->FBitmap.get());
      }
      FTransparentColor = other->FTransparentColor;
      FAnimateInterval = other->FAnimateInterval;
      FDisposal = other->FDisposal;
      FGrayscale = other->FGrayscale;
      FCorrupted = other->FCorrupted;
      // Only the first non-empty comment extension is taken. When the source has none, this frame
      // keeps its own comment.
      for (const auto& e : other->FExtensions)
        if (e->FExtType == etComment && e->FData && e->FData->Count() > 0) {
          Comment().Assign(e->FData.get());
          break;
        }
    }
  } else if (auto* image = dynamic_cast<const TGifAnimImage*>(source)) {
    if (image->Count() == 0) {
      ResetPicture();
      FBitmap.reset();
    } else {
      // With FrameIndex -1, frame 0 is used. Return at once: the nested Assign has already
      // recomputed the owner's screen.
      Assign(&image->GetFrame(std::max(image->FrameIndex(), 0)));
      return;
    }
  } else if (auto* graphic = dynamic_cast<const vcl::TGraphic*>(source)) {
    if (graphic->Empty()) {
      ResetPicture();
      FBitmap.reset();
    } else {
      auto bitmap = std::make_unique<vcl::TBitmap>();
      try {
        bitmap->Assign(graphic);
      } catch (const rtl::EConvertError&) {
        // A graphic that cannot copy itself into a bitmap is drawn into one.
        bitmap = std::make_unique<vcl::TBitmap>();
        bitmap->SetPixelFormat(vcl::pf24bit);
        bitmap->SetSize(graphic->Width(), graphic->Height());
        bitmap->Canvas().Draw(0, 0, const_cast<vcl::TGraphic&>(*graphic));
        bitmap->Canvas().Flush();
      }
      // Reset only after the bitmap is made, so a graphic that fails to convert or draw leaves the
      // frame as it was. The empty item means the bitmap is encoded when written.
      ResetPicture();
      if (graphic->Transparent()) {
        // A transparent graphic that is not a bitmap gets the new bitmap's brush colour as its
        // transparent colour.
        if (auto* b = dynamic_cast<const vcl::TBitmap*>(graphic))
          FTransparentColor = b->TransparentColor();
        else
          FTransparentColor = rtl::ColorToRGB(bitmap->Canvas().Brush().Color);
      }
      FBitmap = std::move(bitmap);
    }
  } else if (!source) {
    ResetPicture();
    FBitmap.reset();
  } else {
    // Other sources go to the base class, and the screen is not recomputed.
    TPersistent::Assign(source);
    return;
  }
  if (FOwner) FOwner->RecomputeScreen();
}

void TGifAnimFrame::AssignTo(rtl::TPersistent* dest) const {
  // Frames and images take a frame through their own Assign, which keeps the data-sharing rules in
  // one place.
  if (dynamic_cast<TGifAnimFrame*>(dest) || dynamic_cast<TGifAnimImage*>(dest)) {
    dest->Assign(this);
    return;
  }
  auto* graphic = dynamic_cast<vcl::TGraphic*>(dest);
  if (!graphic) return TPersistent::AssignTo(dest);
  // Decoding on demand does not change what the frame is.
  vcl::TBitmap& bitmap = const_cast<TGifAnimFrame*>(this)->Bitmap();
  graphic->Assign(&bitmap);
  if (auto* b = dynamic_cast<vcl::TBitmap*>(dest); b && FTransparentColor != rtl::clNone) {
    b->SetTransparentColor(rtl::ColorToRGB(FTransparentColor));
    b->SetTransparent(true);
  }
}

// --- TGifAnimImage -----------------------------------------------------------------------------

int TGifAnimImage::AddFrame(const vcl::TGraphic* value) {
  // The frame is already listed and current when it takes the graphic, so the screen recomputed by
  // its Assign counts it.
  FItems.push_back(std::make_unique<TGifAnimFrame>(this));
  const int index = Count() - 1;
  const int previous = FFrameIndex;
  FFrameIndex = index;
  try {
    FItems.back()->Assign(value);
  } catch (...) {
    // A graphic the frame cannot take leaves the image as it was.
    FItems.pop_back();
    FFrameIndex = previous;
    RecomputeScreen();
    throw;
  }
  // One frame makes a GIF87a image and a second frame makes it GIF89a: the first AddFrame on an
  // empty image gives gv87a, the next gives gv89a.
  if (FVersion == gvUnknown) FVersion = gv87a;
  if (Count() > 1) FVersion = gv89a;
  return index;
}

void TGifAnimImage::DeleteFrame(int index) {
  // A bounds check only: an invalid index raises EListError before anything changes.
  GetFrame(index);
  FItems.erase(FItems.begin() + index);
  RecomputeScreen();
  // With Count 3 and the current index 2, deleting frame 2 leaves the index at 1. Deleting the
  // only frame leaves it at -1.
  if (FFrameIndex >= Count()) FFrameIndex = Count() - 1;
  Changed(this);
}

void TGifAnimImage::MoveFrame(int curIndex, int newIndex) {
  GetFrame(curIndex);
  GetFrame(newIndex);
  // Moving frame 0 to 2 in [A,B,C] erases A, giving [B,C], then inserts it at 2, giving [B,C,A].
  // The moved frame becomes current.
  auto frame = std::move(FItems[size_t(curIndex)]);
  FItems.erase(FItems.begin() + curIndex);
  FItems.insert(FItems.begin() + newIndex, std::move(frame));
  FFrameIndex = newIndex;
  Changed(this);
}

void TGifAnimImage::DecodeAllFrames() {
  // Only EAbort is caught here. Other decoding errors propagate and leave every frame in place.
  for (int i = 0; i < Count(); ++i) {
    try {
      FItems[size_t(i)]->Bitmap();
    } catch (const EAbort&) {
      // An abort at frame 3 of 5 keeps frames 0 to 2 and clamps the index to at most 2. An abort
      // at frame 0 leaves no frames and index -1.
      FItems.erase(FItems.begin() + i, FItems.end());
      FFrameIndex = std::min(FFrameIndex, Count() - 1);
      FCorrupted = true;
      return;
    }
  }
}

void TGifAnimImage::Assign(const rtl::TPersistent* source) {
  if (auto* other = dynamic_cast<const TGifAnimImage*>(source)) {
    if (other == this) return;
    // The file-wide data is shared, which makes Equals true. UniqueData unshares it before any
    // change.
    FImage = other->FImage;
    FVersion = other->FVersion;
    FBackgroundColor = other->FBackgroundColor;
    FRepeatCount = other->FRepeatCount;
    FLooping = other->FLooping;
    FCorrupted = other->FCorrupted;
    FFramesLeftOut = other->FFramesLeftOut;
    FItems.clear();
    for (const auto& f : other->FItems) {
      auto frame = std::make_unique<TGifAnimFrame>(this);
      frame->FImage->FBitsPerPixel = f->FImage->FBitsPerPixel;
      frame->Assign(f.get());
      // Restored because the frame's Assign marks frames of another owner as local, while the
      // global table is shared here too.
      frame->FLocalColors = f->FLocalColors;
      FItems.push_back(std::move(frame));
    }
    // Copied after the frames, whose Assign recomputed the screen, so the source's own values
    // stand.
    FScreenWidth = other->FScreenWidth;
    FScreenHeight = other->FScreenHeight;
    FFrameIndex = other->FFrameIndex;
  } else if (auto* frame = dynamic_cast<const TGifAnimFrame*>(source)) {
    // The frame's table may be its owner's global one.
    std::shared_ptr<TGIFData> global = frame->FOwner ? frame->FOwner->FImage : nullptr;
    // The source's global data is held above before NewImage replaces this image's data.
    NewImage();
    if (global) {
      FImage->FAspectRatio = global->FAspectRatio;
      FImage->FBitsPerPixel = global->FBitsPerPixel;
      FImage->FColorResBits = global->FColorResBits;
      FImage->FColorMap = global->FColorMap;
    }
    FItems.push_back(std::make_unique<TGifAnimFrame>(this));
    FFrameIndex = 0;
    FItems.back()->Assign(frame);
    if (FVersion == gvUnknown) FVersion = gv87a;
  } else if (auto* bitmap = dynamic_cast<const vcl::TBitmap*>(source)) {
    NewImage();
    AddFrame(bitmap);
  } else if (!source) {
    NewImage();
  } else {
    TGraphic::Assign(source);
    return;
  }
  // The change event fires once for every source handled here.
  Changed(this);
}

void TGifAnimImage::AssignTo(rtl::TPersistent* dest) const {
  if (auto* other = dynamic_cast<TGifAnimImage*>(dest)) {
    other->Assign(this);
    return;
  }
  if (!dynamic_cast<vcl::TGraphic*>(dest)) return TGraphic::AssignTo(dest);
  // Without a current frame, the bitmap of frame 0 is given without its transparency. The current
  // frame's AssignTo also passes its transparent colour to a bitmap.
  if (Empty())
    dest->Assign(nullptr);
  else if (FFrameIndex < 0)
    dest->Assign(&GetFrame(0).Bitmap());
  else
    GetFrame(FFrameIndex).AssignTo(dest);
}

}  // namespace imaging
