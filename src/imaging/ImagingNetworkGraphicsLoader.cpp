// Reading PNG, MNG and JNG files: the chunk stream into frames, then each frame into an image.
// Every length comes from the file, so each is checked against the data before anything is
// read or allocated, and inflating never produces more than the frame's rows need.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "imaging/ImagingFormats.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingNetworkGraphicsInternal.h"
#include "imaging/ImagingUtility.h"
#include "rtl/RtlMath.h"

namespace imaging {

// Compared with the first 8 bytes of the input in LoadFile to pick the file type; they are defined
// at namespace scope because the internal header declares them extern.
const TChar8 kPNGSignature = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
const TChar8 kMNGSignature = {'\x8A', 'M', 'N', 'G', '\r', '\n', '\x1A', '\n'};
const TChar8 kJNGSignature = {'\x8B', 'J', 'N', 'G', '\r', '\n', '\x1A', '\n'};

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the four type bytes into text for error messages and puts '?' for any byte outside
// 32..126, so a corrupt type never puts control bytes into a message.
std::string TypeText(const char* type) {
  std::string s(type, 4);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  return s;
}

// Every chunk-level failure ends here; being [[noreturn]], it lets callers use it inside a check
// with no return after it.
[[noreturn]] void ChunkError(const char* type) {
  throw EImagingError(
      rtl::Format("Error when reading %s chunk data. File may be corrupted.", TypeText(type)));
}

// Raised for frame sizes and decoded-byte totals that are refused, and when an image cannot be
// created.
[[noreturn]] void CreationError(int64_t width, int64_t height, TImageFormat format) {
  throw EImagingError(
      rtl::Format("Error while creating image data with params: Width=%d Height=%d Format=%s.", width, height,
                  GetFormatName(format)));
}

// Type arrays are exactly four bytes with no terminator, so they are compared by length and never
// as C strings.
bool TypeIs(const char* type, const char* name) { return std::memcmp(type, name, 4) == 0; }

// The chunk layer over the input set: headers, data checked against what the input still holds.
class ChunkReader {
public:
  // FEnd is the input size taken once at construction; Remaining measures from the current
  // position to that size.
  ChunkReader(const TIOFunctions& io, TImagingHandle h) : FIO(io), FHandle(h), FEnd(GetHandleSize(io, h)) {}

  // False at the end of the input.
  bool Header(uint32_t& length, char (&type)[4]) {
    // A header is a big-endian length followed by four type bytes. A short read counts as the end
    // of input, so a truncated trailing header ends the chunk loop quietly instead of raising.
    uint8_t hdr[8];
    if (FIO.Read(FHandle, hdr, 8) != 8) return false;
    length = GetBE32(hdr);
    std::memcpy(type, hdr + 4, 4);
    return true;
  }
  int64_t Remaining() const { return FEnd - FIO.Tell(FHandle); }
  // Reads the data into dst (length bytes) and steps over the CRC, which is not checked.
  void Data(const char* type, uint32_t length, uint8_t* dst) {
    // Checked before reading, so a length of 100 with only 40 bytes left raises here and nothing
    // is read.
    Check(type, length);
    if (length > 0 && FIO.Read(FHandle, dst, static_cast<int32_t>(length)) != static_cast<int32_t>(length))
      ChunkError(type);
    SkipCrc();
  }
  Bytes Data(const char* type, uint32_t length) {
    Check(type, length);
    // The buffer is allocated only after Check, so a length field claiming gigabytes in a small
    // file raises before any allocation.
    Bytes b(length);
    Data(type, length, b.data());
    return b;
  }
  // Appends the data after its first `skip` bytes to the stream's bytes.
  void AppendData(const char* type, uint32_t length, rtl::TMemoryStream& ms, uint32_t skip = 0,
                  bool reserveRest = false) {
    // `head` holds four bytes, so `skip` may be at most 4; the only non-zero caller passes 4, for
    // the sequence number at the start of fdAT data.
    Check(type, length);
    if (length < skip) ChunkError(type);
    uint8_t head[4];
    if (skip > 0 && FIO.Read(FHandle, head, static_cast<int32_t>(skip)) != static_cast<int32_t>(skip))
      ChunkError(type);
    Bytes& v = ms.Bytes();
    const size_t old = v.size(), n = length - skip;
    // Set only for the first IDAT of the first frame: Remaining bounds everything that can still
    // follow, so later IDAT chunks append without reallocating.
    if (old == 0 && reserveRest)
      v.reserve(static_cast<size_t>(Remaining()));  // all the rest at most: no regrowth
    v.resize(old + n);
    // On a short read the vector shrinks back to its old size, so the stream keeps only whole
    // chunks before the error is raised.
    if (n > 0 && FIO.Read(FHandle, v.data() + old, static_cast<int32_t>(n)) != static_cast<int32_t>(n)) {
      v.resize(old);
      ChunkError(type);
    }
    SkipCrc();
  }
  // Where the data starts (checked against the input), then steps over it and the CRC.
  int64_t DataSpan(const char* type, uint32_t length) {
    // Nothing is read here. The offset is returned so that Inflater can read the data later, and
    // the position moves past the data and its CRC.
    Check(type, length);
    const int64_t at = FIO.Tell(FHandle);
    if (at < 0) ChunkError(type);
    if (length > 0) FIO.Seek(FHandle, static_cast<int32_t>(length), smFromCurrent);
    SkipCrc();
    return at;
  }
  // Steps over data and CRC; false when the input ends inside them.
  bool Skip(uint32_t length) {
    // The +4 covers the CRC and the sum is 64-bit, so a length near 2^32 cannot wrap. For example,
    // length 10 with 12 bytes left needs 14, so the position goes to the end and false is
    // returned; the next Header then fails too.
    const int64_t rest = Remaining();
    if (static_cast<int64_t>(length) + 4 > rest) {
      FIO.Seek(FHandle, 0, smFromEnd);
      return false;
    }
    FIO.Seek(FHandle, static_cast<int32_t>(length + 4), smFromCurrent);
    return true;
  }

private:
  // Lengths above INT32_MAX are refused because the reads and seeks take 32-bit counts.
  void Check(const char* type, uint32_t length) const {
    if (length > static_cast<uint32_t>(INT32_MAX) || static_cast<int64_t>(length) > Remaining())
      ChunkError(type);
  }
  void SkipCrc() {
    uint8_t crc[4];
    FIO.Read(FHandle, crc, 4);
  }
  TIOFunctions FIO;
  TImagingHandle FHandle;
  int64_t FEnd;
};

// `p` must hold at least kIHDRSize (13) bytes, which the caller checks on the chunk size; fields
// are read in disk order.
TIHDR ParseIHDR(const uint8_t* p) {
  TIHDR h;
  h.Width = GetBE32(p);
  h.Height = GetBE32(p + 4);
  h.BitDepth = p[8];
  h.ColorType = p[9];
  h.Compression = p[10];
  h.Filter = p[11];
  h.Interlacing = p[12];
  return h;
}
// Needs kJHDRSize (16) bytes; the last four describe the alpha part.
TJHDR ParseJHDR(const uint8_t* p) {
  TJHDR h;
  h.Width = GetBE32(p);
  h.Height = GetBE32(p + 4);
  h.ColorType = p[8];
  h.SampleDepth = p[9];
  h.Compression = p[10];
  h.Interlacing = p[11];
  h.AlphaSampleDepth = p[12];
  h.AlphaCompression = p[13];
  h.AlphaFilter = p[14];
  h.AlphaInterlacing = p[15];
  return h;
}
// Needs kfcTLSize (26) bytes; the two delay values at offsets 20 and 22 are 16-bit.
TfcTL ParsefcTL(const uint8_t* p) {
  TfcTL f;
  f.SeqNumber = GetBE32(p);
  f.Width = GetBE32(p + 4);
  f.Height = GetBE32(p + 8);
  f.XOffset = GetBE32(p + 12);
  f.YOffset = GetBE32(p + 16);
  f.DelayNumer = GetBE16(p + 20);
  f.DelayDenom = GetBE16(p + 22);
  f.DisposeOp = p[24];
  f.BlendOp = p[25];
  return f;
}

// ---- inflating

// Inflates the frame's data on demand; callers never ask for more than the rows need. Data left
// in the input is read a block at a time from its chunks.
class Inflater {
public:
  // In-memory input is handed to zlib whole. Span input starts with avail_in at 0, so the first
  // Read calls Refill. next_in and avail_in are set before inflateInit, as zlib requires.
  explicit Inflater(const TInflateInput& input) : FInput(input) {
    if (input.Bytes) {
      FZ.next_in = const_cast<Bytef*>(input.Bytes->data());
      FZ.avail_in = static_cast<uInt>(input.Bytes->size());
    }
    if (inflateInit(&FZ) != Z_OK) throw EImagingError("zlib could not be initialised for inflating.");
  }
  // Ends the zlib state on every path, including when Read raises on corrupt data.
  ~Inflater() { inflateEnd(&FZ); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // Fills dst with n bytes; fewer at the end of the data. Corrupt data raises.
  size_t Read(uint8_t* dst, size_t n) {
    FZ.next_out = dst;
    FZ.avail_out = static_cast<uInt>(n);
    while (FZ.avail_out > 0 && !FEnded) {
      // Refill runs only once zlib has consumed every byte it was given.
      if (FZ.avail_in == 0) Refill();
      const int ret = inflate(&FZ, Z_NO_FLUSH);
      if (ret == Z_STREAM_END || ret == Z_BUF_ERROR) {
        FEnded = true;  // the end of the stream, or of the data before it
      } else if (ret != Z_OK) {
        throw EImagingError(rtl::Format("Error while inflating image data: %s (zlib error %d).",
                                        std::string(FZ.msg ? FZ.msg : "unknown error"), ret));
      }
    }
    return n - FZ.avail_out;
  }

private:
  // The next block of the chunks still in the input; nothing more at their end.
  void Refill() {
    // Memory input has no spans. Returning leaves avail_in at 0, inflate then reports Z_BUF_ERROR,
    // and Read ends.
    const auto* spans = FInput.Spans;
    if (!spans) return;
    // Steps past spans that have been read completely; FSpanDone counts the bytes already taken
    // from the current span.
    while (FSpan < spans->size() && FSpanDone == (*spans)[FSpan].second) {
      ++FSpan;
      FSpanDone = 0;
    }
    if (FSpan == spans->size()) return;
    const auto [offset, length] = (*spans)[FSpan];
    // The 256 KiB block buffer is allocated on the first refill only, and only for span input.
    if (FBuffer.empty()) FBuffer.resize(size_t{256} << 10);
    // For example, a 600 KiB span with 512 KiB already read asks for min(256 KiB, 88 KiB) = 88
    // KiB.
    const uint32_t want = static_cast<uint32_t>(std::min<size_t>(FBuffer.size(), length - FSpanDone));
    // Each refill seeks to the span offset plus what has been read, so reading resumes at the
    // right byte wherever the handle stands.
    FInput.IO.Seek(FInput.Handle, static_cast<int32_t>(offset + FSpanDone), smFromBeginning);
    const int32_t got = FInput.IO.Read(FInput.Handle, FBuffer.data(), static_cast<int32_t>(want));
    if (got <= 0) {
      // A read of nothing marks every span as done, so later refills give no input and the stream
      // ends short.
      FSpan = spans->size();  // the input ended early: the data ends here
      return;
    }
    FSpanDone += static_cast<uint32_t>(got);
    FZ.next_in = FBuffer.data();
    FZ.avail_in = static_cast<uInt>(got);
  }

  // FZ starts zeroed, so zalloc and zfree are null and zlib uses its default allocator. FInput is
  // a reference: the TInflateInput must outlive the Inflater.
  z_stream FZ{};
  bool FEnded = false;
  const TInflateInput& FInput;
  size_t FSpan = 0;
  uint32_t FSpanDone = 0;
  Bytes FBuffer;
};

// ---- unfiltering

// Paeth's choice among left, above and upper left; ties go to left, then above.
inline int PaethPredictor(int a, int b, int c) {
  // `a` is the left byte, `b` the byte above and `c` the upper-left byte; pa, pb and pc are the
  // distances of a+b-c from a, b and c. For example, a=10, b=20, c=15 gives pa=5, pb=5, pc=0, so c
  // is chosen.
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  // Selections rather than branches: on photographs the choice is unpredictable.
  const int nearer = pb < pa ? b : a;
  return pc < std::min(pa, pb) ? c : nearer;
}

// One row of n bytes (whole pixels of U bytes). The left and upper-left bytes of each channel
// stay in registers: the reconstruction of a row is a chain through its pixels.
template <int U>
void UnfilterRowT(uint8_t type, const uint8_t* s, const uint8_t* p, uint8_t* d, size_t n) {
  // `s` is the filtered row without its type byte and `p` the previous unfiltered row (zeros for
  // the first row). Bytes left of the row count as zero, which is why `a` and `c` start at zero.
  switch (type) {
    case 0:
      std::memcpy(d, s, n);
      break;
    case 1: {
      int a[U] = {};
      for (size_t i = 0; i < n; i += U)
#pragma GCC unroll 8
        for (int k = 0; k < U; ++k) d[i + k] = static_cast<uint8_t>(a[k] = (s[i + k] + a[k]) & 0xFF);
      break;
    }
    case 2:
      // Up: the previous row's byte is added, and the uint8_t cast wraps the sum mod 256.
      for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>(s[i] + p[i]);
      break;
    case 3: {
      int a[U] = {};
      for (size_t i = 0; i < n; i += U)
#pragma GCC unroll 8
        for (int k = 0; k < U; ++k)
          d[i + k] = static_cast<uint8_t>(a[k] = (s[i + k] + ((a[k] + p[i + k]) >> 1)) & 0xFF);
      break;
    }
    case 4: {
      int a[U] = {}, c[U] = {};
      for (size_t i = 0; i < n; i += U)
#pragma GCC unroll 8
        for (int k = 0; k < U; ++k) {
          const int b = p[i + k];
          // `c` takes this column's byte above, so it is the upper-left byte for the next pixel of
          // the same channel.
          d[i + k] = static_cast<uint8_t>(a[k] = (s[i + k] + PaethPredictor(a[k], b, c[k])) & 0xFF);
          c[k] = b;
        }
      break;
    }
    default:
      // In the non-interlaced path the destination is the zeroed output, so a row with an unknown
      // filter stays zero and serves as zeros for the next row's prediction.
      break;  // unknown filter: the destination stays as it was
  }
}

// Rows are whole pixels of `unit` bytes (1 for depths below 8).
void UnfilterRow(uint8_t type, const uint8_t* s, const uint8_t* p, uint8_t* d, size_t n, size_t unit) {
  // Units 1, 2, 3, 4, 6 and 8 are the bytes per pixel that PngFrameFormat can produce, for example
  // 6 for 16-bit RGB and 8 for 16-bit RGBA; 8 is handled by the default branch.
  switch (unit) {
    case 1:
      return UnfilterRowT<1>(type, s, p, d, n);
    case 2:
      return UnfilterRowT<2>(type, s, p, d, n);
    case 3:
      return UnfilterRowT<3>(type, s, p, d, n);
    case 4:
      return UnfilterRowT<4>(type, s, p, d, n);
    case 6:
      return UnfilterRowT<6>(type, s, p, d, n);
    default:
      return UnfilterRowT<8>(type, s, p, d, n);
  }
}

// Red and blue of every pixel of a still filtered row (filters work bytewise at a whole-pixel
// stride, so exchanging them before or after unfiltering is the same).
void SwapRedBlue(uint8_t* row, size_t pixels, int depth, int channels) {
  // At depth 8 the first and third bytes of each pixel are swapped; at depth 16 the first and
  // third two-byte samples are, for example bytes 0-1 and 4-5 of an 8-byte RGBA pixel. This leaves
  // pixels blue first, the order readValue assumes for colour frames.
  const size_t step = static_cast<size_t>(channels) * (depth / 8);
  if (depth == 8) {
    for (size_t i = 0; i < pixels; ++i, row += step) std::swap(row[0], row[2]);
  } else {
    for (size_t i = 0; i < pixels; ++i, row += step) {
      std::swap(row[0], row[4]);
      std::swap(row[1], row[5]);
    }
  }
}

// The format and packed bits per pixel of a PNG frame; false for a combination outside the table.
bool PngFrameFormat(const TIHDR& h, const Bytes& palette, TImageFormat& format, int& bitsPerPixel) {
  // Grey at 2 and 4 bits maps to ifGray8 while bitsPerPixel keeps the packed depth; the loader
  // expands those rows to bytes afterwards.
  const int d = h.BitDepth;
  switch (h.ColorType) {
    case 0:
      if (d == 1)
        format = ifBinary;
      else if (d == 2 || d == 4 || d == 8)
        format = ifGray8;
      else if (d == 16)
        format = ifGray16;
      else
        return false;
      bitsPerPixel = d;
      return true;
    case 2:
      if (d != 8 && d != 16) return false;
      format = d == 8 ? ifR8G8B8 : ifR16G16B16;
      bitsPerPixel = 3 * d;
      return true;
    case 3: {
      if (d != 1 && d != 2 && d != 4 && d != 8) return false;
      static const uint8_t kBlackWhite[6] = {0, 0, 0, 255, 255, 255};
      // A 1-bit palette of exactly two entries that equal kBlackWhite decodes as ifBinary; any
      // other palette stays indexed.
      format = d == 1 && palette.size() == 6 && std::memcmp(palette.data(), kBlackWhite, 6) == 0 ? ifBinary
                                                                                                 : ifIndex8;
      bitsPerPixel = d;
      return true;
    }
    case 4:
      if (d != 8 && d != 16) return false;
      format = d == 8 ? ifA8Gray8 : ifA16Gray16;
      bitsPerPixel = 2 * d;
      return true;
    case 6:
      if (d != 8 && d != 16) return false;
      format = d == 8 ? ifA8R8G8B8 : ifA16R16G16B16;
      bitsPerPixel = 4 * d;
      return true;
    default:
      return false;
  }
}

// The Adam7 passes: pass p covers rows kAdamStartRow[p] + k*kAdamRowStep[p] and columns
// kAdamStartCol[p] + k*kAdamColStep[p].
constexpr int kAdamStartRow[7] = {0, 0, 4, 0, 2, 0, 1};
constexpr int kAdamStartCol[7] = {0, 4, 0, 2, 0, 1, 0};
constexpr int kAdamRowStep[7] = {8, 8, 8, 4, 4, 2, 2};
constexpr int kAdamColStep[7] = {8, 8, 4, 4, 2, 2, 1};

// Pixels of one unfiltered pass row to their places in a packed image row.
void ScatterPassRow(const uint8_t* src, uint8_t* dstRow, int64_t passWidth, int64_t startCol, int64_t colStep,
                    int bitsPerPixel) {
  // Whole-byte pixels are copied; sub-byte pixels are packed most significant first and ORed into
  // place, so the destination row must start zeroed. For example, 2 bits per pixel with start 1,
  // step 2 and i=1 lands at column 3, bit 6, shift 0.
  if (bitsPerPixel >= 8) {
    const size_t bpp = static_cast<size_t>(bitsPerPixel / 8);
    for (int64_t i = 0; i < passWidth; ++i)
      std::memcpy(dstRow + static_cast<size_t>(startCol + i * colStep) * bpp,
                  src + static_cast<size_t>(i) * bpp, bpp);
    return;
  }
  const int mask = (1 << bitsPerPixel) - 1;
  for (int64_t i = 0; i < passWidth; ++i) {
    const int64_t sbit = i * bitsPerPixel;
    const int v = (src[sbit >> 3] >> (8 - bitsPerPixel - (sbit & 7))) & mask;
    const int64_t dbit = (startCol + i * colStep) * bitsPerPixel;
    dstRow[dbit >> 3] |= static_cast<uint8_t>(v << (8 - bitsPerPixel - (dbit & 7)));
  }
}

// Packed rows into a zeroed buffer of height x rowBytes. Rows the data does not reach stay zero.
// Returns how many rows from the top may hold data (0 when not a single row was there).
int64_t InflateRows(const TInflateInput& data, const TIHDR& ihdr, int64_t width, int64_t height,
                    int bitsPerPixel, uint8_t* packed, size_t rowBytes) {
  // `channels` is used only when `swap` is true, which is for colour types 2 and 6.
  Inflater inf(data);
  const size_t unit = static_cast<size_t>(std::max(1, (bitsPerPixel + 7) / 8));
  const bool swap = ihdr.ColorType == 2 || ihdr.ColorType == 6;
  const int channels = ihdr.ColorType == 2 ? 3 : 4;
  bool any = false;
  if (ihdr.Interlacing == 0) {
    int64_t done = 0;
    // The zeroed row stands in for the row above the first row.
    Bytes row(rowBytes + 1), zero(rowBytes, 0);
    const uint8_t* prev = zero.data();
    for (int64_t y = 0; y < height; ++y) {
      // Each row is rowBytes plus one type byte; a short read stops and returns the number of
      // complete rows.
      if (inf.Read(row.data(), rowBytes + 1) < rowBytes + 1) break;
      ++done;
      if (swap) SwapRedBlue(row.data() + 1, static_cast<size_t>(width), ihdr.BitDepth, channels);
      uint8_t* dst = packed + static_cast<size_t>(y) * rowBytes;
      // The output buffer doubles as the store for the previous row: the next row predicts from
      // `dst`.
      UnfilterRow(row[0], row.data() + 1, prev, dst, rowBytes, unit);
      prev = dst;
    }
    return done;
  }
  for (int pass = 0; pass < 7; ++pass) {
    // A pass with no columns has no bytes in the stream, and one whose start row is at or past the
    // height reads none through the loop below.
    if (kAdamStartCol[pass] >= width) continue;
    // For example, width 10 in pass 1 (start 4, step 8) gives (10+8-1-4)/8 = 1 column, column 4.
    const int64_t passWidth = (width + kAdamColStep[pass] - 1 - kAdamStartCol[pass]) / kAdamColStep[pass];
    const size_t passBytes = static_cast<size_t>((passWidth * bitsPerPixel + 7) / 8);
    // `prev` starts zeroed for every pass, because each pass begins with its own first row.
    Bytes row(passBytes + 1), cur(passBytes, 0), prev(passBytes, 0);
    for (int64_t y = kAdamStartRow[pass]; y < height; y += kAdamRowStep[pass]) {
      // Interlaced rows are scattered across the whole image, so once any row has arrived every
      // image row may hold data and the full height is returned.
      if (inf.Read(row.data(), passBytes + 1) < passBytes + 1) return any ? height : 0;
      any = true;
      if (swap) SwapRedBlue(row.data() + 1, static_cast<size_t>(passWidth), ihdr.BitDepth, channels);
      // A row with an unknown filter is zeroed, so the next row of the pass predicts from zeros
      // rather than stale bytes.
      if (row[0] <= 4)
        UnfilterRow(row[0], row.data() + 1, prev.data(), cur.data(), passBytes, unit);
      else
        std::fill(cur.begin(), cur.end(), 0);
      ScatterPassRow(cur.data(), packed + static_cast<size_t>(y) * rowBytes, passWidth, kAdamStartCol[pass],
                     kAdamColStep[pass], bitsPerPixel);
      std::swap(cur, prev);
    }
  }
  return any ? height : 0;
}

// The MNG intrapixel transform on native samples: green is added to red and blue.
void UndoIntrapixel(TImageData& img, int64_t rows, int depth, int channels) {
  // Only the decoded `rows` are touched. The sums wrap, so a stored 100 with green 200 gives 44;
  // the transform treats samples 0 and 2 alike, so the red and blue order does not matter.
  const int64_t pixels = static_cast<int64_t>(img.Width) * rows;
  if (depth == 8) {
    auto* p = static_cast<uint8_t*>(img.Bits);
    for (int64_t i = 0; i < pixels; ++i, p += channels) {
      p[0] = static_cast<uint8_t>(p[0] + p[1]);
      p[2] = static_cast<uint8_t>(p[2] + p[1]);
    }
  } else {
    auto* p = static_cast<uint16_t*>(img.Bits);
    for (int64_t i = 0; i < pixels; ++i, p += channels) {
      p[0] = static_cast<uint16_t>(p[0] + p[1]);
      p[2] = static_cast<uint16_t>(p[2] + p[1]);
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- frames and the handler

void TFrameInfo::AssignSharedProps(const TFrameInfo& source) {
  // Only the headers, palette and transparency are copied; fcTL, pHYs, Background and the image
  // data stay the new frame's own.
  IHDR = source.IHDR;
  JHDR = source.JHDR;
  Palette = source.Palette;
  Transparency = source.Transparency;
}

void TNGFileHandler::Clear() {
  Frames.clear();
  GlobalPalette.clear();
  GlobalTransparency.clear();
  MHDR = TMHDR{};
  acTL = TacTL{};
}

// Index is the frame's position in Frames. Frames are held by unique_ptr, so pointers such as
// `last` in LoadFile stay valid when the vector grows.
TFrameInfo& TNGFileHandler::AddFrameInfo() {
  Frames.push_back(std::make_unique<TFrameInfo>(static_cast<int32_t>(Frames.size())));
  return *Frames.back();
}

// A frame whose pHYs unit is 1 (per metre) passes its two densities as ruDpm.
void TNGFileHandler::LoadMetaData() {
  TMetadata& md = FileFormat.Metadata();
  for (const auto& f : Frames)
    if (f->pHYs.UnitSpecifier == 1)
      md.SetPhysicalPixelSize(ruDpm, static_cast<float>(f->pHYs.PixelsPerUnitX),
                              static_cast<float>(f->pHYs.PixelsPerUnitY), false, 0);
  if (FileType != ngAPNG) return;
  // NumPlay is clamped so that counts above INT32_MAX stay positive.
  md.SetMetaItem("AnimationLoops", static_cast<int32_t>(std::min<uint32_t>(acTL.NumPlay, INT32_MAX)), 0);
  for (size_t i = 0; i < Frames.size(); ++i) {
    const TfcTL& c = Frames[i]->fcTL;
    // A denominator of 0 counts as 100, so 3/0 gives 30 ms and 1/10 gives 100 ms; item i matches
    // frame i, including a default image outside the animation.
    const double denom = c.DelayDenom == 0 ? 100.0 : c.DelayDenom;
    md.SetMetaItem("FrameDelay", static_cast<int32_t>(rtl::Round(c.DelayNumer / denom * 1000.0)),
                   static_cast<int32_t>(i));
  }
}

// ---------------------------------------------------------------- the chunk stream

int64_t TInflateInput::Size() const {
  // The total compressed length either way; LoadImageFromPNGFrame bounds the inflated size with
  // it.
  if (Bytes) return static_cast<int64_t>(Bytes->size());
  int64_t n = 0;
  if (Spans)
    for (const auto& s : *Spans) n += s.second;
  return n;
}

bool TNGFileLoader::LoadFile(TImagingHandle handle, bool headerOnly) {
  Clear();
  // The set and handle are kept because DecodeFrame later reads the IDAT spans through them, so
  // the handle must stay usable until decoding ends.
  const TIOFunctions io = GetIOFunctions();
  FIO = io;
  FHandle = handle;
  char sig[8];
  if (io.Read(handle, sig, 8) != 8) return false;
  if (std::memcmp(sig, kPNGSignature, 8) == 0)
    FileType = ngPNG;
  else if (std::memcmp(sig, kMNGSignature, 8) == 0)
    FileType = ngMNG;
  else if (std::memcmp(sig, kJNGSignature, 8) == 0)
    FileType = ngJNG;
  else
    return false;

  ChunkReader r(io, handle);
  uint32_t length;
  char type[4];
  // The first chunk after an MNG signature fills MHDR; a file that ends there loads with no
  // frames.
  if (FileType == ngMNG) {
    if (!r.Header(length, type)) return true;
    const Bytes d = r.Data(type, length);  // taken as the MHDR whatever its type
    if (d.size() < static_cast<size_t>(kMHDRSize)) ChunkError(type);
    uint32_t* fields[] = {&MHDR.FrameWidth,        &MHDR.FrameHeight,       &MHDR.TicksPerSecond,
                          &MHDR.NominalLayerCount, &MHDR.NominalFrameCount, &MHDR.NominalPlayTime,
                          &MHDR.SimplicityProfile};
    // Seven big-endian fields at 4-byte steps.
    for (int i = 0; i < 7; ++i) *fields[i] = GetBE32(d.data() + 4 * i);
  }

  while (r.Header(length, type)) {
    TFrameInfo* last = GetLastFrame();
    // IEND ends a PNG or JNG. In an MNG each embedded image ends with one, so reading goes on
    // until MEND.
    if (TypeIs(type, "IEND")) {
      if (FileType != ngMNG) break;
      if (!r.Skip(length)) break;
    } else if (TypeIs(type, "MEND")) {
      break;
    } else if (TypeIs(type, "IHDR")) {
      const Bytes d = r.Data(type, length);
      if (d.size() < static_cast<size_t>(kIHDRSize)) ChunkError(type);
      TFrameInfo& f = AddFrameInfo();
      f.IHDR = ParseIHDR(d.data());
      f.FrameWidth = static_cast<int32_t>(f.IHDR.Width);
      f.FrameHeight = static_cast<int32_t>(f.IHDR.Height);
      f.IsJpegFrame = false;
    } else if (TypeIs(type, "JHDR")) {
      const Bytes d = r.Data(type, length);
      if (d.size() < static_cast<size_t>(kJHDRSize)) ChunkError(type);
      TFrameInfo& f = AddFrameInfo();
      f.JHDR = ParseJHDR(d.data());
      f.FrameWidth = static_cast<int32_t>(f.JHDR.Width);
      f.FrameHeight = static_cast<int32_t>(f.JHDR.Height);
      f.IsJpegFrame = true;
    } else if (TypeIs(type, "fcTL")) {
      const Bytes d = r.Data(type, length);
      if (d.size() < static_cast<size_t>(kfcTLSize)) ChunkError(type);
      // The fcTL is read and checked first, so a short chunk raises even when it is dropped.
      if (Frames.empty()) continue;  // no default image to take the shared headers from
      TFrameInfo* f = Frames[0].get();
      // An fcTL that arrives while frame 0 is the only frame and has no data describes the default
      // image itself; any other starts a new frame with frame 0's headers. IHDR, IDAT, fcTL, fdAT
      // gives two frames, where frame 0 keeps a zero fcTL.Width that SkippedFrames looks at.
      if (Frames.size() != 1 || f->HasImageData()) {
        TFrameInfo& nf = AddFrameInfo();
        nf.AssignSharedProps(*Frames[0]);
        f = &nf;
      }
      f->fcTL = ParsefcTL(d.data());
      // A zero width or height raises, so every frame that has an fcTL covers at least one pixel.
      if (f->fcTL.Width == 0 || f->fcTL.Height == 0) ChunkError(type);  // a frame of no pixels
      f->FrameWidth = static_cast<int32_t>(f->fcTL.Width);
      f->FrameHeight = static_cast<int32_t>(f->fcTL.Height);
      f->IsJpegFrame = false;
    } else if (TypeIs(type, "IDAT") || TypeIs(type, "fdAT") || TypeIs(type, "JDAT") || TypeIs(type, "JDAA")) {
      // With `headerOnly`, reading stops at the first image data that has a frame to belong to.
      if (headerOnly && last) break;
      if (!last) {  // image data before any frame header has nothing to belong to
        if (!r.Skip(length)) break;
        continue;
      }
      // Only IDAT of a PNG's own frames is kept as spans in the input; MNG IDAT and the PNG-coded
      // alpha of JNG frames are copied into IDATMemory.
      if (TypeIs(type, "IDAT") && FileType != ngMNG && !last->IsJpegFrame) {
        const int64_t at = r.DataSpan(type, length);
        if (length > 0) last->IDATSpans.emplace_back(at, length);
      } else if (TypeIs(type, "IDAT"))
        r.AppendData(type, length, last->IDATMemory, 0, Frames.size() == 1);
      else if (TypeIs(type, "fdAT"))
        r.AppendData(type, length, last->IDATMemory, 4);
      else
        r.AppendData(type, length, TypeIs(type, "JDAT") ? last->JDATMemory : last->JDAAMemory);
    } else if (TypeIs(type, "PLTE") || TypeIs(type, "tRNS")) {
      const bool isPalette = TypeIs(type, "PLTE");
      Bytes d = r.Data(type, length);
      // The palette is trimmed to whole triples, so a 10-byte PLTE keeps 9 bytes (three entries).
      if (isPalette) d.resize(d.size() / 3 * 3);
      Bytes& global = isPalette ? GlobalPalette : GlobalTransparency;
      // Before any frame the chunk becomes the global value. Inside a frame only the first one
      // counts, and an empty chunk takes a copy of the global value, as an MNG's embedded image
      // can.
      if (!last) {
        global = std::move(d);
      } else {
        Bytes& own = isPalette ? last->Palette : last->Transparency;
        if (own.empty()) own = d.empty() ? global : std::move(d);
      }
    } else if (TypeIs(type, "bKGD")) {
      Bytes d = r.Data(type, length);
      // Only the first bKGD of a frame is kept.
      if (last && last->Background.empty()) last->Background = std::move(d);
    } else if (TypeIs(type, "acTL")) {
      const Bytes d = r.Data(type, length);
      if (d.size() < static_cast<size_t>(kacTLSize)) ChunkError(type);
      // Only a PNG becomes animated; the chunk is still read and stored for MNG and JNG.
      if (FileType == ngPNG) FileType = ngAPNG;
      acTL.NumFrames = GetBE32(d.data());
      acTL.NumPlay = GetBE32(d.data() + 4);
    } else if (TypeIs(type, "pHYs")) {
      const Bytes d = r.Data(type, length);
      if (d.size() < static_cast<size_t>(kpHYsSize)) ChunkError(type);
      // A pHYs before any frame is read and then dropped.
      if (last) {
        last->pHYs.PixelsPerUnitX = GetBE32(d.data());
        last->pHYs.PixelsPerUnitY = GetBE32(d.data() + 4);
        last->pHYs.UnitSpecifier = d[8];
      }
    } else if (!r.Skip(length)) {
      break;
    }
  }
  // A truncated file still returns true with the frames read so far; only a foreign signature
  // gives false.
  return true;
}

// ---------------------------------------------------------------- frame decoding

void TNGFileLoader::ReserveDecoded(int64_t width, int64_t height, TImageFormat format) {
  // Each size is at most INT32_MAX, so their product stays below 2^62.
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX)
    CreationError(width, height, format);
  CheckImagePixels(width, height);
  const int64_t pixels = width * height;  // below 2^62: no overflow
  // Binary rows are packed: 10x3 pixels take (10+7)/8*3 = 6 bytes. More than INT32_MAX pixels
  // become INT64_MAX so that the check below refuses them.
  const int64_t bytes = format == ifBinary   ? (width + 7) / 8 * height
                        : pixels > INT32_MAX ? INT64_MAX
                                             : pixels * FormatInfo(format)->BytesPerPixel;
  // FDecodedBytes adds up over every frame of this loader, so two 1.5 GB frames pass one by one
  // but the second exceeds kMaxNGLoadBytes and raises.
  if (pixels > kMaxNGFramePixels || bytes > INT32_MAX || FDecodedBytes + bytes > kMaxNGLoadBytes)
    CreationError(width, height, format);
  FDecodedBytes += bytes;
}

void TNGFileLoader::LoadImageFromPNGFrame(int32_t frameWidth, int32_t frameHeight, const TIHDR& ihdr,
                                          const Bytes& palette, rtl::TMemoryStream& idat, TImageData& image) {
  // The memory form only points an input at the stream's bytes; the decoding is shared.
  TInflateInput input;
  input.Bytes = &idat.Bytes();
  LoadImageFromPNGFrame(frameWidth, frameHeight, ihdr, palette, input, image);
}

void TNGFileLoader::LoadImageFromPNGFrame(int32_t frameWidth, int32_t frameHeight, const TIHDR& ihdr,
                                          const Bytes& palette, const TInflateInput& idat,
                                          TImageData& image) {
  // Freed first, so any early return leaves the image empty.
  FreeImage(image);
  TImageFormat format;
  int bitsPerPixel;
  // An unknown colour type, depth or interlace method returns with an empty image for the caller's
  // validity check.
  if (!PngFrameFormat(ihdr, palette, format, bitsPerPixel) || ihdr.Interlacing > 1) return;
  const int64_t width = frameWidth, height = frameHeight;
  ReserveDecoded(width, height, format);
  // Deflate gives at most 1032 bytes for one.
  CheckDataHolds(height * ((width * bitsPerPixel + 7) / 8 + 1), MulClamped(idat.Size(), 1032), width, height);
  ScopedImage img;
  if (!NewImage(frameWidth, frameHeight, format, *img)) CreationError(width, height, format);

  const size_t rowBytes = static_cast<size_t>((width * bitsPerPixel + 7) / 8);
  // Sub-byte grey and indexed rows are unpacked to bytes later; ifBinary keeps its packed bits and
  // is inflated straight into the image.
  const bool expand = bitsPerPixel < 8 && format != ifBinary;
  Bytes packedBuffer;
  uint8_t* packed = static_cast<uint8_t*>(img->Bits);
  if (expand) {
    // Packed rows go to a separate zeroed buffer because the image holds one byte per pixel.
    packedBuffer.assign(rowBytes * static_cast<size_t>(height), 0);
    packed = packedBuffer.data();
  }
  // Rows past the end of the data stay zero, which every step below keeps zero.
  const int64_t rows = InflateRows(idat, ihdr, width, height, bitsPerPixel, packed, rowBytes);
  // At least one complete row must arrive; otherwise the frame raises instead of loading as blank.
  if (rows == 0) throw EImagingError("The image data of a PNG frame is missing or corrupted.");
  const int32_t rows32 = static_cast<int32_t>(rows);

  if (expand) {
    // Grey values are scaled to 0..255 and palette indices are not. 1-bit grey never gets here
    // because it decodes as ifBinary.
    const bool scale = ihdr.ColorType == 0;  // palette indices keep their values
    const int32_t stride = static_cast<int32_t>(rowBytes);
    if (bitsPerPixel == 1)
      Expand1BitTo8(packed, img->Bits, frameWidth, rows32, stride, false);
    else if (bitsPerPixel == 2)
      Expand2BitTo8(packed, img->Bits, frameWidth, rows32, stride, scale);
    else
      Expand4BitTo8(packed, img->Bits, frameWidth, rows32, stride, scale);
  }
  // 16-bit samples are big-endian in the file and are swapped to native order only for the rows
  // that arrived.
  if (ihdr.BitDepth == 16)
    SwapEndianWords(img->Bits, static_cast<int32_t>(rows * static_cast<int64_t>(rowBytes) / 2));
  // Filter method 64 marks the MNG intrapixel transform, undone only for colour types 2 and 6.
  if (ihdr.Filter == 64 && (ihdr.ColorType == 2 || ihdr.ColorType == 6))
    UndoIntrapixel(*img, rows, ihdr.BitDepth, ihdr.ColorType == 2 ? 3 : 4);
  // The image leaves the scoped holder only on success, so any raise above frees it.
  image = img.release();
}

void TNGFileLoader::LoadImageFromJNGFrame(int32_t frameWidth, int32_t frameHeight, const TJHDR& jhdr,
                                          rtl::TMemoryStream& idat, rtl::TMemoryStream& jdat,
                                          rtl::TMemoryStream& jdaa, TImageData& image) {
  FreeImage(image);
  ScopedImage colour;
  // At sample depth 12 the JPEG data is not decoded: the frame gets a new RGB image of its size,
  // held to JPEG's dimensions.
  if (jhdr.SampleDepth == 12) {
    // Stands in for JPEG data, so it is held to JPEG's sizes (and can be saved as JNG again).
    if (frameWidth > kMaxJpegDimension || frameHeight > kMaxJpegDimension)
      CreationError(frameWidth, frameHeight, ifR8G8B8);
    ReserveDecoded(frameWidth, frameHeight, ifR8G8B8);
    if (!NewImage(frameWidth, frameHeight, ifR8G8B8, *colour))
      CreationError(frameWidth, frameHeight, ifR8G8B8);
  } else {
    TCustomIOJpegFileFormat jpeg;
    // A JPEG part that does not decode leaves the image empty.
    if (!jpeg.LoadFromMemoryStream(jdat, *colour)) return;
    // Reserved after decoding, because the decoded size and format are known only then.
    ReserveDecoded(colour->Width, colour->Height, colour->Format);
  }
  const bool withAlpha = jhdr.ColorType == 12 || jhdr.ColorType == 14;
  // Alpha is merged only into 8-bit grey or RGB colour.
  if (withAlpha && (colour->Format == ifGray8 || colour->Format == ifR8G8B8)) {
    ScopedImage alpha;
    // Alpha compression 0 means PNG-coded alpha in the IDAT data, read as a grey PNG with the
    // JHDR's alpha fields; any other value means JPEG-coded alpha in JDAA.
    if (jhdr.AlphaCompression == 0) {
      TIHDR ihdr;
      ihdr.Width = jhdr.Width;
      ihdr.Height = jhdr.Height;
      ihdr.BitDepth = jhdr.AlphaSampleDepth;
      ihdr.ColorType = 0;
      ihdr.Filter = jhdr.AlphaFilter;
      ihdr.Interlacing = jhdr.AlphaInterlacing;
      // This decode is counted against FDecodedBytes as well.
      LoadImageFromPNGFrame(frameWidth, frameHeight, ihdr, {}, idat, *alpha);
    } else {
      TCustomIOJpegFileFormat jpeg;
      jpeg.LoadFromMemoryStream(jdaa, *alpha);
    }
    // An alpha part that did not decode leaves the colour image without alpha.
    if (TestImage(*alpha)) {
      // An alpha part of another size is scaled to the colour size with nearest-neighbour
      // sampling.
      if (alpha->Width != colour->Width || alpha->Height != colour->Height)
        ResizeImage(*alpha, colour->Width, colour->Height, rfNearest);
      if (alpha->Format != ifGray8) ConvertImage(*alpha, ifGray8);
      // Checked again because the resize or conversion may not have produced a matching 8-bit grey
      // image.
      if (TestImage(*alpha) && alpha->Format == ifGray8 && alpha->Width == colour->Width &&
          alpha->Height == colour->Height) {
        const bool gray = colour->Format == ifGray8;
        ConvertImage(*colour, gray ? ifA8Gray8 : ifA8R8G8B8);
        const int step = gray ? 2 : 4;
        // Alpha is the last byte of each converted pixel: byte 1 of A8Gray8 and byte 3 of
        // A8R8G8B8.
        auto* p = static_cast<uint8_t*>(colour->Bits) + (step - 1);
        const auto* a = static_cast<const uint8_t*>(alpha->Bits);
        const int64_t n = static_cast<int64_t>(colour->Width) * colour->Height;
        for (int64_t i = 0; i < n; ++i, p += step) *p = a[i];
      }
    }
  }
  image = colour.release();
}

TImageFormat TNGFileLoader::FrameFormat(const TFrameInfo& frame) const {
  if (frame.IsJpegFrame) {
    // JNG colour types 8 and 12 are grey, 12 and 14 carry alpha.
    const bool gray = frame.JHDR.ColorType == 8 || frame.JHDR.ColorType == 12;
    const bool alpha = frame.JHDR.ColorType == 12 || frame.JHDR.ColorType == 14;
    if (frame.JHDR.SampleDepth == 12) return alpha ? ifA8R8G8B8 : ifR8G8B8;
    return alpha ? (gray ? ifA8Gray8 : ifA8R8G8B8) : gray ? ifGray8 : ifR8G8B8;
  }
  TImageFormat format;
  int bitsPerPixel;
  if (!PngFrameFormat(frame.IHDR, frame.Palette, format, bitsPerPixel) || frame.IHDR.Interlacing > 1)
    return ifUnknown;
  // A colour key adds an alpha channel (ApplyFrameSettings).
  const PImageFormatInfo info = FormatInfo(format);
  // An indexed image takes tRNS as palette alpha, and an image with alpha ignores it; either way
  // the format stays.
  if (frame.Transparency.empty() || info->IsIndexed || info->HasAlphaChannel) return format;
  switch (format) {
    case ifBinary:
    case ifGray8:
      return ifA8Gray8;
    case ifGray16:
      return ifA16Gray16;
    case ifR8G8B8:
      return ifA8R8G8B8;
    case ifR16G16B16:
      return ifA16R16G16B16;
    default:
      return format;
  }
}

void TNGFileLoader::ApplyFrameSettings(const TFrameInfo& frame, TImageData& image) {
  if (!TestImage(image)) return;
  PImageFormatInfo info = FormatInfo(image.Format);
  const bool colourFrame = frame.IsJpegFrame ? frame.JHDR.ColorType == 10 || frame.JHDR.ColorType == 14
                                             : frame.IHDR.ColorType == 2 || frame.IHDR.ColorType == 6;
  // Three 16-bit values, blue first for colour frames; a grey key scaled like the pixels.
  auto readValue = [&](const Bytes& bytes, uint16_t(&v)[3]) {
    // Zero-padding to 8 bytes makes a short chunk read as zeros instead of past its end.
    uint8_t b[8] = {};
    std::memcpy(b, bytes.data(), std::min<size_t>(bytes.size(), 8));
    v[0] = GetBE16(b);
    v[1] = GetBE16(b + 2);
    v[2] = GetBE16(b + 4);
    // Swapped so the key matches pixels stored blue first.
    if (colourFrame) std::swap(v[0], v[2]);
    if (!frame.IsJpegFrame && frame.IHDR.ColorType == 0) {
      const int d = frame.IHDR.BitDepth;
      // Scaled like the expanded pixels: a 2-bit key of 2 becomes 170, and a 1-bit key of 1
      // becomes 255.
      v[0] = static_cast<uint16_t>(v[0] * (d == 1 ? 255 : d == 2 ? 85 : d == 4 ? 17 : 1));
    }
  };
  uint16_t key[3] = {}, background[3] = {};
  // tRNS is a colour key only for images without a palette or an alpha channel.
  const bool hasKey = !frame.Transparency.empty() && !info->IsIndexed && !info->HasAlphaChannel;
  if (hasKey) readValue(frame.Transparency, key);
  const bool hasBackground = !frame.Background.empty();
  if (hasBackground) readValue(frame.Background, background);

  if (info->IsIndexed && image.Palette) {
    const int32_t n = info->PaletteEntries;
    // Every entry starts as 0xFF bytes, so entries the file does not give are opaque, and entries
    // past the tRNS data stay opaque.
    std::memset(image.Palette, 0xFF, sizeof(TColor32Rec) * static_cast<size_t>(n));
    const int32_t entries = std::min(n, frame.PaletteEntries());
    for (int32_t i = 0; i < entries; ++i) {
      image.Palette[i].R = frame.Palette[3 * i];
      image.Palette[i].G = frame.Palette[3 * i + 1];
      image.Palette[i].B = frame.Palette[3 * i + 2];
    }
    const int32_t alphas = std::min<int32_t>(n, static_cast<int32_t>(frame.Transparency.size()));
    for (int32_t i = 0; i < alphas; ++i) image.Palette[i].A = frame.Transparency[i];
  }

  if (!hasKey) return;
  // Keyed pixels become the background colour when there is one, else keep the key colour; either
  // way their alpha is 0.
  const uint16_t* fill = hasBackground ? background : key;
  // A 1-bit grey image is converted to bytes first, so its 0 or 255 key is matched in the ifGray8
  // case.
  if (image.Format == ifBinary) ConvertImage(image, ifGray8);  // 1-bit grey: keyed like 2 and 4 bits
  switch (image.Format) {
    case ifGray8: {
      ConvertImage(image, ifA8Gray8);
      // `from` includes alpha 255 because the conversion just made every pixel opaque.
      const uint8_t from[2] = {static_cast<uint8_t>(key[0]), 255}, to[2] = {static_cast<uint8_t>(fill[0]), 0};
      ReplaceColor(image, 0, 0, image.Width, image.Height, from, to);
      break;
    }
    case ifGray16: {
      ConvertImage(image, ifA16Gray16);
      const uint16_t from[2] = {key[0], 65535}, to[2] = {fill[0], 0};
      ReplaceColor(image, 0, 0, image.Width, image.Height, from, to);
      break;
    }
    case ifR8G8B8: {
      ConvertImage(image, ifA8R8G8B8);
      const uint8_t from[4] = {static_cast<uint8_t>(key[0]), static_cast<uint8_t>(key[1]),
                               static_cast<uint8_t>(key[2]), 255};
      const uint8_t to[4] = {static_cast<uint8_t>(fill[0]), static_cast<uint8_t>(fill[1]),
                             static_cast<uint8_t>(fill[2]), 0};
      ReplaceColor(image, 0, 0, image.Width, image.Height, from, to);
      break;
    }
    case ifR16G16B16: {
      ConvertImage(image, ifA16R16G16B16);
      const uint16_t from[4] = {key[0], key[1], key[2], 65535}, to[4] = {fill[0], fill[1], fill[2], 0};
      ReplaceColor(image, 0, 0, image.Width, image.Height, from, to);
      break;
    }
    default:
      break;  // other formats keep no key
  }
}

// JNG frames decode from memory, a PNG frame with recorded IDAT spans reads them from the input,
// and the rest (MNG IDAT and fdAT) decode from IDATMemory.
void TNGFileLoader::DecodeFrame(size_t i, TImageData& image) {
  TFrameInfo& f = *Frames[i];
  if (f.IsJpegFrame) {
    LoadImageFromJNGFrame(f.FrameWidth, f.FrameHeight, f.JHDR, f.IDATMemory, f.JDATMemory, f.JDAAMemory,
                          image);
  } else if (!f.IDATSpans.empty()) {
    TInflateInput input;
    input.Spans = &f.IDATSpans;
    input.IO = FIO;
    input.Handle = FHandle;
    LoadImageFromPNGFrame(f.FrameWidth, f.FrameHeight, f.IHDR, f.Palette, input, image);
  } else {
    LoadImageFromPNGFrame(f.FrameWidth, f.FrameHeight, f.IHDR, f.Palette, f.IDATMemory, image);
  }
  // Settings run after decoding in every case; an empty image is left alone.
  ApplyFrameSettings(f, image);
}

}  // namespace imaging
