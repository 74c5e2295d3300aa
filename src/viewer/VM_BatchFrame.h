#pragma once
// The shared frame of the batch dialogs (resize, rotate, format conversion, move and copy):
// the file list with its target names, the small preview, where results go, the name
// prefix, the delete-source and duplicate choices, the progress bar, and the hand-over of
// the results to the controller's SaveComplete. Each dialog derives from it, puts its own
// controls into MiddleSection and its buttons into CommandRow.
//
// Row i of File_Name_Listview belongs to entry i of FImageList, always: rows are matched by
// index, never by file name (two "a.jpg" from two folders are two rows).
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "NewImageList.h"
#include "VM_Type.h"

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace gr32 {
class TImgView32;
class TBitmap32;
}  // namespace gr32

namespace viewer {

class TProgressBar;
namespace batch {
class TBatchRun;
}

// Gives a control of a batch dialog its object name (tests and translations find it by it).
template <class W>
W* Named(W* w, const char* name) {
  w->setObjectName(QLatin1String(name));
  return w;
}
// A named push button that Enter in the dialog does not press.
QPushButton* NamedButton(QWidget* parent, const char* name, const char* caption);

class TBatchDialogBase : public QDialog {
  Q_OBJECT
public:
  // What differs between the four dialogs in the shared part.
  struct TStyle {
    TSubFormType Kind = sftSize;  // the kind SubFormAddFile reopens
    QString Caption;              // untranslated
    QString Prefix;               // untranslated default of the prefix edit
    bool PrefixTicked = false;
    bool ApplyAll = false;
    QString ObjectName;
  };
  explicit TBatchDialogBase(const TStyle& style, QWidget* parent = nullptr);
  ~TBatchDialogBase() override;

  // Entry operation (the move-and-copy dialog's ImageFileGet): rebuilds the rows and
  // FImageList from AimageList, shows the first image, shows the form, and names the targets
  // with the current prefix (and TargetFormat()). Then ImagesShown() runs.
  void ShowImages(const TTNewImageList& AimageList);

  // The shared controls, by their names.
  QTreeWidget* File_Name_Listview = nullptr;  // col 0 caption, col 1 target, col 2 (hidden) folder + "/"
  gr32::TImgView32* Image_Change_PreView = nullptr;
  QPushButton* SpeedButton1 = nullptr;  // "추가"
  QCheckBox* All_apply_CheckBox = nullptr;
  QRadioButton* original_SameFolder_Save_Radio = nullptr;
  QRadioButton* original_PreFolder_Save_Radio = nullptr;
  QLineEdit* PreFolder_Name_Edit = nullptr;
  QRadioButton* Point_Folder_Save_Radio = nullptr;
  QLineEdit* Point_Folder_Name_Edit = nullptr;
  QPushButton* Open_Folder_Btn = nullptr;
  QCheckBox* SaveFileName_Pre_Check = nullptr;
  QLineEdit* SaveFileName_Pre_Name_Edit = nullptr;
  QCheckBox* NextSave_originaDel_Check = nullptr;
  QComboBox* Overlap_Tran_Combo = nullptr;   // 0 ask, 1 leave existing targets, 2 overwrite
  TProgressBar* Save_ProgressBar = nullptr;  // ProgressBar1 of the move-and-copy dialog
  // The dialog's own section (no layout set: give it one) and its command buttons.
  QWidget* MiddleSection = nullptr;
  QHBoxLayout* CommandRow = nullptr;

  TTNewImageList FImageList;  // entry i belongs to row i
  TSavePathRadioType FSavePathRadio = sprOriginal;
  QString FFolderPathName;
  QStringList FTemp_StrList;

  TSubFormType Kind() const { return FStyle.Kind; }
  // The selected row, -1 for none.
  int SelectedRow() const;
  void SelectRow(int row);
  // Which rows a batch command works on: every row with "목록전체적용" ticked, else the
  // selected row, else none.
  QList<int> CommandRows() const;
  // Reads the radios into FSavePathRadio and FFolderPathName.
  void ReadSavePathOption();
  // Row 0's / the selected row's image into the preview (no row selected: row 0).
  void ShowFirstImage();
  void ShowSelectedImage();
  // Hands results to SaveComplete: AResults entry j is written under the target of row
  // ARows[j], with the frame's choices and progress bar. Returns the number written.
  int SaveRows(TTNewImageList& AResults, const QList<int>& ARows, const QString& msgStringType);
  // The save command over the dialog's own entries: every command row's entry, or with
  // "목록전체적용" unticked the first command row's alone. Returns the number written.
  int SaveCommandRows(const QList<int>& ARows);
  // Shows a picture in the preview window, captioned with its row's loaded size.
  static void ShowInPreviewWindow(const gr32::TBitmap32* bitmap, int loadedWidth, int loadedHeight);
  // The folder button's action (the chooser; cancelled: nothing changes). True when a folder
  // was chosen.
  bool OpenFolder();
  // Reads the save-path choice and says why it is no destination (an empty or relative
  // chosen folder, a sub-folder leading out of the source folder) or why a command row's
  // target is no file name (a prefix holding "/"): false then, and nothing may be written.
  bool DestinationAccepted();
  // Adds files through the controller's open dialog, then the entry operation runs again.
  void AddFiles();

  // Tests answer the folder chooser with this (empty string = cancelled).
  static std::function<QString()> OnFolderSearch;

protected:
  // The format the targets carry ("" keeps the source's extension).
  virtual QString TargetFormat() const { return {}; }
  // Before a save hands its rows over: how the run may write a row's result itself.
  virtual void PrepareRun(batch::TBatchRun& ARun) { (void)ARun; }
  // After the entry operation, and after a row was shown in the preview.
  virtual void ImagesShown() {}
  virtual void SelectedRowShown(int row) { (void)row; }
  // Closing (title bar, Escape, close()): FormClose runs, then the dialog is hidden.
  virtual void FormClose() {}
  // The preview of entry row (a reduced copy when larger than the view).
  void ShowInPreview(const gr32::TBitmap32& bitmap);
  // The command row of the rotate and format dialogs, and their last step of making: the
  // buttons "미리보기" (PreviewSelectedRow), "확인" (AConfirm) and "취소" (closes), with a
  // second "취소" and a "확인" without action hidden; the fixed size 574 by 482; the texts
  // translated.
  void FinishWithPreviewOkCancel(QPushButton*& Button1, QPushButton*& PreView_Button, QPushButton*& Button2,
                                 QPushButton*& cancel_Btn, QPushButton*& ok_Btn,
                                 std::function<void()> AConfirm);
  // The selected row's picture (row 0's when none is selected) in the preview window, captioned
  // with the size it was loaded at.
  void PreviewSelectedRow();
  // Renames every target with the prefix (when ticked) and TargetFormat().
  void RenameTargets();

  void keyPressEvent(QKeyEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void done(int r) override;

private:
  void PathRadioClicked();
  static void SetEditState(QLineEdit* edit, bool enabled);
  TStyle FStyle;
  QButtonGroup* FPathRadios = nullptr;
  // The save-path radio ticked when the chosen-folder radio was pressed.
  QAbstractButton* FRadioBefore = nullptr;
};

// Registers a batch dialog with the main window's SubFormOpen: the dialog is made, then its
// entry operation gets the controller's source list (FSubOrijinalImgList).
void RegisterBatchDialog(TSubFormType kind, std::function<std::unique_ptr<TBatchDialogBase>()> make);

}  // namespace viewer
