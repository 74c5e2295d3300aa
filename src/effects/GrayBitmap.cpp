#include "effects/GrayBitmap.h"

#include <vector>

namespace effects {

VCL_DEFINE_GRAPHIC_CLASS(TGrayBitmap, vcl::TBitmap)

TGrayBitmap::TGrayBitmap() { UpdatePalette(); }

void TGrayBitmap::UpdatePalette() {
  SetPixelFormat(vcl::pf8bit);
  DeletePalette();
  std::vector<vcl::TPaletteEntry> grey(256);
  for (int i = 0; i < 256; ++i) {
    const auto v = static_cast<uint8_t>(i);
    grey[i] = {v, v, v, 0};
  }
  SetPalette(grey);
}

void TGrayBitmap::DeletePalette() { SetPalette({}); }

}  // namespace effects
