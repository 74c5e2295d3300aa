#pragma once
// Pictures opened through GDI+ and drawn at their full size into a viewer bitmap.
#include <cstdint>
#include <functional>
#include <string>

namespace gr32 {
class TBitmap32;
}
namespace vcl {
class TBitmap;
}

namespace gdip {
struct GpImage;
}

namespace imaging {

// Asked now and then while a picture is drawn; true ends the drawing early.
using TDrawAbort = std::function<bool()>;

// The selected frame of an open GDI+ image drawn at its full size into the bitmap, which takes
// its size (its former content dropped), alpha 255 (a frame with alpha is laid over black).
// False, and the bitmap empty, when the frame cannot be decoded or the drawing was ended by abort.
bool DrawFrameToBitmap32(gdip::GpImage* picture, gr32::TBitmap32& bitmap, const TDrawAbort& abort = {});

// The bitmap takes the picture's width and height (its former content is dropped) and holds the
// picture, alpha 255 (a picture with alpha is laid over black). Nothing is raised: a file GDI+
// cannot open, or whose pixels cannot be decoded, leaves the bitmap empty (0 x 0).
void LoadPictureToBitmap32(gr32::TBitmap32& bitmap, const std::string& fileName,
                           const TDrawAbort& abort = {});
// The same for a class-library bitmap, drawn in its current pixel format.
void LoadPictureToBitmap(vcl::TBitmap& bitmap, const std::string& fileName);

}  // namespace imaging
