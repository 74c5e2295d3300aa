// The controller's file commands: cut, copy and paste, moving and copying one file, and the
// deletes of the browser and of the image view.
#include "VM_DM_FileOps.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <algorithm>
#include <functional>

#include "VM_Application.h"
#include "VM_DM_Image.h"
#include "VM_DM_Unit.h"
#include "VM_DelQ_Unit.h"
#include "VM_Main_Unit.h"
#include "VM_Navigation.h"
#include "VM_NorView_Unit.h"
#include "shell/ShellItem.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "shell/ShellTreeView.h"
#include "shell/ShellVerbs.h"

namespace viewer {

using image::FileNameOf;

namespace {

// The browser's list, made when it is not there yet.
shell::ShellListView* BrowserList() {
  if (!VM_NorView_Form && VM_Main_Form) VM_Main_Form->NorView_Form();
  return VM_NorView_Form ? VM_NorView_Form->ShellList : nullptr;
}

// The selected files and folders of the list, in list order, without the parent entry.
QStringList SelectedItems(shell::ShellListView& list) {
  QStringList paths;
  for (int row : list.selectedRows())
    if (!list.item(row).isParentEntry) paths << list.item(row).fullPath;
  return paths;
}

// A file (or a link) is deleted for good; a folder goes to the trash. A folder the trash does
// not take (a file system without one) is noted in `refused` with the reason: it stays.
void DeleteOne(const QString& path, QStringList& refused) {
  const QFileInfo info(path);
  if (info.isSymLink() || info.isFile()) {
    QFile::remove(path);
  } else if (info.isDir()) {
    QString why;
    if (!fileops::MoveToTrash(path, &why))
      refused << TVM_DM::_T(QStringLiteral("휴지통으로 옮기지 못했습니다.")) + QLatin1Char('\n') + path +
                     (why.isEmpty() ? QString() : QLatin1Char('\n') + why);
  }
}

void TellRefused(const QStringList& refused) {
  if (!refused.isEmpty() && VM_DM) VM_DM->MsgBox(refused.join(QLatin1Char('\n')), {}, moOK);
}

// The entry before a file in the browser's list: the next picture from there is the one after
// the file, whether the list still holds the file or has dropped it meanwhile.
QString EntryBefore(const QString& path) {
  shell::ShellListView* list = BrowserList();
  if (!list) return QString();
  const int row = list->model()->rowOfPath(path);
  return row > 0 ? list->item(row - 1).fullPath : QString();
}

// The file on show is gone: the next picture of the folder takes its place; with none left the
// browser comes, and nothing names the file any more.
void GiveWay(const QString& gone, const QString& before) {
  if (!VM_DM || VM_DM->FOrijinal_FilePath != gone || QFileInfo::exists(gone)) return;
  if (shell::ShellListView* list = BrowserList()) {
    list->setSelectedIndex(std::max(0, list->model()->rowOfPath(before)));
    PreAndNext(ipnNext);
  }
  if (VM_DM->FOrijinal_FilePath != gone) return;
  VM_DM->FOrijinal_FilePath.clear();
  if (!VM_Main_Form) return;
  if (VM_Main_Form->SelectState() != mfsNor) VM_Main_Form->SetMainView(mfsNor);
  if (VM_Main_Form->StatusPanel(0)->text() == FileNameOf(gone)) {
    VM_Main_Form->StatusPanel(0)->clear();
    VM_Main_Form->StatusPanel(1)->clear();
  }
}

}  // namespace

// ---------------------------------------------------------------- cut, copy, paste

bool TVM_DM::FileMoveAndCopy(const QString& AOldpath, const QString& ANewPath, int AType) {
  if (AType != 1 && AType != 2) return false;
  QString why;
  const fileops::TMoveResult r = fileops::MoveOrCopy(AOldpath, ANewPath, AType, &why);
  if (r == fileops::TMoveResult::IntoItself) MsgBox(why, AOldpath, moOK);
  return r == fileops::TMoveResult::Done;
}

void TVM_DM::SetFileMoveAndCopy(TCutAndCopyMode Atype) {
  shell::ShellListView* list = BrowserList();
  if (!list) return;
  if (Atype == ccmCut || Atype == ccmCopy) {
    FCutAndCopy.Clear();
    const QStringList selected = SelectedItems(*list);
    for (const QString& path : selected) FCutAndCopy.AddItem(path, Atype == ccmCut ? 1 : 2);
    fileops::SetClipboardFiles(selected, Atype == ccmCut);
    return;
  }
  if (Atype != ccmPaste) return;
  const QString folder = list->path();
  // With no records of our own, the files another program cut or copied.
  TCutCopyList fromClipboard;
  TCutCopyList* records = &FCutAndCopy;
  if (FCutAndCopy.Count() == 0) {
    bool cut = false;
    for (const QString& path : fileops::ClipboardFiles(&cut)) fromClipboard.AddItem(path, cut ? 1 : 2);
    records = &fromClipboard;
  }
  bool stopped = false;
  for (int i = 0; i < records->Count() && !stopped; ++i) {
    const TSetCutCopyItem& r = *records->GetItem(i);
    const QString name = FileNameOf(r.OriFileName);
    const QString target = folder + name;
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
      if (!MsgBox(_T(QStringLiteral("파일이 존재 합니다.")) + QStringLiteral(" New_") + name +
                      _T(QStringLiteral("로 저장하시겠습니까?")),
                  target, moYesno)) {
        stopped = true;  // the rest and the records stay for the next paste
        break;
      }
      FileMoveAndCopy(r.OriFileName, folder + QStringLiteral("New_") + name, r.Mode);
    } else {
      FileMoveAndCopy(r.OriFileName, target, r.Mode);
    }
  }
  if (!stopped) FCutAndCopy.Clear();
  list->smartRefresh();
}

// ---------------------------------------------------------------- delete

bool TVM_DM::DelTree(const QString& DirName) { return fileops::MoveToTrash(DirName); }

void TVM_DM::NoMsgBoxDelete(TMainFormSelect Atype) {
  if (Atype == mfsNor) {
    shell::ShellListView* list = BrowserList();
    if (!list) return;
    QStringList refused;
    for (const QString& path : SelectedItems(*list)) DeleteOne(path, refused);
    TellRefused(refused);
    return;
  }
  const QFileInfo current(FOrijinal_FilePath);
  if (FOrijinal_FilePath.isEmpty() || !current.isFile()) return;
  const std::function<void()> giveWay = WhenShownFileGoes();
  if (QFile::remove(FOrijinal_FilePath)) giveWay();
}

void TVM_DM::DeleteBrowserSelection() {
  shell::ShellListView* list = BrowserList();
  if (!list) return;
  if (!FDelAuto_Op) {
    TVM_DelQ_Form question(DialogParent());
    const QStringList selected = SelectedItems(*list);
    bool deleted = false;
    QStringList refused;
    for (qsizetype i = selected.size() - 1; i >= 0; --i) {
      question.Delete_Q(selected[i]);
      const int answer = OnDeleteQuestion ? OnDeleteQuestion(selected[i]) : question.exec();
      if (answer == 1) {
        DeleteOne(selected[i], refused);
        deleted = true;
      }
    }
    TellRefused(refused);
    // Nothing deleted: the selection, its preview and its commands stay as they were.
    if (!deleted) return;
  } else {
    NoMsgBoxDelete(mfsNor);
  }
  list->deselectAll();
  if (VM_NorView_Form) VM_NorView_Form->ClearPreview();
  SetBanerImage();
  list->smartRefresh();
}

void TVM_DM::DeleteCurrentImage() {
  if (FDelAuto_Op) {
    NoMsgBoxDelete(mfsFull);
    return;
  }
  if (FOrijinal_FilePath.isEmpty() || !QFileInfo(FOrijinal_FilePath).isFile()) return;
  const QString path = FOrijinal_FilePath;
  TVM_DelQ_Form question(DialogParent());
  SetFileFocus(path);
  question.Delete_Q(path);
  const int answer = OnDeleteQuestion ? OnDeleteQuestion(path) : question.exec();
  const std::function<void()> giveWay = WhenShownFileGoes();
  if (answer == 1 && QFileInfo(path).isFile() && QFile::remove(path)) giveWay();
}

std::function<void()> WhenShownFileGoes() {
  const QString shown = VM_DM ? VM_DM->FOrijinal_FilePath : QString();
  if (shown.isEmpty()) return [] {};
  return [shown, before = EntryBefore(shown)] { GiveWay(shown, before); };
}

// ---------------------------------------------------------------- properties

QString TVM_DM::FilePropertiesText(const QStringList& paths) {
  if (paths.isEmpty()) return {};
  if (paths.size() > 1) {
    qint64 bytes = 0;
    for (const QString& p : paths)
      if (QFileInfo(p).isFile()) bytes += QFileInfo(p).size();
    return _T(QStringLiteral("항목 수: ")) + QString::number(paths.size()) + QLatin1Char('\n') +
           _T(QStringLiteral("크기: ")) + shell::formatByteSize(bytes);
  }
  const QFileInfo info(paths.first());
  QString perms;
  const QFile::Permissions p = info.permissions();
  for (auto [flag, c] : {std::pair{QFile::ReadOwner, 'r'},
                         {QFile::WriteOwner, 'w'},
                         {QFile::ExeOwner, 'x'},
                         {QFile::ReadGroup, 'r'},
                         {QFile::WriteGroup, 'w'},
                         {QFile::ExeGroup, 'x'},
                         {QFile::ReadOther, 'r'},
                         {QFile::WriteOther, 'w'},
                         {QFile::ExeOther, 'x'}})
    perms += (p & flag) ? QLatin1Char(c) : QLatin1Char('-');
  QStringList lines;
  lines << _T(QStringLiteral("이름: ")) + info.fileName()
        << _T(QStringLiteral("위치: ")) + info.absolutePath()
        << _T(QStringLiteral("종류: ")) +
               (info.isDir() ? _T(QStringLiteral("폴더")) : _T(QStringLiteral("파일")));
  if (!info.isDir()) lines << _T(QStringLiteral("크기: ")) + shell::formatByteSize(info.size());
  lines << _T(QStringLiteral("수정한 날짜: ")) + QLocale().toString(info.lastModified(), QLocale::ShortFormat)
        << _T(QStringLiteral("권한: ")) + perms;
  return lines.join(QLatin1Char('\n'));
}

namespace {
void ShowProperties(const QStringList& paths) {
  const QString text = TVM_DM::FilePropertiesText(paths);
  if (text.isEmpty()) return;
  QMessageBox box(QMessageBox::Information, TVM_DM::_T(QStringLiteral("파일 정보")), text, QMessageBox::Ok,
                  TVM_DM::DialogParent());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}
}  // namespace

void TVM_DM::ShowFileProperties() {
  if (!BrowserList()) return;
  shell::ShellListView* list = VM_NorView_Form->ShellList;
  shell::ShellTreeView* tree = VM_NorView_Form->ShellTree;
  QWidget* focus = QApplication::focusWidget();
  if (tree && focus && (focus == tree || tree->isAncestorOf(focus))) {
    ShowProperties({tree->selectedFolder()});
    return;
  }
  if (list) ShowProperties(SelectedItems(*list));
}

void TVM_DM::ShowCurrentFileProperties() {
  shell::ShellListView* list = BrowserList();
  if (!list || FOrijinal_FilePath.isEmpty()) return;
  list->setFocus();
  SetFileFocus(FOrijinal_FilePath);
  ShowProperties(SelectedItems(*list));
}

}  // namespace viewer
