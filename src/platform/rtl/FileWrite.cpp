#include "FileWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "Exceptions.h"

namespace rtl {

namespace {

// The system's reason for the last failed call, in the language of the process's messages.
std::string SystemReason(int error) { return std::strerror(error ? error : EIO); }

[[noreturn]] void CannotCreate(const std::string& fileName, int error) {
  throw EFCreateError("Cannot create file \"" + fileName + "\". " + SystemReason(error));
}

// The file a name stands for: a link is written through, as an editor saving over it would.
std::string Target(const std::string& fileName) {
  std::error_code ec;
  const std::filesystem::path p(fileName);
  if (std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec))) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(p, ec);
    if (!ec) return resolved.string();
  }
  return fileName;
}

// A temporary file beside the target, removed unless it was renamed over it.
class TTemporary {
public:
  explicit TTemporary(const std::string& target) {
    const std::filesystem::path t(target);
    const std::filesystem::path folder = t.has_parent_path() ? t.parent_path() : std::filesystem::path(".");
    FPath = (folder / ("." + t.filename().string() + ".XXXXXX")).string();
    std::vector<char> name(FPath.begin(), FPath.end());
    name.push_back('\0');
    FHandle = ::mkostemp(name.data(), O_CLOEXEC);
    FPath = name.data();
    FCreated = FHandle >= 0;
    if (!FCreated) FError = errno;
  }
  ~TTemporary() {
    if (FHandle >= 0) ::close(FHandle);
    if (FCreated && !FRenamed) ::unlink(FPath.c_str());
  }
  TTemporary(const TTemporary&) = delete;
  TTemporary& operator=(const TTemporary&) = delete;

  int Handle() const { return FHandle; }
  int OpenError() const { return FError; }

  // 0, or the errno of the failed write.
  int Write(const void* data, size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
      const ssize_t n = ::write(FHandle, p, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return n < 0 ? errno : ENOSPC;
      p += n;
      size -= size_t(n);
    }
    return 0;
  }

  // The target's permissions (a new file gets `newMode`), the data on the disk, then the
  // rename: 0, or the errno of the step that failed.
  int Commit(const std::string& target, mode_t newMode) {
    struct stat st {};
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? st.st_mode & 07777 : newMode;
    if (::fchmod(FHandle, mode) != 0) return errno;
    if (::fsync(FHandle) != 0) return errno;
    const int handle = FHandle;
    FHandle = -1;
    if (::close(handle) != 0) return errno;
    if (::rename(FPath.c_str(), target.c_str()) != 0) return errno;
    FRenamed = true;
    return 0;
  }

private:
  std::string FPath;
  int FHandle = -1;
  int FError = 0;  // of mkostemp
  bool FCreated = false;
  bool FRenamed = false;
};

}  // namespace

void WriteFileAtomically(const std::string& fileName, const void* data, size_t size) {
  WriteFileAtomically(fileName, [data, size](const TFileSink& sink) { sink(data, size); });
}

void WriteFileAtomically(const std::string& fileName,
                         const std::function<void(const TFileSink& sink)>& produce) {
  const std::string target = Target(fileName);
  TTemporary file(target);
  if (file.Handle() < 0) CannotCreate(fileName, file.OpenError());
  produce([&](const void* data, size_t size) {
    if (const int error = file.Write(data, size)) CannotCreate(fileName, error);
  });
  // A new file gets the permissions the process's umask leaves.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  if (const int error = file.Commit(target, 0666 & ~mask)) CannotCreate(fileName, error);
}

void CopyFileAtomically(const std::string& source, const std::string& fileName) {
  int from;
  do from = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  while (from < 0 && errno == EINTR);
  if (from < 0) throw EFOpenError("Cannot open file \"" + source + "\". " + SystemReason(errno));
  struct TClose {
    int handle;
    ~TClose() { ::close(handle); }
  } closeSource{from};
  const std::string target = Target(fileName);
  TTemporary file(target);
  if (file.Handle() < 0) CannotCreate(fileName, file.OpenError());
  std::vector<char> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EReadError("Cannot read file \"" + source + "\". " + SystemReason(errno));
    if (n == 0) break;
    if (const int error = file.Write(buffer.data(), size_t(n))) CannotCreate(fileName, error);
  }
  // A new copy gets the permissions of its source.
  struct stat st {};
  const mode_t mode = ::fstat(from, &st) == 0 ? st.st_mode & 0777 : 0644;
  if (const int error = file.Commit(target, mode)) CannotCreate(fileName, error);
}

}  // namespace rtl
