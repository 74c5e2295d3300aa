#pragma once
// Truevision TGA files: colour-mapped, true-colour and grey images, raw or run-length encoded.
#include <cstdint>
#include <vector>

#include "imaging/Imaging.h"

namespace imaging {

// Non-zero: images are saved run-length encoded.
constexpr int32_t OptTargaRLE = 13;

class TTargaFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TTargaFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;

  bool UseRLE() const { return FUseRLE != 0; }
  void SetUseRLE(bool value) { FUseRLE = value; }

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;

  int32_t FUseRLE = 0;
};

// One scan line of count pixels of bpp bytes, run-length encoded and appended to out.
void EncodeTargaRLELine(const uint8_t* pixels, int32_t count, int32_t bpp, std::vector<uint8_t>& out);

}  // namespace imaging
