// The controller's saving: Save As, the GIF Save As, the tool dialogs' rows and target names,
// and the batch save of their results.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMessageBox>
#include <QTreeWidget>
#include <utility>

#include "GifThread.h"
#include "NewImageList.h"
#include "VM_Application.h"
#include "VM_BatchRun.h"
#include "VM_DM_Image.h"
#include "VM_DM_Unit.h"
#include "VM_ListRows.h"
#include "VM_Main_Unit.h"
#include "VM_PictureWriter.h"
#include "VM_ProgressBar_Unit.h"
#include "imaging/ImagingLimits.h"
#include "imaging/vcl/GifAnim.h"
#include "jpeg/JpegLib.h"
#include "shell/ShellObject.h"
#include "vcl/AtomicFile.h"
#include "vcl/GIFImg.h"

namespace viewer {

using gr32::TBitmap32;
using image::FileNameOf;
using image::NativePath;
using image::UpperExt;

namespace {

// Shown as written: this message has no translation.
const char* const kUnsupportedFormat = "지원하지 않는 포맷입니다. 변환이 실패하였습니다.";

QString FolderOf(const QString& path) {
  return QString::fromStdString(rtl::ExtractFilePath(path.toStdString()));
}

QString WithSlash(const QString& folder) {
  return QString::fromStdString(rtl::IncludeTrailingPathDelimiter(folder.toStdString()));
}

// Both name one file on disk (links and "a//b" resolved).
bool SameFile(const QString& a, const QString& b) {
  const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
  return !ca.isEmpty() && ca == cb;
}

// A file written is one that is there, complete (the writer replaced it only after a full write).
bool WrittenFile(const QString& path) {
  const QFileInfo info(path);
  return info.isFile() && info.size() > 0;
}

// The file the picture being saved was read from, while a Save As of the picture on show runs:
// a JPEG written keeps that file's metadata. Empty otherwise (a tool dialog's own picture).
QString& SaveSource() {
  static QString source;
  return source;
}

struct TSaveSourceScope {
  explicit TSaveSourceScope(const QString& source) { SaveSource() = source; }
  ~TSaveSourceScope() { SaveSource().clear(); }
  TSaveSourceScope(const TSaveSourceScope&) = delete;
  TSaveSourceScope& operator=(const TSaveSourceScope&) = delete;
};

// A colour JPEG read straight into the bitmap's rows as the image library reads it (blue,
// green, red, full scale, block smoothing) with opaque alpha, in the memory the bitmap already
// has when it is of that size: no intermediate copies. False for anything else (grey, CMYK,
// damaged data, progressive files, sizes over the picture limit or beyond what the file can
// hold): the general loader, with its own guards, then reads it.
bool ReadColourJpeg(const std::string& path, TBitmap32& bitmap, int64_t fileSize) {
  try {
    platform::jpeg::TDecoder d(path);
    const platform::jpeg::THeader& h = d.ReadHeader();
    const int64_t pixels = int64_t(h.Width) * h.Height;
    if (h.NaturalOutput != platform::jpeg::TPixelLayout::RGB || h.Components != 3 || h.Progressive ||
        pixels <= 0 || pixels > imaging::GetMaxImagePixels() || pixels > imaging::MulClamped(fileSize, 512))
      return false;
    d.SetOutput(platform::jpeg::TPixelLayout::BGRX);
    d.Start();
    bitmap.SetSize(int(h.Width), int(h.Height));
    d.ReadRows(reinterpret_cast<uint8_t*>(bitmap.ScanLine(0)), ptrdiff_t(bitmap.Width()) * 4);
    d.Finish();
    if (d.Warnings() != 0) return false;
  } catch (const rtl::EFileStreamError&) {
    return false;
  } catch (const platform::jpeg::EJpegError&) {
    return false;
  }
  bitmap.Changed();
  return true;
}

// The logical screen of a GIF file as its header gives it; empty when it is no GIF.
QSize GifScreenSize(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray head = file.read(10);
  if (head.size() < 10 || !head.startsWith("GIF8")) return {};
  const auto byte = [&head](int i) { return int(uint8_t(head[i])); };
  return {byte(6) | byte(7) << 8, byte(8) | byte(9) << 8};
}

// The first frame of a GIF on its screen, read without going through the other frames: a tool
// dialog works on a still picture, and an animation of thousands of frames costs one.
void ReadGifFirstFrame(const QString& path, TBitmap32& bitmap) {
  try {
    vcl::TGIFImage gif;
    gif.LoadFirstFrameFromFile(NativePath(path));
    bitmap.Assign(&gif);
    batch::NoteReadFailure(path, {});
  } catch (const std::bad_alloc&) {
    batch::NoteReadFailure(path, TVM_DM::_T(QStringLiteral("메모리가 부족합니다.")));
    bitmap.SetSize(0, 0);
  } catch (const std::exception& e) {
    batch::NoteReadFailure(path, QString::fromStdString(e.what()));
    bitmap.SetSize(0, 0);
  }
}

}  // namespace

QWidget* TVM_DM::DialogParent() {
  if (QWidget* active = QApplication::activeWindow(); active && active->isEnabled()) return active;
  if (VM_Main_Form && VM_Main_Form->isEnabled()) return VM_Main_Form;
  return nullptr;
}

// ---------------------------------------------------------------- writing one picture

bool TVM_DM::SaveBitmapToFile(const QString& APath, const TBitmap32& ABitmap) {
  if (!CanWritePictureAs(APath)) {
    MsgBox(QString::fromUtf8(kUnsupportedFormat), {}, moOK);
    return false;
  }
  return WritePictureByExtension(APath, ABitmap, kSaveJpegQuality, SaveSource());
}

void TVM_DM::MarkPictureEdited() { FEditedPicturePath = FOrijinal_FilePath; }

bool TVM_DM::PictureEdited() const {
  if (!FEditedPicturePath.isEmpty() && FEditedPicturePath == FOrijinal_FilePath) return true;
  IVM_ImageView* view = Views.ImageView;
  return view && view->CutState();
}

// ---------------------------------------------------------------- dialogs

void TVM_DM::OpenImageFile(TBitmap32* ABitmap, TTransOption AOpenTypes) {
  if (AOpenTypes == toOpen) {
    if (!ImageOpen_Dialog.Execute(DialogParent())) return;
    OpenImage(ImageOpen_Dialog.FileName, nullptr, toOpen);
    if (image::SelectState() == mfsFull) N23Click(nullptr);
    return;
  }
  if (AOpenTypes != toSave) return;
  // The frames are what is on show only while nothing changed the picture.
  if (UpperExt(FOrijinal_FilePath) == QLatin1String(".GIF") && GifOnShow() && !PictureEdited()) {
    SaveGifAs();
    return;
  }
  if (!ABitmap || ABitmap->Empty()) return;
  if (!ImageSave_Dialog.Execute(DialogParent())) return;
  const TSaveSourceScope source(FOrijinal_FilePath);
  OpenImage(ImageSave_Dialog.FileName, ABitmap, toSave);
}

void TVM_DM::SaveBitmapFrom(const QString& ASource, const QString& APath, TBitmap32& ABitmap) {
  const TSaveSourceScope source(ASource);
  OpenImage(APath, &ABitmap, toSave);
}

void TVM_DM::SaveGifAs() {
  imaging::TGifAnimImage* gif = FAnimator ? FAnimator->Image() : nullptr;
  if (!gif || gif->Count() == 0) return;
  if (!ImageSave_Dialog.Execute(DialogParent())) return;
  const QString path = ImageSave_Dialog.FileName;
  if (UpperExt(path) == QLatin1String(".GIF") && gif->FramesInFile() > gif->Count()) {
    // Only the beginning is held: the file itself, so that no frame is lost, nor the file when
    // it is the target.
    if (QFileInfo(path).canonicalFilePath() == QFileInfo(FOrijinal_FilePath).canonicalFilePath()) return;
    QFile source(FOrijinal_FilePath);
    if (!source.open(QIODevice::ReadOnly)) {
      MsgBox(_T(QStringLiteral("파일을 찾을 수 없습니다: ")) + FOrijinal_FilePath, FOrijinal_FilePath, moOK);
      return;
    }
    const QByteArray bytes = source.readAll();
    vcl::WriteFileAtomically(path.toStdString(), bytes.constData(), size_t(bytes.size()));
    return;
  }
  if (UpperExt(path) == QLatin1String(".GIF")) {
    vcl::TGIFImage out;
    for (int i = 0; i < gif->Count(); ++i) {
      imaging::TGifAnimFrame& frame = gif->GetFrame(i);
      vcl::TGIFFrame& added = out.Add(frame.Bitmap());
      added.Left = frame.Origin().X;
      added.Top = frame.Origin().Y;
    }
    if (out.Count() == 0) return;
    rtl::TMemoryStream data;
    out.SaveToStream(data);
    vcl::WriteFileAtomically(path.toStdString(), data.Memory(), size_t(data.Size()));
    return;
  }
  // Another name gets the first frame in that name's format.
  TBitmap32 first;
  first.Assign(&gif->GetFrame(0).Bitmap());
  SaveBitmapToFile(path, first);
}

void TVM_DM::SaveViewImageAs() {
  IVM_ImageView* view = Views.ImageView;
  OpenImageFile(view ? &view->Bitmap() : nullptr, toSave);
}

void TVM_DM::BrowserSaveAs() {
  if (FOrijinal_FilePath.isEmpty()) return;
  // Said, not silent: the command would seem to do nothing.
  if (!QFileInfo(FOrijinal_FilePath).isFile()) {
    MsgBox(_T(QStringLiteral("파일을 찾을 수 없습니다: ")) + FOrijinal_FilePath, FOrijinal_FilePath, moOK);
    return;
  }
  if (UpperExt(FOrijinal_FilePath) == QLatin1String(".GIF") && GifOnShow()) {
    SaveGifAs();
    return;
  }
  // The file itself at full size, not the list's thumbnail.
  TBitmap32 picture;
  const int w = FBitmap_Width, h = FBitmap_Height;
  BitmapDetailWork(FOrijinal_FilePath, picture, toOpen);
  SetBitmapSize(w, h);
  if (picture.Empty()) {
    MsgBox(_T(QStringLiteral("이미지 파일을 읽을 수 없습니다.")) + QLatin1Char('\n') + FOrijinal_FilePath,
           FOrijinal_FilePath, moOK);
    return;
  }
  if (!ImageSave_Dialog.Execute(DialogParent())) return;
  const TSaveSourceScope source(FOrijinal_FilePath);
  OpenImage(ImageSave_Dialog.FileName, &picture, toSave);
}

// ---------------------------------------------------------------- tool dialogs' rows

void TVM_DM::SubFormShowImages(QTreeWidget* AListView, const TTNewImageList& AImageList,
                               TTNewImageList& AFImageList, TSubFormType, bool ASaveNameCheck,
                               const QString& ASaveFIleName) {
  for (int i = 0; i < AImageList.Count(); ++i) {
    const TNewImageItem* e = AImageList.GetItem(i);
    const QString name = FileNameOf(e->Name());
    if (AListView)
      AddRow(AListView, name, {ASaveNameCheck ? ASaveFIleName + name : name, WithSlash(FolderOf(e->Name()))});
    AFImageList.AddShared(*e);
  }
}

std::unique_ptr<TNewImageItem> TVM_DM::ToolImageItem(const QString& APath) {
  TPixelLoader loader = [](const QString& path, TBitmap32& bitmap) {
    int w = 0, h = 0;
    if (VM_DM) VM_DM->LoadTempImage(path, bitmap, w, h);
  };
  // JPEG, PNG and GIF files whose content matches their name are listed at the size their
  // header gives; anything else is read once now for its size.
  const QString ext = UpperExt(APath);
  const QString sniff = GetExt(APath);
  if (sniff == QLatin1String(".GIF") && ext == sniff) {
    const QSize size = GifScreenSize(APath);
    if (size.width() > 0 && size.height() > 0)
      return TNewImageItem::FromFile(APath, size.width(), size.height(), ReadGifFirstFrame);
  }
  const bool jpeg = sniff == QLatin1String(".JPG") && (ext == sniff || ext == QLatin1String(".JPEG"));
  if (jpeg || (sniff == QLatin1String(".PNG") && ext == sniff)) {
    QImageReader reader(APath, jpeg ? "jpeg" : "png");
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (jpeg) {
      TPixelLoader general = std::move(loader);
      loader = [general](const QString& path, TBitmap32& bitmap) {
        if (!ReadColourJpeg(NativePath(path), bitmap, QFileInfo(path).size())) general(path, bitmap);
      };
    }
    if (size.width() > 0 && size.height() > 0)
      return TNewImageItem::FromFile(APath, size.width(), size.height(), std::move(loader));
  }
  auto held = std::make_unique<TBitmap32>();
  int width = 0, height = 0;
  LoadTempImage(APath, *held, width, height);
  return TNewImageItem::FromFile(APath, width, height, std::move(loader), std::move(held));
}

void TVM_DM::ToolImagesGathered() {
  const TTNewImageList& sources = *FSubOrijinalImgList;
  if (sources.Count() == 0) return;
  FOpenImage_Temp->SetSize(0, 0);
  FOpenImage_Temp->Assign(sources.Last()->Image()->Bitmap());
}

void TVM_DM::ImgChangeCheckName(QTreeWidget* AList, const QString& ACheckName, const QString& AFormat) {
  if (!AList) return;
  for (int i = 0; i < AList->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = AList->topLevelItem(i);
    const QString folder = RowSubItem(row, 1);
    const QString caption = RowCaption(row);
    QString target;
    if (!AFormat.isEmpty()) {
      const qsizetype dot = caption.lastIndexOf(QLatin1Char('.'));
      target = ACheckName + (dot >= 0 ? caption.left(dot + 1) : caption + QLatin1Char('.')) + AFormat;
    } else {
      target = ACheckName + caption;
    }
    SetRowSubItems(row, {target, folder});
  }
}

void TVM_DM::SubFormAddFile(TSubFormType AType, TTNewImageList& AImageList) {
  ImageOpen_Dialog.AllowMultiSelect = true;
  struct Reset {
    TFileDialog& d;
    ~Reset() { d.AllowMultiSelect = false; }
  } reset{ImageOpen_Dialog};
  if (!ImageOpen_Dialog.Execute(DialogParent())) return;
  QStringList names;
  for (int i = 0; i < AImageList.Count(); ++i) names << AImageList.GetItem(i)->Name();
  names << ImageOpen_Dialog.Files;
  AImageList.Clear();
  FSubOrijinalImgList->Clear();
  FSubImgList->Clear();
  for (const QString& name : names) OpenImage(name, nullptr, toTempImage);
  ToolImagesGathered();
  if (OnSubFormImages) OnSubFormImages(AType, *FSubOrijinalImgList);
}

// ---------------------------------------------------------------- batch save

int TVM_DM::SaveComplete(TTNewImageList& AImageList, QTreeWidget* AListView, TSavePathRadioType ARadioType,
                         int AComboIndex, bool ADelCheck, const QString& AFolderPathName,
                         TProgressBar* AProBar, TSubFormType Atype, const QString& msgStringType) {
  return SaveComplete(AImageList, AListView, {}, ARadioType, AComboIndex, ADelCheck, AFolderPathName, AProBar,
                      Atype, msgStringType);
}

int TVM_DM::SaveComplete(TTNewImageList& AImageList, QTreeWidget* AListView, const QList<int>& ARows,
                         TSavePathRadioType ARadioType, int AComboIndex, bool ADelCheck,
                         const QString& AFolderPathName, TProgressBar* AProBar, TSubFormType,
                         const QString& msgStringType, batch::TBatchRun* ARun) {
  // Pending events run while it works: a second save meanwhile waits for this one.
  static bool busy = false;
  if (busy) return 0;
  busy = true;
  struct Release {
    ~Release() { busy = false; }
  } release;

  const int count = AImageList.Count();
  if (AProBar) {
    AProBar->SetMin(0);
    AProBar->SetMax(count);
  }
  // A destination that is none (an empty or relative chosen folder, a sub-folder that would
  // lead elsewhere) is refused before anything is written.
  if (const QString why = batch::CheckDestination(ARadioType, AFolderPathName); !why.isEmpty()) {
    MsgBox(why, AFolderPathName, moOK);
    return 0;
  }
  batch::TBatchRun ownRun;
  batch::TBatchRun& run = ARun ? *ARun : ownRun;
  const auto rowIndexOf = [&](int i) { return ARows.isEmpty() ? i : (i < ARows.size() ? ARows[i] : -1); };
  const auto rowOf = [&](int i) -> QTreeWidgetItem* {
    return AListView && rowIndexOf(i) >= 0 ? AListView->topLevelItem(rowIndexOf(i)) : nullptr;
  };
  // Every row's target is known before the first write: a source that another row writes is
  // never read nor deleted, whatever the rows' order.
  for (int i = 0; i < count; ++i)
    run.Plan(AImageList.GetItem(i)->Name(), batch::RowTarget(ARadioType, AImageList.GetItem(i)->Name(),
                                                             AFolderPathName, RowSubItem(rowOf(i), 0)));
  int written = 0;
  for (int i = 0; i < count; ++i) {
    if (AProBar) {
      AProBar->SetPosition(i);
      QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    const TNewImageItem* entry = std::as_const(AImageList).GetItem(i);
    QTreeWidgetItem* row = rowOf(i);
    const QString name = RowSubItem(row, 0);
    if (!row || name.isEmpty()) continue;
    if (const QString why = shell::checkPlainName(name); !why.isEmpty()) {
      MsgBox(why, name, moOK);
      continue;
    }
    const QString source = entry->Name();
    QString why;
    const QString folder = batch::DestinationFolder(ARadioType, FolderOf(source), AFolderPathName, &why);
    if (folder.isEmpty()) {
      if (!why.isEmpty()) MsgBox(why, AFolderPathName, moOK);
      continue;
    }
    const QString target = folder + name;
    if (run.LeavesTakenSource(source, target)) continue;
    // A link counts as a file even when its target is gone: the write would follow it.
    const QFileInfo targetInfo(target);
    const bool exists = targetInfo.exists() || targetInfo.isSymLink();
    if (exists && run.Produced(target)) {
      // Two rows meet in one target: the first result stays, and the later row's source too,
      // in every mode: the question is never asked about the run's own files.
      run.AddCollision(source, target);
      continue;
    }
    const TBitmap32* picture = entry->Image()->Bitmap();
    if (picture->Empty()) {  // not read: nothing to write, and the source stays
      run.AddUnread(source);
      continue;
    }
    if (ARadioType == sprLowOriginal) QDir().mkpath(folder);
    if (!CanWritePictureAs(target)) {
      MsgBox(QString::fromUtf8(kUnsupportedFormat), {}, moOK);
      continue;
    }
    if (batch::LinkLeadsOutside(target, folder)) {
      run.AddOutsideLink(source, target);
      continue;
    }
    bool write = true;
    if (exists && AComboIndex == 0) {
      if (msgStringType != QLatin1String("sizeChange")) {
        write = MsgBox(_T(QStringLiteral("파일이 이미 존재합니다. 덮어 쓰시겠습니까?")), target, moYesno);
      } else {
        const QString text =
            _T(QStringLiteral("수정한 편집내용이 원본파일에 적용됩니다.\r\n저장하시겠습니까?"))
                .replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (OnMsgBox) {
          write = OnMsgBox(text, moYesno);
        } else {
          write = QMessageBox::question(DialogParent(), _T(QStringLiteral("벰믹이미지저장")), text,
                                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
        }
      }
    } else if (exists && AComboIndex == 1) {
      write = false;
    }
    if (!write) continue;
    const bool done = (run.WriteRow && run.WriteRow(rowIndexOf(i), source, target)) ||
                      WritePictureByExtension(target, *picture, kSaveJpegQuality, source);
    if (!done || !WrittenFile(target)) continue;
    run.AddProduced(target);
    ++written;
    if (ADelCheck && QFileInfo::exists(source) && !SameFile(source, target)) QFile::remove(source);
  }
  if (AProBar) AProBar->SetPosition(count);
  if (!ARun)
    if (const QString message = ownRun.Message(); !message.isEmpty()) MsgBox(message, {}, moOK);
  return written;
}

}  // namespace viewer
