#pragma once
// GIF codec: GIF87a/89a reading with frame composition, GIF89a writing; own LZW coder.
#include <cstdint>

#include "imaging/Imaging.h"

namespace imaging {

enum TDisposalMethod : uint8_t {
  dmNoRemoval,
  dmLeave,
  dmRestoreBackground,
  dmRestorePrevious,
  dmReserved4,
  dmReserved5,
  dmReserved6,
  dmReserved7
};

class TGIFFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TGIFFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;
  bool LoadAnimated() const { return FLoadAnimated != 0; }

  // Upper bound of the pixel bytes one load may hold (indexed frames while reading, composed
  // frames afterwards); frames past it are dropped. Guards against tiny files that describe
  // huge animations.
  static constexpr int64_t kMaxLoadBytes = int64_t(1) << 30;

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;

  int32_t FLoadAnimated = 1;
};

}  // namespace imaging
