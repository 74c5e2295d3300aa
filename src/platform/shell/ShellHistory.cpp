/*
 * A back-and-forward list of folders in which visit truncates the forward part and appends, while
 * moveInHistory only moves the position and emits moved.
 */
#include "shell/ShellHistory.h"

namespace shell {

ShellHistory::ShellHistory(QObject* parent) : QObject(parent), FEntries{QString(), QString()} {}

void ShellHistory::visit(const QString& path) {
  if (path.isEmpty() || path == current()) return;
  while (FEntries.size() > FPosition + 1) FEntries.removeLast();
  FEntries << path;
  FPosition = FEntries.size() - 1;
}

bool ShellHistory::moveInHistory(int delta) {
  const qint64 target = qint64(FPosition) + delta;
  if (delta == 0 || target < 0 || target >= FEntries.size()) return false;
  const QString path = FEntries.at(int(target));
  // The placeholder entries without a path can never become current.
  if (path.isEmpty()) return false;
  FPosition = int(target);
  emit moved(path);
  return true;
}

}  // namespace shell
