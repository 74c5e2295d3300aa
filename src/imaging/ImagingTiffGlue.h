#pragma once
// libtiff glue of the image library: the client input/output over the library's input/output
// sets for the TIFF module's handles, and the error text, which keeps the last error libtiff
// reported to a load or save of this thread.
#include <cstdint>
#include <memory>
#include <string>

#include "imaging/ImagingTypes.h"
#include "tiff/TiffLib.h"

namespace imaging {

// The input/output set on one handle, for one load or save.
class TTiffSetIO final : public platform::tiff::TClientIO {
public:
  TTiffSetIO(const TIOFunctions& io, TImagingHandle handle) : FIO(io), FHandle(handle) {}
  int64_t Read(void* buffer, int64_t size) override;
  int64_t Write(const void* data, int64_t size) override;
  // Offsets are 64-bit here but 32-bit in the sets: one that does not fit is refused.
  int64_t Seek(uint64_t offset, int whence) override;
  int64_t Size() override;
  // The whole input, read into a block of the library's allocator that is not cleared first
  // (libtiff reads uncompressed tiles correctly only from a mapping).
  bool Map(void** base, uint64_t* size) override;
  void Unmap() override { FMapped.reset(); }

private:
  struct TFreeMapped {
    void operator()(uint8_t* p) const noexcept;
  };
  TIOFunctions FIO;
  TImagingHandle FHandle;
  std::unique_ptr<uint8_t, TFreeMapped> FMapped;
};

// Opening options of the codec's handles: the name "LibTIFF", the library's pixel limit, and the
// error text below.
platform::tiff::TOpenOptions TiffOpenOptions();

// "module: message" of the last error libtiff reported; "None" until the first.
const std::string& TiffErrorText();
// How many errors libtiff has reported on this thread.
uint64_t TiffErrorCount();

}  // namespace imaging
