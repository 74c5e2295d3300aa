#pragma once
// The class library's open and save dialogs over QFileDialog: the filter in the class
// library's syntax ("description|masks|description|masks", masks separated by ";"), a
// 1-based filter index, a default extension and the chosen file name. Masks match without
// regard to case, since the filters name extensions in capitals ("*.JPG" lists "a.jpg"), and
// "*.*" means every file, names without a dot included.
#include <QString>
#include <QStringList>
#include <functional>

class QFileDialog;
class QWidget;

namespace viewer {

class TFileDialog {
public:
  enum TKind { dkOpen, dkSave };
  explicit TFileDialog(TKind kind, QString name = {}) : FKind(kind), FName(std::move(name)) {}

  TKind Kind() const { return FKind; }
  const QString& Name() const { return FName; }

  QString Filter;      // class-library syntax
  QString DefaultExt;  // without the dot
  QString FileName;    // in: proposed name; out: the chosen file
  QString InitialDir;
  // The folder the dialog opens in when InitialDir is empty (the picture's own folder, not
  // the folder the program was started in); an empty or missing folder is not used.
  std::function<QString()> StartFolder;
  QString Title;
  int FilterIndex = 1;            // 1-based, as in the class library
  bool AllowMultiSelect = false;  // open dialogs: several files (Files)
  QStringList Files;              // out: every chosen file, in the dialog's order

  // Shows the dialog modally; true when a file was chosen (FileName, FilterIndex set).
  bool Execute(QWidget* parent);

  // Qt name filters for a class-library filter: "desc (*.a *.b)", "*.*" becomes "*".
  static QStringList NameFilters(const QString& filter);
  // The masks of one filter entry (the part after its description).
  static QStringList Masks(const QString& filter, int index);

  // Turns the filter text before the dialog uses it (the controller translates it).
  std::function<QString(const QString&)> TranslateText;
  // Called with the dialog before it runs; tests drive it from here.
  std::function<void(QFileDialog&)> OnShow;
  // Answers in place of the dialog when set (tests): sets FileName / Files, true for OK.
  std::function<bool(TFileDialog&)> OnExecute;

private:
  void Setup(QFileDialog& dialog) const;
  TKind FKind;
  QString FName;
};

}  // namespace viewer
