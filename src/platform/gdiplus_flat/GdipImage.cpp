// Start-up, loading, the image object's life and what an image tells about itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "GdipGuard.h"
#include "GdipPixels.h"
#include "rtl/Streams.h"

namespace gdip {

// Format and frame-dimension identifiers. Decoders return them from RawFormat and Dimension, and
// the frame functions compare them whole against what callers pass in.
const GUID ImageFormatUndefined = {
    0xB96B3CA9, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatMemoryBMP = {
    0xB96B3CAA, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatBMP = {0xB96B3CAB, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatEMF = {0xB96B3CAC, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatWMF = {0xB96B3CAD, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatJPEG = {0xB96B3CAE, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatPNG = {0xB96B3CAF, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatGIF = {0xB96B3CB0, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatTIFF = {0xB96B3CB1, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatEXIF = {0xB96B3CB2, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID ImageFormatIcon = {0xB96B3CB5, 0x0728, 0x11D3, {0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
const GUID FrameDimensionTime = {
    0x6AEDBD6D, 0x3FB5, 0x418A, {0x83, 0xA6, 0x7F, 0x45, 0x22, 0x9D, 0xC8, 0x72}};
const GUID FrameDimensionResolution = {
    0x84236F7B, 0x3BD3, 0x428F, {0x8D, 0xAB, 0x4E, 0xA1, 0x43, 0x9C, 0xA3, 0x15}};
const GUID FrameDimensionPage = {
    0x7462DC86, 0x6180, 0x4C7E, {0x8E, 0x3F, 0xEE, 0x73, 0x33, 0xA7, 0xA4, 0x83}};
const GUID EncoderCompression = {
    0xE09D739D, 0xCCD4, 0x44EE, {0x8E, 0xBA, 0x3F, 0xBF, 0x8B, 0xE4, 0xFC, 0x58}};
const GUID EncoderColorDepth = {0x66087055, 0xAD66, 0x4C7C, {0x9A, 0x18, 0x38, 0xA2, 0x31, 0x0B, 0x83, 0x37}};
const GUID EncoderQuality = {0x1D5BE4B5, 0xFA4A, 0x452D, {0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB}};
const GUID EncoderSaveFlag = {0x292266FC, 0xAC40, 0x47BF, {0x8C, 0xFC, 0xA8, 0x5B, 0x89, 0xA6, 0x55, 0xDE}};

namespace detail {

namespace {
// Counts GdiplusStartup calls not yet matched by GdiplusShutdown.
std::atomic<int> gStartups{0};
// Tokens start at 1, so 0 is never handed out, and GdiplusShutdown ignores 0.
std::atomic<uintptr_t> gNextToken{1};
}  // namespace

bool Initialized() { return gStartups.load() > 0; }

// ENOENT and ENOTDIR become FileNotFound and ENOMEM becomes OutOfMemory. For any other error,
// errno is set to it again, because a close between the failing call and here may have overwritten
// it, and Win32Error leaves the cause to be read from errno.
GpStatus StatusFromErrno(int err) {
  switch (err) {
    case ENOENT:
    case ENOTDIR:
      return FileNotFound;
    case ENOMEM:
      return OutOfMemory;
    default:
      errno = err;
      return Win32Error;
  }
}

// Both sides must be positive. The stride comes from StrideFor, and stride * height must pass
// FitsCap, else OutOfMemory. zero selects calloc, for bitmaps whose pixels are not written at
// once. On failure, out and stride are untouched.
GpStatus AllocatePixels(int width, int height, PixelFormat format, bool zero, Buffer& out,
                        ptrdiff_t& stride) {
  if (width <= 0 || height <= 0) return InvalidParameter;
  int64_t s = StrideFor(width, format);
  if (!FitsCap(s, height)) return OutOfMemory;
  void* p = zero ? std::calloc(size_t(s * height), 1) : std::malloc(size_t(s * height));
  if (!p) return OutOfMemory;
  out.reset(static_cast<uint8_t*>(p));
  stride = ptrdiff_t(s);
  return Ok;
}

// Builds a bitmap with pixels but no decoder or source bytes. Indexed formats get DefaultPalette.
// If allocation fails, the unique_ptr frees the half-built bitmap and out is untouched.
GpStatus NewMemoryBitmap(int width, int height, PixelFormat format, bool zero, GpBitmap*& out) {
  auto b = std::make_unique<GpBitmap>();
  GpStatus st = AllocatePixels(width, height, format, zero, b->own, b->stride);
  if (st != Ok) return st;
  b->scan0 = b->own.get();
  b->hasPixels = true;
  b->info.width = width;
  b->info.height = height;
  b->info.format = format;
  if (IsIndexedFormat(format)) b->info.palette = DefaultPalette(format);
  out = b.release();
  return Ok;
}

// Loaded images keep only a decoder and frame facts until pixels are needed. The current frame is
// decoded into a new buffer, which the image adopts only after a successful decode, so a failed
// decode leaves hasPixels false and the image unchanged. The decoder writes the palette through
// the surface into info.palette.
GpStatus EnsurePixels(GpImage& image) {
  if (image.hasPixels) return Ok;
  if (!image.decoder || !image.frameValid) return WrongState;
  Buffer buf;
  ptrdiff_t stride = 0;
  GpStatus st = AllocatePixels(image.info.width, image.info.height, image.info.format, false, buf, stride);
  if (st != Ok) return st;
  Surface s{image.info.width, image.info.height, image.info.format, buf.get(), stride, &image.info.palette};
  st = image.decoder->Decode(s, AbortCheck{});
  if (st != Ok) return st;
  image.own = std::move(buf);
  image.scan0 = image.own.get();
  image.stride = stride;
  image.hasPixels = true;
  return Ok;
}

// Picks a decoder from the leading bytes. Each check first makes sure the data is at least the
// signature's length. TIFF is matched in both byte orders, in its classic and big forms. The
// embedded zeros are safe because memcmp uses the given length, not the literal's end.
GpStatus OpenDecoder(const BytesPtr& bytes, std::unique_ptr<Decoder>& out) {
  const uint8_t* d = bytes->data.get();
  size_t n = bytes->size;
  auto starts = [&](const char* sig, size_t len) { return n >= len && std::memcmp(d, sig, len) == 0; };
  std::unique_ptr<Decoder> dec;
  if (starts("\xFF\xD8\xFF", 3))
    dec = NewJpegDecoder(bytes);
  else if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
    dec = NewTiffDecoder(bytes);
  else if (starts("\x89PNG\r\n\x1A\n", 8))
    dec = NewPngDecoder(bytes);
  else if (starts("GIF87a", 6) || starts("GIF89a", 6))
    dec = NewGifDecoder(bytes);
  else if (starts("BM", 2))
    dec = NewBmpDecoder(bytes);
  else
    return UnknownImageFormat;
  // A decoder that fails to open is discarded, and out keeps what it held.
  GpStatus st = dec->Open();
  if (st != Ok) return st;
  out = std::move(dec);
  return Ok;
}

namespace {

// Only regular files are read: a directory gives EISDIR and other kinds give EINVAL, both reported
// as Win32Error. A size over SIZE_MAX / 2 is refused before any allocation.
GpStatus ReadWholeFile(const char* name, BytesPtr& out) {
  int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return StatusFromErrno(errno);
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    int err = errno;
    ::close(fd);
    return StatusFromErrno(err);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return StatusFromErrno(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
  }
  if (uint64_t(st.st_size) > uint64_t(SIZE_MAX / 2)) {
    ::close(fd);
    return OutOfMemory;
  }
  auto bytes = std::make_shared<Bytes>();
  size_t size = size_t(st.st_size);
  // AcquireBlock may hand back the block kept from an earlier file when it is large enough.
  bytes->data = AcquireBlock(size);
  if (!bytes->data) {
    ::close(fd);
    return OutOfMemory;
  }
  size_t got = 0;
  // Reads until the size taken by fstat, retrying on EINTR and continuing after short reads. Bytes
  // beyond that size, if the file grew meanwhile, are not read.
  while (got < size) {
    ssize_t r = ::read(fd, bytes->data.get() + got, size - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      int err = errno;
      ::close(fd);
      return StatusFromErrno(err);
    }
    if (r == 0) break;  // the file shrank meanwhile
    got += size_t(r);
  }
  ::close(fd);
  // The number of bytes actually read, which can be less than the block's size.
  bytes->size = got;
  out = std::move(bytes);
  return Ok;
}

// Reads from the stream's current position to its end. A position past the end reads nothing, and
// the size kept is what Read returned.
GpStatus ReadStream(rtl::TStream* stream, BytesPtr& out) {
  int64_t left = stream->Size() - stream->Position();
  if (left < 0) left = 0;
  if (uint64_t(left) > uint64_t(SIZE_MAX / 2)) return OutOfMemory;
  auto bytes = std::make_shared<Bytes>();
  bytes->data = AcquireBlock(size_t(left));
  if (!bytes->data) return OutOfMemory;
  bytes->size = size_t(stream->Read(bytes->data.get(), left));
  out = std::move(bytes);
  return Ok;
}

// Opens the decoder, selects frame 0 into info, and keeps the shared bytes as source so that
// clones can open decoders of their own. Loaded bitmaps are marked read-only.
GpStatus BitmapFromBytes(const BytesPtr& bytes, GpBitmap** out) {
  auto b = std::make_unique<GpBitmap>();
  GpStatus st = OpenDecoder(bytes, b->decoder);
  if (st != Ok) return st;
  st = b->decoder->SelectFrame(0, b->info);
  if (st != Ok) return st;
  b->source = bytes;
  b->properties = b->decoder->Properties();
  b->rawFormat = b->decoder->RawFormat();
  b->readOnly = true;
  *out = b.release();
  return Ok;
}

// *out is cleared after the argument checks, so every later failure leaves null.
GpStatus FromFile(const char* name, GpBitmap** out) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(name && out);
    *out = nullptr;
    BytesPtr bytes;
    GpStatus st = ReadWholeFile(name, bytes);
    if (st != Ok) return st;
    return BitmapFromBytes(bytes, out);
  });
}

GpStatus FromStream(rtl::TStream* stream, GpBitmap** out) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(stream && out);
    *out = nullptr;
    BytesPtr bytes;
    GpStatus st = ReadStream(stream, bytes);
    if (st != Ok) return st;
    return BitmapFromBytes(bytes, out);
  });
}

}  // namespace
}  // namespace detail

using namespace detail;

// Versions 1 and 2 are accepted. Each call gets a fresh token and adds one startup; the third
// argument is ignored.
GpStatus GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void*) {
  if (!token || !input) return InvalidParameter;
  if (input->GdiplusVersion != 1 && input->GdiplusVersion != 2) return UnsupportedGdiplusVersion;
  *token = gNextToken.fetch_add(1);
  gStartups.fetch_add(1);
  return Ok;
}

// The compare-exchange loop lowers the count without going below zero, even when threads race, and
// leaves n as the value before the decrement. When the last startup ends (n was 1), the file block
// kept for reuse is freed.
void GdiplusShutdown(uintptr_t token) {
  if (token == 0) return;
  int n = gStartups.load();
  while (n > 0 && !gStartups.compare_exchange_weak(n, n - 1)) {
  }
  if (n == 1) ReleaseKeptBlock();
}

// A zero size is raised to 1, so that a successful call returns a pointer that can be freed.
void* GdipAlloc(size_t size) { return std::malloc(size ? size : 1); }
void GdipFree(void* ptr) { std::free(ptr); }

GpStatus GdipLoadImageFromFile(const char* filename, GpImage** image) {
  return FromFile(filename, reinterpret_cast<GpBitmap**>(image));
}
// The ICM variants load exactly as the plain ones do.
GpStatus GdipLoadImageFromFileICM(const char* filename, GpImage** image) {
  return GdipLoadImageFromFile(filename, image);
}
GpStatus GdipLoadImageFromStream(rtl::TStream* stream, GpImage** image) {
  return FromStream(stream, reinterpret_cast<GpBitmap**>(image));
}
GpStatus GdipLoadImageFromStreamICM(rtl::TStream* stream, GpImage** image) {
  return GdipLoadImageFromStream(stream, image);
}
GpStatus GdipCreateBitmapFromFile(const char* filename, GpBitmap** bitmap) {
  return FromFile(filename, bitmap);
}
GpStatus GdipCreateBitmapFromFileICM(const char* filename, GpBitmap** bitmap) {
  return FromFile(filename, bitmap);
}
GpStatus GdipCreateBitmapFromStream(rtl::TStream* stream, GpBitmap** bitmap) {
  return FromStream(stream, bitmap);
}
GpStatus GdipCreateBitmapFromStreamICM(rtl::TStream* stream, GpBitmap** bitmap) {
  return FromStream(stream, bitmap);
}

GpStatus GdipDisposeImage(GpImage* image) {
  if (!image) return InvalidParameter;
  delete image;
  return Ok;
}

// The clone opens a new decoder over the same shared bytes and selects the same frame, so
// selecting a frame in one image does not move the other. Decoded pixels, including any edits, are
// copied.
GpStatus GdipCloneImage(GpImage* image, GpImage** cloneImage) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(image && cloneImage);
    if (image->locked) return WrongState;
    auto c = std::make_unique<GpBitmap>();
    c->source = image->source;
    c->rawFormat = image->rawFormat;
    c->frame = image->frame;
    c->frameValid = image->frameValid;
    c->readOnly = image->readOnly;
    c->info = image->info;
    c->properties = image->properties;
    if (image->decoder) {
      GpStatus st = OpenDecoder(image->source, c->decoder);
      if (st != Ok) return st;
      if (image->frameValid) {
        FrameInfo fi;
        st = c->decoder->SelectFrame(image->frame, fi);
        if (st != Ok) return st;
      }
    }
    if (image->hasPixels) {
      const FrameInfo& i = image->info;
      GpStatus st = AllocatePixels(i.width, i.height, i.format, false, c->own, c->stride);
      if (st != Ok) return st;
      c->scan0 = c->own.get();
      c->hasPixels = true;
      // Only StrideFor bytes of each row are copied, row by row, because the two images' strides
      // may differ.
      size_t bytes = size_t(StrideFor(i.width, i.format));
      for (int y = 0; y < i.height; ++y)
        std::memcpy(c->scan0 + ptrdiff_t(y) * c->stride, image->scan0 + ptrdiff_t(y) * image->stride, bytes);
    }
    *cloneImage = c.release();
    return Ok;
  });
}

GpStatus GdipGetImageType(GpImage* image, ImageType* type) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && type);
  *type = ImageTypeBitmap;
  return Ok;
}

GpStatus GdipGetImageWidth(GpImage* image, uint32_t* width) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && width);
  *width = uint32_t(image->info.width);
  return Ok;
}

GpStatus GdipGetImageHeight(GpImage* image, uint32_t* height) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && height);
  *height = uint32_t(image->info.height);
  return Ok;
}

GpStatus GdipGetImageHorizontalResolution(GpImage* image, float* resolution) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && resolution);
  *resolution = float(image->info.dpiX);
  return Ok;
}

GpStatus GdipGetImageVerticalResolution(GpImage* image, float* resolution) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && resolution);
  *resolution = float(image->info.dpiY);
  return Ok;
}

// Starts from the frame's colour-space bits. Alpha is reported when the format has alpha or any
// palette entry is not fully opaque. A real pixel size is reported only for images made from file
// or stream bytes.
GpStatus GdipGetImageFlags(GpImage* image, uint32_t* flags) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && flags);
  const FrameInfo& i = image->info;
  uint32_t f = i.colorSpace;
  bool alpha = IsAlphaFormat(i.format);
  if (IsIndexedFormat(i.format))
    for (ARGB c : i.palette) alpha |= (c >> 24) != 0xFF;
  if (alpha) f |= ImageFlagsHasAlpha | ImageFlagsHasTranslucent;
  if (image->source) f |= ImageFlagsHasRealPixelSize;
  if (i.realDpi) f |= ImageFlagsHasRealDPI;
  if (image->readOnly) f |= ImageFlagsReadOnly;
  *flags = f;
  return Ok;
}

GpStatus GdipGetImageRawFormat(GpImage* image, GUID* format) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && format);
  *format = image->rawFormat;
  return Ok;
}

GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && format);
  *format = image->info.format;
  return Ok;
}

GpStatus GdipGetImageDimension(GpImage* image, float* width, float* height) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && width && height);
  *width = float(image->info.width);
  *height = float(image->info.height);
  return Ok;
}

GpStatus GdipGetImageBounds(GpImage* image, RectF* srcRect, Unit* srcUnit) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && srcRect && srcUnit);
  *srcRect = RectF{0, 0, float(image->info.width), float(image->info.height)};
  *srcUnit = UnitPixel;
  return Ok;
}

GpStatus GdipGetImagePaletteSize(GpImage* image, int32_t* size) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && size);
  *size = int32_t(ColorPaletteSize(uint32_t(image->info.palette.size())));
  return Ok;
}

// size must be at least ColorPaletteSize for the current count. The entries are copied just after
// the header, at the offset of Entries.
GpStatus GdipGetImagePalette(GpImage* image, ColorPalette* palette, int32_t size) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && palette && size >= 0);
  const FrameInfo& i = image->info;
  if (size_t(size) < ColorPaletteSize(uint32_t(i.palette.size()))) return InsufficientBuffer;
  palette->Flags = i.paletteFlags;
  palette->Count = uint32_t(i.palette.size());
  if (!i.palette.empty())
    std::memcpy(reinterpret_cast<uint8_t*>(palette) + offsetof(ColorPalette, Entries), i.palette.data(),
                4 * i.palette.size());
  return Ok;
}

GpStatus GdipSetImagePalette(GpImage* image, const ColorPalette* palette) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    // Accepts 1 to 256 entries. A non-indexed image ignores the palette and still returns Ok.
    GDIP_REQUIRE(image && palette && palette->Count > 0 && palette->Count <= 256);
    FrameInfo& i = image->info;
    // Only indexed pixels use a table.
    if (!IsIndexedFormat(i.format)) return Ok;
    // The count must fit the pixel depth: a 4-bit format takes at most 16 entries.
    GDIP_REQUIRE(palette->Count <= (1u << BitsPerPixel(i.format)));
    const auto* entries = reinterpret_cast<const ARGB*>(reinterpret_cast<const uint8_t*>(palette) +
                                                        offsetof(ColorPalette, Entries));
    i.palette.assign(entries, entries + palette->Count);
    i.paletteFlags = palette->Flags;
    return Ok;
  });
}

// ---- frames -------------------------------------------------------------------------------------------

GpStatus GdipImageGetFrameDimensionsCount(GpImage* image, uint32_t* count) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && count);
  *count = 1;
  return Ok;
}

GpStatus GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensionIDs, uint32_t count) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && dimensionIDs && count == 1);
  // Images without a decoder report one page.
  dimensionIDs[0] = image->decoder ? image->decoder->Dimension() : FrameDimensionPage;
  return Ok;
}

GpStatus GdipImageGetFrameCount(GpImage* image, const GUID* dimensionID, uint32_t* count) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && dimensionID && count);
  const GUID& dim = image->decoder ? image->decoder->Dimension() : FrameDimensionPage;
  GDIP_REQUIRE(*dimensionID == dim);
  *count = image->decoder ? image->decoder->FrameCount() : 1;
  return Ok;
}

GpStatus GdipImageSelectActiveFrame(GpImage* image, const GUID* dimensionID, uint32_t frameIndex) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(image && dimensionID);
    if (image->locked) return WrongState;
    if (!image->decoder) {
      // A bitmap built in memory has one frame, page 0.
      GDIP_REQUIRE(*dimensionID == FrameDimensionPage && frameIndex == 0);
      return Ok;
    }
    GDIP_REQUIRE(*dimensionID == image->decoder->Dimension() && frameIndex < image->decoder->FrameCount());
    // The pixels of the former frame (and any change to them) are let go first, so that a frame
    // that fails cannot show the previous one.
    image->hasPixels = false;
    image->own.reset();
    image->scan0 = nullptr;
    image->frameValid = false;
    FrameInfo info;
    GpStatus st = image->decoder->SelectFrame(frameIndex, info);
    if (st != Ok) return st;
    image->info = std::move(info);
    image->frame = frameIndex;
    image->frameValid = true;
    return Ok;
  });
}

// ---- property items ------------------------------------------------------------------------------

namespace {
// Linear search that returns the first property with the id.
const Property* FindProperty(const GpImage& image, PROPID id) {
  for (const Property& p : image.properties)
    if (p.id == id) return &p;
  return nullptr;
}
}  // namespace

GpStatus GdipGetPropertyCount(GpImage* image, uint32_t* numOfProperty) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && numOfProperty);
  *numOfProperty = uint32_t(image->properties.size());
  return Ok;
}

GpStatus GdipGetPropertyIdList(GpImage* image, uint32_t numOfProperty, PROPID* list) {
  GDIP_REQUIRE_INIT();
  // The count must equal the image's number of properties exactly, not merely be large enough.
  GDIP_REQUIRE(image && numOfProperty == image->properties.size());
  GDIP_REQUIRE(list || numOfProperty == 0);
  for (uint32_t i = 0; i < numOfProperty; ++i) list[i] = image->properties[i].id;
  return Ok;
}

GpStatus GdipGetPropertyItemSize(GpImage* image, PROPID propId, uint32_t* size) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && size);
  const Property* p = FindProperty(*image, propId);
  if (!p) return PropertyNotFound;
  *size = uint32_t(sizeof(PropertyItem) + p->value.size());
  return Ok;
}

// One buffer holds the header followed by the value bytes, and the header's value points at those
// bytes. propSize must match GdipGetPropertyItemSize exactly.
GpStatus GdipGetPropertyItem(GpImage* image, PROPID propId, uint32_t propSize, PropertyItem* buffer) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && buffer);
  const Property* p = FindProperty(*image, propId);
  if (!p) return PropertyNotFound;
  GDIP_REQUIRE(propSize == sizeof(PropertyItem) + p->value.size());
  uint8_t* values = reinterpret_cast<uint8_t*>(buffer) + sizeof(PropertyItem);
  if (!p->value.empty()) std::memcpy(values, p->value.data(), p->value.size());
  *buffer = PropertyItem{p->id, uint32_t(p->value.size()), p->type, p->value.empty() ? nullptr : values};
  return Ok;
}

GpStatus GdipGetPropertySize(GpImage* image, uint32_t* totalBufferSize, uint32_t* numProperties) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && totalBufferSize && numProperties);
  // One header per property plus all value bytes, in the layout GdipGetAllPropertyItems writes.
  size_t total = sizeof(PropertyItem) * image->properties.size();
  for (const Property& p : image->properties) total += p.value.size();
  *totalBufferSize = uint32_t(total);
  *numProperties = uint32_t(image->properties.size());
  return Ok;
}

GpStatus GdipGetAllPropertyItems(GpImage* image, uint32_t totalBufferSize, uint32_t numProperties,
                                 PropertyItem* allItems) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && numProperties == image->properties.size());
  uint32_t need = 0, count = 0;
  GdipGetPropertySize(image, &need, &count);
  GDIP_REQUIRE(totalBufferSize == need && (allItems || need == 0));
  // All headers come first, then the values in the same order. With 4- and 2-byte values, the
  // first value starts right after both headers and the second 4 bytes later.
  uint8_t* values = reinterpret_cast<uint8_t*>(allItems) + sizeof(PropertyItem) * count;
  for (uint32_t i = 0; i < count; ++i) {
    const Property& p = image->properties[i];
    if (!p.value.empty()) std::memcpy(values, p.value.data(), p.value.size());
    allItems[i] = PropertyItem{p.id, uint32_t(p.value.size()), p.type, p.value.empty() ? nullptr : values};
    values += p.value.size();
  }
  return Ok;
}

GpStatus GdipSetPropertyItem(GpImage* image, const PropertyItem* item) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    // A null value is allowed only with length 0.
    GDIP_REQUIRE(image && item && (item->value || item->length == 0));
    Property p;
    p.id = item->id;
    p.type = item->type;
    const auto* v = static_cast<const uint8_t*>(item->value);
    p.value.assign(v, v + item->length);
    // An existing id is replaced in place, keeping its position. A new id is appended.
    for (Property& old : image->properties)
      if (old.id == p.id) {
        old = std::move(p);
        return Ok;
      }
    image->properties.push_back(std::move(p));
    return Ok;
  });
}

GpStatus GdipRemovePropertyItem(GpImage* image, PROPID propId) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image);
  auto& props = image->properties;
  // Only the first property with the id is removed.
  for (auto it = props.begin(); it != props.end(); ++it)
    if (it->id == propId) {
      props.erase(it);
      return Ok;
    }
  return PropertyNotFound;
}

}  // namespace gdip
