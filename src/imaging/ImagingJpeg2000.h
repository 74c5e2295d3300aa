/*
 * Declares the JPEG 2000 codec class. It overrides the base format's test, option check,
 * definition, load, header, save and conversion steps. The option ids 55 to 57 sit beside three
 * integer settings: quality starts at 80, and the codestream-only and lossless settings start at
 * 0.
 */
#pragma once
// JPEG 2000 codec over OpenJPEG: JP2 files and raw codestreams.
#include <cstdint>

#include "imaging/Imaging.h"

namespace imaging {

constexpr int32_t OptJpeg2000Quality = 55;
constexpr int32_t OptJpeg2000CodeStreamOnly = 56;
constexpr int32_t OptJpeg2000LosslessCompression = 57;

class TJpeg2000FileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TJpeg2000FileFormat"; }
  bool TestFormat(TImagingHandle handle) override;
  void CheckOptionsValidity() override;

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;

  int32_t FQuality = 80;
  int32_t FCodeStreamOnly = 0;
  int32_t FLosslessCompression = 0;
};

}  // namespace imaging
