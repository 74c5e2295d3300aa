#pragma once
// Input/output layer: the file, stream and memory sets of the seven-function table,
// the block-buffered stream beneath the file set, and text-line helpers.
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/ImagingTypes.h"
#include "rtl/Streams.h"

namespace imaging {

// The memory set's handle, owned by the caller.
struct TMemoryHandleRec {
  void* Data = nullptr;
  int32_t Position = 0;
  int32_t Size = 0;
  // Set when a write did not fit into the fixed block; the memory save reports failure.
  bool WriteOverflow = false;
};
using PMemoryHandle = TMemoryHandleRec*;
void InitMemoryHandle(TMemoryHandleRec& handle, void* data, int32_t size);

// 16384-byte block buffer over a stream it does not own.
class TBufferedStream {
public:
  static constexpr int32_t kBufSize = 16384;
  explicit TBufferedStream(rtl::TStream& stream);
  // Commits and puts the stream at the buffered position; errors are swallowed here,
  // call Close() first where they matter.
  ~TBufferedStream();
  TBufferedStream(const TBufferedStream&) = delete;
  TBufferedStream& operator=(const TBufferedStream&) = delete;

  int32_t Read(void* buffer, int32_t count);
  int32_t Write(const void* buffer, int32_t count);
  // origin 0 beginning, 1 current, 2 end; anything else raises "TBufferedStream.Seek: invalid origin".
  int64_t Seek(int64_t offset, int origin);
  void Commit();
  // Commit and position the stream; may throw. The destructor does nothing more afterwards.
  void Close();
  int64_t Position() const { return FBufStart + FBufPos; }
  int64_t Size() const { return FSize; }

private:
  void ReadBuffer();
  void WriteBuffer();
  // count bytes from the start of the current block, past the buffer.
  void ReadDirect(uint8_t* out, int32_t count);

  std::unique_ptr<uint8_t[]> FBuffer;
  int32_t FBufSize = kBufSize;
  int64_t FBufStart = 0;
  int32_t FBufPos = 0;
  int32_t FBytesInBuf = 0;
  int64_t FSize = 0;
  bool FDirty = false;
  rtl::TStream* FStream;
};

// The sets, one of each per thread. Entry points select one into the current set before opening.
const TIOFunctions& FileIO();
const TIOFunctions& StreamIO();
const TIOFunctions& MemoryIO();
void SetFileIO();
void SetStreamIO();
void SetMemoryIO();
void ResetFileIO();
// Replaces the file set (the default one comes back with ResetFileIO).
void ReplaceFileIO(const TIOFunctions& io);
TIOFunctions GetIOFunctions();
void SetIOFunctions(const TIOFunctions& io);

int32_t GetHandleSize(const TIOFunctions& io, TImagingHandle handle);
bool ReadTextLine(const TIOFunctions& io, TImagingHandle handle, std::string& line, bool stopOnControl);
void WriteTextLine(const TIOFunctions& io, TImagingHandle handle, const std::string& line,
                   const std::string& lineEnding = "\r\n");

}  // namespace imaging
