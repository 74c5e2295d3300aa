// Image loading: the type sniffing, the load routes into 32-bit bitmaps and OpenImage, the one
// entry point through which the windows open, save and pre-load images.
//
// An open reads the file completely before anything on show changes: a file that cannot be
// read raises and leaves the picture, the undo lists, the GIF animation and the current file
// as they were.
#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWindow>
#include <cstring>

#include "NewImageList.h"
#include "VM_Application.h"
#include "VM_BatchRun.h"
#include "VM_DM_Image.h"
#include "VM_DM_Loaded.h"
#include "VM_DM_Unit.h"
#include "VM_DecodeAhead.h"
#include "VM_FullView_Unit.h"
#include "VM_ImageLists.h"
#include "VM_LoadPump.h"
#include "VM_Main_Unit.h"
#include "VM_MenuBar_Unit.h"
#include "VM_Navigation.h"
#include "VM_NorView_Commands.h"
#include "VM_PictureHeader.h"
#include "VM_TopFullPath_Unit.h"
#include "common/ZT_WinAPI.h"
#include "gdiplus/GdiPlus.h"
#include "gdiplus/ImgChange.h"
#include "gr32/GR32_Memory.h"
#include "gr32/GR32_Resamplers.h"
#include "imaging/ImagingClasses.h"
#include "imaging/vcl/ImagingComponents.h"
#include "rtl/Streams.h"
#include "vcl/DecoderProcess.h"
#include "vcl/Graphics.h"
#include "vcl/PngImage.h"

namespace viewer {

using gr32::TBitmap32;
using image::NativePath;
using image::UpperExt;

namespace {

const QString kBMP = QStringLiteral(".BMP");
const QString kPNG = QStringLiteral(".PNG");
const QString kGIF = QStringLiteral(".GIF");
const QString kJPG = QStringLiteral(".JPG");

// ".JPG" files are drawn through GDI+ at full size and turned upright; a file GDI+ cannot read
// gives an empty bitmap, no error.
void LoadPictureToBitmap32(TBitmap32& target, const QString& path, const imaging::TDrawAbort& abort = {}) {
  imaging::LoadPictureToBitmap32(target, NativePath(path), abort);
  if (!target.Empty()) image::Orient(target, image::FileOrientation(path, kJPG));
}

// A picture read by a reader that gives the stored rows, turned upright.
void Upright(TBitmap32& bitmap, const QString& path) {
  if (!bitmap.Empty()) image::Orient(bitmap, image::FileOrientation(path));
}

// The image view keeps the size it has until it paints: its window is on screen already, or
// comes on screen as a plain window (neither maximised nor full screen) of the size it has.
bool ViewSizeKept() {
  const QWidget* view = VM_FullView_Form ? VM_FullView_Form->Custom_Image_Main : nullptr;
  if (!view || !view->isVisible()) return false;
  const QWidget* top = view->window();
  if (top->windowHandle() && top->windowHandle()->isExposed()) return true;
  return !(top->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
}

void RequirePicture(const TBitmap32& bitmap, const QString& path, const QString& reason = {}) {
  if (bitmap.Empty()) image::RaiseUnreadable(path, reason);
}

// On a display the rest of an open waits for the paint; offscreen (tests, tools) it is done
// within the open. Unless set, it follows the platform.
bool gCompleteAfterPaint = false;
bool gCompleteAfterPaintSet = false;

}  // namespace

void image::RaiseUnreadable(const QString& path, const QString& reason) {
  QString message = TVM_DM::_T(QStringLiteral("이미지 파일을 읽을 수 없습니다.")) + QLatin1Char('\n') + path;
  if (!reason.isEmpty()) message += QLatin1Char('\n') + reason;
  throw vcl::EInvalidGraphic(message.toStdString());
}

// ---------------------------------------------------------------- sniffing

QString TVM_DM::GetExt(const QString& AFileName) {
  if (AFileName.isEmpty() || !QFileInfo(AFileName).isFile()) return {};
  uint8_t head[8] = {};
  int64_t n = 0;
  {
    rtl::TFileStream file(NativePath(AFileName), rtl::fmOpenRead | rtl::fmShareDenyNone);
    n = file.Read(head, sizeof head);
  }
  static const uint8_t png[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
  if (n >= 2 && head[0] == 'B' && head[1] == 'M') return kBMP;
  if (n >= 8 && std::equal(head, head + 8, png)) return kPNG;
  if (n >= 3 && head[0] == 'G' && head[1] == 'I' && head[2] == 'F') return kGIF;
  if (n >= 2 && head[0] == 0xFF && head[1] == 0xD8) return kJPG;
  const QString ext = UpperExt(AFileName);
  if (ext.isEmpty() || vcl::TPicture::GraphicClassForExtension(ext.toStdString())) return ext;
  // A name no picture class is registered for: the type its content shows, when a registered
  // class reads it.
  const auto starts = [&](const char* sig, int size) {
    return n >= size && std::memcmp(head, sig, size) == 0;
  };
  if (starts("II\xBC", 3)) return QStringLiteral(".WDP");
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return QStringLiteral(".TIF");
  if (starts("\xD7\xCD\xC6\x9A", 4)) return QStringLiteral(".WMF");
  try {
    const std::string found = imaging::DetermineFileFormat(NativePath(AFileName));
    if (!found.empty()) {
      const QString sniffed = QLatin1Char('.') + QString::fromStdString(found).toUpper();
      if (vcl::TPicture::GraphicClassForExtension(sniffed.toStdString())) return sniffed;
    }
  } catch (const std::exception&) {
    // the name's own type
  }
  return ext;
}

bool TVM_DM::EtcCheck(TEtcCheckType Atype, const QString& Apath) {
  const QStringList& image = ImageExtensions();
  static const QStringList newImage = image.mid(image.indexOf(QStringLiteral(".PSD")));
  return (Atype == ectImage ? image : newImage).contains(UpperExt(Apath));
}

// ---------------------------------------------------------------- load routes

void TVM_DM::SetBitmapSize(int width, int height) {
  FBitmap_Width = width;
  FBitmap_Height = height;
}

void TVM_DM::BitmapDetailWork(const QString& APath, TBitmap32& ABitmap, TTransOption AType) {
  if (AType == toSave) {
    SaveBitmapToFile(APath, ABitmap);
    return;
  }
  if (AType != toOpen) return;
  if (UpperExt(APath) == kJPG) {
    LoadPictureToBitmap32(ABitmap, APath);
  } else {
    ABitmap.LoadFromFile(NativePath(APath));
    Upright(ABitmap, APath);
  }
  SetBitmapSize(ABitmap.Width(), ABitmap.Height());
}

bool TVM_DM::exceptImage(const QString& APath, const QString& AExt, TBitmap32* ABitmap, bool ABool) {
  std::unique_ptr<vcl::TGraphic> graphic;
  if (AExt == kBMP) {
    auto bitmap = std::make_unique<vcl::TBitmap>();
    bitmap->LoadFromFile(NativePath(APath));
    bitmap->SetHandleType(vcl::bmDIB);
    bitmap->SetPixelFormat(vcl::pfDevice);
    graphic = std::move(bitmap);
  } else if (AExt == kJPG) {
    TBitmap32 picture;
    LoadPictureToBitmap32(picture, APath);
    SetBitmapSize(picture.Width(), picture.Height());
    if (ABool && ABitmap) ABitmap->ExchangePixels(picture);
    return true;
  } else if (AExt == kPNG) {
    auto png = std::make_unique<vcl::TPngImage>();
    png->LoadFromFile(NativePath(APath));
    graphic = std::move(png);
  } else if (vcl::TGraphicClass type = AExt.isEmpty() || AExt == kGIF
                                           ? nullptr
                                           : vcl::TPicture::GraphicClassForExtension(AExt.toStdString())) {
    // Any other type through the class registered for it, whatever the file is named.
    TBitmap32 picture;
    {
      std::unique_ptr<vcl::TGraphic> read = type->Create();
      read->LoadFromFile(NativePath(APath));
      picture.Assign(read.get());
    }
    Upright(picture, APath);
    SetBitmapSize(picture.Width(), picture.Height());
    if (ABool && ABitmap) ABitmap->ExchangePixels(picture);
    return true;
  } else {
    return false;
  }
  SetBitmapSize(graphic->Width(), graphic->Height());
  if (ABool && ABitmap) ABitmap->Assign(graphic.get());
  return true;
}

void TVM_DM::ReadImageSize(const QString& APath) { ReadImageSize(APath, nullptr); }

void TVM_DM::ReadImageSize(const QString& APath, TBitmap32* APicture) {
  TBitmap32 upright;
  if (UpperExt(APath) == kJPG) {
    LoadPictureToBitmap32(upright, APath);
  } else {
    vcl::TPicture picture;
    picture.LoadFromFile(NativePath(APath));
    if (!APicture) {
      const bool swap = image::SwapsSides(image::FileOrientation(APath));
      SetBitmapSize(swap ? picture.Height() : picture.Width(), swap ? picture.Width() : picture.Height());
      return;
    }
    upright.Assign(&picture);
    Upright(upright, APath);
  }
  SetBitmapSize(upright.Width(), upright.Height());
  if (APicture) APicture->ExchangePixels(upright);
}

bool TVM_DM::LoadTempImage(const QString& APath, TBitmap32& ABitmap, int& AWidth, int& AHeight) {
  // Why the file could not be read (over the picture limit, out of memory, damaged data), for
  // the message the batch shows once it is through.
  QString why;
  const auto reason = [&why] {
    try {
      throw;
    } catch (const std::bad_alloc&) {
      why = _T(QStringLiteral("메모리가 부족합니다."));
    } catch (const std::exception& e) {
      // In the user's language, on the file's line of the report.
      why = UserMessage(QString::fromStdString(e.what())).replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
  };
  try {
    ABitmap.LoadFromFile(NativePath(APath));
    Upright(ABitmap, APath);
    AWidth = ABitmap.Width();
    AHeight = ABitmap.Height();
    // The image library's classes answer content they do not know with an empty picture.
    if (!ABitmap.Empty()) {
      batch::NoteReadFailure(APath, {});
      return true;
    }
  } catch (const std::exception&) {
    reason();
  }
  // The picture class of its extension cannot read it: try the class of its real type.
  const int oldWidth = FBitmap_Width, oldHeight = FBitmap_Height;
  bool loaded = false;
  try {
    loaded = exceptImage(APath, GetExt(APath), &ABitmap, true);
  } catch (const std::exception&) {
    // An entry with no picture: the batch goes on and reports the file when it saves.
    reason();
  }
  AWidth = loaded ? FBitmap_Width : 0;
  AHeight = loaded ? FBitmap_Height : 0;
  SetBitmapSize(oldWidth, oldHeight);
  if (!loaded) ABitmap.SetSize(0, 0);
  batch::NoteReadFailure(APath, loaded ? QString() : why);
  return loaded;
}

// The picture for the image view: by its real type when that differs from the extension,
// else by the extension. False when the file names no type (nothing to open).
bool TVM_DM::LoadForImageView(const QString& APath, TLoadedImage& loaded) {
  TBitmap32& picture = *loaded.Picture->Image()->Bitmap();
  if (loaded.Sniff != loaded.Ext) {
    const int w = FBitmap_Width, h = FBitmap_Height;
    if (!exceptImage(APath, loaded.Sniff, &picture, true)) return false;
    loaded.Width = FBitmap_Width;
    loaded.Height = FBitmap_Height;
    SetBitmapSize(w, h);
  } else if (loaded.Ext.isEmpty()) {
    return false;
  } else if (loaded.Ext == kJPG) {
    TLoadPump pump;
    const imaging::TDrawAbort abort = [&pump] { return pump(); };
    if (!ReadJpegForShow(APath, loaded, picture, abort) && !pump.Aborted())
      LoadPictureToBitmap32(picture, APath, abort);
    if (pump.Aborted()) return false;
  } else if (loaded.Ext == QLatin1String(".TIF") || loaded.Ext == QLatin1String(".TIFF")) {
    // Page 0 through GDI+, read here once; a file GDI+ does not read goes through the picture
    // class, and the view tries its pages again when it is shown.
    loaded.Tif = true;
    bool aborted = false;
    if (!ReadTifPage(APath, 0, picture, &loaded.Pages, &aborted)) {
      if (aborted) return false;
      const int w = FBitmap_Width, h = FBitmap_Height;
      ReadImageSize(APath, &picture);
      SetBitmapSize(w, h);
      loaded.TifPageRead = false;
    }
  } else {
    try {
      picture.LoadFromFile(NativePath(APath));
    } catch (const vcl::EDecoderCancelled&) {
      return false;  // Esc while a decoder program ran: nothing changes, as for a large open
    }
    Upright(picture, APath);
    // Read without an error yet empty: no picture class knows what the file holds.
    if (picture.Empty() && loaded.Reason.isEmpty())
      loaded.Reason = _T(QStringLiteral("파일의 내용이 이 형식의 이미지가 아닙니다."));
  }
  RequirePicture(picture, APath, loaded.Reason);
  if (loaded.Sniff == loaded.Ext && !loaded.Jpeg) {
    loaded.Width = picture.Width();
    loaded.Height = picture.Height();
  }
  loaded.HasPicture = true;
  return true;
}

bool TVM_DM::ReadJpegForShow(const QString& APath, TLoadedImage& loaded, TBitmap32& picture,
                             const std::function<bool()>& abort) {
  std::unique_ptr<TJpegShow> jpeg;
  try {
    jpeg = std::make_unique<TJpegShow>(APath);
  } catch (const std::exception& e) {
    loaded.Reason = QString::fromStdString(e.what());
    return false;
  }
  IVM_ImageView* view = Views.ImageView;
  if (CompleteAfterPaint() && view) {
    // Any other view may still grow before it paints, but not beyond its monitor.
    const QScreen* monitor = QGuiApplication::primaryScreen();
    const QSize most = ViewSizeKept() || !monitor ? QSize() : monitor->geometry().size();
    jpeg->Plan(
        FitZoom(FImage_Viewing_Op, jpeg->Width(), jpeg->Height(), view->ViewWidth(), view->ViewHeight()),
        std::max(view->ViewWidth(), most.width()), std::max(view->ViewHeight(), most.height()));
  }
  if (!jpeg->ReadFirst(picture, abort)) {
    loaded.Reason = jpeg->Error();
    return false;
  }
  if (jpeg->Partial()) {
    loaded.Width = jpeg->Width();
    loaded.Height = jpeg->Height();
    loaded.Jpeg = std::move(jpeg);
  }
  return true;
}

void TVM_DM::FinishJpegForShow(TJpegShow& jpeg, const QString& APath) {
  IVM_ImageView* view = Views.ImageView;
  if (!view) return;
  TBitmap32& shown = view->Bitmap();
  const bool reduced = jpeg.Reduction() > 1;
  TBitmap32 full;
  // The window repaints meanwhile; the user's input acts once the picture is whole.
  TLoadPump pump(TLoadPump::InputWaits);
  const bool read = jpeg.ReadRest(shown, full, [&pump] { return pump(); });
  if (read && !full.Empty()) {
    // The whole picture takes the place of the first step; a reduced one's at the zoom of its own
    // size.
    shown.ExchangePixels(full);
    full.SetSize(0, 0);
    if (reduced) SetViewing_Select();
  }
  // A reduced picture stays on show when the rest cannot be read.
  if (!read) image::RaiseUnreadable(APath, jpeg.Error());
}

// The browser reads the file's size from its header (a format without one read here is decoded
// for it); the preview shows the shell's thumbnail, now when it is made already, else when it
// comes from the thumbnail workers.
void TVM_DM::LoadForPreview(const QString& APath, TLoadedImage& loaded) {
  if (loaded.Ext == QLatin1String(".LNK") || !EtcCheck(ectImage, APath)) return;
  const int w = FBitmap_Width, h = FBitmap_Height;
  SetBitmapSize(0, 0);
  image::TPictureHeader header;
  if (image::ReadPictureHeader(APath, loaded.Sniff, header)) {
    // The size the picture is shown at, without decoding it.
    SetBitmapSize(header.UprightWidth(), header.UprightHeight());
  } else if (loaded.Sniff != loaded.Ext) {
    exceptImage(APath, loaded.Sniff, nullptr, false);
  } else if (loaded.Ext == kBMP) {
    rtl::TFileStream file(NativePath(APath), rtl::fmOpenRead | rtl::fmShareDenyNone);
    uint8_t header[54];
    file.ReadBuffer(header, sizeof header);
    if (header[0] == 'B' && header[1] == 'M') {
      file.Seek(-int64_t(sizeof header), rtl::soCurrent);
      TBitmap32 bitmap;
      bitmap.LoadFromStream(file);
      SetBitmapSize(bitmap.Width(), bitmap.Height());
    }
  } else {
    ReadImageSize(APath);
  }
  loaded.Width = FBitmap_Width;
  loaded.Height = FBitmap_Height;
  SetBitmapSize(w, h);
  if (IVM_BrowserPreview* preview = Views.Preview) {
    loaded.Thumbnail = std::make_unique<TBitmap32>();
    loaded.HasThumbnail =
        preview->ShellThumbnail(APath, preview->ViewWidth(), preview->ViewHeight(), *loaded.Thumbnail);
  }
}

// ---------------------------------------------------------------- showing

bool TVM_DM::ChangeForm(TMainFormSelect Atype, const QString& APath) {
  if (APath.isEmpty()) return false;
  const bool imageView = Atype == mfsFull || Atype == mfsNoForm;
  TLoadedImage loaded;
  loaded.Sniff = GetExt(APath);
  loaded.Ext = UpperExt(APath);
  loaded.Gif = loaded.Sniff == kGIF;
  // Other files' thumbnails wait until this picture is complete on screen.
  std::shared_ptr<TThumbnailHold> hold;
  if (imageView) hold = std::make_shared<TThumbnailHold>();

  // Read everything first; a file that cannot be read leaves the list on the picture on show
  // (the folder walk goes on past it by itself).
  // The picture decoded ahead for this file is taken as it is; anything else decoded ahead goes.
  bool aborted = false;
  std::unique_ptr<TBitmap32> ahead =
      TDecodeAhead::Of(*this).Opening(APath, imageView && !loaded.Gif, &aborted);
  if (aborted) return false;
  if (loaded.Gif) {
    LoadGifForShow(APath, loaded);
  } else if (ahead) {
    TBitmap32& picture = *loaded.Picture->Image()->Bitmap();
    picture.ExchangePixels(*ahead);
    loaded.Width = picture.Width();
    loaded.Height = picture.Height();
    loaded.HasPicture = true;
  } else if (imageView) {
    if (!LoadForImageView(APath, loaded)) return false;
  } else {
    LoadForPreview(APath, loaded);
  }

  // Then show it. What the previous picture left for after its paint is not needed any more.
  SetFileFocus(APath);
  FCompletion->Drop();
  FOpenImage_Temp->SetSize(0, 0);
  FUndoImgList->Clear();
  FUndoBasePending = false;
  FRedoImgList->Clear();
  const bool jpeg = loaded.Sniff == kJPG;
  Item(QStringLiteral("mnuJpegInfo1"))->setEnabled(jpeg);
  Item(QStringLiteral("mnuJpegInfo2"))->setEnabled(jpeg);

  std::function<void()> afterPaint;
  if (loaded.Gif) {
    ShowGifFirstFrame(loaded, imageView);
  } else {
    StopGifAnimation();
    SetBitmapSize(loaded.Width, loaded.Height);
    if (imageView) {
      if (IVM_ImageView* view = Views.ImageView) {
        // The view takes the new pixels as they are; the previous picture's memory goes back
        // for the next one.
        TBitmap32& bitmap = view->Bitmap();
        TBitmap32& picture = *loaded.Picture->Image()->Bitmap();
        bitmap.ExchangePixels(picture);
        picture.SetSize(0, 0);
        bitmap.SetResampler<gr32::TDraftResampler>();
        if (loaded.Tif) {
          view->setTifPath(APath);
          if (loaded.TifPageRead) {
            if (VM_MenuBar_Form) VM_MenuBar_Form->setPageInfo(loaded.Pages);
          } else {
            view->setTifView(0);
          }
        }
        // The first undo entry is the picture on show, copied before its first change; it is
        // marked after the paint, as the rest of a JPEG read in two steps is done then.
        afterPaint = [this, jpeg = std::move(loaded.Jpeg), path = APath] {
          std::exception_ptr failed;
          if (jpeg) {
            try {
              FinishJpegForShow(*jpeg, path);
            } catch (...) {
              failed = std::current_exception();
            }
          }
          DeferUndoBase();
          if (IVM_ImageView* v = Views.ImageView) {
            // Memory kept for the next picture only as far as the process stays within 2.2 times
            // this picture's pixels and 80 MB more, with a tenth of that to spare for what the
            // window and the thumbnails take afterwards.
            const double pixels = double(v->Bitmap().Width()) * v->Bitmap().Height() * 4;
            gr32::ReleaseKeptPixels(size_t(0.9 * PictureMemoryRule(pixels)));
          }
          if (failed) std::rethrow_exception(failed);
        };
      }
    } else if (loaded.HasThumbnail && Views.Preview) {
      TBitmap32& bitmap = Views.Preview->Bitmap();
      bitmap.ExchangePixels(*loaded.Thumbnail);
      bitmap.SetResampler<gr32::TDraftResampler>();
    } else if (Views.Preview) {
      // No picture of this file: the previous file's must not stand under its name.
      Views.Preview->Bitmap().SetSize(0, 0);
      Views.Preview->Bitmap().Changed();
    }
  }

  if (imageView) {
    if (IVM_ImageView* view = Views.ImageView) {
      SetViewing_Select();
      view->RBLayerInit();
      if (!view->Bitmap().Empty())
        if (VM_Main_Form) VM_Main_Form->SetToolButton(false);
      // The navigator is made from the picture too: after the paint as well.
      std::function<void()> rest = [this, undo = std::move(afterPaint), hold, path = APath] {
        std::exception_ptr failed;
        try {
          if (undo) undo();
        } catch (...) {
          failed = std::current_exception();
        }
        if (IVM_ImageView* v = Views.ImageView) v->PreviewInit();
        if (failed) std::rethrow_exception(failed);
        TDecodeAhead::Of(*this).Settled(path);
      };
      if (CompleteAfterPaint())
        FCompletion->Defer(std::move(rest),
                           [view](std::function<void()> f) { view->CallAfterPaint(std::move(f)); });
      else
        rest();
    }
  }
  SetStatusBarInfo(sbtNorInfo, APath);
  return true;
}

void TVM_DM::SetCompleteAfterPaint(bool on) {
  gCompleteAfterPaint = on;
  gCompleteAfterPaintSet = true;
}

bool TVM_DM::CompleteAfterPaint() {
  // The platform is known only once the application object exists.
  if (!gCompleteAfterPaintSet) {
    const QString platform = QGuiApplication::platformName();
    gCompleteAfterPaint =
        !platform.isEmpty() && platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
  }
  return gCompleteAfterPaint;
}

void TVM_DM::CompletePicture() { FCompletion->Complete(); }

bool TVM_DM::PictureWaiting() const { return FCompletion->Waiting(); }

bool TVM_DM::ReadTifPage(const QString& APath, int page, TBitmap32& out, int* pages, bool* aborted) {
  if (pages) *pages = 0;
  if (aborted) *aborted = false;
  try {
    imaging::IGPBitmap tif = imaging::TGPBitmap::FromFile(NativePath(APath));
    const uint32_t count = tif->GetFrameCount(gdip::FrameDimensionPage);
    if (pages) *pages = int(count);
    tif->SelectActiveFrame(gdip::FrameDimensionPage, uint32_t(page));
    TLoadPump pump;
    if (imaging::DrawFrameToBitmap32(tif->Native(), out, [&pump] { return pump(); })) {
      image::Orient(out,
                    image::LeftAfterTopLeftRead(image::FileOrientation(APath, QStringLiteral(".TIF"), page)));
      return true;
    }
    if (aborted) *aborted = pump.Aborted();
  } catch (const std::exception&) {
  }
  out.SetSize(0, 0);
  return false;
}

void TVM_DM::FormChange(TMainFormSelect Atype, const QString& APath) { ChangeForm(Atype, APath); }

void TVM_DM::OpenImage(const QString& APath, TBitmap32* ABitmap, TTransOption AType) {
  if (AType != toSave) CutQuestion();
  switch (AType) {
    case toOpen:
      OpenForShow(APath);
      break;
    case toSave:
      if (ABitmap) BitmapDetailWork(APath, *ABitmap, toSave);
      break;
    case toTempImage:
      OpenForTools(APath);
      break;
    default:
      break;
  }
}

void TVM_DM::OpenForShow(const QString& APath) {
  // Not while another picture is being read (its window repaints meanwhile).
  if (TLoadPump::Active()) return;
  const TMainFormSelect state = image::SelectState();
  // A link whose target is gone has nothing to show: a blank view, not an error.
  if (!APath.isEmpty() && !QFileInfo::exists(APath)) {
    StopGifAnimation();
    if (state == mfsNor) {
      SetBanerImage();
    } else if (IVM_ImageView* view = Views.ImageView) {
      view->Bitmap().SetSize(0, 0);
      view->Bitmap().Changed();
    }
    return;
  }
  if (state == mfsNor) {
    if (!ChangeForm(mfsNor, APath)) return;
  } else {
    if (!ChangeForm(mfsFull, APath)) return;
    if (Views.ImageView) Views.ImageView->SetBackgroundColor(FBGcolor_Op);
    if (VM_Main_Form)
      VM_Main_Form->setWindowTitle(_T(QStringLiteral("벰믹")) + QStringLiteral(" - ") +
                                   image::FileNameOf(APath));
  }
  FOrijinal_FilePath = APath;
  SetImgListBox(APath);
  FSelImage = true;
  FolderSearch_Path(fstOpen, APath);
  if (FAuto_Viewing) {
    // The interval counts from the moment the image is shown.
    AutoViewing_Timer->SetEnabled(true);
    FAuto_Viewing = false;
  }
  if (Caption_Timer->Enabled()) Caption_Timer->SetEnabled(false);
  if (VM_Main_Form && VM_Main_Form->ViewState() == ssFullView && state != mfsNor) {
    if (Vm_TopFullPath_Form) Vm_TopFullPath_Form->ShowPath(APath, FFullSizeFilename_Op);
    Caption_Timer->SetEnabled(true);
  }
  // The working set is not trimmed here: the previous picture's memory is kept for the next
  // one, whose pages then need no clearing by the system.
}

void TVM_DM::OpenForTools(const QString& APath) {
  if (APath.isEmpty()) return;
  // The pixels are read when a dialog needs them (ToolImagesGathered for the working copy).
  std::unique_ptr<TNewImageItem> item = UprightToolImageItem(APath);
  if (!item) item = ToolImageItem(APath);
  const int width = item->Ori_Width(), height = item->Ori_Height();
  SetBitmapSize(width, height);
  TBitmap32 b;
  FSubOrijinalImgList->Add(std::move(item));
  FSubImgList->AddItem(&b, APath, width, height);
}

std::unique_ptr<TNewImageItem> TVM_DM::UprightToolImageItem(const QString& APath) {
  const QString sniff = GetExt(APath);
  if (image::FileOrientation(APath, sniff) == 1) return nullptr;
  // Listed at the upright size; the loader turns what it reads.
  TPixelLoader loader = [](const QString& path, TBitmap32& bitmap) {
    int w = 0, h = 0;
    if (VM_DM) VM_DM->LoadTempImage(path, bitmap, w, h);
  };
  image::TPictureHeader header;
  if (image::ReadPictureHeader(APath, sniff, header))
    return TNewImageItem::FromFile(APath, header.UprightWidth(), header.UprightHeight(), std::move(loader));
  auto held = std::make_unique<TBitmap32>();
  int width = 0, height = 0;
  LoadTempImage(APath, *held, width, height);
  return TNewImageItem::FromFile(APath, width, height, std::move(loader), std::move(held));
}

void TVM_DM::GetKorvaleImg(const QString& Apath, vcl::TBitmap& Abitmap) {
  imaging::TMultiImage image;
  image.LoadMultiFromFile(NativePath(Apath));
  // A file no codec of the library reads gives no picture rather than a blank one.
  if (image.ImageCount() == 0 || !image.Valid()) image::RaiseUnreadable(Apath);
  imaging::ConvertImageToBitmap(image, Abitmap);
}

// ---------------------------------------------------------------- list helpers

void TVM_DM::SetImgListBox(const QString& AFilePath) {
  const QString folder = QFileInfo(AFilePath).absolutePath();
  if (!AFilePath.isEmpty() && QFileInfo(folder).isDir()) {
    if (VM_Main_Form) VM_Main_Form->ImageListBox = {folder, kImageMask};
  }
}

void TVM_DM::SetBanerImage() {
  if (FGifThread) {
    FGifViewType = gvtView;
    StopGifAnimation();
  }
  FSelImage = false;
  if (IVM_BrowserPreview* preview = Views.Preview) {
    preview->Bitmap().SetSize(0, 0);
    preview->Bitmap().Clear(0);
  }
}

void TVM_DM::SetFileFocus(const QString& Apath) {
  if (QFileInfo(Apath).isFile()) browser::ShellList_SelectOnly(Apath);
}

}  // namespace viewer
