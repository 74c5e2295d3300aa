#pragma once
// The class library's metafile class. Windows metafiles (.emf, .wmf) have no reader on this
// system: loading raises a clear error, and an empty metafile draws nothing.
#include "Graphics.h"

namespace vcl {

class TMetafile : public TGraphic {
public:
  VCL_GRAPHIC_CLASS(TMetafile)

  void Assign(const rtl::TPersistent* source) override;  // a metafile or null
  void LoadFromStream(rtl::TStream& stream) override;    // always EInvalidGraphic
  void SaveToStream(rtl::TStream& stream) override;      // EInvalidGraphic: nothing to write
  bool ReadsExtension(std::string_view) const override { return false; }  // no reader here
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  bool Empty() const override { return true; }
  void Draw(TCanvas& canvas, const TRect& rect) override;

private:
  int FWidth = 0, FHeight = 0;
};

}  // namespace vcl
