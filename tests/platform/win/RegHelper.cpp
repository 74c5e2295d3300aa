// A second program beside the registry tests:
//   win_reg_helper KEY PREFIX COUNT [ack]  writes <count> integer values "<prefix><i>" = i into
//       HKEY_CURRENT_USER\<key>, one write each; with "ack" it prints i on stdout after each
//       write returned;
//   win_reg_helper --hold MS STEP  holds the store's lock for MS ms; with STEP > 0 it counts the
//       store's generation up every STEP ms, as a holder that is making progress does.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <thread>

#include "win/Registry.h"

namespace {

int Hold(int ms, int step) {
  const std::string lock = win::TRegistry::StoreFileName().toStdString() + ".lock";
  const int fd = ::open(lock.c_str(), O_RDWR | O_CREAT, 0600);
  if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 3;
  auto publish = [fd](unsigned long generation) {
    const std::string text = std::to_string(::getpid()) + " " + std::to_string(generation) + " holder\n";
    return ::pwrite(fd, text.data(), text.size(), 0) == ssize_t(text.size()) &&
           ::ftruncate(fd, off_t(text.size())) == 0;
  };
  if (!publish(1000)) return 4;
  std::printf("held %d\n", int(::getpid()));
  std::fflush(stdout);
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  for (unsigned long generation = 1001; std::chrono::steady_clock::now() < end; ++generation) {
    if (step > 0 && !publish(generation)) return 4;
    std::this_thread::sleep_for(std::chrono::milliseconds(step > 0 ? step : 10));
  }
  ::close(fd);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--hold") == 0) return Hold(std::atoi(argv[2]), std::atoi(argv[3]));
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: win_reg_helper KEY PREFIX COUNT [ack] | --hold MS STEP\n");
    return 2;
  }
  const bool ack = argc == 5 && std::strcmp(argv[4], "ack") == 0;
  try {
    win::TRegistry reg;
    if (!reg.OpenKey(QString::fromUtf8(argv[1]), true)) return 3;
    const int count = std::atoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      reg.WriteInteger(QString::fromUtf8(argv[2]) + QString::number(i), i);
      if (ack) {
        std::printf("%d\n", i);
        std::fflush(stdout);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
