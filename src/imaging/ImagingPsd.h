#pragma once
// Photoshop files: the merged image of grey, duotone, indexed, RGB, CMYK, multichannel and Lab
// files at 8, 16 or 32 bits per channel; written with the merged image and optionally the same
// image as one layer.
#include <cstdint>

#include "imaging/Imaging.h"

namespace imaging {

// Non-zero: a save also writes the image as one layer (not for floating-point images).
constexpr int32_t OptPSDSaveAsLayer = 70;

class TPSDFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TPSDFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;

  bool SaveAsLayer() const { return FSaveAsLayer != 0; }
  void SetSaveAsLayer(bool value) { FSaveAsLayer = value; }

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;

  int32_t FSaveAsLayer = 1;
};

}  // namespace imaging
