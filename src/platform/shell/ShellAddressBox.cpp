/*
 * An editable combo box that shows a folder path, suggests folders as the user types and turns
 * Enter or a drop-down choice into a pathEntered signal for an existing folder. setPath refills
 * the list with the folder, its parents and the home folder. enterText checks the typed text on
 * disk and reports it through the error reporter or a message box when it matches neither a folder
 * nor a file.
 */
#include "shell/ShellAddressBox.h"

#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMessageBox>

#include "i18n/GnuGetText.h"
#include "shell/ShellVerbs.h"

namespace shell {

ShellAddressBox::ShellAddressBox(QWidget* parent) : QComboBox(parent) {
  setEditable(true);
  setInsertPolicy(NoInsert);
  setMaxVisibleItems(16);
  setSizeAdjustPolicy(AdjustToMinimumContentsLengthWithIcon);
  auto* dirs = new QFileSystemModel(this);
  // The completer's model lists folders only, including hidden ones, so suggestions never offer
  // files.
  dirs->setFilter(QDir::Dirs | QDir::Drives | QDir::NoDotAndDotDot | QDir::Hidden);
  dirs->setRootPath(QString());
  auto* completer = new QCompleter(dirs, this);
  completer->setCompletionMode(QCompleter::PopupCompletion);
  completer->setMaxVisibleItems(16);
  setCompleter(completer);
  connect(lineEdit(), &QLineEdit::returnPressed, this, [this] { enterText(lineEdit()->text()); });
  connect(this, &QComboBox::activated, this, [this](int index) {
    // FFilling is true while setPath rebuilds the items, so an activation raised during the refill
    // is not taken as a user's choice.
    if (!FFilling) enterText(itemText(index));
  });
}

void ShellAddressBox::setPath(const QString& path) {
  QString folder = path;
  while (folder.size() > 1 && folder.endsWith(QLatin1Char('/'))) folder.chop(1);
  FPath = folder;
  FFilling = true;
  clear();
  // Walks up through the parents: "/a/b" adds "/a/b", "/a" and then "/", where the loop stops.
  for (QString p = folder; !p.isEmpty();) {
    addItem(p);
    if (p == QLatin1String("/")) break;
    p = QFileInfo(p).path();
  }
  const QString home = QDir::homePath();
  if (findText(home) < 0) addItem(home);
  setCurrentIndex(0);
  setEditText(folder);
  FFilling = false;
}

void ShellAddressBox::enterText(const QString& text) {
  QString typed = text.trimmed();
  // A leading "~" stands for the home folder, so "~/x" becomes the home path followed by "/x".
  if (typed.startsWith(QLatin1String("~"))) typed = QDir::homePath() + typed.mid(1);
  const QFileInfo info(typed);
  if (!typed.isEmpty() && info.isDir()) {
    emit pathEntered(QDir::cleanPath(info.absoluteFilePath()));
    return;
  }
  if (!typed.isEmpty() && info.isFile()) {
    // A typed file leads to the folder that holds it.
    emit pathEntered(info.absolutePath());
    return;
  }
  const QString why = i18n::_T("다음 위치를 찾을 수 없습니다: ") + text;
  if (FReportError) {
    FReportError(why);
  } else {
    QMessageBox::warning(window(), messageTitle(), why);
  }
  // After an error the edit text goes back to the folder currently shown.
  setEditText(FPath);
}

}  // namespace shell
