#pragma once
// TVM_Option_Form: the options dialog. Four pages edit the controller's settings, a fifth the
// file associations; OK checks every page first and then applies them in order (explorer,
// files, view, general). Modeless and stay-on-top; the main window stays enabled.
#include <QDialog>
#include <QFrame>
#include <vector>

#include "rtl/Color.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QWidget;

namespace viewer {

// A colour square: a press asks for a colour; Tag 1 once one was chosen.
class TColorPanel : public QFrame {
  Q_OBJECT
public:
  explicit TColorPanel(QWidget* parent);
  rtl::TColor Color() const { return FColor; }
  void SetColor(rtl::TColor c);
  int Tag = 0;

protected:
  void mousePressEvent(QMouseEvent* event) override;

private:
  rtl::TColor FColor = 0;
};

class TVM_Option_Form : public QDialog {
  Q_OBJECT
public:
  explicit TVM_Option_Form(QWidget* parent = nullptr);

  QTabWidget* PageControl1 = nullptr;
  QWidget* TabSheet1 = nullptr;
  QWidget* TabSheet2 = nullptr;
  QWidget* TabSheet3 = nullptr;
  QWidget* TabSheet4 = nullptr;
  // Explorer page
  QRadioButton* DB_BigSize_RadioButton = nullptr;
  QRadioButton* DB_FullSize_RadioButton = nullptr;
  QCheckBox* ContextMenu_CheckBox = nullptr;
  QCheckBox* OnlyImage_CheckBox = nullptr;
  QCheckBox* HideFile_CheckBox = nullptr;
  QCheckBox* DelAuto_CheckBox = nullptr;
  QCheckBox* ListDBClick_FullSize_CheckBox = nullptr;
  QRadioButton* Orijinal_PreFolder_RadioButton = nullptr;
  QRadioButton* NoBackup_RadioButton = nullptr;
  // File page: the extension boxes in component order (the last, "scr", hidden)
  std::vector<QCheckBox*> FileTypeBoxes;
  QPushButton* All_Sel_Btn = nullptr;
  QPushButton* All_Clear_Btn = nullptr;
  // View page
  QCheckBox* Always_Topmost_CheckBox = nullptr;
  QCheckBox* FullSize_Filename_checkBox = nullptr;
  QCheckBox* NoToolBar_CheckBox = nullptr;
  std::vector<QRadioButton*> FitModeRadios;  // BigSize, NorSize, width, Height, Orijinal, Now (hidden)
  TColorPanel* Panel1 = nullptr;             // background of the image view
  TColorPanel* Panel2 = nullptr;             // text of the browser's list
  QLineEdit* AutoViewing_Tic_Edit = nullptr;
  // General page
  QCheckBox* LastSet_CheckBox1 = nullptr;
  QCheckBox* LastSet_CheckBox2 = nullptr;
  std::vector<QRadioButton*> ListStyleRadios;  // Tag 4: image, icon, small, list
  std::vector<QRadioButton*> SortKeyRadios;    // Tag 5: name, size, type, date
  QRadioButton* Des_RadioButton = nullptr;     // Tag 6
  QRadioButton* Asc_RadioButton = nullptr;
  // Buttons
  QPushButton* Button1 = nullptr;  // page reset
  QPushButton* AllInit_Button = nullptr;
  QPushButton* Ok_Button = nullptr;
  QPushButton* CanCel_Button = nullptr;

  // Fills every control from the controller (also after each reset).
  void FillControls();
  void Ok_ButtonClick();
  void Button1Click();
  void AllInit_ButtonClick();
  void CheckAllFileTypes(bool on);
  // Tag 4, 5 or 6: enabled radios of the group are disabled, disabled ones enabled and the
  // first of those ticked.
  void ToggleRadioGroup(int tag);
  // The extension list of the ticked boxes: ".EXT|" each, in component order.
  QString CheckedFileList() const;
  // What OK registers for the ticked boxes: their extensions, and with the JPG box the image
  // list's other kinds of JPEG, which have no box.
  QString FileLinkListToRegister() const;

protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  void ApplyExplorerPage();
  void ApplyFilePage();
  void ApplyViewPage(int slideShowSeconds);
  void ApplyListPage();
  std::vector<QRadioButton*> RadiosOfTag(int tag) const;
  bool FApplying = false;  // OK is at work
};

}  // namespace viewer
