#include "Color.h"

namespace rtl {

TColor ColorToRGB(TColor c) {
  if (c >= 0) return c & 0xFFFFFF;
  switch (static_cast<uint32_t>(c) & 0xFF) {
    case 0x05:
      return clWhite;  // window
    case 0x08:
      return clBlack;  // window text
    case 0x0D:
      return RGB(0x00, 0x78, 0xD7);  // highlight
    case 0x0E:
      return clWhite;  // highlight text
    case 0x0F:
      return RGB(0xF0, 0xF0, 0xF0);  // button face
    case 0x10:
      return RGB(0xA0, 0xA0, 0xA0);  // button shadow
    case 0x12:
      return clBlack;  // button text
    default:
      return RGB(0xF0, 0xF0, 0xF0);
  }
}

}  // namespace rtl
