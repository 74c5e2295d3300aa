#pragma once
// Radiance RGBE pictures: a text header, a resolution line and scanlines of RGBE pixels, flat or
// run-length encoded per component. Images are held as R32G32B32F.
#include "imaging/Imaging.h"

namespace imaging {

class THdrFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "THdrFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;
};

}  // namespace imaging
