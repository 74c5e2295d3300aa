/*
 * Implements the generic stream operations once, on top of the Read, Write and Seek that each
 * subclass supplies: Size, the all-or-nothing ReadBuffer and WriteBuffer, and CopyFrom.
 * TMemoryStream keeps its bytes in a vector, with a position that may lie past the end.
 * TFileStream wraps a POSIX descriptor. It keeps the errno of the last failed read or write so
 * that its FailureText override can name the file and the reason when ReadBuffer or WriteBuffer
 * gives up.
 */
#include "Streams.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Exceptions.h"

namespace rtl {

// Finds the end by seeking there, then seeks back to where the stream was. This needs a Seek that
// returns the new absolute position.
int64_t TStream::Size() {
  int64_t pos = Seek(0, soCurrent);
  int64_t end = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return end;
}

void TStream::SetSize(int64_t) { throw EStreamError("Stream size cannot be changed"); }

std::string TStream::FailureText(bool writing) const {
  return writing ? "Stream write error" : "Stream read error";
}

// Loops because Read may return fewer bytes than asked. A Read that returns 0 (end of data) or
// less raises the virtual FailureText message, so a partial read always throws.
void TStream::ReadBuffer(void* buffer, int64_t count) {
  if (count < 0) throw EReadError("Stream read error");
  auto* p = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Read(p, count);
    if (n <= 0) throw EReadError(FailureText(false));
    p += n;
    count -= n;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count < 0) throw EWriteError("Stream write error");
  auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    int64_t n = Write(p, count);
    if (n <= 0) throw EWriteError(FailureText(true));
    p += n;
    count -= n;
  }
}

int64_t TStream::CopyFrom(TStream& source, int64_t count) {
  // A count of 0 rewinds the source and copies all of it. Any other count copies from the source's
  // current position.
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  int64_t total = count;
  // The buffer holds at most 1 MiB plus one byte. For example, count 100 gives a 101-byte buffer
  // and one pass; a 3 MiB copy takes several passes.
  std::vector<uint8_t> buf(static_cast<size_t>(std::min<int64_t>(count, 1 << 20)) + 1);
  while (count > 0) {
    int64_t n = std::min<int64_t>(count, static_cast<int64_t>(buf.size()));
    source.ReadBuffer(buf.data(), n);
    WriteBuffer(buf.data(), n);
    count -= n;
  }
  return total;
}

// --- TMemoryStream

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  // The position may lie past the end after a Seek, so that case reads nothing instead of
  // underflowing.
  if (count <= 0 || FPosition >= Size()) return 0;
  int64_t n = std::min(count, Size() - FPosition);
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  int64_t end = FPosition + count;
  // Writing past the end grows the vector; resize fills any gap between the old size and the
  // position with zeros.
  if (end > Size()) {
    // Reserves at least one and a half times the old size. For example, size 1000 with capacity
    // 1000 and a 10-byte write reserves 1500, so a series of small appends does not reallocate
    // each time.
    if (end > static_cast<int64_t>(FData.capacity()))
      FData.reserve(static_cast<size_t>(std::max<int64_t>(end, Size() * 3 / 2)));
    FData.resize(static_cast<size_t>(end));
  }
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : Size();
  int64_t p = base + offset;
  if (p < 0) p = 0;  // a position past the end is allowed; reads there return 0
  FPosition = p;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t newSize) {
  if (newSize < 0) newSize = 0;
  FData.resize(static_cast<size_t>(newSize));
  // Keeps the position within the shortened data.
  if (FPosition > newSize) FPosition = newSize;
}

void TMemoryStream::Clear() {
  FData.clear();
  // shrink_to_fit gives the freed memory back, not just the length.
  FData.shrink_to_fit();
  FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& s) {
  s.SetPosition(0);
  int64_t n = s.Size();
  // Reads into a separate vector and swaps only after ReadBuffer succeeds. If the read throws, the
  // old contents and position stay as they were.
  std::vector<uint8_t> data(static_cast<size_t>(n));
  if (n) s.ReadBuffer(data.data(), n);
  FData.swap(data);
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
  TFileStream f(fileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(f);
}

void TMemoryStream::SaveToStream(TStream& s) {
  if (!FData.empty()) s.WriteBuffer(FData.data(), Size());
}

void TMemoryStream::SaveToFile(const std::string& fileName) {
  TFileStream f(fileName, fmCreate);
  SaveToStream(f);
}

// --- TFileStream

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  // fmCreate fills the whole high byte, so the test compares that byte. It creates or truncates
  // the file and opens it read-write.
  if ((mode & 0xFF00) == fmCreate) {
    FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (FHandle < 0) throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
    return;
  }
  // The low two bits choose the access; the share bits are ignored.
  int flags = (mode & 3) == fmOpenWrite ? O_WRONLY : (mode & 3) == fmOpenReadWrite ? O_RDWR : O_RDONLY;
  FHandle = ::open(fileName.c_str(), flags | O_CLOEXEC);
  if (FHandle >= 0) {
    struct stat st {};
    // POSIX lets a directory be opened read-only, so it is closed and reported as EISDIR, which
    // turns it into the usual open error.
    if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(FHandle);
      FHandle = -1;
      errno = EISDIR;
    }
  }
  if (FHandle < 0) throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
}

TFileStream::~TFileStream() {
  if (FHandle >= 0) ::close(FHandle);
}

int64_t TFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  // Retries when a signal interrupts the call. A failure returns 0, so ReadBuffer stops and
  // raises; a clean end of file leaves FLastError at 0, which gives "Unexpected end of file".
  do n = ::read(FHandle, buffer, static_cast<size_t>(count));
  while (n < 0 && errno == EINTR);
  FLastError = n < 0 ? errno : 0;
  return n < 0 ? 0 : n;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  ssize_t n;
  do n = ::write(FHandle, buffer, static_cast<size_t>(count));
  while (n < 0 && errno == EINTR);
  // A write that takes nothing without an error has found the disk full.
  FLastError = n < 0 ? errno : n == 0 ? ENOSPC : 0;
  return n < 0 ? 0 : n;
}

std::string TFileStream::FailureText(bool writing) const {
  // strerror speaks the language of the process's messages.
  const std::string reason = FLastError ? std::strerror(FLastError) : "Unexpected end of file";
  return (writing ? "Cannot write file \"" : "Cannot read file \"") + FFileName + "\". " + reason;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  off_t r = ::lseek(FHandle, offset, whence);
  // Returns -1 on failure, which Size and Position pass on unchanged.
  return r < 0 ? -1 : r;
}

void TFileStream::SetSize(int64_t newSize) {
  if (::ftruncate(FHandle, newSize) != 0)
    throw EStreamError(std::string("Stream size error: ") + std::strerror(errno));
  // After shrinking, the descriptor's offset is moved back onto the new end.
  if (Position() > newSize) Seek(newSize, soBeginning);
}

}  // namespace rtl
