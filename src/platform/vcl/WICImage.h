#pragma once
// The class library's imaging-component class. It reads BMP, PNG, JPEG, GIF (the first frame),
// TIFF (the first page, through libtiff) and JPEG XR (through the picture decoder program,
// DecoderProcess.h) by content and keeps the encoder of what it was given: a bitmap is written
// as BMP, a loaded TIFF as TIFF. A file saved under a ".tif" or ".tiff" name always gets TIFF
// data; JPEG XR is not written (the picture is saved in another format).
#include <memory>

#include "Graphics.h"

namespace vcl {

enum TWICImageFormat { wifBmp, wifPng, wifJpeg, wifGif, wifTiff, wifWMPhoto, wifOther };

class TWICImage : public TGraphic {
public:
  TWICImage();
  ~TWICImage() override;
  VCL_GRAPHIC_CLASS(TWICImage)

  // Another imaging-component picture; a bitmap (BMP encoder); a JPEG, PNG or GIF picture (its
  // encoder); another graphic drawn into a bitmap (BMP encoder); null (empty).
  void Assign(const rtl::TPersistent* source) override;
  // EInvalidGraphic for data of an unknown kind or broken data; the picture stays as it was.
  void LoadFromStream(rtl::TStream& stream) override;
  // The same, with the file's path in the messages of JPEG XR and of an unknown kind.
  void LoadFromFile(const std::string& fileName) override;
  // In ImageFormat's encoding; wifWMPhoto and wifOther raise EInvalidGraphic.
  void SaveToStream(rtl::TStream& stream) override;
  void SaveToFile(const std::string& fileName) override;

  int Width() const override { return FBitmap->Width(); }
  int Height() const override { return FBitmap->Height(); }
  void SetWidth(int value) override;   // EInvalidGraphicOperation
  void SetHeight(int value) override;  // EInvalidGraphicOperation
  bool Empty() const override { return FBitmap->Empty(); }
  void Draw(TCanvas& canvas, const TRect& rect) override;

  TWICImageFormat ImageFormat() const { return FFormat; }
  void SetImageFormat(TWICImageFormat value) { FFormat = value; }
  const TBitmap& Bitmap() const { return *FBitmap; }

protected:
  void AssignTo(rtl::TPersistent* dest) const override;

private:
  void Load(rtl::TStream& stream, const std::string& path);
  void Write(rtl::TStream& stream, TWICImageFormat format) const;

  std::unique_ptr<TBitmap> FBitmap;
  TWICImageFormat FFormat = wifBmp;
};

}  // namespace vcl
