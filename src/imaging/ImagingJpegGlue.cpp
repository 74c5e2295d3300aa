/*
 * Binds the JPEG module's reader and writer to a handle through a per-thread input/output set. The
 * read callback caps each request at INT32_MAX bytes. The give-back callback seeks back from the
 * current position by the count not used. Both sides use 16 KiB buffers.
 */
#include "imaging/ImagingJpegGlue.h"

#include <algorithm>
#include <cstdint>

namespace imaging::jpeg {

namespace {
constexpr size_t kBufSize = 16384;
}

TIOFunctions& JpegIO() {
  thread_local TIOFunctions io;
  return io;
}

platform::jpeg::TReader ReaderOf(TImagingHandle handle) {
  return {[handle](uint8_t* buffer, size_t size) -> int64_t {
            return JpegIO().Read(handle, buffer, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)));
          },
          [handle](size_t count) { JpegIO().Seek(handle, -static_cast<int32_t>(count), smFromCurrent); },
          kBufSize};
}

platform::jpeg::TWriter WriterOf(TImagingHandle handle) {
  return {[handle](const uint8_t* data, size_t size) {
            JpegIO().Write(handle, data, static_cast<int32_t>(size));
          },
          kBufSize};
}

}  // namespace imaging::jpeg
