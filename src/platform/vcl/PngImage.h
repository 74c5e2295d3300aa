#pragma once
// The class library's PNG picture class, read by the image library's PNG codec. Colour pictures
// decode to 24-bit bitmaps, pictures with transparency to 32-bit bitmaps with defined alpha,
// palette pictures without transparency to 8-bit bitmaps with their palette and grey ones to 8
// bits with a grey palette.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "Graphics.h"

namespace vcl {

class TPngImage : public TGraphic {
public:
  TPngImage();
  ~TPngImage() override;
  VCL_GRAPHIC_CLASS(TPngImage)

  // Another PNG picture or a bitmap (copied), null (empty).
  void Assign(const rtl::TPersistent* source) override;
  // Raises EInvalidGraphic for broken or cut data; the picture stays as it was.
  void LoadFromStream(rtl::TStream& stream) override;
  // 1-, 4- and 8-bit bitmaps as palette pictures; 32-bit bitmaps with defined or premultiplied
  // alpha as RGBA when some pixel is not opaque; the rest as RGB.
  void SaveToStream(rtl::TStream& stream) override;

  int Width() const override { return FBitmap->Width(); }
  int Height() const override { return FBitmap->Height(); }
  void SetWidth(int value) override;   // EInvalidGraphicOperation
  void SetHeight(int value) override;  // EInvalidGraphicOperation
  bool Empty() const override { return FBitmap->Empty(); }
  void Draw(TCanvas& canvas, const TRect& rect) override;

  const TBitmap& Bitmap() const { return *FBitmap; }

protected:
  void AssignTo(rtl::TPersistent* dest) const override;

private:
  std::unique_ptr<TBitmap> FBitmap;
};

// The class's PNG writer for pixels held elsewhere: `height` rows of `width` 32-bit pixels (blue,
// green, red, alpha in memory, alpha not premultiplied), `stride` bytes apart. Written as RGBA
// when some pixel is not opaque, else as RGB, with the same compression as the class; the bytes
// go to `sink` in order. Raises EInvalidGraphic for an empty picture; what `sink` raises passes.
void WritePngBgra(const uint8_t* bits, ptrdiff_t stride, int width, int height,
                  const std::function<void(const uint8_t* data, size_t size)>& sink);

}  // namespace vcl
