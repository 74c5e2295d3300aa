#include "VM_Pending.h"

#include "rtl/Exceptions.h"

namespace viewer::pending {

QStringList& Calls() {
  static QStringList calls;
  return calls;
}

void Note(const QString& call) {
  // Kept short: a long session must not grow it without bound.
  QStringList& c = Calls();
  if (c.size() >= 1000) c.removeFirst();
  c << call;
}

void OpenImageFile_Open() { Note(QStringLiteral("OpenImageFile_Open")); }

void SaveViewImageAs() { Note(QStringLiteral("SaveViewImageAs")); }

void SaveBitmapAs(const gr32::TBitmap32*) { Note(QStringLiteral("SaveBitmapAs")); }

void SaveGifAs() { Note(QStringLiteral("SaveGifAs")); }

void SaveBitmapToFile(const QString& path, const gr32::TBitmap32*) {
  Note(QStringLiteral("SaveBitmapToFile(%1)").arg(path));
}

void BrowserSaveAs() { Note(QStringLiteral("BrowserSaveAs")); }

void SetFileMoveAndCopy(TCutAndCopyMode mode) {
  Note(QStringLiteral("SetFileMoveAndCopy(%1)").arg(QString::number(int(mode))));
}

void DeleteBrowserSelection() { Note(QStringLiteral("DeleteBrowserSelection")); }

void DeleteCurrentImage() { Note(QStringLiteral("DeleteCurrentImage")); }

void WinBackImageChange(TWinBackType kind) {
  Note(QStringLiteral("WinBackImageChange(%1)").arg(QString::number(int(kind))));
}

QString& FailNext() {
  static QString name;
  return name;
}

void RotateFileAndSave(const QString& kind) {
  Note(QStringLiteral("RotateFileAndSave(%1)").arg(kind));
  if (FailNext() == QLatin1String("RotateFileAndSave")) {
    FailNext().clear();
    throw rtl::Exception("RotateFileAndSave failed");
  }
}

void ShowFileProperties() { Note(QStringLiteral("ShowFileProperties")); }

void ShowCurrentFileProperties() { Note(QStringLiteral("ShowCurrentFileProperties")); }

void FullView_SetBackground(rtl::TColor color) {
  Note(QStringLiteral("FullView_SetBackground(%1)").arg(QString::number(int(color))));
}

void FullView_SetFocus() { Note(QStringLiteral("FullView_SetFocus")); }

void FullView_SetDragType(TDrawType mode) {
  Note(QStringLiteral("FullView_SetDragType(%1)").arg(QString::number(int(mode))));
}

void FullView_SetMouseBool(bool value) {
  Note(QStringLiteral("FullView_SetMouseBool(%1)").arg(QLatin1String(value ? "true" : "false")));
}

void FullView_SelectAll() { Note(QStringLiteral("FullView_SelectAll")); }

void FullView_CloseFullScreen() { Note(QStringLiteral("FullView_CloseFullScreen")); }

void MenuBar_ToggleAutoViewing(int interval) {
  Note(QStringLiteral("MenuBar_ToggleAutoViewing(%1)").arg(QString::number(int(interval))));
}

void MenuBar_StopAutoViewing() { Note(QStringLiteral("MenuBar_StopAutoViewing")); }

void PathStrip_Hide() { Note(QStringLiteral("PathStrip_Hide")); }

void PathStrip_ShowPath(const QString& path, bool showStrip) {
  Note(QStringLiteral("PathStrip_ShowPath(%1, %2)").arg(path, QLatin1String(showStrip ? "true" : "false")));
}

void ShowAboutBox() { Note(QStringLiteral("ShowAboutBox")); }

void ShowJpegInfo(const QString& path) { Note(QStringLiteral("ShowJpegInfo(%1)").arg(path)); }

}  // namespace viewer::pending
