// TBitmap32::LoadFromFile on any bytes under the names the viewer meets, with the picture
// classes registered as the viewer registers them; what loads is drawn on once.
#include <exception>

#include "FuzzFile.h"
#include "gr32/GR32.h"
#include "imaging/ImagingInit.h"
#include "imaging/vcl/GifAnim.h"
#include "imaging/vcl/ImagingComponents.h"
#include "vcl/Graphics.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    vcl::RegisterStandardGraphicClasses();
    imaging::RegisterGifAnimImage();
    imaging::InitializeImaging();
    imaging::RegisterPictureFormats();
    return true;
  }();
  (void)registered;
  const std::string path = fuzzfile::Write(
      data, size,
      {".bmp", ".jpg", ".png", ".gif", ".tif", ".ico", ".psd", ".tga", ".pcx", ".dds", ".pgm", ".xyz"});
  if (path.empty()) return 0;
  try {
    gr32::TBitmap32 b;
    b.LoadFromFile(path);
    if (!b.Empty()) b.SetPixelS(b.Width() - 1, b.Height() - 1, 0xFF00FF00u);
  } catch (const std::exception&) {
  }
  return 0;
}
