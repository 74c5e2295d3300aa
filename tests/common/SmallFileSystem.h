#pragma once
// A file system of a test's own, mounted on a new folder for as long as the object lives: a
// small tmpfs to fill up (a full disk) or to make read-only, or a ramfs (another file system
// than the one the test's home is on). Mounting needs root; where the system refuses, Why()
// says so and the test skips.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "TestEnv.h"

namespace vmtest {

class SmallFileSystem {
public:
  // `type` "tmpfs" (of `bytes`) or "ramfs" (which grows as it is filled).
  explicit SmallFileSystem(size_t bytes, const char* type = "tmpfs") : FPath(MakeTempDir(type)) {
    const std::string options = std::string(type) == "tmpfs" ? "size=" + std::to_string(bytes) : "";
    if (::mount(type, FPath.c_str(), type, MS_NOSUID | MS_NODEV,
                options.empty() ? nullptr : options.c_str()) != 0) {
      FWhy = "a " + std::string(type) + " cannot be mounted here (" + std::strerror(errno) +
             "; it needs root): the test needs a file system of its own";
      return;
    }
    FMounted = true;
  }
  ~SmallFileSystem() {
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
  }
  SmallFileSystem(const SmallFileSystem&) = delete;
  SmallFileSystem& operator=(const SmallFileSystem&) = delete;

  bool Mounted() const { return FMounted; }
  const std::string& Why() const { return FWhy; }
  // The mount point, with a trailing "/".
  const std::string& Path() const { return FPath; }

  // Takes the free space with a hidden file until `leave` bytes or less are free.
  bool Fill(size_t leave = 0) {
    const int fd = ::open((FPath + ".filler").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const std::vector<char> block(4096, '\0');
    bool ok = true;
    while (ok && Free() > leave) {
      const size_t n = std::min(block.size(), size_t(Free() - leave));
      ok = ::write(fd, block.data(), n) == ssize_t(n);
    }
    ::close(fd);
    return Free() <= leave;
  }
  // Bytes free for writing.
  unsigned long long Free() const {
    struct statvfs st {};
    return ::statvfs(FPath.c_str(), &st) == 0 ? (unsigned long long)st.f_bavail * st.f_frsize : 0;
  }
  // Read-only (or writable again): what is on it stays.
  bool SetReadOnly(bool readOnly) {
    return ::mount(nullptr, FPath.c_str(), nullptr,
                   MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0), nullptr) == 0;
  }

private:
  std::string FPath;
  std::string FWhy;
  bool FMounted = false;
};

}  // namespace vmtest
