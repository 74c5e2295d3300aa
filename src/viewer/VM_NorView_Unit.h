#pragma once
// TVM_NorView_Form: the browser presentation of the main window. A folder tree, an address
// box and a file list with thumbnails (the shell stand-in), a preview pane under the tree, a
// thumbnail-size slider, four squares for the list's background colour, and back and forward
// over the tree's history. The shell controls browse by themselves; this form decides what a
// selection, a click, a double-click and a key do, supplies thumbnails for the formats only
// the image library reads, and keeps the main window's states and status panels in step.
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QSlider>
#include <QWidget>
#include <functional>
#include <memory>

#include "VM_Type.h"
#include "VM_Views.h"
#include "gr32/GR32.h"
#include "rtl/Color.h"
#include "shell/ShellObject.h"

class QCheckBox;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;

namespace shell {
class ShellAddressBox;
class ShellLink;
class ShellListView;
class ShellTreeView;
}  // namespace shell

namespace viewer {

// The browser's preview (Nor_ImgView): its bitmap fitted into the view keeping its aspect,
// enlarged when smaller, centred on white.
// The controller's image routines load into it as the browser preview.
class TPreviewImgView : public QWidget, public IVM_BrowserPreview {
  Q_OBJECT
public:
  explicit TPreviewImgView(QWidget* parent = nullptr);

  gr32::TBitmap32& Bitmap() override { return FBitmap; }
  int ViewWidth() const override { return width(); }
  int ViewHeight() const override { return height(); }
  // The shell's thumbnail of a file fitting width by height into `out` when it is at hand (made
  // already, or in the desktop's thumbnail cache). Else it is asked of the thumbnail workers and
  // becomes the bitmap when it comes, if the file is still the one selected; meanwhile `out`
  // gets the best picture of the file at hand (a smaller thumbnail, a JPEG's Exif thumbnail),
  // and false means there is none (out left alone). Each call drops the thumbnail asked before.
  bool ShellThumbnail(const QString& path, int width, int height, gr32::TBitmap32& out) override;
  // Whether a thumbnail asked of the workers is still to come.
  bool ThumbnailWaiting() const { return !FWanted.isEmpty(); }
  // Where the bitmap is drawn, in the view's coordinates.
  QRect PictureRect() const;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  void ThumbnailReady(const QString& path, const QSize& size);

  gr32::TBitmap32 FBitmap;
  QImage FShown;    // the bitmap as drawn, refreshed when it changes
  QString FWanted;  // the file whose thumbnail is to come, at FWantedSize
  QSize FWantedSize;
  qint64 FWantedTime = 0;
};

// A picture that acts as a button on mouse-down and mouse-up, with a normal and a pressed
// picture (the browser's small image buttons and colour squares).
class TImageButton : public QLabel {
  Q_OBJECT
public:
  TImageButton(const QString& name, const QPixmap& normal, const QPixmap& pressed, QWidget* parent);
  void ShowNormal() { setPixmap(FNormal); }
  void ShowPressed() { setPixmap(FPressed); }

signals:
  void pressed(Qt::MouseButton button);
  void released(Qt::MouseButton button);

protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

private:
  QPixmap FNormal, FPressed;
};

// The thumbnail-size slider (Image_Scroll): 0 to 100 in steps of 1, 100 pixels wide; a
// press puts the value at the pressed column at once.
class TThumbSizeSlider : public QSlider {
  Q_OBJECT
public:
  explicit TThumbSizeSlider(QWidget* parent);

signals:
  // Dragging ended, or a press placed the value.
  void stopTracking();

protected:
  void mousePressEvent(QMouseEvent* event) override;
};

// Class-library colours (0x00BBGGRR, system colours resolved) to Qt and back.
QColor ToQColor(rtl::TColor c);
rtl::TColor ToTColor(const QColor& c);

class TVM_NorView_Form;
extern TVM_NorView_Form* VM_NorView_Form;

class TVM_NorView_Form : public QWidget {
  Q_OBJECT
public:
  explicit TVM_NorView_Form(QWidget* parent = nullptr);
  ~TVM_NorView_Form() override;

  // ---- components
  QWidget* Left_Panel = nullptr;
  QSplitter* Splitter1 = nullptr;  // tree above the preview
  shell::ShellTreeView* ShellTree = nullptr;
  QMenu* TreeViewPopup = nullptr;
  QWidget* Back_Image = nullptr;
  TPreviewImgView* Nor_ImgView = nullptr;
  QSplitter* Splitter2 = nullptr;  // left panel beside the list
  QWidget* Top_Panel = nullptr;
  QLabel* Label1 = nullptr;
  shell::ShellAddressBox* JamShellCombo1 = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QToolButton* ToolButton2 = nullptr;  // back
  QToolButton* ToolButton1 = nullptr;  // forward, with the history drop-down
  QMenu* pathPopupMenu = nullptr;
  TImageButton* Image5 = nullptr;  // back, as a picture
  QWidget* Panel1 = nullptr;
  QCheckBox* CheckBox1 = nullptr;
  TImageButton* Minus_Image = nullptr;
  TImageButton* Plus_Image = nullptr;
  TThumbSizeSlider* Image_Scroll = nullptr;
  TImageButton* Image8 = nullptr;   // white
  TImageButton* Image9 = nullptr;   // grey
  TImageButton* Image10 = nullptr;  // black
  TImageButton* Image11 = nullptr;  // custom
  QWidget* White_Panel = nullptr;
  QWidget* Gray_Panel = nullptr;
  QWidget* Black_Panel = nullptr;
  QWidget* Custom_Panel = nullptr;
  QLabel* ShellList_Sel_Image = nullptr;
  shell::ShellListView* ShellList = nullptr;
  shell::ShellLink* JamShellLink = nullptr;

  // ---- public operations
  // Enters the selected folder and previews its first image.
  void SelectFirstItem();
  // The list's background: white, black, grey, or custom (asking for a colour with ANewSel).
  void SetShellListBackColor(TShellListBackColor Atype, bool ANewSel);
  void ShellListDblClick();
  void ShellListClick();
  void Image8Click();
  void Image9Click();
  void Image10Click();
  void Image11Click();

  // The list selects exactly this file (nothing when it is not listed).
  void SelectOnly(const QString& path);
  // The list's folder with its trailing "/", and the full paths of its selected items.
  QString ListPath() const;
  QStringList SelectedPaths() const;
  // Empties the preview picture (filled with colour 0).
  void ClearPreview();

  // The thumbnail size of a slider value: (v + 70) squared, 245 by 220 at 100.
  static QSize ThumbnailSizeFor(int value);
  // Applies the slider's value to the list's thumbnails.
  void Image_ScrollStopTracking();

  // The shell object the rename dialog renames; pointed at the file selected in the list.
  shell::ShellObject& ShellBrowser() { return FShellBrowser; }

  // Asks for the custom colour (the controller's colour dialog over the main window); an
  // invalid colour means cancelled. Tests replace it.
  std::function<QColor(const QColor& initial)> OnChooseColor;

  // The thumbnail provider installed for every list: formats only the image library reads.
  // Runs on the list's provider thread (or the caller's): it touches no widget.
  static bool ProvideThumbnail(const QString& path, int width, int height, QImage& image);
  // The files it draws (the others go straight to the list's readers).
  static bool ThumbnailClaims(const QString& path);

  // After a language switch: the selection's and the list's status panels in the new language.
  void RetranslateStatus() {
    ShellListSelectItem();
    ShellListChange();
  }

protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  void BuildLeftPanel();
  void BuildTopPanel();
  void BuildList();
  void FormShow();
  void ShowSelectedItem();
  void ShellListMouseUp(Qt::MouseButton button);
  void ShellListKeyUp(int key);
  void ShellListEditing();
  // A file renamed in the list stays the current file under its new name.
  void ShellListRenamed(const QString& oldPath, const QString& newPath);
  void ShellListSelectItem();
  void ShellListChange();
  void ShellListPathChange(const QString& path);
  void ShellListContextPopup();
  void DrawFocusFrame(QPainter& painter, const QRect& rect, int row, bool isCurrent);
  void Minus_ImageMouseDown();
  void Plus_ImageMouseDown();
  void Image5MouseUp(Qt::MouseButton button);
  void ToolButton2Click();
  void ToolButton1Click();
  void pathPopupMenuPopup();
  void CheckBox1Click();
  void MoveMarker(QWidget* panel);

  bool FScrool_Bool = true;
  shell::ShellObject FShellBrowser;
  int FPathIndex = 0;
  bool FShownOnce = false;
};

}  // namespace viewer
