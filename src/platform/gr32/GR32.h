#pragma once
// The 32-bit bitmap: B,G,R,A pixels (TColor32 = 0xAARRGGBB, little-endian), rows top-down, no
// padding. Drawing from one bitmap onto another uses the source's DrawMode, MasterAlpha,
// OuterColor and, when it stretches, its Resampler.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "rtl/Classes.h"
#include "rtl/Color.h"
#include "rtl/Streams.h"
#include "rtl/Types.h"

class QImage;

namespace vcl {
class TCanvas;
class TCanvasSurface;
}  // namespace vcl

namespace gr32 {

using rtl::TPoint;
using rtl::TRect;

using TColor32 = uint32_t;
using PColor32 = TColor32*;

constexpr TColor32 Color32(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 0xFF) {
  return (uint32_t(a) << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | b;
}
// A class-library colour (system colours resolved) with alpha 255.
TColor32 Color32(rtl::TColor color);
constexpr TColor32 Gray32(uint8_t intensity, uint8_t alpha = 0xFF) {
  return Color32(intensity, intensity, intensity, alpha);
}
// The class-library colour of a 32-bit colour (alpha dropped).
constexpr rtl::TColor WinColor(TColor32 c) { return rtl::ARGBToColor(c); }
constexpr uint8_t AlphaComponent(TColor32 c) { return uint8_t(c >> 24); }
constexpr uint8_t RedComponent(TColor32 c) { return uint8_t(c >> 16); }
constexpr uint8_t GreenComponent(TColor32 c) { return uint8_t(c >> 8); }
constexpr uint8_t BlueComponent(TColor32 c) { return uint8_t(c); }
constexpr TColor32 SetAlpha(TColor32 c, uint8_t alpha) { return (c & 0x00FFFFFFu) | (uint32_t(alpha) << 24); }

constexpr TColor32 clBlack32 = 0xFF000000u;
constexpr TColor32 clDimGray32 = 0xFF3F3F3Fu;
constexpr TColor32 clGray32 = 0xFF7F7F7Fu;
constexpr TColor32 clLightGray32 = 0xFFBFBFBFu;
constexpr TColor32 clWhite32 = 0xFFFFFFFFu;
constexpr TColor32 clMaroon32 = 0xFF7F0000u;
constexpr TColor32 clGreen32 = 0xFF007F00u;
constexpr TColor32 clNavy32 = 0xFF00007Fu;
constexpr TColor32 clRed32 = 0xFFFF0000u;
constexpr TColor32 clLime32 = 0xFF00FF00u;
constexpr TColor32 clBlue32 = 0xFF0000FFu;
constexpr TColor32 clYellow32 = 0xFFFFFF00u;
constexpr TColor32 clFuchsia32 = 0xFFFF00FFu;
constexpr TColor32 clAqua32 = 0xFF00FFFFu;
constexpr TColor32 clTrWhite32 = 0x7FFFFFFFu;
constexpr TColor32 clTrBlack32 = 0x7F000000u;
constexpr TColor32 clTransparent32 = 0x00000000u;

// dmOpaque copies; dmBlend blends by the source's alpha times MasterAlpha; dmTransparent leaves
// out the pixels equal to the source's OuterColor; dmCustom calls OnPixelCombine, or copies
// (alpha included) when there is none.
enum TDrawMode { dmOpaque, dmBlend, dmCustom, dmTransparent };
// cmBlend keeps the target's alpha; cmMerge composes both alphas.
enum TCombineMode { cmBlend, cmMerge };

// F: the source pixel, B: the target pixel to change, M: the master alpha.
using TPixelCombineEvent = std::function<void(TColor32 F, TColor32& B, TColor32 M)>;

class TCustomResampler;

class TBitmap32 : public rtl::TPersistent {
public:
  TBitmap32();
  TBitmap32(int width, int height);
  ~TBitmap32() override;
  TBitmap32(const TBitmap32&) = delete;
  TBitmap32& operator=(const TBitmap32&) = delete;
  const char* ClassName() const override { return "TBitmap32"; }

  // A deep copy. From a TBitmap32: pixels, DrawMode, CombineMode, MasterAlpha, OuterColor and a
  // copy of the resampler. From a class-library bitmap, graphic or picture: the pixels; a
  // 32-bit bitmap with defined (or premultiplied) alpha keeps its alpha, every other one gets
  // alpha 255. Null empties the bitmap.
  void Assign(const rtl::TPersistent* source) override;

  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  // A new size clears the bitmap to 0; the same size keeps it. Sizes over the 32-bit limit raise
  // EOutOfMemory.
  void SetSize(int width, int height);
  // The same for a writer that fills every pixel: a new size leaves the content undefined
  // (no clearing pass over memory that is written next).
  void SetSizeForOverwrite(int width, int height);
  // The two bitmaps exchange their pixels and sizes (nothing is copied); everything else stays.
  void ExchangePixels(TBitmap32& other);
  void SetWidth(int value) { SetSize(value, FHeight); }
  void SetHeight(int value) { SetSize(FWidth, value); }
  bool Empty() const { return FWidth == 0 || FHeight == 0; }
  TRect BoundsRect() const { return rtl::Rect(0, 0, FWidth, FHeight); }
  // Where the clipped (S) operations act; the whole bitmap unless set.
  TRect ClipRect() const { return FClipRect; }
  void SetClipRect(const TRect& rect);

  TColor32* Bits() { return FBits; }
  const TColor32* Bits() const { return FBits; }
  TColor32* ScanLine(int row);
  const TColor32* ScanLine(int row) const;
  TColor32* PixelPtr(int x, int y) { return ScanLine(y) + x; }
  // Inside the bitmap only (an assertion otherwise).
  TColor32 Pixel(int x, int y) const;
  void SetPixel(int x, int y, TColor32 value);
  // OuterColor outside ClipRect; writes outside it are ignored.
  TColor32 PixelS(int x, int y) const;
  void SetPixelS(int x, int y, TColor32 value);

  void Clear();  // to opaque black (clBlack32)
  void Clear(TColor32 fillColor);
  void ResetAlpha(uint8_t alpha = 0xFF);
  // Rectangles exclude right and bottom. FillRectS clips to ClipRect; the T forms blend.
  void FillRectS(int x1, int y1, int x2, int y2, TColor32 value);
  void FillRectS(const TRect& r, TColor32 value) { FillRectS(r.Left, r.Top, r.Right, r.Bottom, value); }
  void FillRectTS(int x1, int y1, int x2, int y2, TColor32 value);
  void FrameRectS(int x1, int y1, int x2, int y2, TColor32 value);
  void FrameRectS(const TRect& r, TColor32 value) { FrameRectS(r.Left, r.Top, r.Right, r.Bottom, value); }
  // Lines from x1 (y1) to x2 (y2), both ends included.
  void HorzLineS(int x1, int y, int x2, TColor32 value);
  void VertLineS(int x, int y1, int y2, TColor32 value);
  void HorzLineTS(int x1, int y, int x2, TColor32 value);
  void VertLineTS(int x, int y1, int y2, TColor32 value);
  // A raised frame: top and left lightened, bottom and right darkened by contrast (percent);
  // a negative contrast sinks it.
  void RaiseRectTS(int x1, int y1, int x2, int y2, int contrast);
  void RaiseRectTS(const TRect& r, int contrast) { RaiseRectTS(r.Left, r.Top, r.Right, r.Bottom, contrast); }

  TDrawMode DrawMode() const { return FDrawMode; }
  void SetDrawMode(TDrawMode value);
  TCombineMode CombineMode() const { return FCombineMode; }
  void SetCombineMode(TCombineMode value);
  uint8_t MasterAlpha() const { return FMasterAlpha; }
  void SetMasterAlpha(uint8_t value);
  TColor32 OuterColor() const { return FOuterColor; }
  void SetOuterColor(TColor32 value) { FOuterColor = value; }
  TPixelCombineEvent OnPixelCombine;

  // Used when this bitmap is drawn stretched; a linear resampler unless set.
  const TCustomResampler& Resampler() const { return *FResampler; }
  void SetResampler(std::unique_ptr<TCustomResampler> resampler);
  template <class R, class... A>
  R& SetResampler(A&&... args) {
    auto r = std::make_unique<R>(std::forward<A>(args)...);
    R& ref = *r;
    SetResampler(std::move(r));
    return ref;
  }

  // Draws this bitmap onto dst: at (x, y) unscaled, or stretched from srcRect into dstRect.
  void DrawTo(TBitmap32& dst) const { DrawTo(dst, 0, 0); }
  void DrawTo(TBitmap32& dst, int x, int y) const;
  void DrawTo(TBitmap32& dst, int x, int y, const TRect& srcRect) const;
  void DrawTo(TBitmap32& dst, const TRect& dstRect) const;
  void DrawTo(TBitmap32& dst, const TRect& dstRect, const TRect& srcRect) const;
  // Copies the pixels onto a class-library canvas at (x, y), unscaled and opaque.
  void DrawTo(vcl::TCanvas& canvas, int x, int y) const;
  // The same, the other way round: src is drawn onto this bitmap.
  void Draw(int x, int y, const TBitmap32& src) { src.DrawTo(*this, x, y); }
  void Draw(int x, int y, const TRect& srcRect, const TBitmap32& src) { src.DrawTo(*this, x, y, srcRect); }
  void Draw(const TRect& dstRect, const TRect& srcRect, const TBitmap32& src) {
    src.DrawTo(*this, dstRect, srcRect);
  }

  // Quarter turns clockwise (Rotate90), a half turn, three quarters (a quarter anticlockwise);
  // mirror left-right and top-bottom. In place, or into dst.
  void Rotate90();
  void Rotate180();
  void Rotate270();
  void FlipHorz();
  void FlipVert();
  void Rotate90(TBitmap32& dst) const;
  void Rotate180(TBitmap32& dst) const;
  void Rotate270(TBitmap32& dst) const;
  void FlipHorz(TBitmap32& dst) const;
  void FlipVert(TBitmap32& dst) const;

  // Data beginning with "BM" are read by the bitmap's own BMP reader (32-bit pixels keep their
  // fourth byte as alpha unless it is 0 everywhere); anything else goes through the picture
  // class by the file's extension. A failure raises and leaves the bitmap as it was.
  void LoadFromFile(const std::string& fileName);
  // BMP only.
  void LoadFromStream(rtl::TStream& stream);
  // BMP: 14 + 40 header bytes, 32 bits per pixel, rows bottom-up unless saveTopDown.
  void SaveToFile(const std::string& fileName, bool saveTopDown = false) const;
  void SaveToStream(rtl::TStream& stream, bool saveTopDown = false) const;

  // A canvas on the bitmap's memory.
  vcl::TCanvas& Canvas();
  bool CanvasAllocated() const { return FCanvas != nullptr; }
  void DeleteCanvas();

  // A deep copy (ARGB32); and the reverse, alpha kept.
  QImage ToQImage() const;
  void AssignQImage(const QImage& image);

  // Change notification: OnChange after every change made through the bitmap's operations
  // (not after writes through ScanLine, whose writer calls Changed), held back between
  // BeginUpdate and EndUpdate.
  void Changed();
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }
  rtl::TNotifyEvent OnChange;

protected:
  // A class-library bitmap destination gets pf32bit with the pixels as they are (afIgnored).
  void AssignTo(rtl::TPersistent* dest) const override;

private:
  friend class TBitmap32Surface;
  void Adopt(TColor32* bits, int width, int height);
  void FlushCanvas() const;

  TColor32* FBits = nullptr;
  int FWidth = 0;
  int FHeight = 0;
  TRect FClipRect;
  TDrawMode FDrawMode = dmOpaque;
  TCombineMode FCombineMode = cmBlend;
  uint8_t FMasterAlpha = 0xFF;
  TColor32 FOuterColor = 0;
  int FUpdateCount = 0;
  std::unique_ptr<TCustomResampler> FResampler;
  std::unique_ptr<vcl::TCanvasSurface> FSurface;
  std::unique_ptr<vcl::TCanvas> FCanvas;
};

// Blends F over B by F's alpha times m/255: cmBlend keeps B's alpha, cmMerge composes.
TColor32 BlendPixel(TColor32 f, TColor32 b, uint8_t masterAlpha = 0xFF, TCombineMode mode = cmBlend);

// Copies srcRect of src to (dstX, dstY) of dst, clipped to dstClip and dst, combined as
// combineOp says (with src's MasterAlpha, CombineMode and OuterColor).
void BlockTransfer(TBitmap32& dst, int dstX, int dstY, const TRect& dstClip, const TBitmap32& src,
                   const TRect& srcRect, TDrawMode combineOp, const TPixelCombineEvent& combineCallBack = {});

}  // namespace gr32
