#pragma once
// What the flat functions share: the image object, the decoders behind it and pixel rows.
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "GdiPlusFlat.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingTypes.h"

namespace gdip::detail {

// The largest pixel buffer an image may need: what one picture of the image library can hold.
// Sizes from file headers are checked against it before anything is allocated.
constexpr int64_t kMaxImageBytes = std::numeric_limits<decltype(imaging::TImageData::Size)>::max();

// Whether rows x rowBytes stays within the cap; the product is never formed, so that header
// values near the 32-bit limits cannot overflow it.
constexpr bool FitsCap(int64_t rowBytes, int64_t rows) {
  return rowBytes > 0 && rows > 0 && rowBytes <= kMaxImageBytes / rows;
}

// Whether a decoder may take a picture of that size: its 32-bit pixels within the cap and no
// more pixels than the image library's picture limit.
inline bool FitsPicture(int64_t width, int64_t height) {
  return FitsCap(width * 4, height) && imaging::MulClamped(width, height) <= imaging::GetMaxImagePixels();
}

bool Initialized();

// Memory for the bytes of a file or stream, uninitialised. A large block goes back to a store of
// one when let go, and the next file of about that size is read into it: pages the process has
// touched before cost nothing to write, while fresh ones cost more than reading the file.
struct BlockDeleter {
  size_t capacity = 0;  // 0: never kept
  void operator()(uint8_t* p) const noexcept;
};
using Block = std::unique_ptr<uint8_t[], BlockDeleter>;
// Null when no memory is left.
Block AcquireBlock(size_t size);
// Lets the kept block go (at shut-down).
void ReleaseKeptBlock() noexcept;

// Bytes of a file or stream, shared by an image and its clones.
struct Bytes {
  Block data;
  size_t size = 0;
};
using BytesPtr = std::shared_ptr<const Bytes>;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

// Pixel rows of some format; the palette belongs to indexed formats.
struct Surface {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormatUndefined;
  uint8_t* scan0 = nullptr;
  ptrdiff_t stride = 0;
  const std::vector<ARGB>* palette = nullptr;
  uint8_t* Row(int y) const { return scan0 + ptrdiff_t(y) * stride; }
};

// What a decoder tells of the selected frame.
struct FrameInfo {
  int width = 0;
  int height = 0;
  PixelFormat format = PixelFormat32bppARGB;
  std::vector<ARGB> palette;
  uint32_t paletteFlags = 0;
  double dpiX = 96;
  double dpiY = 96;
  bool realDpi = false;
  uint32_t colorSpace = ImageFlagsColorSpaceRGB;
};

// Tells a decoder to stop early (a drawing callback asked to abort).
struct AbortCheck {
  DrawImageAbort callback = nullptr;
  void* data = nullptr;
  bool operator()() const { return callback && callback(data); }
};

struct Property {
  PROPID id = 0;
  uint16_t type = 0;
  std::vector<uint8_t> value;
};

class Decoder {
public:
  virtual ~Decoder() = default;
  // Checks the data and counts the frames; called once, before anything else.
  virtual GpStatus Open() = 0;
  virtual const GUID& RawFormat() const = 0;
  virtual const GUID& Dimension() const { return FrameDimensionPage; }
  virtual uint32_t FrameCount() const { return 1; }
  // Reads the header of frame `index` (< FrameCount()).
  virtual GpStatus SelectFrame(uint32_t index, FrameInfo& info) = 0;
  // Formats other than the frame's own that Decode can write directly.
  virtual bool CanDecodeTo(PixelFormat) const { return false; }
  // Writes every pixel of the selected frame into out (of the frame's size).
  virtual GpStatus Decode(const Surface& out, const AbortCheck& abort) = 0;
  // The property items the file gives (after Open).
  virtual std::vector<Property> Properties() const { return {}; }
};

// A decoder chosen by the data's first bytes (UnknownImageFormat when none fits).
GpStatus OpenDecoder(const BytesPtr& bytes, std::unique_ptr<Decoder>& out);
std::unique_ptr<Decoder> NewJpegDecoder(const BytesPtr& bytes);
std::unique_ptr<Decoder> NewTiffDecoder(const BytesPtr& bytes);
std::unique_ptr<Decoder> NewPngDecoder(const BytesPtr& bytes);
std::unique_ptr<Decoder> NewGifDecoder(const BytesPtr& bytes);
std::unique_ptr<Decoder> NewBmpDecoder(const BytesPtr& bytes);

}  // namespace gdip::detail

namespace gdip {

struct GpImage {
  virtual ~GpImage() = default;

  detail::BytesPtr source;                   // the encoded data, when decoded from some
  std::unique_ptr<detail::Decoder> decoder;  // null for bitmaps made in memory
  GUID rawFormat = ImageFormatMemoryBMP;
  uint32_t frame = 0;
  bool frameValid = true;  // false after a frame failed to be selected
  bool readOnly = false;
  detail::FrameInfo info;

  // The pixels, once decoded or made: own memory, or the caller's.
  bool hasPixels = false;
  detail::Buffer own;
  uint8_t* scan0 = nullptr;
  ptrdiff_t stride = 0;

  std::vector<detail::Property> properties;

  // An open LockBits.
  bool locked = false;
  Rect lockRect{};
  uint32_t lockFlags = 0;
  PixelFormat lockFormat = 0;
  std::vector<uint8_t> lockCopy;  // when the caller sees a converted copy
  uint8_t* lockUser = nullptr;    // the caller's buffer (ImageLockModeUserInputBuf)
  ptrdiff_t lockUserStride = 0;

  detail::Surface Pixels() { return {info.width, info.height, info.format, scan0, stride, &info.palette}; }
};

struct GpBitmap : GpImage {};

struct GpGraphics {
  GpImage* target = nullptr;
  InterpolationMode interpolation = InterpolationModeBilinear;
  SmoothingMode smoothing = SmoothingModeNone;
};

}  // namespace gdip

namespace gdip::detail {

// Makes sure the image holds the pixels of its selected frame.
GpStatus EnsurePixels(GpImage& image);
// Zeroed (or uninitialised) memory for width x height pixels of format; OutOfMemory over the cap.
GpStatus AllocatePixels(int width, int height, PixelFormat format, bool zero, Buffer& out, ptrdiff_t& stride);
// A new bitmap owning pixels of that size and format (not zeroed unless asked).
GpStatus NewMemoryBitmap(int width, int height, PixelFormat format, bool zero, GpBitmap*& out);

// Draws src (a rectangle of source, in pixels) into dst of target, over what is there
// (GdipGraphics.cpp).
GpStatus DrawImageInto(GpImage& target, GpImage& source, const Rect& dst, const Rect& src,
                       InterpolationMode mode, const AbortCheck& abort);

// Status for a failed system call (errno kept for Win32Error).
GpStatus StatusFromErrno(int err);

// Encoders (GdipSave.cpp).
GpStatus EncodeImage(GpImage& image, const CLSID& encoder, const EncoderParameters* params,
                     std::vector<uint8_t>& out);
GpStatus EncodeBmp(const Surface& s, double dpiX, double dpiY, std::vector<uint8_t>& out);
GpStatus EncodePng(const Surface& s, std::vector<uint8_t>& out);
GpStatus EncodeJpeg(const Surface& s, int quality, double dpiX, double dpiY, std::vector<uint8_t>& out);
GpStatus EncodeTiff(const Surface& s, bool lzw, double dpiX, double dpiY, std::vector<uint8_t>& out);

}  // namespace gdip::detail
