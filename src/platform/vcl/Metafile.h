#pragma once
// The class library's metafile class. Windows metafiles (.wmf, with or without the placeable
// header) and enhanced metafiles (.emf) are drawn once, at their own size (the header's frame
// at 96 dots per inch; logical units as pixels when there is none), on white, by the picture
// decoder program (DecoderProcess.h); the picture then behaves as a bitmap of that size.
// Saving writes the metafile's own bytes.
#include <memory>
#include <vector>

#include "Graphics.h"

namespace vcl {

class TMetafile : public TGraphic {
public:
  TMetafile();
  ~TMetafile() override;
  VCL_GRAPHIC_CLASS(TMetafile)

  void Assign(const rtl::TPersistent* source) override;  // a metafile or null
  // EInvalidGraphic for data that are no metafile, that cannot be drawn, or a picture over the
  // pixel limit; the metafile stays as it was.
  void LoadFromStream(rtl::TStream& stream) override;
  // The same, with the file's path in the messages.
  void LoadFromFile(const std::string& fileName) override;
  // The metafile as it was read; EInvalidGraphic for an empty metafile.
  void SaveToStream(rtl::TStream& stream) override;
  int Width() const override { return FWidth; }
  int Height() const override { return FHeight; }
  // The size it is drawn at when it is turned into a bitmap.
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  bool Empty() const override { return FBitmap->Empty(); }
  void Draw(TCanvas& canvas, const TRect& rect) override;

  // An enhanced metafile (EMF) rather than a Windows metafile (WMF).
  bool Enhanced() const { return FEnhanced; }

protected:
  // A bitmap gets the picture at Width x Height.
  void AssignTo(rtl::TPersistent* dest) const override;

private:
  void Load(rtl::TStream& stream, const std::string& path);

  std::unique_ptr<TBitmap> FBitmap;
  std::vector<uint8_t> FData;
  bool FEnhanced = true;
  int FWidth = 0, FHeight = 0;
};

}  // namespace vcl
