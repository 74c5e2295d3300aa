// Writes <count> integer values "<prefix><i>" = i into HKEY_CURRENT_USER\<key>, one write each.
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "win/Registry.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: win_reg_helper KEY PREFIX COUNT\n");
    return 2;
  }
  try {
    win::TRegistry reg;
    if (!reg.OpenKey(QString::fromUtf8(argv[1]), true)) return 3;
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) reg.WriteInteger(QString::fromUtf8(argv[2]) + QString::number(i), i);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
