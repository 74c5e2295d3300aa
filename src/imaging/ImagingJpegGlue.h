#pragma once
// libjpeg glue of the JPEG codec: the error manager, the source and destination managers over
// the codec's input/output set, and the library calls, each behind its own resume point.
//
// libjpeg reports fatal errors by calling error_exit, which must not return. Ours jumps back to
// the step that made the failing call; the step returns false and the codec raises in C++
// frames. No C++ exception ever passes through libjpeg: an exception of the input/output set is
// caught in the manager, kept in Pending, and turned into a libjpeg error.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

// clang-format off
#include <cstdio>  // jpeglib.h needs FILE and size_t first
#include <jpeglib.h>
// clang-format on

#include "imaging/ImagingTypes.h"

namespace imaging::jpeg {

// The unit's input/output set, rebound by the codec at every load and save.
TIOFunctions& JpegIO();

struct ErrorManager {
  jpeg_error_mgr Pub;
  std::jmp_buf Resume;
  int MsgCode = 0;
  char Text[JMSG_LENGTH_MAX] = {};
};

// A progressive file of more scans is refused: each scan is a pass over the whole picture, and
// real files have a few dozen at most.
constexpr int kMaxScans = 500;

// One load or save. Lives in the caller's frame; libjpeg's client data points at it.
struct Session {
  ErrorManager Err;
  jpeg_progress_mgr Progress{};
  bool TooManyScans = false;
  jpeg_decompress_struct D;
  jpeg_compress_struct C;
  bool Created = false;
  bool Compress = false;
  TImagingHandle Handle = nullptr;
  // An exception of the input/output set, raised again by the codec.
  std::exception_ptr Pending;
  // "JPEG Error <code>: <libjpeg's text>".
  std::string Message() const;
};

// Each returns false when libjpeg failed (the session's error fields say why).
bool CreateDecompress(Session& s, TImagingHandle handle);
bool ReadHeader(Session& s);
bool StartDecompress(Session& s);
// Rows straight into the image memory, top row first; stops at the first error.
bool ReadRows(Session& s, uint8_t* bits, size_t stride);
bool FinishDecompress(Session& s);

bool CreateCompress(Session& s, TImagingHandle handle);
// Input colour space and bytes per pixel, defaults, quality with baseline tables, progression,
// density; then the header.
bool SetupCompress(Session& s, uint32_t width, uint32_t height, J_COLOR_SPACE in, int components, int quality,
                   bool progressive, int densityUnit, uint16_t xDensity, uint16_t yDensity);
// The next rows (at most count, never past the last row), stride bytes apart.
bool WriteRows(Session& s, const uint8_t* rows, size_t stride, uint32_t count);
bool FinishCompress(Session& s);

// Destroys the libjpeg object if there is one; safe after any failure.
void Destroy(Session& s);

}  // namespace imaging::jpeg
