/*
 * Provides three sets of seven input/output functions that codecs call through an opaque handle: a
 * file on disk, a stream the caller owns, and a memory block the caller owns. A thread-local
 * current set chooses which one is used. The file set opens a file stream and wraps it in a
 * TBufferedStream. It returns a heap FileHandle that owns both, and only FileClose frees that
 * handle. TBufferedStream holds one 16384-byte block at FBufStart: FBufPos is the offset within
 * the block and FBytesInBuf the count of valid bytes, and a dirty block is written back before the
 * block changes and on Close. The text-line helpers and GetHandleSize work through whatever set
 * they are given.
 */
#include "imaging/ImagingIO.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "rtl/Format.h"
#include "rtl/RtlMath.h"
#include "rtl/SysUtils.h"

namespace imaging {

// The position starts at 0 and the overflow flag is cleared; size is the limit that every later
// read and write is cut to.
void InitMemoryHandle(TMemoryHandleRec& handle, void* data, int32_t size) {
  handle.Data = data;
  handle.Position = 0;
  handle.Size = size;
  handle.WriteOverflow = false;
}

// ---------------------------------------------------------------- TBufferedStream

TBufferedStream::TBufferedStream(rtl::TStream& stream) : FBuffer(new uint8_t[kBufSize]), FStream(&stream) {
  // The size is taken once, here; after that only writes past it grow FSize.
  FSize = FStream->Size();
}

TBufferedStream::~TBufferedStream() {
  try {
    Close();
  } catch (...) {
  }
}

void TBufferedStream::Close() {
  // A freed buffer marks the stream as closed, so a second Close, including the destructor's, does
  // nothing.
  if (!FBuffer) return;
  Commit();
  FBuffer.reset();
  // Leaves the underlying stream at the logical position, so direct use of it continues where the
  // buffered reads and writes stopped.
  FStream->SetPosition(FBufStart + FBufPos);
}

void TBufferedStream::ReadBuffer() {
  if (FStream->Seek(FBufStart, rtl::soBeginning) != FBufStart)
    throw rtl::Exception("TBufferedStream.ReadBuffer: seek failed");
  int64_t n = FStream->Read(FBuffer.get(), FBufSize);
  // Near the end of the stream fewer than 16384 bytes arrive, and FBytesInBuf records how many; it
  // is set before the throw, so a failed read leaves an empty block.
  FBytesInBuf = static_cast<int32_t>(n > 0 ? n : 0);
  if (n <= 0) throw rtl::Exception("TBufferedStream.ReadBuffer: read failed");
}

// Only the FBytesInBuf valid bytes are written, so a short last block does not lengthen the
// stream; clearing FDirty is left to the caller.
void TBufferedStream::WriteBuffer() {
  if (FStream->Seek(FBufStart, rtl::soBeginning) != FBufStart)
    throw rtl::Exception("TBufferedStream.WriteBuffer: seek failed");
  // The stream's own error: a file names itself and the system's reason ("No space left on
  // device").
  FStream->WriteBuffer(FBuffer.get(), FBytesInBuf);
}

void TBufferedStream::Commit() {
  if (FDirty) {
    WriteBuffer();
    FDirty = false;
  }
}

int32_t TBufferedStream::Read(void* buffer, int32_t count) {
  // The count is cut to what lies before FSize: with FSize 100 and position 90, a request for 20
  // reads 10, and a position at or past the end reads 0.
  int64_t avail = FSize - Position();
  if (count > avail) count = static_cast<int32_t>(avail > 0 ? avail : 0);
  if (count < 1) return 0;
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t left = count;
  while (left > 0) {
    // At the end of a full block, the block is written back if dirty, and the next block, not yet
    // loaded, becomes current.
    if (FBufPos >= FBufSize) {
      Commit();
      FBufStart += FBufSize;
      FBufPos = 0;
      FBytesInBuf = 0;
    }
    if (FBytesInBuf == 0 && FBufPos == 0 && left >= FBufSize) {
      // Whole blocks go straight to the caller in one read: a large read costs no copy through
      // the buffer and no seek for each block.
      const int32_t whole = left / FBufSize * FBufSize;
      // With 40000 bytes left at a block start, 32768 are read directly here and the other 7232 go
      // through the buffer on the next turn.
      ReadDirect(out, whole);
      FBufStart += whole;
      out += whole;
      left -= whole;
      continue;
    }
    // Only an empty block is loaded; a block that already holds data, possibly dirty from writes,
    // is read as it stands.
    if (FBytesInBuf == 0) ReadBuffer();
    const int32_t piece = rtl::Min(left, FBytesInBuf - FBufPos);
    // The stream holds less than its size said.
    if (piece <= 0) throw rtl::Exception("TBufferedStream.ReadBuffer: read failed");
    std::memcpy(out, FBuffer.get() + FBufPos, static_cast<size_t>(piece));
    FBufPos += piece;
    out += piece;
    left -= piece;
  }
  // A read that ends exactly at a block's end moves on at once, matching what Write does.
  if (FBufPos >= FBufSize) {
    Commit();
    FBufStart += FBufSize;
    FBufPos = 0;
    FBytesInBuf = 0;
  }
  return count;
}

void TBufferedStream::ReadDirect(uint8_t* out, int32_t count) {
  if (FStream->Seek(FBufStart, rtl::soBeginning) != FBufStart)
    throw rtl::Exception("TBufferedStream.ReadBuffer: seek failed");
  for (int32_t done = 0; done < count;) {
    const int64_t n = FStream->Read(out + done, count - done);
    if (n <= 0) throw rtl::Exception("TBufferedStream.ReadBuffer: read failed");
    done += static_cast<int32_t>(n);
  }
}

int32_t TBufferedStream::Write(const void* buffer, int32_t count) {
  if (count < 1) return 0;
  const auto* in = static_cast<const uint8_t*>(buffer);
  // The block is loaded before the first byte goes into it, so writing the whole block back keeps
  // the stream's bytes around the written part.
  if (FBytesInBuf == 0 && FSize > FBufStart) ReadBuffer();
  // With FBufPos 16000 and count 1000, 384 bytes fill this block, the loop writes it out, and the
  // other 616 start the next block.
  int32_t piece = rtl::Min(count, FBufSize - FBufPos);
  std::memcpy(FBuffer.get() + FBufPos, in, static_cast<size_t>(piece));
  FDirty = true;
  in += piece;
  int32_t left = count - piece;
  while (left > 0) {
    // A block the loop leaves behind is full, so all 16384 bytes are written.
    FBytesInBuf = FBufSize;
    WriteBuffer();
    FBufStart += FBufSize;
    FBufPos = 0;
    FBytesInBuf = 0;
    if (FSize > FBufStart) ReadBuffer();
    piece = rtl::Min(left, FBufSize);
    std::memcpy(FBuffer.get(), in, static_cast<size_t>(piece));
    in += piece;
    left -= piece;
  }
  FBufPos += piece;
  // The valid part and FSize grow only when the write reached past them; overwriting earlier bytes
  // changes neither.
  if (FBufPos > FBytesInBuf) FBytesInBuf = FBufPos;
  if (FBufStart + FBytesInBuf > FSize) FSize = FBufStart + FBytesInBuf;
  if (FBufPos >= FBufSize) {
    WriteBuffer();
    FDirty = false;
    FBufStart += FBufSize;
    FBufPos = 0;
    FBytesInBuf = 0;
  }
  return count;
}

int64_t TBufferedStream::Seek(int64_t offset, int origin) {
  int64_t pos;
  switch (origin) {
    case 0:
      pos = offset;
      break;
    case 1:
      pos = Position() + offset;
      break;
    case 2:
      pos = FSize + offset;
      break;
    default:
      throw rtl::Exception("TBufferedStream.Seek: invalid origin");
  }
  // A negative result is held at 0. A position past FSize is kept, and a later write there
  // lengthens the stream.
  if (pos < 0) pos = 0;
  int64_t start = pos / FBufSize * FBufSize;
  // Moving to another block writes back a dirty block and marks the new one unloaded; a seek
  // within the current block keeps its bytes. Position 40000 gives block start 32768 and FBufPos
  // 7232.
  if (start != FBufStart) {
    Commit();
    FBufStart = start;
    FBytesInBuf = 0;
  }
  FBufPos = static_cast<int32_t>(pos - start);
  return pos;
}

// ---------------------------------------------------------------- sets

namespace {

// Saturates to the 32-bit range of the function table: 3000000000 becomes INT32_MAX instead of
// wrapping to a negative value.
int32_t Clamp32(int64_t v) {
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : static_cast<int32_t>(v));
}

// Members are destroyed in reverse order, so bs goes before fs, and its last write-back can still
// reach the file stream.
struct FileHandle {
  std::unique_ptr<rtl::TFileStream> fs;
  std::unique_ptr<TBufferedStream> bs;
};

TImagingHandle FileOpen(const void* source, TOpenMode mode) {
  RTL_ASSERT(source != nullptr, "File name expected");
  std::string name(static_cast<const char*>(source));
  uint16_t m;
  switch (mode) {
    case omReadOnly:
      m = rtl::fmOpenRead | rtl::fmShareDenyWrite;
      break;
    case omCreate:
      m = rtl::fmCreate;
      break;  // opened read-write: codecs seek back to patch headers
    case omReadWrite:
      // An existing file is opened for reading and writing and locked against others; a missing
      // file is created.
      m = rtl::FileExists(name) ? (rtl::fmOpenReadWrite | rtl::fmShareExclusive) : rtl::fmCreate;
      break;
    default:
      RTL_ASSERT(false, "Invalid open mode");
  }
  auto h = std::make_unique<FileHandle>();
  h->fs = std::make_unique<rtl::TFileStream>(name, m);
  // Positions in the function table are 32-bit, so a file over INT32_MAX bytes is refused when it
  // is opened.
  if (h->fs->Size() > INT32_MAX)
    throw rtl::EFOpenError(rtl::Format("Cannot open file \"%s\". The file is larger than 2 GiB", name));
  h->bs = std::make_unique<TBufferedStream>(*h->fs);
  // The handle is the raw FileHandle pointer and owns both streams until FileClose takes it back.
  return h.release();
}

void FileClose(TImagingHandle handle) {
  std::unique_ptr<FileHandle> h(static_cast<FileHandle*>(handle));
  if (h) h->bs->Close();  // a failed commit is reported; the handle is freed either way
}
bool FileEof(TImagingHandle handle) {
  auto* h = static_cast<FileHandle*>(handle);
  // The size compared here includes bytes written but not yet committed.
  return h->bs->Position() == h->bs->Size();
}
int32_t FileSeek(TImagingHandle handle, int32_t offset, TSeekMode mode) {
  // The mode's ordinal is passed as the origin, which TBufferedStream::Seek reads as 0 beginning,
  // 1 current, 2 end.
  return Clamp32(static_cast<FileHandle*>(handle)->bs->Seek(offset, static_cast<int>(mode)));
}
int32_t FileTell(TImagingHandle handle) { return Clamp32(static_cast<FileHandle*>(handle)->bs->Position()); }
int32_t FileRead(TImagingHandle handle, void* buffer, int32_t count) {
  return static_cast<FileHandle*>(handle)->bs->Read(buffer, count);
}
int32_t FileWrite(TImagingHandle handle, const void* buffer, int32_t count) {
  return static_cast<FileHandle*>(handle)->bs->Write(buffer, count);
}

// The handle is the caller's stream itself; this set never frees it.
TImagingHandle StreamOpen(const void* source, TOpenMode) { return const_cast<void*>(source); }
void StreamClose(TImagingHandle) {}
bool StreamEof(TImagingHandle handle) {
  auto* s = static_cast<rtl::TStream*>(handle);
  return s->Position() == s->Size();
}
int32_t StreamSeek(TImagingHandle handle, int32_t offset, TSeekMode mode) {
  auto o = mode == smFromBeginning ? rtl::soBeginning : mode == smFromCurrent ? rtl::soCurrent : rtl::soEnd;
  return Clamp32(static_cast<rtl::TStream*>(handle)->Seek(offset, o));
}
int32_t StreamTell(TImagingHandle handle) { return Clamp32(static_cast<rtl::TStream*>(handle)->Position()); }
int32_t StreamRead(TImagingHandle handle, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  return Clamp32(static_cast<rtl::TStream*>(handle)->Read(buffer, count));
}
// All or an error: a codec that does not look at the count never writes a cut file as if whole,
// and a file stream's error names the file and the system's reason.
int32_t StreamWrite(TImagingHandle handle, const void* buffer, int32_t count) {
  if (count <= 0) return 0;
  static_cast<rtl::TStream*>(handle)->WriteBuffer(buffer, count);
  return count;
}

TImagingHandle MemoryOpen(const void* source, TOpenMode) { return const_cast<void*>(source); }
void MemoryClose(TImagingHandle) {}
bool MemoryEof(TImagingHandle handle) {
  auto* m = static_cast<TMemoryHandleRec*>(handle);
  return m->Position == m->Size;
}
// The position is kept as asked, inside the block or not (within 32 bits); reads and writes
// outside the block move nothing, so a corrupt offset can never address memory outside it.
int32_t MemorySeek(TImagingHandle handle, int32_t offset, TSeekMode mode) {
  auto* m = static_cast<TMemoryHandleRec*>(handle);
  const int64_t pos = mode == smFromBeginning ? offset
                      : mode == smFromCurrent ? static_cast<int64_t>(m->Position) + offset
                                              : static_cast<int64_t>(m->Size) + offset;
  // Position 10 with smFromCurrent and offset -30 gives -20, which is kept; reads and writes then
  // move nothing.
  m->Position = static_cast<int32_t>(std::clamp<int64_t>(pos, INT32_MIN, INT32_MAX));
  return m->Position;
}
int32_t MemoryTell(TImagingHandle handle) { return static_cast<TMemoryHandleRec*>(handle)->Position; }
int32_t MemoryUsable(const TMemoryHandleRec* m, int32_t count) {
  // For Size 100, Position 90 and count 20 this gives 10; Position 100 or -5 gives 0.
  if (count <= 0 || m->Position < 0 || m->Position >= m->Size) return 0;
  return rtl::Min(count, m->Size - m->Position);
}
int32_t MemoryRead(TImagingHandle handle, void* buffer, int32_t count) {
  auto* m = static_cast<TMemoryHandleRec*>(handle);
  int32_t n = MemoryUsable(m, count);
  if (n > 0) std::memcpy(buffer, static_cast<uint8_t*>(m->Data) + m->Position, static_cast<size_t>(n));
  m->Position += n;
  return n;
}
int32_t MemoryWrite(TImagingHandle handle, const void* buffer, int32_t count) {
  auto* m = static_cast<TMemoryHandleRec*>(handle);
  int32_t n = MemoryUsable(m, count);
  if (n > 0) std::memcpy(static_cast<uint8_t*>(m->Data) + m->Position, buffer, static_cast<size_t>(n));
  m->Position += n;
  // The flag stays set once raised; only InitMemoryHandle clears it.
  if (n < count) m->WriteOverflow = true;
  return n;
}

const TIOFunctions kDefaultFileIO{FileOpen, FileClose, FileEof, FileSeek, FileTell, FileRead, FileWrite};
const TIOFunctions kStreamIO{StreamOpen, StreamClose, StreamEof,  StreamSeek,
                             StreamTell, StreamRead,  StreamWrite};
const TIOFunctions kMemoryIO{MemoryOpen, MemoryClose, MemoryEof,  MemorySeek,
                             MemoryTell, MemoryRead,  MemoryWrite};

// ReplaceFileIO changes only gFileIO, so the current set takes the change at the next SetFileIO.
thread_local TIOFunctions gFileIO = kDefaultFileIO;
thread_local TIOFunctions gCurrentIO = kDefaultFileIO;

}  // namespace

const TIOFunctions& FileIO() { return gFileIO; }
const TIOFunctions& StreamIO() { return kStreamIO; }
const TIOFunctions& MemoryIO() { return kMemoryIO; }
void SetFileIO() { gCurrentIO = gFileIO; }
void SetStreamIO() { gCurrentIO = kStreamIO; }
void SetMemoryIO() { gCurrentIO = kMemoryIO; }
void ResetFileIO() { gFileIO = kDefaultFileIO; }
void ReplaceFileIO(const TIOFunctions& io) { gFileIO = io; }
TIOFunctions GetIOFunctions() { return gCurrentIO; }
void SetIOFunctions(const TIOFunctions& io) { gCurrentIO = io; }

int32_t GetHandleSize(const TIOFunctions& io, TImagingHandle handle) {
  int32_t pos = io.Tell(handle);
  // Seeking to the end and back gives the size; with the file set, leaving a dirty block this way
  // writes it back.
  int32_t size = io.Seek(handle, 0, smFromEnd);
  io.Seek(handle, pos, smFromBeginning);
  return size;
}

bool ReadTextLine(const TIOFunctions& io, TImagingHandle handle, std::string& line, bool stopOnControl) {
  constexpr int kMaxLine = 1024;
  line.clear();
  int32_t read = 0;
  bool ended = false;
  int32_t endPos = 0;
  std::string text;
  while (read < kMaxLine && !io.Eof(handle)) {
    uint8_t b;
    if (io.Read(handle, &b, 1) != 1) break;
    ++read;
    // CR and LF both end a line. A run of them is consumed, and endPos keeps the position just
    // past the first one.
    if (b == '\r' || b == '\n') {
      if (!ended) {
        ended = true;
        endPos = io.Tell(handle);
      }
      continue;
    }
    if (ended) {
      // A line counts as complete only once a byte after its ending is seen; the handle goes back
      // to just past the first CR or LF.
      io.Seek(handle, endPos, smFromBeginning);
      line = std::move(text);
      return true;
    }
    if (stopOnControl && b < 32) break;
    text.push_back(static_cast<char>(b));
  }
  // Every other exit returns false with line empty and rewinds over all bytes read: end of data, a
  // failed read, the 1024-byte limit, or a control byte when stopOnControl is set.
  io.Seek(handle, -read, smFromCurrent);
  return false;
}

void WriteTextLine(const TIOFunctions& io, TImagingHandle handle, const std::string& line,
                   const std::string& lineEnding) {
  std::string s = line + lineEnding;
  io.Write(handle, s.data(), static_cast<int32_t>(s.size()));
}

}  // namespace imaging
