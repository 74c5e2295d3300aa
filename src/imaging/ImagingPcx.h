#pragma once
// ZSoft Paintbrush files: 1, 2, 4 and 8 bits per pixel in up to four planes, raw or run-length
// encoded, with the 16-colour header map or the 256-colour palette at the end. Load only.
#include "imaging/Imaging.h"

namespace imaging {

class TPCXFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TPCXFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
};

}  // namespace imaging
