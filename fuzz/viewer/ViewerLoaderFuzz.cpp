// The viewer's loader by content on any bytes under the names the viewer meets: the type the
// content shows, its header's size and orientation as the browser reads them, then that type's
// picture class into a 32-bit bitmap turned upright, as a file whose content differs from its
// extension is opened.
#include <QString>
#include <exception>

#include "ViewerStart.h"
#include "gr32/GR32.h"
#include "viewer/VM_PictureHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzviewer::Start();
  const std::string path = fuzzfile::Write(
      data, size, {".jpg", ".png", ".bmp", ".gif", ".tif", ".psd", ".tga", ".pcx", ".dds", ".vda", ".xyz"});
  if (path.empty()) return 0;
  try {
    const QString name = QString::fromStdString(path);
    const QString type = viewer::TVM_DM::GetExt(name);
    viewer::image::TPictureHeader header;
    if (viewer::image::ReadPictureHeader(name, type, header) && (header.Width <= 0 || header.Height <= 0))
      __builtin_trap();
    const int orientation = viewer::image::FileOrientation(name);
    if (orientation < 1 || orientation > 8) __builtin_trap();
    gr32::TBitmap32 b;
    if (viewer::VM_DM->exceptImage(name, type, &b, true) && !b.Empty())
      b.SetPixelS(b.Width() - 1, b.Height() - 1, 0xFF00FF00u);
  } catch (const std::exception&) {
  }
  return 0;
}
