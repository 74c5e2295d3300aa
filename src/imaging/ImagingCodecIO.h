#pragma once
// Small helpers of the hand-written codecs: little-endian fields, reads and writes of 64-bit
// counts that report what arrived, and the creation error raised for headers no image fits.
#include <algorithm>
#include <cstdint>

#include "imaging/Imaging.h"
#include "imaging/ImagingIO.h"
#include "rtl/Format.h"

namespace imaging::codecio {

inline uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  Put16(p, v);
  Put16(p + 2, v >> 16);
}

// Reads up to size bytes and puts the position back: a content test's look at the header.
// Returns how many bytes there were.
inline int32_t PeekBytes(const TIOFunctions& io, TImagingHandle h, void* buffer, int32_t size) {
  const int32_t got = io.Read(h, buffer, size);
  io.Seek(h, -got, smFromCurrent);
  return got;
}

// Reads count bytes in 32-bit pieces; returns how many arrived (short at the end of the data).
inline int64_t ReadBytes(const TIOFunctions& io, TImagingHandle h, void* buffer, int64_t count) {
  auto* p = static_cast<uint8_t*>(buffer);
  int64_t done = 0;
  while (done < count) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(count - done, 1 << 30));
    const int32_t got = io.Read(h, p + done, piece);
    if (got <= 0) break;
    done += got;
    if (got < piece) break;
  }
  return done;
}

// Writes count bytes in 32-bit pieces; false when any of them did not go out whole.
inline bool WriteBytes(const TIOFunctions& io, TImagingHandle h, const void* buffer, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(buffer);
  while (count > 0) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(count, 1 << 30));
    if (io.Write(h, p, piece) != piece) return false;
    p += piece;
    count -= piece;
  }
  return true;
}

// Bytes between the handle's position and the end of its data (0 when past it).
inline int64_t BytesLeft(const TIOFunctions& io, TImagingHandle h) {
  return std::max<int64_t>(0, static_cast<int64_t>(GetHandleSize(io, h)) - io.Tell(h));
}

[[noreturn]] inline void CreationError(int64_t width, int64_t height, TImageFormat format) {
  throw EImagingError(
      rtl::Format("Error while creating image data with params: Width=%d Height=%d Format=%s.", width, height,
                  GetFormatName(format)));
}

}  // namespace imaging::codecio
