/*
 * Draws a bitmap stretched with one colour keyed out, and makes 8-bit palette copies of bitmaps.
 * The copy is either a 256-step grey ramp or a reduction by the bitmap class, with its palette
 * then padded to a power-of-two length.
 */
#include "GraphicUtil.h"

#include <vector>

namespace imaging {

void StretchDrawTransparent(vcl::TCanvas& canvas, const vcl::TRect& rect, vcl::TBitmap& bitmap,
                            rtl::TColor transparentColor) {
  if (bitmap.Empty()) return;
  // The key is compared with the source pixels before stretching, so it stays exact.
  const uint32_t key = rtl::ColorToARGB(rtl::ColorToRGB(transparentColor));
  canvas.DrawPixels(rect, bitmap.Canvas().Surface(), rtl::Rect(0, 0, bitmap.Width(), bitmap.Height()),
                    vcl::TCanvas::pmTransparentKey, key);
}

std::unique_ptr<vcl::TBitmap> ReduceTo8Bit(const vcl::TBitmap& source, TColorReduction mapping) {
  auto result = std::make_unique<vcl::TBitmap>();
  if (mapping == crGray) {
    std::vector<vcl::TPaletteEntry> grey(256);
    for (int i = 0; i < 256; ++i) grey[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
    result->SetPixelFormat(vcl::pf8bit);
    result->SetSize(source.Width(), source.Height());
    result->SetPalette(grey);
    std::vector<uint32_t> row(static_cast<size_t>(source.Width()));
    for (int y = 0; y < source.Height(); ++y) {
      source.ReadPixels(y, 0, source.Width(), row.data());
      uint8_t* out = result->ScanLine(y);
      for (int x = 0; x < source.Width(); ++x) {
        const uint32_t p = row[x];
        // For pure red (255, 0, 0) the index is 255 * 77 >> 8 = 76; the weights sum to 256, so
        // white maps to 255.
        out[x] =
            static_cast<uint8_t>((((p >> 16) & 0xFF) * 77 + ((p >> 8) & 0xFF) * 150 + (p & 0xFF) * 29) >> 8);
      }
    }
    return result;
  }
  result->Assign(&source);
  result->SetPixelFormat(vcl::pf8bit);
  // GIF colour tables hold 2, 4, .. 256 entries.
  std::vector<vcl::TPaletteEntry> palette = result->Palette();
  // Starting at 2 and doubling, 100 entries pad to 128, 256 stay 256, and an empty palette becomes
  // two black entries.
  size_t n = 2;
  while (n < palette.size()) n *= 2;
  if (palette.size() != n) {
    palette.resize(n, vcl::TPaletteEntry{0, 0, 0, 0});
    result->SetPalette(palette);
  }
  return result;
}

}  // namespace imaging
