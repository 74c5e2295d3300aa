/*
 * Wraps QFileDialog for filters written as alternating descriptions and mask lists. Parse turns
 * that text into entries, and NameFilters and Masks read them. Setup applies the object's fields
 * to a non-native Qt dialog, and Execute runs it and copies the chosen files and filter index
 * back. When OnExecute is set, Execute calls it instead and no dialog is made.
 */
#include "VM_FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>

namespace viewer {

namespace {
struct Entry {
  QString Description;
  QStringList Masks;
};

// Parts are taken in pairs, so an unpaired last part is dropped: "Pictures|*.JPG;*.*|Extra" gives
// one entry, Pictures, with the masks *.JPG and *.
QList<Entry> Parse(const QString& filter) {
  QList<Entry> entries;
  const QStringList parts = filter.split(QLatin1Char('|'));
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    Entry e;
    e.Description = parts[i].trimmed();
    for (QString m : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      m = m.trimmed();
      if (m == QLatin1String("*.*")) m = QStringLiteral("*");
      if (!m.isEmpty()) e.Masks << m;
    }
    entries << e;
  }
  return entries;
}
}  // namespace

QStringList TFileDialog::NameFilters(const QString& filter) {
  QStringList result;
  for (const Entry& e : Parse(filter))
    result << QStringLiteral("%1 (%2)").arg(e.Description, e.Masks.join(QLatin1Char(' ')));
  return result;
}

QStringList TFileDialog::Masks(const QString& filter, int index) {
  const QList<Entry> entries = Parse(filter);
  // Any index outside 1 to the entry count, 0 included, gives an empty list.
  return index >= 1 && index <= entries.size() ? entries[index - 1].Masks : QStringList();
}

void TFileDialog::Setup(QFileDialog& dialog) const {
  dialog.setObjectName(FName);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  if (FKind == dkSave) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(AllowMultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  }
  if (!Title.isEmpty()) dialog.setWindowTitle(Title);
  // Masks compare without regard to case on every file system.
  dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
  const QStringList filters = NameFilters(TranslateText ? TranslateText(Filter) : Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // FilterIndex is clamped into range: with three filters, 0 selects the first and 9 selects the
    // third.
    dialog.selectNameFilter(filters.value(qBound(1, FilterIndex, int(filters.size())) - 1));
  }
  dialog.setDefaultSuffix(DefaultExt);
  const QString folder = !InitialDir.isEmpty() ? InitialDir : StartFolder ? StartFolder() : QString();
  if (!folder.isEmpty() && QFileInfo(folder).isDir()) dialog.setDirectory(folder);
  if (!FileName.isEmpty()) dialog.selectFile(FileName);
}

bool TFileDialog::Execute(QWidget* parent) {
  Files.clear();
  if (OnExecute) {
    if (!OnExecute(*this)) return false;
    // A handler that only set FileName still leaves Files holding that one name.
    if (Files.isEmpty() && !FileName.isEmpty()) Files = QStringList{FileName};
    return true;
  }
  QFileDialog dialog(parent);
  Setup(dialog);
  if (OnShow) OnShow(dialog);
  if (dialog.exec() != QDialog::Accepted) return false;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty()) return false;
  FileName = files.first();
  Files = files;
  const qsizetype idx = dialog.nameFilters().indexOf(dialog.selectedNameFilter());
  // When the selected filter is not found in the list, FilterIndex keeps its old value.
  if (idx >= 0) FilterIndex = int(idx) + 1;
  return true;
}

}  // namespace viewer
