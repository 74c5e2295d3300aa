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

QString& FailNext() {
  static QString name;
  return name;
}

}  // namespace viewer::pending
