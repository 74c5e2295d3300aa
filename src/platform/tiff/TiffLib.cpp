/*
 * Connects libtiff to caller-supplied input and output and adds the checks made before a picture
 * is decoded. A THandle opens libtiff with handlers and an allocation cap of its own. It passes
 * itself as the client data, so each callback finds it again and routes reads, writes and seeks to
 * its TClientIO. A callback that throws has its exception parked on the handle, and callers raise
 * it with RethrowPending once libtiff has returned. PeekPictureSize reads the size without
 * libtiff, CheckPieces and StoredDataCanHold bound pieces and decoded data, and StripRows chooses
 * strip heights for writers. TRGBAReader decodes a directory band by band, through one scanline
 * state when the page layout allows it.
 */
#include "tiff/TiffLib.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <utility>

#include "rtl/Format.h"

namespace platform::tiff {

namespace {

// A negative factor or an overflow gives INT64_MAX, so a clamped product always fails the later
// "larger than the limit" tests; for example, (1 << 62) times 4 gives INT64_MAX.
int64_t MulClamped(int64_t a, int64_t b) {
  int64_t r;
  if (a < 0 || b < 0 || __builtin_mul_overflow(a, b, &r)) return INT64_MAX;
  return r;
}

// A position after a seek, or -1 when it would leave 0 .. INT64_MAX. libtiff's offsets are
// unsigned: a "negative" one wraps around.
int64_t SeekTo(uint64_t pos, uint64_t size, uint64_t offset, int whence) {
  // The whence picks the base position. An offset above half the range is libtiff's unsigned form
  // of a negative value: with pos 100 and SEEK_CUR, an offset of ~10 + 1 gives back = 10 and the
  // result 90.
  const uint64_t base = whence == SEEK_CUR ? pos : whence == SEEK_END ? size : 0;
  if (offset > UINT64_MAX / 2) {
    const uint64_t back = ~offset + 1;
    if (whence == SEEK_SET || back > base) return -1;
    return static_cast<int64_t>(base - back);
  }
  // A result beyond INT64_MAX could not be returned as a non-negative position, so it is refused.
  if (base + offset > static_cast<uint64_t>(INT64_MAX)) return -1;
  return static_cast<int64_t>(base + offset);
}

// The thandle_t is the THandle that Open passed to TIFFClientOpenExt.
THandle& Owner(thandle_t h) { return *static_cast<THandle*>(h); }

// Every callback catches what the caller's set throws: no C++ exception may unwind through libtiff.
tmsize_t ReadProc(thandle_t h, void* buf, tmsize_t size) {
  try {
    return static_cast<tmsize_t>(Owner(h).IO().Read(buf, size));
  } catch (...) {
    // -1 reports a failed read to libtiff; the exception waits on the handle until RethrowPending.
    Owner(h).RecordException(std::current_exception());
    return -1;
  }
}

tmsize_t WriteProc(thandle_t h, void* buf, tmsize_t size) {
  try {
    return static_cast<tmsize_t>(Owner(h).IO().Write(buf, size));
  } catch (...) {
    Owner(h).RecordException(std::current_exception());
    return -1;
  }
}

toff_t SeekProc(thandle_t h, toff_t off, int whence) {
  try {
    return static_cast<toff_t>(Owner(h).IO().Seek(off, whence));
  } catch (...) {
    Owner(h).RecordException(std::current_exception());
    // All bits set is libtiff's failed seek.
    return static_cast<toff_t>(-1);
  }
}

int CloseProc(thandle_t) { return 0; }  // the caller owns its input and output

toff_t SizeProc(thandle_t h) {
  try {
    const int64_t s = Owner(h).IO().Size();
    // A negative size from the input is given to libtiff as 0.
    return s < 0 ? 0 : static_cast<toff_t>(s);
  } catch (...) {
    Owner(h).RecordException(std::current_exception());
    return 0;
  }
}

int MapProc(thandle_t h, void** base, toff_t* size) {
  try {
    uint64_t n = 0;
    // With 0 returned, libtiff keeps reading through ReadProc; size is written only on success.
    if (!Owner(h).IO().Map(base, &n)) return 0;
    *size = n;
    return 1;
  } catch (...) {
    Owner(h).RecordException(std::current_exception());
    return 0;
  }
}

void UnmapProc(thandle_t h, void*, toff_t) {
  try {
    Owner(h).IO().Unmap();
  } catch (...) {
    Owner(h).RecordException(std::current_exception());
  }
}

int OnError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  static_cast<THandle*>(user)->RecordError(module, fmt, ap);
  // user is the THandle that Open registered with this handler.
  return 1;  // handled: nothing reaches the process-wide handlers
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

int64_t AllocationCap(int64_t maxPixels) {
  // A limit of 0 or less falls back to the default. With the default of 2^28 pixels, 2^28 * 16 =
  // 2^32 is above kMaxPictureBytes, so the cap is 0x7FFFFFFF; with 1,000,000 pixels it is
  // 16,000,000 bytes.
  return std::min(MulClamped(maxPixels > 0 ? maxPixels : kDefaultMaxPixels, 16), kMaxPictureBytes);
}

// ---- memory input and output

int64_t TMemoryReader::Read(void* buffer, int64_t size) {
  // A read at or past the end gives 0 bytes, not a failure.
  if (size <= 0 || FPos >= FSize) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), FSize - FPos);
  std::memcpy(buffer, FData + FPos, n);
  FPos += n;
  return static_cast<int64_t>(n);
}

int64_t TMemoryReader::Seek(uint64_t offset, int whence) {
  const int64_t to = SeekTo(FPos, FSize, offset, whence);
  // A refused seek leaves the position where it was.
  if (to >= 0) FPos = static_cast<uint64_t>(to);
  return to;
}

bool TMemoryReader::Map(void** base, uint64_t* size) {
  *base = const_cast<uint8_t*>(FData);
  *size = FSize;
  return true;
}

int64_t TMemoryWriter::Read(void* buffer, int64_t size) {
  // Reads the bytes written so far, with the same end-of-data rule as TMemoryReader.
  if (size <= 0 || FPos >= FOut.size()) return 0;
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), FOut.size() - FPos);
  std::memcpy(buffer, FOut.data() + FPos, n);
  FPos += n;
  return static_cast<int64_t>(n);
}

int64_t TMemoryWriter::Write(const void* data, int64_t size) {
  if (size < 0) return -1;
  // A write past the end grows the vector, and resize zero-fills any gap: with 10 bytes, FPos 20
  // and 4 bytes written, the vector becomes 24 bytes with bytes 10 to 19 zero.
  const uint64_t end = FPos + static_cast<uint64_t>(size);
  if (end > FOut.size()) FOut.resize(end);  // may throw: the handle raises it after the call
  std::memcpy(FOut.data() + FPos, data, static_cast<size_t>(size));
  FPos = end;
  return size;
}

int64_t TMemoryWriter::Seek(uint64_t offset, int whence) {
  const int64_t to = SeekTo(FPos, FOut.size(), offset, whence);
  if (to >= 0) FPos = static_cast<uint64_t>(to);
  return to;
}

// ---- the handle

THandle::THandle(TClientIO& io, const char* mode, const TOpenOptions& options) : FIO(io), FOptions(options) {
  // Opens at once; get() stays null when libtiff refuses the input.
  Open(mode);
}

THandle::~THandle() {
  if (FTif) TIFFClose(FTif);
}

void THandle::Open(const char* mode) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return;
  // The handlers get this handle as user data, so errors go to this handle's RecordError and not
  // to process-wide handlers.
  TIFFOpenOptionsSetErrorHandlerExtR(opts, OnError, this);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, OnWarning, this);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(AllocationCap(FOptions.MaxPixels)));
  // Passing this as client data is why the handle must not move.
  FTif = TIFFClientOpenExt(FOptions.Name, mode, static_cast<thandle_t>(this), ReadProc, WriteProc, SeekProc,
                           CloseProc, SizeProc, MapProc, UnmapProc, opts);
  TIFFOpenOptionsFree(opts);
}

bool THandle::Close() {
  // When the handle is already closed or never opened, only the recorded errors decide the result.
  if (!FTif) return !Failed();
  // Nulling FTif first keeps the destructor from closing it twice. Errors and exceptions raised
  // while closing are recorded and checked after the call.
  TIFFClose(std::exchange(FTif, nullptr));
  // An exception parked during the close counts as failure, though it is not raised here.
  return !Failed() && !FPending;
}

void THandle::Reopen(const char* mode) {
  // The old libtiff handle is closed before the new one is opened over the same input.
  if (FTif) TIFFClose(std::exchange(FTif, nullptr));
  Open(mode);
}

void THandle::ClearErrors() {
  // ErrorCount is not reset.
  FFirstError.clear();
  FLastError.clear();
}

void THandle::RethrowPending() {
  // The exchange empties FPending, so each exception is raised once.
  if (FPending) std::rethrow_exception(std::exchange(FPending, nullptr));
}

void THandle::RecordError(const char* module, const char* fmt, va_list ap) {
  // The count rises first, so the error is counted even if building the text below throws.
  ++FErrors;
  char buf[1024];
  // A message of more than 1023 characters is cut off.
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  // Building the string or the caller's OnError may throw; nothing may leave this function, which
  // runs inside libtiff.
  try {
    FLastError = std::string(module ? module : "") + ": " + buf;
    if (FFirstError.empty()) FFirstError = FLastError;
    if (FOptions.OnError) FOptions.OnError(FLastError);
  } catch (...) {
  }
}

// ---- a look at the first directory

bool PeekPictureSize(TClientIO& io, uint64_t& width, uint64_t& height) {
  // Zero-filled, so bytes a short input does not supply read as 0.
  uint8_t head[16] = {};
  if (io.Seek(0, SEEK_SET) != 0 || io.Read(head, 16) < 8) return false;
  const bool little = head[0] == 'I' && head[1] == 'I';
  if (!little && !(head[0] == 'M' && head[1] == 'M')) return false;
  // Assembles an unsigned value from `bytes` bytes in the file's byte order: 2A 00 in "II" order
  // and 00 2A in "MM" order both give 42.
  auto get = [little](const uint8_t* p, int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= uint64_t{p[little ? i : bytes - 1 - i]} << (8 * i);
    return v;
  };
  const uint64_t version = get(head + 2, 2);
  // 42 is classic TIFF; 43 is BigTIFF.
  if (version != 42 && version != 43) return false;
  const bool big = version == 43;
  const uint64_t ifd = big ? get(head + 8, 8) : get(head + 4, 4);
  // A classic directory has a 2-byte count and 12-byte entries with the value at byte 8; BigTIFF
  // has an 8-byte count and 20-byte entries with the value at byte 12.
  const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, valueAt = big ? 12 : 8;
  uint8_t buf[20] = {};
  if (ifd > static_cast<uint64_t>(INT64_MAX) || io.Seek(ifd, SEEK_SET) < 0 ||
      io.Read(buf, countBytes) != countBytes)
    return false;
  // The entry count is capped at 4096, which bounds the loop on a corrupt count.
  const uint64_t entries = std::min<uint64_t>(get(buf, countBytes), 4096);
  bool haveWidth = false, haveHeight = false;
  for (uint64_t i = 0; i < entries && !(haveWidth && haveHeight); ++i) {
    if (io.Read(buf, entryBytes) != entryBytes) break;
    const uint64_t tag = get(buf, 2), type = get(buf + 2, 2);
    // Only SHORT and LONG values are taken, and LONG8 only in BigTIFF; other types are skipped.
    const int size = type == TIFF_SHORT ? 2 : type == TIFF_LONG ? 4 : type == TIFF_LONG8 && big ? 8 : 0;
    // Only single-value entries hold the value inside the entry itself.
    if ((tag != TIFFTAG_IMAGEWIDTH && tag != TIFFTAG_IMAGELENGTH) || size == 0 ||
        get(buf + 4, big ? 8 : 4) != 1)
      continue;
    const uint64_t v = get(buf + valueAt, size);
    (tag == TIFFTAG_IMAGEWIDTH ? haveWidth : haveHeight) = true;
    (tag == TIFFTAG_IMAGEWIDTH ? width : height) = v;
  }
  return haveWidth && haveHeight;
}

// ---- limits

void CheckPieces(const THandle& handle, uint32_t width, uint32_t height) {
  TIFF* tif = handle.get();
  const int64_t cap = AllocationCap(handle.MaxPixels());
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const int64_t tilePixels = MulClamped(tw, th);
    // The picture rounded up to 16 in each direction. For 100 x 50 that is 112 x 64 = 7168: a 256
    // x 256 tile (65536) passes because it is under 2^20, while 2048 x 2048 is refused.
    const int64_t needed = MulClamped((int64_t{width} + 15) / 16 * 16, (int64_t{height} + 15) / 16 * 16);
    if (tilePixels > handle.MaxPixels())
      throw ETiffError(rtl::Format("The TIFF tiles of %d x %d pixels are larger than the limit of %d pixels.",
                                   tw, th, handle.MaxPixels()));
    if (tilePixels > std::max<int64_t>(needed, int64_t{1} << 20))
      throw ETiffError(
          rtl::Format("The TIFF tiles of %d x %d pixels are larger than a picture of %d x %d "
                      "pixels needs.",
                      tw, th, width, height));
  }
  // Decoded bytes of one strip or tile, compared with the same cap libtiff allocates under.
  const int64_t bytes = static_cast<int64_t>(TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif));
  if (bytes > cap)
    throw ETiffError(rtl::Format("A TIFF %s of %d bytes is larger than the limit of %d bytes.",
                                 TIFFIsTiled(tif) ? "tile" : "strip", bytes, cap));
}

int64_t StoredDataCanHold(THandle& handle, int64_t rowBytes) {
  TIFF* tif = handle.get();
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  // The most decoded bytes one stored byte can give under the directory's compression.
  int64_t perByte = 0;
  switch (compression) {
    case COMPRESSION_NONE:
      perByte = 1;
      break;
    case COMPRESSION_PACKBITS:
      // A PackBits run of 2 stored bytes repeats one byte at most 128 times.
      perByte = 64;
      break;
    case COMPRESSION_LZW:
      perByte = 2731;  // a 12-bit code stands for up to 4096 bytes
      break;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      // Deflate's largest ratio is about 1032 to 1.
      perByte = 1032;
      break;
    case COMPRESSION_JPEG:
      perByte = 2048;  // one bit of DC scan per 8 x 8 block
      break;
    case COMPRESSION_CCITTRLE:
    case COMPRESSION_CCITTFAX3:
    case COMPRESSION_CCITTFAX4:
      perByte = MulClamped(rowBytes, 8);  // at least one bit per row
      break;
    default:
      return -1;  // no bound known
  }
  const bool tiled = TIFFIsTiled(tif);
  const uint64_t* counts = nullptr;
  if (!TIFFGetField(tif, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts)
    return -1;
  const uint32_t pieces = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
  int64_t fileBytes = 0;
  try {
    // Size may throw; the exception is parked like a callback's, and no bound is given.
    fileBytes = handle.IO().Size();
  } catch (...) {
    handle.RecordException(std::current_exception());
    return -1;
  }
  int64_t stored = 0;
  // Each count is capped at INT32_MAX, and the sum stops once it reaches the input size, so counts
  // larger than the file cannot claim more than the file holds.
  for (uint32_t i = 0; i < pieces && stored < fileBytes; ++i)
    stored += static_cast<int64_t>(std::min<uint64_t>(counts[i], INT32_MAX));
  // LZW strips counting 10,000 bytes in an 8,000-byte input give 8,000 * 2731 = 21,848,000.
  return MulClamped(std::min(stored, fileBytes), perByte);
}

uint32_t StripRows(TIFF* tif) {
  constexpr int64_t kLongRow = 8 * 1024, kMaxStrip = 64 * 1024;
  const int64_t row = static_cast<int64_t>(TIFFScanlineSize64(tif));
  // Rows of up to 8 KB: libtiff's own choice (about 8 KB a strip); JPEG rounds to its blocks.
  const uint32_t request = row <= kLongRow ? 0 : static_cast<uint32_t>(std::max<int64_t>(1, kMaxStrip / row));
  return TIFFDefaultStripSize(tif, request);
}

// ---- the RGBA reader

namespace {
constexpr uint32_t kChunkRows = 256;  // rows decoded between two conversions
}  // namespace

TRGBAReader::TRGBAReader(THandle& handle, bool stopOnError) : FHandle(handle) {
  TIFF* tif = handle.get();
  char why[1024] = {};
  FBegun = TIFFRGBAImageOK(tif, why) && TIFFRGBAImageBegin(&FImage, tif, stopOnError ? 1 : 0, why);
  // An exception from the input is raised before libtiff's refusal, so the caller sees the I/O
  // error first.
  handle.RethrowPending();
  if (!FBegun) throw ETiffError(why[0] ? why : "The TIFF picture cannot be read.");
  // Row by row needs samples as the conversion takes them row after row: not subsampled
  // YCbCr (JPEG-compressed YCbCr is decoded to RGB) and nothing that needs a picture-wide pass.
  const uint16_t p = FImage.photometric;
  const bool rowKind = p == PHOTOMETRIC_MINISWHITE || p == PHOTOMETRIC_MINISBLACK || p == PHOTOMETRIC_RGB ||
                       p == PHOTOMETRIC_PALETTE || p == PHOTOMETRIC_SEPARATED;
  FRowWise = rowKind && !TIFFIsTiled(tif) && FImage.isContig && FImage.put.contig != nullptr &&
             FImage.orientation == ORIENTATION_TOPLEFT && TIFFScanlineSize64(tif) > 0;
}

TRGBAReader::~TRGBAReader() {
  // Ended only when Begin succeeded; a failed Begin throws above, and no destructor runs.
  if (FBegun) TIFFRGBAImageEnd(&FImage);
}

bool TRGBAReader::HasAlpha() const { return FImage.alpha != 0; }
uint16_t TRGBAReader::Photometric() const { return FImage.photometric; }

bool TRGBAReader::ReadBand(uint32_t y0, uint32_t rows, uint32_t* raster, uint16_t orientation) {
  // Row-wise decoding serves only top-left requests; every other band goes through libtiff's RGBA
  // getter with a row offset.
  if (FRowWise && orientation == ORIENTATION_TOPLEFT) return ReadRows(y0, rows, raster);
  FImage.req_orientation = orientation;
  FImage.row_offset = static_cast<int>(y0);
  FImage.col_offset = 0;
  const bool ok = TIFFRGBAImageGet(&FImage, raster, FImage.width, rows) != 0;
  FHandle.RethrowPending();
  return ok;
}

// The rows through one decoder state: libtiff's strip reader would decode a strip from its start
// again for every band that begins inside it.
bool TRGBAReader::ReadRows(uint32_t y0, uint32_t rows, uint32_t* raster) {
  TIFF* tif = FHandle.get();
  const size_t scanline = static_cast<size_t>(TIFFScanlineSize64(tif));
  const uint32_t width = FImage.width;
  // The buffer holds at most 256 rows; 600 rows are decoded and converted as 256, 256 and 88.
  FRows.resize(scanline * std::min(rows, kChunkRows));
  for (uint32_t done = 0; done < rows;) {
    const uint32_t n = std::min(kChunkRows, rows - done);
    for (uint32_t k = 0; k < n; ++k) {
      uint8_t* row = FRows.data() + scanline * k;
      if (TIFFReadScanline(tif, row, y0 + done + k, 0) >= 0) {
        FAnyRow = true;
        continue;
      }
      FHandle.RethrowPending();
      // Past bad data only once some row came through: a page of nothing is a failure.
      if (FImage.stoponerr || !FAnyRow) return false;
      std::memset(row, 0, scanline);
    }
    // Converts the n decoded rows into the raster starting at row `done`, with no skew on either
    // side.
    FImage.put.contig(&FImage, raster + size_t(done) * width, 0, done, width, n, 0, 0, FRows.data());
    done += n;
  }
  return true;
}

}  // namespace platform::tiff
