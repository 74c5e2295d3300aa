#pragma once
// JPEG files through libjpeg-turbo: baseline and progressive, grey, YCbCr, RGB, CMYK and YCCK
// on loading; grey and colour with quality and progression on saving.
#include <cstdint>

#include "imaging/Imaging.h"

namespace imaging {

constexpr int32_t OptJpegQuality = 10;      // 1..100; others become 90 before a save
constexpr int32_t OptJpegProgressive = 11;  // non-zero: progressive

class TJpegFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TJpegFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;
  void CheckOptionsValidity() override;

  int32_t Quality() const { return FQuality; }
  void SetQuality(int32_t value) { FQuality = value; }
  bool Progressive() const { return FProgressive != 0; }
  void SetProgressive(bool value) { FProgressive = value; }

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;
  // Copies the set into the one the JPEG source and destination managers use. Not reentrant:
  // one JPEG load or save at a time, process-wide.
  virtual void BindJpegIO(const TIOFunctions& io);

  bool FGrayScale = false;
  int32_t FQuality = 90;
  int32_t FProgressive = 0;
};

}  // namespace imaging
