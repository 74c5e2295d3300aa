#pragma once
// TIFF codec over libtiff, fed through the library's input/output sets.
#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/Imaging.h"

namespace imaging {

constexpr int32_t OptTiffCompression = 65;
constexpr int32_t OptTiffJpegQuality = 66;
constexpr int32_t OptTiffAppendMode = 67;

// One page of ifR8G8B8 or ifA8R8G8B8 pixels written as the codec writes a page, its rows given
// one at a time (`row` fills row y in the library's layout): a picture held in another form is
// saved without a copy of it. compression is OptTiffCompression's choice (0 none, 1 LZW, 2
// PackBits, 3 Deflate, 4 JPEG, 5 CCITT G4); dpi, when above 0, is written as the resolution.
// The file's bytes; EImagingError when libtiff fails.
std::vector<uint8_t> SaveTiffPage(int32_t width, int32_t height, TImageFormat format, int32_t compression,
                                  double dpiX, double dpiY,
                                  const std::function<void(int32_t y, uint8_t* row)>& row);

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
