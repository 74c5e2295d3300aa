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
  // frames afterwards): the pixel limit in 32 bits, 1 GiB by default. Guards against tiny files
  // that describe huge animations. Frames past it are left out, and the load says so: the
  // metadata item "FramesInFile" (image 0) then gives how many frames the file has, while the
  // images loaded are those kept.
  static int64_t MaxLoadBytes();

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;

  int32_t FLoadAnimated = 1;
};

}  // namespace imaging
