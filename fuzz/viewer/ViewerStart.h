#pragma once
// The part of the viewer's start-up the loaders need: the libraries registered in the
// program's order, an application object on the offscreen platform and the data module.
#include "FuzzFile.h"
#include "gdiplus/GdiPlus.h"
#include "imaging/ImagingInit.h"
#include "imaging/vcl/GifAnim.h"
#include "imaging/vcl/ImagingComponents.h"
#include "vcl/Graphics.h"
#include "viewer/VM_Application.h"
#include "viewer/VM_DM_Unit.h"

namespace fuzzviewer {

inline void Start() {
  static const bool started = [] {
    fuzzfile::Root();  // private XDG folders and the offscreen platform first
    vcl::RegisterStandardGraphicClasses();
    imaging::RegisterGifAnimImage();
    imaging::InitializeImaging();
    imaging::RegisterPictureFormats();
    imaging::StartupGdiPlus();
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    new viewer::TApplication(argc, argv);
    new viewer::TVM_DM(nullptr);
    return true;
  }();
  (void)started;
}

}  // namespace fuzzviewer
