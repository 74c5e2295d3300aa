#pragma once
// libtiff glue: client input/output callbacks over the library's input/output sets, and the
// process-wide error hook, which keeps the last-error text of the thread that called libtiff.
#include <tiffio.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "imaging/ImagingTypes.h"

namespace imaging {

// Handed to libtiff as client data; lives on the caller's stack for one load or save.
struct TTiffClientData {
  TIOFunctions IO;
  TImagingHandle Handle = nullptr;
  // An exception thrown by the input/output set inside a callback; it never crosses libtiff's
  // frames and is raised again once the libtiff call has returned.
  std::exception_ptr Error;
  // The whole input, read when libtiff asks for a mapping (only when reading, and only when
  // opened without "m"), into a block of the library's allocator that is not cleared first.
  struct TFreeMapped {
    void operator()(uint8_t* p) const noexcept;
  };
  std::unique_ptr<uint8_t, TFreeMapped> Mapped;
  void RethrowPending() {
    if (Error) std::rethrow_exception(std::exchange(Error, nullptr));
  }
};

// TIFFClientOpen with the file name "LibTIFF" and the seven callbacks; nil when libtiff refuses.
TIFF* TiffClientOpen(const char* mode, TTiffClientData& data);

// Installs the error handler; the text it keeps is "module: message" of the last error.
void InstallTiffErrorHook();
// "None" until libtiff reports its first error.
const std::string& TiffErrorText();
// How many errors libtiff has reported since start-up.
uint64_t TiffErrorCount();

// Closes the libtiff handle when the scope ends.
class TiffHandle {
public:
  explicit TiffHandle(TIFF* tif) : FTif(tif) {}
  ~TiffHandle() { Close(); }
  TiffHandle(const TiffHandle&) = delete;
  TiffHandle& operator=(const TiffHandle&) = delete;
  TIFF* get() const { return FTif; }
  explicit operator bool() const { return FTif != nullptr; }
  void Close() {
    if (FTif) TIFFClose(std::exchange(FTif, nullptr));
  }
  void Reset(TIFF* tif) {
    Close();
    FTif = tif;
  }

private:
  TIFF* FTif;
};

}  // namespace imaging
