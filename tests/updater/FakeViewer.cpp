// Stands in for a running viewer: holds the main window's rendezvous lock, tells the test
// through the file given as argument, and waits to be ended.
#include <unistd.h>

#include <QFile>

#include "win/WindowLock.h"

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  win::TWindowClassLock lock(QStringLiteral("TVM_Main_Form"));
  if (!lock.IsLocked()) return 3;
  QFile ready(QString::fromLocal8Bit(argv[1]));
  if (!ready.open(QIODevice::WriteOnly)) return 4;
  ready.close();
  for (int i = 0; i < 600; ++i) ::usleep(100 * 1000);
  return 0;
}
