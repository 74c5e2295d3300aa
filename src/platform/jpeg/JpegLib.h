#pragma once
// The one place that drives libjpeg (and TurboJPEG's lossless transform). Every JPEG reader and
// writer of the project goes through these classes: the image library's codec, the class
// library's JPEG picture, the GDI+ layer and the viewer.
//
// Errors. libjpeg reports a fatal error by calling error_exit, which must not return. Here it
// jumps back into the small function that made the library call; that function holds nothing
// with a destructor, and the C++ side throws EJpegError after it has returned. An exception of
// a caller's reader or writer is caught before it can reach a libjpeg frame, turned into a
// libjpeg error, and raised again as it was once the library call has returned.
//
// Limits, for every decoder alike: libjpeg may take at most kMaxMemory for itself (the
// coefficients of progressive files; there is no backing store, so more is an error), and a
// file of more than kMaxScans scans is refused while it is read.
//
// Ownership. A TDecoder or TEncoder owns the libjpeg object, the file it opened and its
// buffers; every way out, exceptions included, frees them. The module keeps no state of its
// own: decoders and encoders on different threads do not meet.
//
// Decoding straight into a caller's memory:
//
//   platform::jpeg::TDecoder d(path);               // or (data, size), or a TReader
//   const THeader& h = d.ReadHeader();
//   d.SetOutput(TPixelLayout::BGRX);                // 32-bit B, G, R, 255; CMYK files too
//   d.SetScale(1, 4);                               // libjpeg's DCT scaling: 1/1 .. 1/8 (optional)
//   const TSize size = d.OutputSize();              // the size the rows will have
//   bitmap.SetSize(size.Width, size.Height);
//   d.Start();
//   d.ReadRows(bitmap.Row(0), bitmap.Stride());     // row y goes to base + y * stride
//   d.Finish();
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"

namespace platform::jpeg {

// Memory libjpeg may take for itself while decoding.
inline constexpr long kMaxMemory = 512L << 20;
// Scans a progressive file may have; real files have about ten.
inline constexpr int kMaxScans = 500;

enum class TErrorKind {
  Library,       // libjpeg's own error (Code and Text are libjpeg's)
  TooManyScans,  // more than kMaxScans scans
  EarlyEnd,      // the data ended where the decoder's end rule does not allow it
};

class EJpegError : public rtl::Exception {
public:
  EJpegError(TErrorKind kind, int code, std::string text);
  const char* ClassName() const noexcept override { return "EJpegError"; }
  TErrorKind Kind() const { return FKind; }
  // libjpeg's message code (0 for the scan limit) and its text, e.g. "Not a JPEG file: starts
  // with 0x89 0x50". Message() is "JPEG Error <code>: <text>", or for the scan limit "The JPEG
  // file has more than 500 scans.".
  int Code() const { return FCode; }
  const std::string& Text() const { return FText; }
  bool OutOfMemory() const;   // libjpeg could not allocate
  bool BadPrecision() const;  // not 8-bit samples (12-bit files)

private:
  TErrorKind FKind;
  int FCode;
  std::string FText;
};

// How pixels lie in a row given to or taken from the library. The X byte of BGRX/RGBX is
// skipped when encoding and 255 when decoding. CMYK is four bytes as stored in the file.
enum class TPixelLayout { Gray, BGR, BGRX, RGB, RGBX, CMYK };

// The colour space of a file's data.
enum class TColorSpace { Unknown, Gray, YCbCr, RGB, CMYK, YCCK };

struct TSize {
  uint32_t Width = 0;
  uint32_t Height = 0;
};

struct THeader {
  uint32_t Width = 0;
  uint32_t Height = 0;
  int Components = 0;
  TColorSpace Space = TColorSpace::Unknown;
  // What libjpeg decodes the file to when no output is chosen: Gray, RGB (from YCbCr and RGB),
  // CMYK (from CMYK and YCCK); nothing for other files.
  std::optional<TPixelLayout> NaturalOutput;
  bool Progressive = false;  // more than one scan
  bool Jfif = false;         // a JFIF marker was seen; the density is its
  int DensityUnit = 0;       // 0 none (aspect ratio only), 1 per inch, 2 per centimetre
  uint16_t XDensity = 0;
  uint16_t YDensity = 0;
  bool Adobe = false;  // an Adobe marker: CMYK samples are stored inverted
  // Sampling factors of the first component (2 x 2 for 4:2:0, 2 x 1 for 4:2:2, 1 x 1 for 4:4:4).
  int HSampling = 1;
  int VSampling = 1;
};

// Input the caller supplies piece by piece. Read fills up to `size` bytes and returns how many
// (0 or less at the end of the data); Unread, if set, gets back the number of bytes read that
// the library did not use when decoding finishes. Either may throw: the exception comes out of
// the decoder call that was reading.
struct TReader {
  std::function<int64_t(uint8_t* buffer, size_t size)> Read;
  std::function<void(size_t count)> Unread;
  size_t BufferSize = 16384;
};

// Output the caller takes piece by piece; it may throw (see TReader).
struct TWriter {
  std::function<void(const uint8_t* data, size_t size)> Write;
  size_t BufferSize = 16384;
};

// What happens when the data end before the picture does (libjpeg then completes the picture
// from what it has and warns).
enum class TEndRule {
  Complete,    // always go on; Warnings() counts what happened
  NeedOneRow,  // an end within the header, or before one row of blocks was decoded, is an
               // EJpegError of kind EarlyEnd: a huge picture made from nothing is not worth it
};

class TDecoder {
public:
  // The data must outlive the decoder.
  TDecoder(const uint8_t* data, size_t size);
  // Opens the file; raises rtl::EFOpenError when it cannot.
  explicit TDecoder(const std::string& path);
  explicit TDecoder(TReader reader);
  ~TDecoder();
  TDecoder(TDecoder&&) noexcept;
  TDecoder& operator=(TDecoder&&) noexcept;

  // Before ReadHeader; Complete unless set.
  void SetEndRule(TEndRule rule);

  const THeader& ReadHeader();
  const THeader& Header() const;

  // Choices between ReadHeader and Start. The output defaults to the header's NaturalOutput
  // (RGB for colour files). BGR and BGRX from a CMYK or YCCK file are converted here from the
  // inks (inverted when the file has an Adobe marker).
  void SetOutput(TPixelLayout layout);
  // DCT scaling: the picture comes out scaled by num/denom (libjpeg-turbo takes num 1..16 over
  // denom 8, e.g. 1/2, 1/4, 1/8), each side rounded up.
  void SetScale(unsigned num, unsigned denom);
  // Smoothing of the first blocks of a progressive scan (on by default).
  void SetBlockSmoothing(bool on);
  // An 8-bit picture with a colour map of at most `colours` colours (output RGB, 1 byte a pixel).
  void SetQuantize(int colours);
  // The size of the rows as the choices so far give it.
  TSize OutputSize();

  void Start();
  // The colour map of a quantized picture, R, G, B per entry (valid after Start).
  const std::vector<uint8_t>& ColourMap() const;
  // Reads the next rows, at most maxRows: row y of the picture goes to base + y * stride.
  // Returns how many rows this call read.
  uint32_t ReadRows(uint8_t* base, ptrdiff_t stride, uint32_t maxRows = UINT32_MAX);
  // Only columns x .. x + width - 1 of each row from now on; after Start, before the first row.
  // libjpeg widens the range to whole blocks and returns the columns it will give in x and
  // width. Row y then goes to base + y * stride from the first of them on.
  void CropColumns(uint32_t& x, uint32_t& width);
  // Passes over the next rows, at most count, without producing them (their data are still
  // read). Returns how many; they count as read.
  uint32_t SkipRows(uint32_t count);
  // Rows read so far.
  uint32_t RowsRead() const;
  void Finish();

  // Warnings libjpeg gave (corrupt data, an early end); 0 for a clean file.
  int Warnings() const;
  // Whether the data ended early, and if so whether at least one row of blocks was decoded.
  bool Truncated() const;
  bool Decodable() const;

  struct Impl;

private:
  std::unique_ptr<Impl> FImpl;
};

struct TEncodeOptions {
  int Quality = 90;  // 1..100, clamped
  bool Progressive = false;
  int DensityUnit = 0;  // as in THeader; libjpeg's default is 0 with a density of 1 x 1
  uint16_t XDensity = 1;
  uint16_t YDensity = 1;
  // Sampling factors of the first component; 0: libjpeg's default (2 x 2).
  int HSampling = 0;
  int VSampling = 0;
  // A grey file from colour rows.
  bool GrayFile = false;
};

class TEncoder {
public:
  // The whole file goes into `out` (replacing what it held) by the end of Finish.
  explicit TEncoder(std::vector<uint8_t>& out);
  explicit TEncoder(TWriter writer);
  ~TEncoder();
  TEncoder(TEncoder&&) noexcept;
  TEncoder& operator=(TEncoder&&) noexcept;

  // Sets up the compressor and writes the header.
  void Start(uint32_t width, uint32_t height, TPixelLayout layout, const TEncodeOptions& options);
  // An APPn or COM segment after the header (data without the marker and length, at most
  // 65533 bytes). Only before the first row.
  void WriteMarker(int marker, const uint8_t* data, size_t size);
  // The next rows, at most count and never past the last: row i of the block at base + i * stride.
  void WriteRows(const uint8_t* base, ptrdiff_t stride, uint32_t count);
  uint32_t RowsWritten() const;
  void Finish();

  struct Impl;

private:
  std::unique_ptr<Impl> FImpl;
};

// Inks to colours: `width` CMYK pixels to B, G, R (and 255 when outBytes is 4).
void CmykToBgr(const uint8_t* cmyk, uint8_t* out, uint32_t width, bool adobe, int outBytes);

// ---- lossless transforms (TurboJPEG)

// Transpose mirrors along the diagonal from the top left, Transverse along the other one.
enum class TTurn { Rotate90, Rotate180, Rotate270, FlipHorz, FlipVert, Transpose, Transverse };

// The picture turned by moving its coefficient blocks, every marker of the file kept. Nothing
// when the picture's size does not allow a perfect turn (partial blocks at an edge would move
// inside) or the data cannot be transformed; raises EJpegError when the data are no JPEG.
std::optional<std::vector<uint8_t>> TurnLossless(const uint8_t* data, size_t size, TTurn turn);

}  // namespace platform::jpeg
