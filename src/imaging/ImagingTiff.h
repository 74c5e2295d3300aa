#pragma once
// TIFF codec over libtiff, fed through the library's input/output sets.
#include <cstdint>

#include "imaging/Imaging.h"

namespace imaging {

constexpr int32_t OptTiffCompression = 65;
constexpr int32_t OptTiffJpegQuality = 66;
constexpr int32_t OptTiffAppendMode = 67;

class TTiffFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TTiffFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;

  int32_t FCompression = 1;
  int32_t FJpegQuality = 90;
  int32_t FAppendMode = 0;
};

}  // namespace imaging
