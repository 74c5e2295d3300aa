#include "imaging/ImagingTiffGlue.h"

#include <climits>
#include <cstdarg>
#include <cstdio>

#include "imaging/ImagingIO.h"
#include "imaging/ImagingUtility.h"

namespace imaging {

namespace {

std::string& ErrorText() {
  thread_local std::string text = "None";
  return text;
}

thread_local uint64_t gErrorCount = 0;

void ErrorHandler(const char* module, const char* fmt, va_list ap) {
  ++gErrorCount;
  char buf[1024];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  try {
    ErrorText() = std::string(module ? module : "") + ": " + buf;
  } catch (...) {
  }
}

TTiffClientData& Client(thandle_t h) { return *static_cast<TTiffClientData*>(h); }

// Every callback catches what the set throws: no C++ exception may unwind through libtiff.
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
  TTiffClientData& c = Client(h);
  try {
    tmsize_t done = 0;
    auto* p = static_cast<uint8_t*>(buf);
    while (done < size) {
      const int32_t part = static_cast<int32_t>(std::min<tmsize_t>(size - done, INT32_MAX));
      const int32_t n = c.IO.Read(c.Handle, p + done, part);
      if (n <= 0) break;
      done += n;
      if (n < part) break;
    }
    return done;
  } catch (...) {
    c.Error = std::current_exception();
    return -1;
  }
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
  TTiffClientData& c = Client(h);
  try {
    tmsize_t done = 0;
    const auto* p = static_cast<const uint8_t*>(buf);
    while (done < size) {
      const int32_t part = static_cast<int32_t>(std::min<tmsize_t>(size - done, INT32_MAX));
      const int32_t n = c.IO.Write(c.Handle, p + done, part);
      if (n <= 0) break;
      done += n;
      if (n < part) break;
    }
    return done;
  } catch (...) {
    c.Error = std::current_exception();
    return -1;
  }
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  if (off == static_cast<toff_t>(-1)) return static_cast<toff_t>(-1);
  TTiffClientData& c = Client(h);
  // Offsets are 64-bit here but 32-bit in the sets: one that does not fit is refused, never truncated.
  const int64_t o = static_cast<int64_t>(off);
  if (whence == SEEK_SET || (whence != SEEK_CUR && whence != SEEK_END)) {
    if (off > static_cast<toff_t>(INT32_MAX)) return static_cast<toff_t>(-1);
  } else if (o < INT32_MIN || o > INT32_MAX) {
    return static_cast<toff_t>(-1);
  }
  const TSeekMode mode = whence == SEEK_CUR   ? smFromCurrent
                         : whence == SEEK_END ? smFromEnd
                                              : smFromBeginning;
  try {
    const int32_t r = c.IO.Seek(c.Handle, static_cast<int32_t>(o), mode);
    return r < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(r);
  } catch (...) {
    c.Error = std::current_exception();
    return static_cast<toff_t>(-1);
  }
}

int CloseProc(thandle_t) { return 0; }  // the load and save flows close the handle

toff_t SizeProc(thandle_t h) {
  TTiffClientData& c = Client(h);
  try {
    const int32_t s = GetHandleSize(c.IO, c.Handle);
    return s < 0 ? 0 : static_cast<toff_t>(s);
  } catch (...) {
    c.Error = std::current_exception();
    return 0;
  }
}

// libtiff reads uncompressed tiles correctly only from a mapping (4.5 refuses their byte counts
// otherwise), so the input is handed over whole, as a mapped file would be.
int MapProc(thandle_t h, void** base, toff_t* size) {
  TTiffClientData& c = Client(h);
  try {
    const int32_t pos = c.IO.Tell(c.Handle);
    const int32_t total = GetHandleSize(c.IO, c.Handle);
    if (total <= 0) return 0;
    c.Mapped.reset(static_cast<uint8_t*>(AllocMemUncleared(static_cast<size_t>(total))));
    c.IO.Seek(c.Handle, 0, smFromBeginning);
    const int32_t got = c.IO.Read(c.Handle, c.Mapped.get(), total);
    c.IO.Seek(c.Handle, pos, smFromBeginning);
    if (got != total) {
      c.Mapped.reset();
      return 0;
    }
    *base = c.Mapped.get();
    *size = static_cast<toff_t>(total);
    return 1;
  } catch (...) {
    c.Error = std::current_exception();
    c.Mapped.reset();
    return 0;
  }
}

void UnmapProc(thandle_t h, void*, toff_t) { Client(h).Mapped.reset(); }

}  // namespace

void TTiffClientData::TFreeMapped::operator()(uint8_t* p) const noexcept { FreeMemNil(p); }

TIFF* TiffClientOpen(const char* mode, TTiffClientData& data) {
  return TIFFClientOpen("LibTIFF", mode, static_cast<thandle_t>(&data), ReadProc, WriteProc, SeekProc,
                        CloseProc, SizeProc, MapProc, UnmapProc);
}

// Once for the process: threads that use libtiff at once would otherwise all write the hook.
void InstallTiffErrorHook() {
  static const bool installed = (TIFFSetErrorHandler(ErrorHandler), true);
  (void)installed;
}

const std::string& TiffErrorText() { return ErrorText(); }
uint64_t TiffErrorCount() { return gErrorCount; }

}  // namespace imaging
