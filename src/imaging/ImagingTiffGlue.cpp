/*
 * Connects libtiff's client input/output to one handle of the library's input/output table, whose
 * reads, writes and seeks take 32-bit counts and offsets. Read and Write split large requests into
 * parts of at most INT32_MAX bytes, and Seek refuses offsets that do not fit. Map reads the whole
 * input into a buffer that FMapped owns until Unmap or destruction. TiffOpenOptions connects
 * OnError, so each libtiff error updates this thread's error text and count.
 */
#include "imaging/ImagingTiffGlue.h"

#include <algorithm>
#include <climits>
#include <cstdio>

#include "imaging/ImagingIO.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingUtility.h"

namespace imaging {

namespace {

// Kept per thread, so a load on another thread never overwrites the text that a load on this
// thread reads back; it is created on first use in each thread.
std::string& ErrorText() {
  thread_local std::string text = "None";
  return text;
}

thread_local uint64_t gErrorCount = 0;

void OnError(const std::string& text) {
  ++gErrorCount;
  ErrorText() = text;
}

}  // namespace

void TTiffSetIO::TFreeMapped::operator()(uint8_t* p) const noexcept { FreeMemNil(p); }

// Stops at the first part that returns nothing or fewer bytes than asked and returns the total so
// far. A 5 GiB request becomes three calls: two of INT32_MAX bytes and one for the rest.
int64_t TTiffSetIO::Read(void* buffer, int64_t size) {
  int64_t done = 0;
  auto* p = static_cast<uint8_t*>(buffer);
  while (done < size) {
    const int32_t part = static_cast<int32_t>(std::min<int64_t>(size - done, INT32_MAX));
    const int32_t n = FIO.Read(FHandle, p + done, part);
    if (n <= 0) break;
    done += n;
    if (n < part) break;
  }
  return done;
}

int64_t TTiffSetIO::Write(const void* data, int64_t size) {
  int64_t done = 0;
  const auto* p = static_cast<const uint8_t*>(data);
  while (done < size) {
    const int32_t part = static_cast<int32_t>(std::min<int64_t>(size - done, INT32_MAX));
    const int32_t n = FIO.Write(FHandle, p + done, part);
    if (n <= 0) break;
    done += n;
    if (n < part) break;
  }
  return done;
}

int64_t TTiffSetIO::Seek(uint64_t offset, int whence) {
  const int64_t o = static_cast<int64_t>(offset);
  // SEEK_SET and any unknown whence are read as absolute and need an offset up to INT32_MAX.
  // SEEK_CUR and SEEK_END read the offset as signed, so a uint64 holding -10 becomes o = -10 and
  // passes.
  if (whence == SEEK_SET || (whence != SEEK_CUR && whence != SEEK_END)) {
    if (offset > static_cast<uint64_t>(INT32_MAX)) return -1;
  } else if (o < INT32_MIN || o > INT32_MAX) {
    return -1;
  }
  const TSeekMode mode = whence == SEEK_CUR   ? smFromCurrent
                         : whence == SEEK_END ? smFromEnd
                                              : smFromBeginning;
  const int32_t r = FIO.Seek(FHandle, static_cast<int32_t>(o), mode);
  return r < 0 ? -1 : r;
}

int64_t TTiffSetIO::Size() { return GetHandleSize(FIO, FHandle); }

// Restores the handle's position after the full read. A short read frees the buffer and returns
// false, so no mapping is given.
bool TTiffSetIO::Map(void** base, uint64_t* size) {
  const int32_t pos = FIO.Tell(FHandle);
  const int32_t total = GetHandleSize(FIO, FHandle);
  // An empty input or one of unknown size (a result of 0 or less) is never mapped.
  if (total <= 0) return false;
  FMapped.reset(static_cast<uint8_t*>(AllocMemUncleared(static_cast<size_t>(total))));
  FIO.Seek(FHandle, 0, smFromBeginning);
  const int32_t got = FIO.Read(FHandle, FMapped.get(), total);
  FIO.Seek(FHandle, pos, smFromBeginning);
  if (got != total) {
    FMapped.reset();
    return false;
  }
  *base = FMapped.get();
  *size = static_cast<uint64_t>(total);
  return true;
}

platform::tiff::TOpenOptions TiffOpenOptions() {
  platform::tiff::TOpenOptions o;
  o.Name = "LibTIFF";
  o.MaxPixels = GetMaxImagePixels();
  o.OnError = OnError;
  return o;
}

const std::string& TiffErrorText() { return ErrorText(); }
uint64_t TiffErrorCount() { return gErrorCount; }

}  // namespace imaging
