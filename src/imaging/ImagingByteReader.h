#pragma once
// Sequential, buffered reading over an I/O set for codecs that walk their input a few bytes at a
// time. Nothing is ever read past the end of the input: missing bytes read as zero and the
// caller sees how many arrived, so truncated files end loops instead of spinning on stale data.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "imaging/Imaging.h"
#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingTypes.h"

namespace imaging {

class TByteReader {
public:
  TByteReader(const TIOFunctions& io, TImagingHandle handle) : FIO(io), FHandle(handle), FBuffer(kBufSize) {
    FFilePos = FIO.Tell(FHandle);
    FSize = std::max<int64_t>(GetHandleSize(FIO, FHandle), FFilePos);
  }
  TByteReader(const TByteReader&) = delete;
  TByteReader& operator=(const TByteReader&) = delete;

  int64_t Position() const { return FFilePos - FBufLen + FBufPos; }
  int64_t Size() const { return FSize; }
  int64_t Left() const { return FSize - Position(); }
  bool AtEnd() const { return Position() >= FSize; }

  // The next byte, or -1 at the end of the input.
  int Byte() {
    if (FBufPos == FBufLen && !Fill()) return -1;
    return FBuffer[static_cast<size_t>(FBufPos++)];
  }

  // Up to count bytes; returns how many arrived (the rest of dst is left as it was).
  int64_t Read(void* dst, int64_t count) {
    auto* out = static_cast<uint8_t*>(dst);
    int64_t done = 0;
    while (done < count) {
      if (FBufPos == FBufLen && !Fill()) break;
      const int64_t n = std::min<int64_t>(count - done, FBufLen - FBufPos);
      std::memcpy(out + done, FBuffer.data() + FBufPos, static_cast<size_t>(n));
      FBufPos += static_cast<int32_t>(n);
      done += n;
    }
    return done;
  }

  // Moves forward; a skip past the end stops at the end.
  void Skip(int64_t count) {
    if (count <= 0) return;
    if (count <= FBufLen - FBufPos) {
      FBufPos += static_cast<int32_t>(count);
      return;
    }
    SeekTo(Position() + count);
  }

  // Absolute position, clamped into the input.
  void SeekTo(int64_t pos) {
    pos = std::clamp<int64_t>(pos, 0, FSize);
    FIO.Seek(FHandle, static_cast<int32_t>(pos), smFromBeginning);
    FFilePos = pos;
    FBufPos = FBufLen = 0;
  }

  // Big-endian and little-endian words; missing bytes count as zero.
  uint32_t BE16() {
    uint8_t b[2] = {};
    Read(b, 2);
    return static_cast<uint32_t>(b[0]) << 8 | b[1];
  }
  uint32_t BE32() {
    uint8_t b[4] = {};
    Read(b, 4);
    return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 |
           static_cast<uint32_t>(b[2]) << 8 | b[3];
  }

  // Leaves the handle right after the bytes consumed.
  void Finish() {
    const int64_t pos = Position();
    FIO.Seek(FHandle, static_cast<int32_t>(pos), smFromBeginning);
    FFilePos = pos;
    FBufPos = FBufLen = 0;
  }

private:
  static constexpr int32_t kBufSize = 65536;

  bool Fill() {
    const int64_t want = std::min<int64_t>(kBufSize, FSize - FFilePos);
    if (want <= 0) return false;
    const int32_t got = FIO.Read(FHandle, FBuffer.data(), static_cast<int32_t>(want));
    if (got <= 0) {
      FSize = FFilePos;  // the input ended earlier than its size said
      return false;
    }
    FFilePos += got;
    FBufPos = 0;
    FBufLen = got;
    return true;
  }

  const TIOFunctions& FIO;
  TImagingHandle FHandle;
  std::vector<uint8_t> FBuffer;
  int64_t FFilePos = 0;  // handle position: just after the buffered bytes
  int32_t FBufPos = 0;
  int32_t FBufLen = 0;
  int64_t FSize = 0;
};

// Creates the image a header describes, or raises the library's creation error; sizes from files
// are checked in 64 bits first, against the library's pixel limit.
inline void NewImageChecked(int64_t width, int64_t height, TImageFormat format, TImageData& image) {
  const bool ok = width > 0 && height > 0 && width <= INT32_MAX && height <= INT32_MAX;
  if (ok) CheckImagePixels(width, height);
  if (!ok || !NewImage(static_cast<int32_t>(width), static_cast<int32_t>(height), format, image))
    codecio::CreationError(width, height, format);
}

}  // namespace imaging
