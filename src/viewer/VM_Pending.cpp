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

void SetFileMoveAndCopy(TCutAndCopyMode mode) {
  Note(QStringLiteral("SetFileMoveAndCopy(%1)").arg(QString::number(int(mode))));
}

void DeleteBrowserSelection() { Note(QStringLiteral("DeleteBrowserSelection")); }

void DeleteCurrentImage() { Note(QStringLiteral("DeleteCurrentImage")); }

QString& FailNext() {
  static QString name;
  return name;
}

void ShowFileProperties() { Note(QStringLiteral("ShowFileProperties")); }

void ShowCurrentFileProperties() { Note(QStringLiteral("ShowCurrentFileProperties")); }

void ShowAboutBox() { Note(QStringLiteral("ShowAboutBox")); }


}  // namespace viewer::pending
