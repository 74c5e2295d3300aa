// The viewer program.
#include <QtGlobal>

#include "gdiplus/GdiPlus.h"
#include "imaging/ImagingInit.h"
#include "imaging/vcl/GifAnim.h"
#include "imaging/vcl/ImagingComponents.h"
#include "vcl/Graphics.h"
#include "viewer/VM_Application.h"
#include "viewer/VM_StartUp.h"

int main(int argc, char** argv) {
  // On a display the viewer uses X11 itself: its positioned tool windows, window masks and
  // stay-on-top need it.
  if (qEnvironmentVariableIsSet("DISPLAY") && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "xcb");

  // 1. The libraries register themselves, in this order: the class library's own picture
  //    classes first (a later registration of an extension wins), then the image library's
  //    codecs (their order decides which codec claims a file by its content) and picture
  //    classes, the resampling kernels, the GDI+ layer, then the process's random seed.
  //    Each call comes here as its library lands.
  vcl::RegisterStandardGraphicClasses();
  imaging::RegisterGifAnimImage();    // the animation's reader for "gif"
  imaging::InitializeImaging();       // codecs in their order, options, format and kernel tables
  imaging::RegisterPictureFormats();  // the library's formats for the picture class
  imaging::StartupGdiPlus();          // the viewer decodes ".JPG" files and TIFF pages through it
  // 2. Leaks are reported by the sanitizer builds (VM_ASAN), not by the program.

  // 3. The application object; the program ends through the exit commands, never because
  //    its last visible window closed.
  viewer::TApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  viewer::StartViewer();
  // 9. The message loop.
  const int rc = app.exec();
  viewer::ShutdownViewer();
  // The libraries unregister in the reverse order of step 1.
  imaging::ShutdownGdiPlus();
  imaging::UnregisterPictureFormats();
  imaging::FinalizeImaging();
  imaging::UnregisterGifAnimImage();
  vcl::UnregisterStandardGraphicClasses();
  return rc;
}
