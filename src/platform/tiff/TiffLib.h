#pragma once
// The one place that opens libtiff. Every TIFF reader and writer of the project goes through it:
// the image library's codec, the class library's TIFF picture and the GDI+ layer. Tags are read
// and written with libtiff's own calls on the handle; what is hostile-input work lives here:
//
// Errors. Each handle has its own error and warning handlers (nothing process-wide is hooked):
// libtiff's errors are recorded on the handle, warnings are dropped. An exception of a caller's
// input/output callbacks is caught before it can reach a libtiff frame and raised again by
// RethrowPending once the library call has returned.
//
// Limits. libtiff may allocate at most AllocationCap(maxPixels) at once, and CheckPieces refuses
// a directory whose strips or tiles are larger than its picture needs or than the limits allow,
// before anything is allocated for them.
#include <tiffio.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"

namespace platform::tiff {

// The pixel limit every reader defaults to: 2^28 pixels (16384 x 16384).
inline constexpr int64_t kDefaultMaxPixels = int64_t{1} << 28;
// The most a picture may hold in bytes (the 32-bit size of a picture's memory).
inline constexpr int64_t kMaxPictureBytes = 0x7FFFFFFF;

// The most libtiff may allocate at once for a reader with this pixel limit: the bytes of a
// picture at the limit in 16 bytes per pixel, never above kMaxPictureBytes.
int64_t AllocationCap(int64_t maxPixels);

// A picture, strip or tile that the limits refuse; the message says why.
RTL_DECLARE_EXCEPTION(ETiffError, rtl::Exception);

// Input and output of one handle. Read and Write return the bytes moved (-1 on failure), Seek
// the new position (-1 refused), Size the size of the data. Any of them may throw.
class TClientIO {
public:
  virtual ~TClientIO() = default;
  virtual int64_t Read(void* buffer, int64_t size) = 0;
  virtual int64_t Write(const void*, int64_t) { return -1; }
  virtual int64_t Seek(uint64_t offset, int whence) = 0;
  virtual int64_t Size() = 0;
  // The whole input in memory, when it can be had; libtiff then reads uncompressed data from it.
  virtual bool Map(void**, uint64_t*) { return false; }
  virtual void Unmap() {}
};

// Bytes in memory, read in place (and mapped); they must outlive the handle.
class TMemoryReader final : public TClientIO {
public:
  TMemoryReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  int64_t Read(void* buffer, int64_t size) override;
  int64_t Seek(uint64_t offset, int whence) override;
  int64_t Size() override { return static_cast<int64_t>(FSize); }
  bool Map(void** base, uint64_t* size) override;

private:
  const uint8_t* FData;
  size_t FSize;
  uint64_t FPos = 0;
};

// A file written into a byte vector (which it replaces); reads back what was written.
class TMemoryWriter final : public TClientIO {
public:
  explicit TMemoryWriter(std::vector<uint8_t>& out) : FOut(out) { FOut.clear(); }
  int64_t Read(void* buffer, int64_t size) override;
  int64_t Write(const void* data, int64_t size) override;
  int64_t Seek(uint64_t offset, int whence) override;
  int64_t Size() override { return static_cast<int64_t>(FOut.size()); }

private:
  std::vector<uint8_t>& FOut;
  uint64_t FPos = 0;
};

struct TOpenOptions {
  // The name libtiff puts in its messages.
  const char* Name = "LibTIFF";
  // The reader's pixel limit; sets the allocation cap and the limit of CheckPieces.
  int64_t MaxPixels = kDefaultMaxPixels;
  // Told of every error libtiff reports on the handle ("module: message").
  void (*OnError)(const std::string& text) = nullptr;
};

// One libtiff handle over a TClientIO, with its error state. Not movable: libtiff keeps its
// address.
class THandle {
public:
  // mode as for TIFFClientOpen ("r", "rm", "w", "a"); get() is null when libtiff refused.
  THandle(TClientIO& io, const char* mode, const TOpenOptions& options = {});
  ~THandle();
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;

  TIFF* get() const { return FTif; }
  explicit operator bool() const { return FTif != nullptr; }
  // Closes the handle (a writer writes its last directory); false when an error was reported.
  bool Close();
  // Opens again over the same input, from its current position.
  void Reopen(const char* mode);

  int64_t MaxPixels() const { return FOptions.MaxPixels; }
  // Whether libtiff reported an error since the last ClearErrors, and the first and last of them
  // ("module: message"; empty when none).
  bool Failed() const { return !FFirstError.empty(); }
  const std::string& FirstError() const { return FFirstError; }
  const std::string& LastError() const { return FLastError; }
  uint64_t ErrorCount() const { return FErrors; }
  void ClearErrors();
  // Raises what a callback threw during the last library call.
  void RethrowPending();

  // Called by the handlers; not for callers.
  void RecordError(const char* module, const char* fmt, va_list ap);
  void RecordException(std::exception_ptr e) { FPending = std::move(e); }
  TClientIO& IO() { return FIO; }

private:
  void Open(const char* mode);

  TClientIO& FIO;
  TOpenOptions FOptions;
  TIFF* FTif = nullptr;
  std::string FFirstError, FLastError;
  uint64_t FErrors = 0;
  std::exception_ptr FPending;
};

// The width and height the first directory of the input declares, read from the bytes without
// libtiff (for a file libtiff refuses to open); false when the input has no such tags.
bool PeekPictureSize(TClientIO& io, uint64_t& width, uint64_t& height);

// Raises ETiffError when the current directory's pieces cannot be read within the limits:
// tiles larger than the picture needs (more pixels than the picture rounded up to 16 in each
// direction, and more than 1024 x 1024) or than the pixel limit allows, and any strip or tile
// whose decoded bytes are above the allocation cap. width and height are the directory's.
void CheckPieces(const THandle& handle, uint32_t width, uint32_t height);

// The bytes the strips (or tiles) of the current directory store, counted up to the size of the
// input, times the most their compression can give per stored byte; -1 when no bound is known.
// rowBytes is the size of one decoded row of the picture.
int64_t StoredDataCanHold(THandle& handle, int64_t rowBytes);

// Rows per strip for a writer, after width, samples and bits are set: strips of 8 to 64 KB
// (libtiff's default strip size for short rows, and for rows above 8 KB as many as fit in 64 KB;
// one row per strip only for rows of more than 64 KB).
uint32_t StripRows(TIFF* tif);

// libtiff's RGBA reader over the current directory, a band of rows at a time, top row first,
// into rasters of width x rows values (R, G, B, A from the lowest byte up; colours multiplied by
// alpha when HasAlpha). A page stored in strips, top row first and in one plane, is decoded once
// from start to end whatever the bands (one decoder state, a band of rows in memory); any other
// page as libtiff's RGBA reader gives it, band by band.
class TRGBAReader {
public:
  // stopOnError: a band fails at the first bad strip or tile; without it the reading goes past
  // them (rows read one by one come out zero, once some row before them came through). Raises
  // ETiffError with libtiff's reason when its RGBA reader cannot take the directory.
  TRGBAReader(THandle& handle, bool stopOnError);
  ~TRGBAReader();
  TRGBAReader(const TRGBAReader&) = delete;
  TRGBAReader& operator=(const TRGBAReader&) = delete;

  bool HasAlpha() const;
  uint16_t Photometric() const;
  // Rows y0 .. y0 + rows - 1 of the page turned as `orientation` asks (ORIENTATION_TOPLEFT: as
  // shown); false when libtiff failed (the handle has the error).
  bool ReadBand(uint32_t y0, uint32_t rows, uint32_t* raster, uint16_t orientation = ORIENTATION_TOPLEFT);

private:
  bool ReadRows(uint32_t y0, uint32_t rows, uint32_t* raster);

  THandle& FHandle;
  TIFFRGBAImage FImage{};
  bool FBegun = false;
  bool FRowWise = false;
  bool FAnyRow = false;
  std::vector<uint8_t> FRows;
};

}  // namespace platform::tiff
