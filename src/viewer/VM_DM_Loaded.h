#pragma once
// What an open has read, before anything on show changes (the loading and GIF routines).
#include <QString>
#include <memory>

#include "GifThread.h"
#include "NewImageList.h"
#include "VM_DM_Unit.h"
#include "VM_JpegShow.h"

namespace viewer {

struct TVM_DM::TLoadedImage {
  QString Sniff, Ext;
  bool Gif = false;
  bool Tif = false;
  bool TifPageRead = true;  // Picture holds page 0 as GDI+ read it
  int Pages = 0;
  bool HasPicture = false;    // Picture holds the new picture of the image view
  bool HasThumbnail = false;  // Thumbnail holds the preview's new picture
  int Width = 0, Height = 0;
  QString Reason;  // why the reader could not read the file, when it said
  std::unique_ptr<TNewImageItem> Picture = std::make_unique<TNewImageItem>();
  std::unique_ptr<gr32::TBitmap32> Thumbnail;
  std::unique_ptr<imaging::TGifAnimImage> GifImage;
  // A JPEG whose rest is read once the first step is on screen (Picture holds the first step).
  std::shared_ptr<TJpegShow> Jpeg;
};

}  // namespace viewer
