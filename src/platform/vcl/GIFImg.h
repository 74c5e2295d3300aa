#pragma once
// The class library's GIF picture class, over the image library's GIF reader and writer. It reads every frame
// of a file, each as an 8-bit bitmap with its palette at its place on the logical screen, and writes one or
// more frames at their left and top. Delays, disposal and the loop count are written only when set.
#include <memory>
#include <string>
#include <vector>

#include "Graphics.h"

namespace vcl {

struct TGIFFrame {
  TGIFFrame();
  ~TGIFFrame();
  TGIFFrame(TGIFFrame&&) noexcept;
  TGIFFrame& operator=(TGIFFrame&&) noexcept;

  // The frame's picture: read frames are 8-bit with their palette (transparent when the frame
  // has a transparent colour). Deeper bitmaps are reduced to at most 256 colours when written.
  std::unique_ptr<TBitmap> Bitmap;
  int Left = 0;
  int Top = 0;
  int Delay = 0;              // hundredths of a second; 0: none written
  int Disposal = 0;           // the 3-bit disposal method; 0: none written
  int TransparentIndex = -1;  // palette index of the transparent colour, -1: none
  bool Interlaced = false;
};

class TGIFImage : public TGraphic {
public:
  TGIFImage();
  ~TGIFImage() override;
  VCL_GRAPHIC_CLASS(TGIFImage)

  // Another GIF picture (deep copy of its frames), any other graphic (one frame), null (empty).
  void Assign(const rtl::TPersistent* source) override;
  // Raises EInvalidGraphic for broken or cut data, for a frame placed so far past the screen
  // that the picture would be above the limit or larger than the data could fill, and for a
  // file whose frames, counted as 32-bit pictures of their size plus what holding each costs,
  // together need more than MaxLoadBytes(): a picture is never held with frames left out. The
  // picture stays as it was.
  void LoadFromStream(rtl::TStream& stream) override;
  // Only the screen and the first frame: what a still picture of the file needs, read without
  // going through the rest of the file (a huge animation costs one frame). The stream is left
  // after that frame.
  void LoadFirstFrameFromStream(rtl::TStream& stream);
  void LoadFirstFrameFromFile(const std::string& fileName);
  // Raises EInvalidGraphic without frames.
  void SaveToStream(rtl::TStream& stream) override;

  // The logical screen: as read or set, grown to hold every frame.
  int Width() const override;
  int Height() const override;
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  bool Empty() const override { return FFrames.empty(); }
  // The first frame, at its place, stretched into rect.
  void Draw(TCanvas& canvas, const TRect& rect) override;

  int Count() const { return int(FFrames.size()); }
  TGIFFrame& Frame(int index);
  const TGIFFrame& Frame(int index) const;
  // A new last frame holding a copy of the graphic, at (0, 0).
  TGIFFrame& Add(const TGraphic& graphic);
  void Delete(int index);
  void Clear();

  // -1: no loop extension is written (the default); 0: endless; n: that many repeats.
  int LoopCount() const { return FLoopCount; }
  void SetLoopCount(int value) { FLoopCount = value; }

protected:
  // To a bitmap: the first frame at its place on the logical screen.
  void AssignTo(rtl::TPersistent* dest) const override;

private:
  void Load(rtl::TStream& stream, bool firstOnly);
  void Render(TBitmap& out) const;

  std::vector<TGIFFrame> FFrames;
  int FScreenWidth = 0, FScreenHeight = 0;
  int FLoopCount = -1;
};

// Whether GIF data of `bytes` bytes could encode `pixels` pixels (the image library's LZW rule);
// a screen or frame beyond that is refused before it is allocated.
bool GifDataCanHold(uint64_t pixels, uint64_t bytes);

}  // namespace vcl
