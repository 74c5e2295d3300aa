// Holds the window lock of CLASS until it is killed; says "ready" once it holds it.
#include <unistd.h>

#include <cstdio>

#include "win/WindowLock.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  win::TWindowClassLock lock(QString::fromUtf8(argv[1]));
  std::printf("%s\n", lock.IsLocked() ? "ready" : "refused");
  std::fflush(stdout);
  for (;;) ::pause();
}
