#pragma once
// A bitmap of 8 bits per pixel whose palette entry i is the grey i, so that a pixel's index is
// its grey value.
#include "vcl/Graphics.h"

namespace effects {

class TGrayBitmap : public vcl::TBitmap {
public:
  TGrayBitmap();
  VCL_GRAPHIC_CLASS(TGrayBitmap)

  // 8 bits per pixel and the grey palette; call it again after resizing.
  virtual void UpdatePalette();
  virtual void DeletePalette();
};

}  // namespace effects
