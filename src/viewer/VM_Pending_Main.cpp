/*
 * Each routine records its call through Note, with its arguments formatted as text. OpenImage and
 * RotateFileAndSave can also raise once when FailNext holds their name. UndoCount, RedoCount and
 * SubImageCount return whatever their matching Answer integer holds. EtcCheckImage is the only one
 * that computes something: it tests the file's extension against the image extension list.
 */
#include "VM_Pending_Main.h"

#include "VM_ImageLists.h"
#include "VM_Pending.h"
#include "rtl/Exceptions.h"
#include "rtl/SysUtils.h"

namespace viewer::pending {

namespace {
QString N(int v) { return QString::number(v); }
// This fires at most once per setting: the name is cleared before the throw, so the next call
// passes. A call whose name does not match leaves FailNext untouched.
void MayFail(const char* name) {
  if (FailNext() != QLatin1String(name)) return;
  FailNext().clear();
  throw rtl::Exception(std::string(name) + " failed");
}
}  // namespace

QString& FailNext() {
  static QString name;
  return name;
}

void CutQuestion() { Note(QStringLiteral("CutQuestion")); }
void OpenImage(const QString& path, TTransOption mode) {
  Note(QStringLiteral("OpenImage(%1, %2)").arg(path, N(mode)));
  MayFail("OpenImage");
}
void FolderSearch_Path(TFolderSearchType type, const QString& path) {
  Note(QStringLiteral("FolderSearch_Path(%1, %2)").arg(N(type), path));
}
void SetFileFocus(const QString& path) { Note(QStringLiteral("SetFileFocus(%1)").arg(path)); }
void SetBanerImage() { Note(QStringLiteral("SetBanerImage")); }

bool EtcCheckImage(const QString& path) {
  // The extension keeps its dot and is upper-cased, so "photo.jpg" gives ".JPG", which must equal
  // one of the '|'-separated entries of kImageExtList. A path with no extension is refused before
  // the split.
  const QString ext = QString::fromStdString(rtl::ExtractFileExt(path.toStdString())).toUpper();
  return !ext.isEmpty() && kImageExtList.split(QLatin1Char('|')).contains(ext);
}

void ImgUndoRedo(TUndoRedo kind) { Note(QStringLiteral("ImgUndoRedo(%1)").arg(N(kind))); }
// These are function-local statics. A value set by a test holds for every later call until it is
// changed again.
int& UndoCountAnswer() {
  static int n = 0;
  return n;
}
int& RedoCountAnswer() {
  static int n = 0;
  return n;
}
int& SubImageCountAnswer() {
  static int n = 0;
  return n;
}
int UndoCount() { return UndoCountAnswer(); }
int RedoCount() { return RedoCountAnswer(); }
void SetGifThread(bool run) {
  Note(QStringLiteral("SetGifThread(%1)").arg(QLatin1String(run ? "true" : "false")));
}
void RotateViewBitmap(TTransOption kind) { Note(QStringLiteral("RotateViewBitmap(%1)").arg(N(kind))); }
void RotateFileAndSave(const QString& kind) {
  Note(QStringLiteral("RotateFileAndSave(%1)").arg(kind));
  MayFail("RotateFileAndSave");
}
void ClearSubImageLists() { Note(QStringLiteral("ClearSubImageLists")); }
int SubImageCount() { return SubImageCountAnswer(); }

}  // namespace viewer::pending
