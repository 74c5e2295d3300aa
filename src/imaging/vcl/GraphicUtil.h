#pragma once
// Bitmap services the GIF classes rely on: drawing with a transparent colour, and reducing a deep
// bitmap to 8 bits per pixel with a palette.
#include <memory>

#include "vcl/Graphics.h"

namespace imaging {

// Stretches the whole bitmap into rect (nearest neighbour), leaving out every pixel whose colour is
// transparentColor, so that what lies beneath shows through.
void StretchDrawTransparent(vcl::TCanvas& canvas, const vcl::TRect& rect, vcl::TBitmap& bitmap,
                            rtl::TColor transparentColor);

enum TColorReduction {
  crDefault,  // the exact colours when there are at most 256, else a reduced palette
  crGray      // a grey palette: index (77 R + 150 G + 29 B) shr 8
};

// A new 8-bit copy of the bitmap whose palette has a power of two entries (2 .. 256), padded with
// black, so that it can be written as a GIF colour table. An empty bitmap gives an empty copy.
std::unique_ptr<vcl::TBitmap> ReduceTo8Bit(const vcl::TBitmap& source, TColorReduction mapping);

}  // namespace imaging
