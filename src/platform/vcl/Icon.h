#pragma once
// The class library's icon class, through Qt's icon reader and writer. The picture is the
// file's first image, as a 32-bit bitmap with defined alpha.
#include <memory>

#include "Graphics.h"

namespace vcl {

class TIcon : public TGraphic {
public:
  TIcon();
  ~TIcon() override;
  VCL_GRAPHIC_CLASS(TIcon)

  void Assign(const rtl::TPersistent* source) override;  // an icon, a bitmap, null
  void LoadFromStream(rtl::TStream& stream) override;    // EInvalidGraphic for bad data
  void SaveToStream(rtl::TStream& stream) override;      // EInvalidGraphic when empty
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

}  // namespace vcl
