#include "Graphics.h"

namespace vcl {

namespace {
bool registered = false;
}

void RegisterStandardGraphicClasses() {
  if (registered) return;
  registered = true;
  TPicture::RegisterFileFormat("bmp", "Bitmaps", TBitmap::ClassInfo());
  TPicture::RegisterClipboardFormat(CF_BITMAP, TBitmap::ClassInfo());
}

void UnregisterStandardGraphicClasses() {
  if (!registered) return;
  registered = false;
  TPicture::UnregisterGraphicClass(TBitmap::ClassInfo());
}

}  // namespace vcl
