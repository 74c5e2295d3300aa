#pragma once
// Pictures opened through GDI+ and drawn at their full size into a viewer bitmap.
#include <string>

namespace gr32 {
class TBitmap32;
}
namespace vcl {
class TBitmap;
}

namespace imaging {

// The bitmap takes the picture's width and height (its former content is dropped) and holds the
// picture, alpha 255 (a picture with alpha is laid over black). Nothing is raised: a file GDI+
// cannot open, or whose pixels cannot be decoded, leaves the bitmap empty (0 x 0).
void LoadPictureToBitmap32(gr32::TBitmap32& bitmap, const std::string& fileName);
// The same for a class-library bitmap, drawn in its current pixel format.
void LoadPictureToBitmap(vcl::TBitmap& bitmap, const std::string& fileName);

}  // namespace imaging
