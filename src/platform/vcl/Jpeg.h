#pragma once
// The class library's JPEG picture class (libjpeg-turbo). It keeps the compressed data it was
// loaded from and writes them back unchanged; a picture assigned from a bitmap, or a change of
// quality, pixel format or grey setting, is compressed anew when it is saved.
#include <memory>
#include <vector>

#include "Graphics.h"

namespace vcl {

enum TJPEGPixelFormat { jf24Bit, jf8Bit };

class TJPEGImage : public TGraphic {
public:
  TJPEGImage();
  ~TJPEGImage() override;
  VCL_GRAPHIC_CLASS(TJPEGImage)

  // Another JPEG picture (its data), a bitmap (compressed on saving), null (empty).
  void Assign(const rtl::TPersistent* source) override;
  // Raises EInvalidGraphic for data libjpeg cannot decode and for a cut file without one decodable
  // row (a later cut is completed from what it has); the picture stays.
  void LoadFromStream(rtl::TStream& stream) override;
  // Baseline JPEG; an empty picture raises EInvalidGraphic.
  void SaveToStream(rtl::TStream& stream) override;

  int Width() const override;
  int Height() const override;
  // A JPEG picture has the size of its data: raise EInvalidGraphicOperation.
  void SetWidth(int value) override;
  void SetHeight(int value) override;
  bool Empty() const override;
  void Draw(TCanvas& canvas, const TRect& rect) override;

  // 1..100 (out-of-range values are clamped), 90 unless set.
  int CompressionQuality() const { return FQuality; }
  void SetCompressionQuality(int value);
  // jf24Bit decodes to 24-bit colour; jf8Bit to 8 bits with a palette of at most 256 colours.
  TJPEGPixelFormat PixelFormat() const { return FPixelFormat; }
  void SetPixelFormat(TJPEGPixelFormat value);
  // Grey pictures decode to an 8-bit bitmap with a grey palette; set, the picture is written grey.
  bool Grayscale() const { return FGrayscale; }
  void SetGrayscale(bool value);
  bool ProgressiveEncoding() const { return FProgressive; }
  void SetProgressiveEncoding(bool value);

  // Compresses the picture now (when it has no data yet).
  void Compress();
  // The decoded picture.
  const TBitmap& Bitmap() const;

protected:
  // To a bitmap: the decoded picture as it is.
  void AssignTo(rtl::TPersistent* dest) const override;

private:
  void Decode() const;
  void Clear();

  std::vector<uint8_t> FData;                // compressed; empty when only the bitmap is known
  mutable std::unique_ptr<TBitmap> FBitmap;  // decoded on demand
  int FQuality = 90;
  TJPEGPixelFormat FPixelFormat = jf24Bit;
  bool FGrayscale = false;
  bool FProgressive = false;
};

}  // namespace vcl
