// The main window's two operations that write files of their own: rotate-and-save of the
// current file with its backup copy, and the desktop wallpaper.
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "GifThread.h"
#include "NewImageList.h"
#include "VM_Application.h"
#include "VM_DM_Image.h"
#include "VM_DM_Unit.h"
#include "VM_JpegLossless.h"
#include "VM_Main_Unit.h"
#include "VM_MenuBar_Unit.h"
#include "VM_NorView_Unit.h"
#include "VM_PictureHeader.h"
#include "VM_PictureWriter.h"
#include "gdiplus/GdiPlus.h"
#include "gr32/GR32.h"
#include "rtl/Exceptions.h"
#include "rtl/FileWrite.h"
#include "rtl/Streams.h"
#include "shell/ShellListView.h"
#include "vcl/GIFImg.h"
#include "vcl/Graphics.h"
#include "win/Registry.h"
#include "win/SpecialFolders.h"
#include "win/Wallpaper.h"

namespace viewer {

using gr32::TBitmap32;

namespace {

TTransOption TransOptionOf(const QString& AType) {
  if (AType == QLatin1String("90")) return toRotate90;
  if (AType == QLatin1String("270")) return toRotate270;
  if (AType == QLatin1String("toFlipHorz")) return toFlipHorz;
  if (AType == QLatin1String("toFlipVert")) return toFlipVert;
  throw rtl::EAssertionFailed("Unknown turn \"" + AType.toStdString() + "\"");
}

[[noreturn]] void Refuse(const QString& message) { throw rtl::Exception(message.toStdString()); }

// The copy of the untouched file in the backup folder beside it, made once: a file that has
// a backup already keeps the one of its first turn. The message says it was kept only when
// the copy was made; a copy that fails stops the turn before the file changes.
void BackupOnce(const QString& file, const QString& backupFolder) {
  QDir().mkpath(backupFolder);
  if (VM_DM->FModiImageFolder_Op != 0) return;
  const QString backup = backupFolder + QLatin1Char('/') + QFileInfo(file).fileName();
  if (QFileInfo::exists(backup)) return;
  // The copy appears whole or not at all, so a failed copy never stands as the kept original.
  try {
    rtl::CopyFileAtomically(image::NativePath(file), image::NativePath(backup));
  } catch (const std::exception& e) {
    Refuse(TVM_DM::_T(QStringLiteral("원본 이미지를 백업하지 못하여 이미지를 회전하지 않았습니다.")) +
           QStringLiteral("\n") + UserMessage(QString::fromStdString(e.what())));
  }
  VM_DM->MsgBox(TVM_DM::_T(QStringLiteral("원본 이미지를 현재 하위 폴더 \"벰믹원본\"에 저장하였습니다.")),
                QString(), moOK);
}

// Every frame turned into a new GIF of the turned size; only the frames' pictures go over.
void TurnGifFile(const QString& file, const vcl::TGIFImage& source, TTransOption kind) {
  const bool quarter = kind == toRotate90 || kind == toRotate270;
  const int W = quarter ? source.Height() : source.Width();
  const int H = quarter ? source.Width() : source.Height();
  vcl::TGIFImage turned;
  for (int i = 0; i < source.Count(); ++i) {
    TBitmap32 frame;
    frame.Assign(source.Frame(i).Bitmap.get());
    image::Transform(frame, kind);
    TBitmap32 canvas;
    canvas.SetSize(W, H);
    canvas.Clear(gr32::clBlack32);
    canvas.Draw(0, 0, frame);
    vcl::TBitmap bitmap;
    bitmap.Assign(&canvas);
    turned.Add(bitmap);
  }
  turned.SetWidth(W);
  turned.SetHeight(H);
  turned.SaveToFile(image::NativePath(file));
}

// The page of a multi-page TIFF through the GDI+ layer.
void ReadTiffPage(const QString& file, int page, TBitmap32& out) {
  imaging::IGPBitmap tif = imaging::TGPBitmap::FromFile(file.toStdString());
  tif->SelectActiveFrame(gdip::FrameDimensionPage, uint32_t(page));
  rtl::TMemoryStream stream;
  tif->Save(stream, imaging::ImageFormatBmp());
  stream.SetPosition(0);
  out.LoadFromStream(stream);
  image::Orient(out, image::LeftAfterTopLeftRead(image::FileOrientation(file, QStringLiteral(".TIF"), page)));
}

void WriteOrRefuse(const QString& path, const TBitmap32& bitmap) {
  if (!WritePictureByExtension(path, bitmap))
    Refuse(QStringLiteral("지원하지 않는 포맷입니다. 변환이 실패하였습니다."));
}

}  // namespace

void TVM_Main_Form::RotateFileAndSave(const QString& AType) {
  TVM_DM& dm = *VM_DM;
  const TTransOption kind = TransOptionOf(AType);
  const QString file = dm.FOrijinal_FilePath;
  const QString ext = image::UpperExt(file);
  const bool gif = ext == QLatin1String(".GIF");
  const bool tiff = ext == QLatin1String(".TIF") || ext == QLatin1String(".TIFF");

  auto follow = [&] {
    // The picture on show turns with the file; a turned GIF restarts its animation.
    if (gif) {
      if (dm.FAnimator && dm.FAnimator->Image()) dm.GifImageTrans(kind, true);
    } else if (dm.Views.Preview) {
      // The image view's caller pushes the one undo entry of the turn.
      dm.RotateBitmap(dm.Views.Preview->Bitmap(), kind, false, false);
    }
  };
  // A failure before the file is written leaves the picture on show as the file is.
  const QFileInfo info(file);
  if (file.isEmpty() || !info.isFile())
    throw rtl::EFOpenError("Cannot open file \"" + file.toStdString() + "\".");
  // A name no writer takes is refused before anything is copied or written.
  const bool jpeg = !gif && !tiff && LooksLikeJpeg(file) && IsJpegName(file);
  if (!gif && !tiff && !jpeg && !CanWritePictureAs(file))
    Refuse(QStringLiteral("지원하지 않는 포맷입니다. 변환이 실패하였습니다."));
  // A GIF that cannot be read is refused before a backup of it is made.
  vcl::TGIFImage gifSource;
  if (gif) gifSource.LoadFromFile(image::NativePath(file));
  const QString folder = info.absolutePath();
  BackupOnce(file, folder + QLatin1Char('/') + TVM_DM::_T(QStringLiteral("벰믹원본")));

  if (gif) {
    TurnGifFile(file, gifSource, kind);
  } else if (tiff) {
    // The page goes to a page file of its own beside the TIFF, which stays as it is.
    const int page = VM_MenuBar_Form ? VM_MenuBar_Form->pageNum1 : 1;
    const QString pageFile = folder + QStringLiteral("/rotate(%1)_").arg(page) + info.fileName();
    TBitmap32 bitmap;
    if (QFileInfo::exists(pageFile))
      bitmap.LoadFromFile(image::NativePath(pageFile));
    else
      ReadTiffPage(file, page - 1, bitmap);
    image::Transform(bitmap, kind);
    WriteOrRefuse(pageFile, bitmap);
  } else if (jpeg) {
    TurnJpegFile(file, kind, kSaveJpegQuality);
  } else {
    TBitmap32 bitmap;
    bitmap.LoadFromFile(image::NativePath(file));
    image::Transform(bitmap, kind);
    WriteOrRefuse(file, bitmap);
  }
  // The file is turned: the picture on show follows it, even if the list cannot be refreshed.
  try {
    if (FNorView_Form) FNorView_Form->ShellList->refresh();
  } catch (...) {
    follow();
    throw;
  }
  follow();
}

// ---------------------------------------------------------------- wallpaper

QString TVM_Main_Form::GetSpecialFolder(int csidl) {
  QString path = win::SHGetSpecialFolderPath(csidl);
  if (path.isEmpty()) Refuse(TVM_DM::_T(QStringLiteral("특수 폴더를 찾을 수 없습니다.")));
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  return path;
}

QString TVM_Main_Form::WallpaperFile() {
  return GetSpecialFolder(win::CSIDL_APPDATA) + QStringLiteral("vemmix/Vemmix") +
         TVM_DM::_T(QStringLiteral("배경이미지")) + QStringLiteral(".bmp");
}

void TVM_Main_Form::WinBackImageChange(TWinBackType Atype) {
  TBitmap32 bitmap;
  VM_DM->BitmapDetailWork(VM_DM->FOrijinal_FilePath, bitmap, toOpen);
  const QString path = WallpaperFile();
  QDir().mkpath(QFileInfo(path).absolutePath());
  WriteOrRefuse(path, bitmap);

  win::TRegistry reg(win::HKEY_CURRENT_USER);
  if (!reg.OpenKey(QStringLiteral("Control Panel\\Desktop"), true))
    Refuse(TVM_DM::_T(QStringLiteral("바탕화면 설정을 열 수 없습니다.")));
  reg.WriteString(QStringLiteral("Wallpaper"), path);
  win::TWallpaperStyle style = win::TWallpaperStyle::None;
  auto tileAndStyle = [&reg](const char* tile, const char* wallpaperStyle) {
    reg.WriteString(QStringLiteral("TileWallpaper"), QLatin1String(tile));
    reg.WriteString(QStringLiteral("WallpaperStyle"), QLatin1String(wallpaperStyle));
  };
  switch (Atype) {
    case wbtCenter:
      tileAndStyle("0", "0");
      style = win::TWallpaperStyle::Centered;
      break;
    case wbtTile:
      tileAndStyle("1", "0");
      style = win::TWallpaperStyle::Tiled;
      break;
    case wbtResize:
      tileAndStyle("0", "2");
      style = win::TWallpaperStyle::Stretched;
      break;
    case wbtReset:
      reg.WriteString(QStringLiteral("Wallpaper"), QString());
      break;
  }
  reg.CloseKey();
  win::SetDesktopWallpaper(path, style);
}

}  // namespace viewer
