/*
 * Registers the standard graphic classes with TPicture under their file extensions, and the bitmap
 * class for the clipboard, and later unregisters those same classes. The `registered` flag makes
 * each function do nothing when called twice in a row.
 */
#include "GIFImg.h"
#include "Graphics.h"
#include "Icon.h"
#include "Jpeg.h"
#include "Metafile.h"
#include "PngImage.h"
#include "WICImage.h"

namespace vcl {

namespace {
bool registered = false;
}

void RegisterStandardGraphicClasses() {
  if (registered) return;
  registered = true;
  TPicture::RegisterFileFormat("bmp", "Bitmaps", TBitmap::ClassInfo());
  TPicture::RegisterFileFormat("ico", "Icons", TIcon::ClassInfo());
  TPicture::RegisterFileFormat("emf", "Enhanced Metafiles", TMetafile::ClassInfo());
  // Several extensions can name one class: emf and wmf both go to TMetafile, and five extensions
  // go to TWICImage.
  TPicture::RegisterFileFormat("wmf", "Metafiles", TMetafile::ClassInfo());
  TPicture::RegisterFileFormat("tif", "TIFF Image", TWICImage::ClassInfo());
  TPicture::RegisterFileFormat("tiff", "TIFF Image", TWICImage::ClassInfo());
  // JPEG XR goes by three names.
  TPicture::RegisterFileFormat("wdp", "HD Photo Image", TWICImage::ClassInfo());
  TPicture::RegisterFileFormat("jxr", "JPEG XR Image", TWICImage::ClassInfo());
  TPicture::RegisterFileFormat("hdp", "HD Photo Image", TWICImage::ClassInfo());
  TPicture::RegisterFileFormat("jpeg", "JPEG Image File", TJPEGImage::ClassInfo());
  TPicture::RegisterFileFormat("jpg", "JPEG Image File", TJPEGImage::ClassInfo());
  TPicture::RegisterFileFormat("png", "Portable Network Graphics", TPngImage::ClassInfo());
  TPicture::RegisterFileFormat("gif", "GIF Image", TGIFImage::ClassInfo());
  // Only the bitmap class is registered for the clipboard, under CF_BITMAP.
  TPicture::RegisterClipboardFormat(CF_BITMAP, TBitmap::ClassInfo());
}

// Works class by class, not extension by extension, so there are seven calls for the seven classes
// named above.
void UnregisterStandardGraphicClasses() {
  if (!registered) return;
  registered = false;
  for (const TGraphicClassInfo* c :
       {&TBitmap::ClassInfo(), &TIcon::ClassInfo(), &TMetafile::ClassInfo(), &TWICImage::ClassInfo(),
        &TJPEGImage::ClassInfo(), &TPngImage::ClassInfo(), &TGIFImage::ClassInfo()})
    TPicture::UnregisterGraphicClass(*c);
}

}  // namespace vcl
