// The browser form's behaviour: what a selection, a click, a key and a double-click do, the
// thumbnail size, the background colours, the history buttons and the thumbnail provider.
#include <QAction>
#include <QFileInfo>
#include <QMenu>
#include <QPainter>

#include "KeyRouter.h"
#include "VM_Application.h"
#include "VM_BrowserHost.h"
#include "VM_DM_Unit.h"
#include "VM_ImageLists.h"
#include "VM_Navigation.h"
#include "VM_NorView_Unit.h"
#include "imaging/ImagingInit.h"
#include "rtl/SysUtils.h"
#include "shell/ShellLink.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "shell/ShellTreeView.h"
#include "shell/ShellVerbs.h"
#include "vcl/Graphics.h"

namespace viewer {

namespace {
constexpr rtl::TColor kFocusFrameColor = 0xE6AC8B;
constexpr rtl::TColor kGrayBackground = 0xEAE7E6;

// The extension upper-cased, with its dot (for example ".PSD"), or empty when the path has none.
QString UpperExt(const QString& path) {
  return QString::fromStdString(rtl::UpperCase(rtl::ExtractFileExt(path.toStdString())));
}

QImage StretchedToQImage(vcl::TGraphic& graphic, int width, int height) {
  // The picture fills the box in one direction and keeps its proportions.
  if (graphic.Width() > 0 && graphic.Height() > 0) {
    // A 400×200 picture in a 100×100 box becomes 100×50. Each side is at least 1, and a picture
    // with no size is drawn to the whole box.
    const QSize fit = QSize(graphic.Width(), graphic.Height()).scaled(width, height, Qt::KeepAspectRatio);
    width = qMax(1, fit.width());
    height = qMax(1, fit.height());
  }
  // A 24-bit bitmap of the fitted size is stretch-drawn and then converted, so transparency is not
  // kept.
  vcl::TBitmap bitmap;
  bitmap.SetPixelFormat(vcl::pf24bit);
  bitmap.SetSize(width, height);
  bitmap.Canvas().StretchDraw(rtl::Rect(0, 0, width, height), graphic);
  return bitmap.ToQImage();
}
}  // namespace

QString TVM_NorView_Form::ListPath() const { return ShellList->path(); }
QStringList TVM_NorView_Form::SelectedPaths() const { return ShellList->selectedFileNames(); }

void TVM_NorView_Form::SelectOnly(const QString& path) { ShellList->setSelectedFileNames({path}); }

// An empty bitmap clears the preview, and Changed makes the view repaint.
void TVM_NorView_Form::ClearPreview() {
  gr32::TBitmap32& bitmap = Nor_ImgView->Bitmap();
  bitmap.SetSize(0, 0);
  bitmap.Changed();
}

// ---------------------------------------------------------------- selection

void TVM_NorView_Form::ShowSelectedItem() {
  TBrowserHost& host = BrowserHost();
  // The selection buttons start out disabled and are only enabled further down, once a real item
  // is selected.
  host.BtnSteate(bsSetSelect, false);
  const int row = ShellList->selectedIndex();
  // Nothing is selected: the banner comes back and the stored bitmap size is zeroed.
  if (row < 0) {
    host.SetBanerImage();
    host.BtnSteate(bsSetSelect, false);
    VM_DM->FBitmap_Width = VM_DM->FBitmap_Height = 0;
    return;
  }
  const shell::ShellItem& item = ShellList->item(row);
  // The parent entry leaves the buttons disabled and clears the status text.
  if (item.isParentEntry) {
    ShellList->setShellContextMenuEnabled(false);
    host.SetStatusBarInfo(sbtNorInfo, QString());
    return;
  }
  ShellList->setShellContextMenuEnabled(false);
  host.BtnSteate(bsSetSelect, true);
  QString name;
  if (item.isFolder) {
    host.SetBanerImage();
    host.BtnSteate(bsSetFolder, true);
    VM_DM->FBitmap_Width = VM_DM->FBitmap_Height = 0;
  } else if (ShellList->selCount() > 1) {
    return;  // the status bar keeps its text
  } else if (!item.fullPath.isEmpty()) {
    // The browser object's name keeps the path only while the file exists.
    if (QFileInfo(item.fullPath).exists()) FShellBrowser.setObjectName(item.fullPath);
    if (host.EtcCheck(ectImage, item.fullPath)) {
      host.OpenImage(item.fullPath);
      name = item.fullPath;
    } else {
      host.SetBanerImage();
      host.BtnSteate(bsSetImage, false);
      VM_DM->FBitmap_Width = VM_DM->FBitmap_Height = 0;
    }
  }
  host.SetStatusBarInfo(sbtNorInfo, name);
}

void TVM_NorView_Form::ShellListMouseUp(Qt::MouseButton button) {
  ShellList->setShellContextMenuEnabled(true);
  VM_DM->FSelImage = true;
  ShowSelectedItem();
  const int row = ShellList->selectedIndex();
  // A right click on a folder turns the system context menu off again, and its folder buttons are
  // enabled unless it is the parent entry.
  if (button == Qt::RightButton && row >= 0 && ShellList->item(row).isFolder) {
    // Folders get the program's own popup, whose file commands (and their keys) act on the
    // folder as the browser menu's do.
    ShellList->setShellContextMenuEnabled(false);
    BrowserHost().BtnSteate(bsSetFolder, !ShellList->item(row).isParentEntry);
  }
}

void TVM_NorView_Form::ShellListKeyUp(int key) {
  QAction* open = VM_DM->Item(QStringLiteral("N1110"));
  // Enter gives the open action back its Return shortcut; ShellListEditing takes that shortcut
  // away while a caption is being edited.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter) && ShellList->selectedIndex() >= 0)
    SetShortCut(open, QKeyCombination(Qt::Key_Return));
  // Every key that moves the selection: the preview and the status follow it.
  if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down ||
      key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
    VM_DM->FSelImage = false;
    ShowSelectedItem();
  }
}

void TVM_NorView_Form::ShellListEditing() {
  // Enter must end the edit, not open the item.
  SetShortCut(VM_DM->Item(QStringLiteral("N1110")), QKeyCombination::fromCombined(0));
}

void TVM_NorView_Form::ShellListRenamed(const QString& oldPath, const QString& newPath) {
  QString& current = VM_DM->FOrijinal_FilePath;
  if (current == oldPath) {
    current = newPath;
    if (ShellList->selCount() == 1) BrowserHost().SetStatusBarInfo(sbtNorInfo, newPath);
  } else if (current.startsWith(oldPath + QLatin1Char('/'))) {
    current = newPath + current.mid(oldPath.size());  // a renamed folder holds it
  }
}

void TVM_NorView_Form::ShellListClick() {
  // Only a click on empty space, which leaves nothing selected, resets the preview, the buttons,
  // the status text and the GIF thread.
  if (ShellList->selectedIndex() >= 0) return;
  TBrowserHost& host = BrowserHost();
  ShellList->setShellContextMenuEnabled(true);
  host.SetBanerImage();
  host.BtnSteate(bsSetSelect, false);
  VM_DM->FBitmap_Width = VM_DM->FBitmap_Height = 0;
  host.SetStatusBarInfo(sbtNorInfo, QString());
  host.SetGifThread(false);
}

void TVM_NorView_Form::ShellListContextPopup() { ShellList->setShellContextMenuEnabled(true); }

void TVM_NorView_Form::ShellListDblClick() {
  const int row = ShellList->selectedIndex();
  if (row < 0) return;
  const shell::ShellItem item = ShellList->item(row);
  if (item.isParentEntry) {
    ShellList->goUp();
    return;
  }
  if (item.isFolder) {
    SelectFirstItem();
    return;
  }
  // A file removed since it was listed is ignored; a file that exists becomes the current file
  // before it is opened.
  if (!QFileInfo(item.fullPath).isFile()) return;  // gone since it was listed
  TBrowserHost& host = BrowserHost();
  VM_DM->FOrijinal_FilePath = item.fullPath;
  FShellBrowser.setObjectName(item.fullPath);
  if (host.EtcCheck(ectImage, item.fullPath)) {
    // The double-click option chooses which of the two tool-button actions opens the image; any
    // other kind of file gets the list's default command.
    if (VM_DM->FShellListDbClick_Op)
      host.ToolButton5Click();
    else
      host.ToolButton4Click();
  } else {
    ShellList->invokeCommandOnSelected(QStringLiteral("Default"));
  }
}

void TVM_NorView_Form::ShellListSelectItem() {
  BrowserHost().SetStatusPanel(
      2, TVM_DM::_T("선택된 개체: ") + QString::number(ShellList->selCount()) + QLatin1Char('(') +
             shell::formatByteSize(ShellList->selectedFilesSize()).trimmed() + QLatin1Char(')'));
}

void TVM_NorView_Form::ShellListChange() {
  // The count leaves out one entry, the parent entry, and never goes below 0.
  BrowserHost().SetStatusPanel(
      3, TVM_DM::_T("총 ") + QString::number(qMax(0, ShellList->count() - 1)) + TVM_DM::_T(" 개체"));
}

void TVM_NorView_Form::ShellListPathChange(const QString& path) {
  BrowserHost().BtnSteate(bsSetImage, false);
  BrowserHost().SetImgListBox(path);
}

void TVM_NorView_Form::DrawFocusFrame(QPainter& painter, const QRect& rect, int, bool isCurrent) {
  // The frame is drawn only on the current thumbnail, only in thumbnail view, and only while no
  // thumbnail resize is in progress.
  if (!isCurrent || !FScrool_Bool || ShellList->viewStyle() != shell::ViewStyle::Thumbnail) return;
  painter.setPen(QPen(ToQColor(kFocusFrameColor), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect.adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------- first item

void TVM_NorView_Form::SelectFirstItem() {
  TBrowserHost& host = BrowserHost();
  const int row = ShellList->selectedIndex();
  // With no selection, the item after the first entry is focused and the banner is shown.
  if (row < 0) {
    if (ShellList->count() > 1) VM_DM->SetFileFocus(ShellList->item(1).fullPath);
    VM_DM->FSelImage = false;
    host.SetBanerImage();
  } else {
    const shell::ShellItem item = ShellList->item(row);
    // A shortcut file stays where it is; a folder is entered.
    if (UpperExt(item.fullPath) != QLatin1String(".LNK") && item.isFolder)
      JamShellLink->setPath(item.fullPath);
  }
  // A list with one item or none has nothing to open.
  if (ShellList->count() <= 1) return;
  // The second item is focused first, so it stays selected when the list has no image.
  VM_DM->SetFileFocus(ShellList->item(1).fullPath);
  for (int i = 0; i < ShellList->count(); ++i) {
    const shell::ShellItem& it = ShellList->item(i);
    // Opens the first image in list order and selects it, skipping folders, files without an
    // extension and files that are not images.
    if (it.isFolder || UpperExt(it.fullPath).isEmpty() || !host.EtcCheck(ectImage, it.fullPath)) continue;
    const QString path = it.fullPath;
    host.OpenImage(path);
    host.BtnSteate(bsSetImage, true);
    VM_DM->SetFileFocus(path);
    return;
  }
}

// ---------------------------------------------------------------- thumbnail size

QSize TVM_NorView_Form::ThumbnailSizeFor(int value) {
  // The slider value plus 70 on each side: 0 gives 70×70 and 40 gives 110×110, while 100 or more
  // is fixed at 245×220.
  if (value >= 100) return QSize(245, 220);
  return QSize(value + 70, value + 70);
}

void TVM_NorView_Form::Image_ScrollStopTracking() {
  // Clearing the flag hides the focus frame while the list is resized.
  FScrool_Bool = false;
  ShellList->setThumbnailSize(ThumbnailSizeFor(Image_Scroll->value()));
  FScrool_Bool = true;
}

void TVM_NorView_Form::Minus_ImageMouseDown() {
  Minus_Image->ShowPressed();
  // Steps of 20 down to 0; at 0 nothing changes.
  if (Image_Scroll->value() != 0) {
    Image_Scroll->setValue(Image_Scroll->value() - 20);
    Image_ScrollStopTracking();
  }
}

void TVM_NorView_Form::Plus_ImageMouseDown() {
  Plus_Image->ShowPressed();
  // Steps of 20 up to 100; at 100 nothing changes.
  if (Image_Scroll->value() != 100) {
    Image_Scroll->setValue(Image_Scroll->value() + 20);
    Image_ScrollStopTracking();
  }
}

// ---------------------------------------------------------------- background colours

void TVM_NorView_Form::SetShellListBackColor(TShellListBackColor Atype, bool ANewSel) {
  switch (Atype) {
    case slbcWhite:
      ShellList->setBackgroundColor(ToQColor(rtl::clWhite));
      MoveMarker(White_Panel);
      break;
    case slbcBlack:
      ShellList->setBackgroundColor(ToQColor(rtl::clBlack));
      MoveMarker(Black_Panel);
      break;
    case slbcGray:
      ShellList->setBackgroundColor(ToQColor(kGrayBackground));
      MoveMarker(Gray_Panel);
      break;
    case slbcCustom:
      // A new custom choice asks OnChooseColor. When it is absent or cancelled the colour and the
      // marker stay as they were.
      if (ANewSel) {
        const QColor chosen = OnChooseColor ? OnChooseColor(ShellList->backgroundColor()) : QColor();
        if (chosen.isValid()) {
          ShellList->setBackgroundColor(chosen);
          MoveMarker(Custom_Panel);
        }
      } else {
        // Without a new choice, the stored user colour is put back and the registry option is
        // written.
        ShellList->setBackgroundColor(ToQColor(VM_DM->FBGColorUser_Color_Op));
        TVM_DM::SetRegIntWrite(win::HKEY_CURRENT_USER, kVemmixKey, QStringLiteral("bgcolor_seluser"), 3);
        MoveMarker(Custom_Panel);
      }
      break;
  }
  // Whatever colour the list ends up with is stored as the user colour, even when it did not
  // change.
  VM_DM->SetBGcolorUser_Color_Op(ToTColor(ShellList->backgroundColor()));
}

void TVM_NorView_Form::Image8Click() {
  VM_DM->SetBGcolorUser_Op(slbcWhite);
  // The thumbnail border follows the stored user colour, not the option just chosen.
  ShellList->setThumbnailBorderColor(ToQColor(VM_DM->FBGColorUser_Color_Op));
}

void TVM_NorView_Form::Image9Click() {
  VM_DM->SetBGcolorUser_Op(slbcGray);
  ShellList->setThumbnailBorderColor(ToQColor(VM_DM->FBGColorUser_Color_Op));
}

void TVM_NorView_Form::Image10Click() {
  VM_DM->SetBGcolorUser_Op(slbcBlack);
  ShellList->setThumbnailBorderColor(ToQColor(VM_DM->FBGColorUser_Color_Op));
}

void TVM_NorView_Form::Image11Click() {
  VM_DM->SetBGcolorUser_Op(slbcCustom);
  ShellList->setThumbnailBorderColor(ToQColor(VM_DM->FBGColorUser_Color_Op));
}

// ---------------------------------------------------------------- history

void TVM_NorView_Form::ToolButton2Click() {
  // Entries 0 and 1 are never offered.
  if (ShellTree->history().position() > 2) ShellTree->moveInHistory(-1);
}

void TVM_NorView_Form::Image5MouseUp(Qt::MouseButton button) {
  Image5->ShowNormal();
  // The press is handled like a list mouse-up before stepping back in the history.
  ShellListMouseUp(button);
  ToolButton2Click();
}

void TVM_NorView_Form::ToolButton1Click() { ShellTree->moveInHistory(1); }

void TVM_NorView_Form::pathPopupMenuPopup() {
  pathPopupMenu->clear();
  const shell::ShellHistory& history = ShellTree->history();
  // Newest entry first, stopping at entry 2 and skipping empty paths; the entry at the current
  // position is checked.
  for (int i = history.count() - 1; i >= 2; --i) {
    const QString path = history.entries().at(i);
    if (path.isEmpty()) continue;
    QString caption = path;
    // A doubled '&' keeps the path from being read as a menu shortcut.
    caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
    QAction* item = pathPopupMenu->addAction(caption);
    item->setData(i);
    item->setCheckable(true);
    item->setChecked(i == history.position());
    connect(item, &QAction::triggered, this, [this, i] {
      // The history moves relative to its position at the time of the click: at position 5, entry
      // 3 moves by -2.
      Guarded([this, i] { ShellTree->moveInHistory(i - ShellTree->history().position()); });
    });
  }
}

// ---------------------------------------------------------------- thumbnails

bool TVM_NorView_Form::ThumbnailClaims(const QString& path) {
  // The list is split only once and shared by every thread that calls this.
  static const QStringList libraryOnly = kLibraryOnlyExtList.split(QLatin1Char('|'));
  return BrowserHost().EtcCheck(ectNewImage, path) || libraryOnly.contains(UpperExt(path));
}

bool TVM_NorView_Form::ProvideThumbnail(const QString& path, int width, int height, QImage& image) {
  TBrowserHost& host = BrowserHost();
  // Unclaimed paths and boxes with no size are left to the list.
  if (!ThumbnailClaims(path) || width <= 0 || height <= 0) return false;
  // Failures leave the list's own thumbnail.
  try {
    // The list calls this on its provider thread; the image library is set up per thread.
    imaging::InitializeImaging();
    vcl::TBitmap bitmap;
    // PSD files go straight to GetKorvaleImg; other formats try TPicture first.
    if (UpperExt(path) == QLatin1String(".PSD")) {
      if (!host.GetKorvaleImg(path, bitmap) || bitmap.Empty()) return false;
      image = StretchedToQImage(bitmap, width, height);
      return !image.isNull();
    }
    try {
      vcl::TPicture picture;
      picture.LoadFromFile(path.toStdString());
      if (picture.Graphic() && !picture.Graphic()->Empty()) {
        image = StretchedToQImage(*picture.Graphic(), width, height);
        return !image.isNull();
      }
    } catch (const std::exception&) {
      // the image library may read it
    }
    // The fallback for files TPicture could not load or that gave no picture.
    if (!host.GetKorvaleImg(path, bitmap) || bitmap.Empty()) return false;
    image = StretchedToQImage(bitmap, width, height);
    return !image.isNull();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace viewer
