/*
 * Keeps a bitmap's pixels in one block of rows, each padded to a multiple of four bytes, together
 * with its pixel format, palette, alpha and transparency settings. Pixels are exchanged as 32-bit
 * BGRA values through ReadPixels and WritePixels, which convert to and from the stored depth with
 * a palette lookup or mapper. A canvas, created on demand, paints through TBitmapSurface. Methods
 * that read, copy or replace the rows call Flush first. Each layout change allocates the new rows
 * before freeing the old, so a failed allocation leaves the bitmap as it was.
 */
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "BmpCodec.h"
#include "Graphics.h"
#include "PixelFormats.h"
#include "imaging/ImagingLimits.h"
#include "rtl/Format.h"
#include "rtl/Memory.h"

namespace vcl {

namespace {

// Only these three formats carry a palette; every conversion and palette method tests with this.
bool IsIndexed(TPixelFormat pf) { return pf == pf1bit || pf == pf4bit || pf == pf8bit; }
bool Is32(TPixelFormat pf) { return pf == pf32bit || pf == pfDevice; }
// Any format other than 1 or 4 bits gives 256, so callers use it only for indexed formats.
int MaxColors(TPixelFormat pf) { return pf == pf1bit ? 2 : pf == pf4bit ? 16 : 256; }

// Reads one palette index; bit 7 of a byte holds the leftmost pixel, and in 4-bit rows the high
// nibble holds the even pixel.
int GetIndex(TPixelFormat pf, const uint8_t* row, int x) {
  switch (pf) {
    case pf1bit:
      // Example: x = 10 reads byte 1, shifted right by 7 - 2 = 5.
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case pf4bit:
      // Example: x = 3 reads the low nibble of byte 1; x = 2 reads its high nibble.
      return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default:
      return row[x];
  }
}

// Mirrors GetIndex: only the bits of pixel x change, so neighbours sharing the byte keep their
// values.
void SetIndex(TPixelFormat pf, uint8_t* row, int x, int v) {
  switch (pf) {
    case pf1bit: {
      // Example: x = 10 gives mask 0x80 >> 2 = 0x20 in byte 1.
      uint8_t mask = uint8_t(0x80 >> (x & 7));
      row[x >> 3] = v ? uint8_t(row[x >> 3] | mask) : uint8_t(row[x >> 3] & ~mask);
      break;
    }
    case pf4bit:
      row[x >> 1] =
          (x & 1) ? uint8_t((row[x >> 1] & 0xF0) | (v & 0x0F)) : uint8_t((row[x >> 1] & 0x0F) | (v << 4));
      break;
    default:
      row[x] = uint8_t(v);
  }
}

// The run-time library's block allocator: a large block is a fresh (already zero) mapping with
// huge pages, so clearing costs nothing and the first write a fault per 2 MB.
uint8_t* AllocateZeroed(size_t bytes) {
  // A zero-sized bitmap holds no block; FBits stays null and every loop over rows runs zero times.
  if (bytes == 0) return nullptr;
  auto* p = static_cast<uint8_t*>(rtl::AllocBlock(bytes, true));
  if (!p) throw rtl::EOutOfMemory("Out of memory");
  return p;
}

}  // namespace

// Bits per stored pixel: pf15bit occupies 16 bits, and formats not listed give 0, so their stride
// is 0.
int PixelFormatBits(TPixelFormat pf) {
  switch (pf) {
    case pf1bit:
      return 1;
    case pf4bit:
      return 4;
    case pf8bit:
      return 8;
    case pf15bit:
    case pf16bit:
      return 16;
    case pf24bit:
      return 24;
    case pfDevice:
    case pf32bit:
      return 32;
    default:
      return 0;
  }
}

// Rounds a row up to whole 32-bit words. Example: 10 pixels at 24 bits is 240 bits; (240 + 31) /
// 32 = 8 words, so 32 bytes.
int64_t BytesPerScanLine(int64_t width, int bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

// The canvas side of a bitmap. Indexed bitmaps are painted on a 32-bit copy that is mapped back
// to the palette where it changed.
class TBitmapSurface final : public TCanvasSurface {
public:
  explicit TBitmapSurface(TBitmap& bitmap) : FBitmap(bitmap) {}

  int SurfaceWidth() const override { return FBitmap.FWidth; }
  int SurfaceHeight() const override { return FBitmap.FHeight; }
  void ReadPixels(int row, int x, int count, uint32_t* bgra) const override {
    FBitmap.ReadPixels(row, x, count, bgra);
  }
  void WritePixels(int row, int x, int count, const uint32_t* bgra) override {
    FBitmap.WritePixels(row, x, count, bgra);
  }
  void SurfaceChanged() override { FBitmap.Changed(&FBitmap); }

  // Direct formats wrap the bitmap's own rows in a QImage that does not copy them, so painting
  // lands in FBits at once; indexed formats, which QImage cannot paint, get the copy built below.
  QImage* BeginPaint() override {
    const TBitmap& b = FBitmap;
    if (b.Empty()) return nullptr;
    QImage::Format fmt = QImage::Format_Invalid;
    switch (b.FPixelFormat) {
      case pf15bit:
        fmt = QImage::Format_RGB555;
        break;
      case pf16bit:
        fmt = QImage::Format_RGB16;
        break;
      case pf24bit:
        fmt = QImage::Format_BGR888;
        break;
      case pf32bit:
      case pfDevice:
        fmt = b.FAlphaFormat == afDefined         ? QImage::Format_ARGB32
              : b.FAlphaFormat == afPremultiplied ? QImage::Format_ARGB32_Premultiplied
                                                  : QImage::Format_RGB32;
        break;
      default:
        break;
    }
    // pf1bit, pf4bit and pf8bit, and any format without a match, leave fmt invalid and take the
    // copy path.
    if (fmt != QImage::Format_Invalid) {
      FImage = std::make_unique<QImage>(b.FBits, b.FWidth, b.FHeight, b.FStride, fmt);
      return FImage.get();
    }
    // Indexed: paint on a copy.
    FImage = std::make_unique<QImage>(b.FWidth, b.FHeight, QImage::Format_RGB32);
    auto lut = pixels::PaletteLookup(b.FPalette);
    for (int y = 0; y < b.FHeight; ++y)
      pixels::ReadRow(b.FPixelFormat, b.FBits + size_t(y) * b.FStride, 0, b.FWidth, lut.data(),
                      reinterpret_cast<uint32_t*>(FImage->scanLine(y)));
    // The untouched copy lets EndPaint find which pixels the painting changed.
    FOriginal = FImage->copy();
    return FImage.get();
  }

  // Only changed pixels are mapped back to the palette, so pixels left alone keep their exact
  // index instead of whatever entry the mapper would choose for their colour.
  void EndPaint() override {
    if (!FImage) return;
    TBitmap& b = FBitmap;
    // Direct formats were painted in place, so there is nothing to write back.
    if (IsIndexed(b.FPixelFormat) && !FOriginal.isNull()) {
      pixels::PaletteMapper mapper(b.FPalette);
      for (int y = 0; y < b.FHeight; ++y) {
        auto* now = reinterpret_cast<const uint32_t*>(FImage->constScanLine(y));
        auto* was = reinterpret_cast<const uint32_t*>(FOriginal.constScanLine(y));
        uint8_t* row = b.FBits + size_t(y) * b.FStride;
        // Each changed pixel goes through the mapper one at a time.
        for (int x = 0; x < b.FWidth; ++x)
          if (now[x] != was[x]) pixels::WriteRow(b.FPixelFormat, row, x, 1, now + x, &mapper);
      }
    }
    // Dropping both images ends the wrap of FBits and frees the copy.
    FImage.reset();
    FOriginal = QImage();
  }

private:
  // The surface belongs to this bitmap and lives no longer than it.
  TBitmap& FBitmap;
  std::unique_ptr<QImage> FImage;
  QImage FOriginal;
};

TCanvasSurface::~TCanvasSurface() = default;

VCL_DEFINE_GRAPHIC_CLASS(TBitmap, TGraphic)

TBitmap::TBitmap() : FSurface(std::make_unique<TBitmapSurface>(*this)) {}

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

// The canvas goes first, while the surface and rows it paints on still exist.
TBitmap::~TBitmap() {
  FCanvas.reset();
  rtl::FreeBlock(FBits);
}

// Lets the canvas, if one was created, flush before the rows are read or replaced.
void TBitmap::Flush() const {
  if (FCanvas) FCanvas->Flush();
}

// Gives the bitmap new zeroed rows of the given size and format; with keep, the overlapping
// top-left part of the old rows is copied byte for byte, which is only meaningful when the format
// is unchanged.
void TBitmap::Reallocate(int width, int height, TPixelFormat pf, bool keep) {
  Flush();
  width = std::max(width, 0);
  height = std::max(height, 0);
  // The 64-bit arithmetic keeps the size check below from overflowing: 40000 x 40000 at 32 bits is
  // 6.4e9 bytes and is refused.
  int64_t stride = BytesPerScanLine(width, PixelFormatBits(pf));
  int64_t bytes = stride * height;
  if (bytes > INT32_MAX)
    throw rtl::EOutOfMemory(rtl::Format("Out of memory for a bitmap of %d x %d pixels", width, height));
  // Allocated before the old rows are freed, so a throw here leaves the bitmap untouched.
  uint8_t* bits = AllocateZeroed(size_t(bytes));
  // Copies min(old, new) rows and min(old, new) stride bytes of each.
  if (keep && FBits) {
    int rows = std::min(height, FHeight);
    size_t n = size_t(std::min<int64_t>(stride, FStride));
    for (int y = 0; y < rows; ++y) std::memcpy(bits + size_t(y) * stride, FBits + size_t(y) * FStride, n);
  }
  // The dimensions change only after the new block is in place, so they always describe FBits.
  rtl::FreeBlock(FBits);
  FBits = bits;
  FWidth = width;
  FHeight = height;
  FStride = int(stride);
  FPixelFormat = pf;
}

// Takes ownership of a block from the run-time allocator as the new rows, in the current pixel
// format.
void TBitmap::AdoptPixels(int width, int height, uint8_t* bits) {
  const int64_t stride = BytesPerScanLine(std::max(width, 0), PixelFormatBits(FPixelFormat));
  // All checks happen before anything is freed, so on a throw the bitmap is unchanged and the
  // caller still owns bits. The capacity test requires a block at least stride * height bytes
  // long.
  if (width <= 0 || height <= 0 || !bits || stride * height > INT32_MAX ||
      rtl::BlockCapacity(bits) < size_t(stride * height))
    throw EInvalidGraphic("Invalid pixel rows");
  // Pending canvas work is flushed into the old rows before they are freed.
  Flush();
  rtl::FreeBlock(FBits);
  FBits = bits;
  FWidth = width;
  FHeight = height;
  FStride = int(stride);
  if (IsIndexed(FPixelFormat) && FPalette.empty()) FPalette = pixels::DefaultPalette(FPixelFormat);
  Changed(this);
}

void TBitmap::SetWidth(int value) { SetSize(value, FHeight); }
void TBitmap::SetHeight(int value) { SetSize(FWidth, value); }

// Negative sizes count as zero; the existing pixels are kept where the new size overlaps them.
void TBitmap::SetSize(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // An unchanged size neither reallocates nor raises a change notification.
  if (width == FWidth && height == FHeight) return;
  Reallocate(width, height, FPixelFormat, true);
  // A newly sized indexed bitmap without colours gets the default palette for its depth.
  if (IsIndexed(FPixelFormat) && FPalette.empty()) FPalette = pixels::DefaultPalette(FPixelFormat);
  Changed(this);
}

// Converts the existing pixels to the new format; pfCustom cannot be set.
void TBitmap::SetPixelFormat(TPixelFormat value) {
  if (value == pfCustom) throw EInvalidGraphic("Invalid pixel format");
  TPixelFormat old = FPixelFormat;
  if (value == old) return;
  Flush();
  // pf32bit and pfDevice share one layout, so only the label changes and the rows stay.
  if (Is32(old) && Is32(value)) {  // same layout
    FPixelFormat = value;
    Changed(this);
    return;
  }
  std::vector<TPaletteEntry> palette;
  bool copyIndices = false;
  // Picks the target palette: the old one when indices fit, a default one for an empty bitmap,
  // otherwise one built from the pixels' colours.
  if (IsIndexed(value)) {
    // Example: an 8-bit bitmap with 20 colours going to 4 bits has more than 16 entries, so a
    // palette is built instead.
    if (IsIndexed(old) && int(FPalette.size()) <= MaxColors(value)) {
      palette = FPalette;
      copyIndices = true;
    } else if (Empty()) {
      palette = pixels::DefaultPalette(value);
    } else {
      // The builder reads each row as BGRA through ReadPixels and keeps at most MaxColors entries.
      palette = pixels::BuildPalette(
          FWidth, FHeight, [this](int y, uint32_t* out) { ReadPixels(y, 0, FWidth, out); }, MaxColors(value));
    }
  }
  // Uses the current size; only the layout changes.
  int64_t stride = BytesPerScanLine(FWidth, PixelFormatBits(value));
  uint8_t* bits = AllocateZeroed(size_t(stride * FHeight));
  // Indices are copied one by one, so no pixel changes colour.
  if (copyIndices) {
    for (int y = 0; y < FHeight; ++y) {
      const uint8_t* src = FBits + size_t(y) * FStride;
      uint8_t* dst = bits + size_t(y) * stride;
      for (int x = 0; x < FWidth; ++x) SetIndex(value, dst, x, GetIndex(old, src, x));
    }
  } else if (!Empty()) {
    // Every other conversion goes through a 32-bit BGRA row; the mapper exists only when the
    // target is indexed.
    auto lut = pixels::PaletteLookup(FPalette);
    std::unique_ptr<pixels::PaletteMapper> mapper;
    if (IsIndexed(value)) mapper = std::make_unique<pixels::PaletteMapper>(palette);
    std::vector<uint32_t> row(static_cast<size_t>(FWidth));
    for (int y = 0; y < FHeight; ++y) {
      pixels::ReadRow(old, FBits + size_t(y) * FStride, 0, FWidth, lut.data(), row.data());
      pixels::WriteRow(value, bits + size_t(y) * stride, 0, FWidth, row.data(), mapper.get());
    }
  }
  rtl::FreeBlock(FBits);
  FBits = bits;
  FStride = int(stride);
  FPixelFormat = value;
  FPalette = std::move(palette);
  // Alpha settings have meaning only for 32-bit formats.
  if (!Is32(value)) FAlphaFormat = afIgnored;
  Changed(this);
}

// Switching to or from premultiplied alpha rewrites the colour channels of 32-bit rows; other
// changes only relabel.
void TBitmap::SetAlphaFormat(TAlphaFormat value) {
  if (value == FAlphaFormat) return;
  Flush();
  // Any other format just records the value without touching pixels.
  if (Is32(FPixelFormat) && (value == afPremultiplied || FAlphaFormat == afPremultiplied)) {
    bool multiply = value == afPremultiplied;
    for (int y = 0; y < FHeight; ++y) {
      uint8_t* p = FBits + size_t(y) * FStride;
      for (int x = 0; x < FWidth; ++x, p += 4) {
        // Byte 3 of each pixel is alpha. Example: colour 200, alpha 128 premultiplies to (25600 +
        // 127) / 255 = 100 and returns as (25500 + 64) / 128 = 199, so round trips can lose a
        // level. Alpha 0 unpremultiplies to black.
        uint32_t a = p[3];
        for (int c = 0; c < 3; ++c)
          p[c] = multiply ? uint8_t((p[c] * a + 127) / 255)
                          : uint8_t(a ? std::min<uint32_t>(255, (p[c] * 255 + a / 2) / a) : 0);
      }
    }
  }
  FAlphaFormat = value;
  Changed(this);
}

// bmDDB selects pfDevice; any other handle type only turns pfDevice back into pf32bit and leaves
// other formats alone.
void TBitmap::SetHandleType(TBitmapHandleType value) {
  if (value == bmDDB)
    SetPixelFormat(pfDevice);
  else if (FPixelFormat == pfDevice)
    SetPixelFormat(pf32bit);
}

// True only for a 1-bit bitmap whose two entries are exactly black then white.
bool TBitmap::Monochrome() const {
  return FPixelFormat == pf1bit && FPalette.size() == 2 && FPalette[0] == TPaletteEntry{0, 0, 0, 0} &&
         FPalette[1] == TPaletteEntry{255, 255, 255, 0};
}

// Turning monochrome off converts to pfDevice; turning it on maps every pixel to the 1-bit default
// palette.
void TBitmap::SetMonochrome(bool value) {
  if (value == Monochrome()) return;
  if (!value) {
    SetPixelFormat(pfDevice);
    return;
  }
  // Black and white, whatever colours the pixels had.
  Flush();
  // Each pixel is read as BGRA and mapped to the nearer of the two entries.
  std::vector<TPaletteEntry> bw = pixels::DefaultPalette(pf1bit);
  int64_t stride = BytesPerScanLine(FWidth, 1);
  uint8_t* bits = AllocateZeroed(size_t(stride * FHeight));
  pixels::PaletteMapper mapper(bw);
  std::vector<uint32_t> row(static_cast<size_t>(FWidth));
  auto lut = pixels::PaletteLookup(FPalette);
  for (int y = 0; y < FHeight; ++y) {
    pixels::ReadRow(FPixelFormat, FBits + size_t(y) * FStride, 0, FWidth, lut.data(), row.data());
    pixels::WriteRow(pf1bit, bits + size_t(y) * stride, 0, FWidth, row.data(), &mapper);
  }
  rtl::FreeBlock(FBits);
  FBits = bits;
  FStride = int(stride);
  FPixelFormat = pf1bit;
  FPalette = bw;
  FAlphaFormat = afIgnored;
  Changed(this);
}

// Writable row access relabels a pfDevice bitmap as pf32bit; the bytes stay, since both share one
// layout.
uint8_t* TBitmap::ScanLine(int row) {
  if (row < 0 || row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  Flush();
  if (FPixelFormat == pfDevice) FPixelFormat = pf32bit;
  return FBits + size_t(row) * FStride;
}

const uint8_t* TBitmap::ScanLine(int row) const {
  if (row < 0 || row >= FHeight) throw EInvalidGraphicOperation("Scan line index out of range");
  Flush();
  return FBits + size_t(row) * FStride;
}

// Non-indexed bitmaps report no palette even if FPalette holds entries.
std::vector<TPaletteEntry> TBitmap::Palette() const {
  if (!IsIndexed(FPixelFormat)) return {};
  return FPalette;
}

// Ignored for non-indexed formats; an empty list restores the default palette, and longer lists
// are cut to 2, 16 or 256 entries.
void TBitmap::SetPalette(std::span<const TPaletteEntry> entries) {
  if (!IsIndexed(FPixelFormat)) return;
  Flush();
  // Pixel indices are not remapped, so pixels show the new colours at their old positions.
  if (entries.empty())
    FPalette = pixels::DefaultPalette(FPixelFormat);
  else
    FPalette.assign(entries.begin(),
                    entries.begin() + std::min<size_t>(entries.size(), MaxColors(FPixelFormat)));
  SetPaletteModified(true);
  Changed(this);
}

// Without a fixed colour, the first pixel of the last row gives the transparent colour.
TColor TBitmap::TransparentColor() const {
  if (FTransparentMode == tmFixed) return FTransparentColor;
  if (Empty()) return rtl::clDefault;
  uint32_t c;
  ReadPixels(FHeight - 1, 0, 1, &c);
  return rtl::ARGBToColor(c);
}

void TBitmap::SetTransparentColor(TColor value) {
  FTransparentColor = value;
  FTransparentMode = tmFixed;
  Changed(this);
}

// The canvas is created on the first call and paints through the bitmap's surface.
TCanvas& TBitmap::Canvas() {
  if (!FCanvas) FCanvas = std::make_unique<TCanvas>(*FSurface);
  return *FCanvas;
}

// Chooses how the canvas combines pixels: a transparent key wins over alpha, and alpha counts only
// for 32-bit formats.
void TBitmap::Draw(TCanvas& canvas, const TRect& rect) {
  if (Empty()) return;
  TCanvas::TPixelMode mode = TCanvas::pmOpaque;
  uint32_t key = 0;
  // The key is the transparent colour resolved to RGB and packed as one BGRA value for comparison.
  if (Transparent()) {
    mode = TCanvas::pmTransparentKey;
    key = rtl::ColorToARGB(rtl::ColorToRGB(TransparentColor()));
  } else if (Is32(FPixelFormat) && FAlphaFormat == afDefined) {
    mode = TCanvas::pmAlphaBlend;
  } else if (Is32(FPixelFormat) && FAlphaFormat == afPremultiplied) {
    mode = TCanvas::pmPremultipliedBlend;
  }
  canvas.DrawPixels(rect, *FSurface, rtl::Rect(0, 0, FWidth, FHeight), mode, key);
}

// Converts count pixels of one row, from x, to BGRA; the table is built only for indexed formats.
void TBitmap::ReadPixels(int row, int x, int count, uint32_t* bgra) const {
  RTL_ASSERT(row >= 0 && row < FHeight && x >= 0 && count >= 0 && x + count <= FWidth,
             "pixels outside the bitmap");
  Flush();
  auto lut = IsIndexed(FPixelFormat) ? pixels::PaletteLookup(FPalette) : std::array<uint32_t, 256>{};
  pixels::ReadRow(FPixelFormat, FBits + size_t(row) * FStride, x, count, lut.data(), bgra);
}

// Indexed rows get each colour's nearest palette index from a mapper built for this call.
void TBitmap::WritePixels(int row, int x, int count, const uint32_t* bgra) {
  RTL_ASSERT(row >= 0 && row < FHeight && x >= 0 && count >= 0 && x + count <= FWidth,
             "pixels outside the bitmap");
  Flush();
  std::unique_ptr<pixels::PaletteMapper> mapper;
  if (IsIndexed(FPixelFormat)) mapper = std::make_unique<pixels::PaletteMapper>(FPalette);
  pixels::WriteRow(FPixelFormat, FBits + size_t(row) * FStride, x, count, bgra, mapper.get());
}

// Builds an independent Qt copy; formats without defined or premultiplied alpha become RGB32.
QImage TBitmap::ToQImage() const {
  if (Empty()) return QImage();
  QImage::Format fmt = QImage::Format_RGB32;
  if (Is32(FPixelFormat) && FAlphaFormat == afDefined) fmt = QImage::Format_ARGB32;
  if (Is32(FPixelFormat) && FAlphaFormat == afPremultiplied) fmt = QImage::Format_ARGB32_Premultiplied;
  QImage image(FWidth, FHeight, fmt);
  for (int y = 0; y < FHeight; ++y) {
    auto* out = reinterpret_cast<uint32_t*>(image.scanLine(y));
    ReadPixels(y, 0, FWidth, out);
    // RGB32 requires the top byte to be 0xFF, so the alpha byte read from the rows is overwritten.
    if (fmt == QImage::Format_RGB32)
      for (int x = 0; x < FWidth; ++x) out[x] |= 0xFF000000u;
  }
  return image;
}

// The new pixels are built in a separate bitmap, so a failure leaves this one unchanged.
void TBitmap::AssignQImage(const QImage& image) {
  TBitmap fresh;
  if (!image.isNull()) {
    bool alpha = image.hasAlphaChannel();
    QImage src = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // Images with alpha become 32-bit with defined alpha; others are stored at 24 bits,
    // WritePixels dropping the fourth byte.
    fresh.SetPixelFormat(alpha ? pf32bit : pf24bit);
    // Set directly because the bitmap is still empty and no pixels need converting.
    if (alpha) fresh.FAlphaFormat = afDefined;
    fresh.SetSize(src.width(), src.height());
    for (int y = 0; y < src.height(); ++y)
      fresh.WritePixels(y, 0, src.width(), reinterpret_cast<const uint32_t*>(src.constScanLine(y)));
  }
  Assign(&fresh);
}

// A null source empties the bitmap but keeps its pixel format; sources that are not bitmaps go to
// the base class.
void TBitmap::Assign(const rtl::TPersistent* source) {
  if (!source) {
    Reallocate(0, 0, FPixelFormat, false);
    Changed(this);
    return;
  }
  auto* src = dynamic_cast<const TBitmap*>(source);
  if (!src) {
    rtl::TPersistent::Assign(source);
    return;
  }
  // Self-assignment would free the rows it is about to copy.
  if (src == this) return;
  // Pending drawing on the source's canvas is flushed before its rows are copied.
  src->Flush();
  Reallocate(src->FWidth, src->FHeight, src->FPixelFormat, false);
  if (FBits) std::memcpy(FBits, src->FBits, size_t(FStride) * FHeight);
  FPalette = src->FPalette;
  FAlphaFormat = src->FAlphaFormat;
  FTransparentMode = src->FTransparentMode;
  FTransparentColor = src->FTransparentColor;
  // The base class's transparent flag is changed only when it differs, so no change notice goes
  // out for it otherwise.
  if (Transparent() != src->Transparent()) TGraphic::SetTransparent(src->Transparent());
  Changed(this);
}

// Moves the rows, palette and settings from source without copying pixels; source is left 0 x 0
// with no palette but keeps its pixel format.
void TBitmap::TakeOver(TBitmap& source) {
  if (&source == this) return;
  source.Flush();
  Flush();
  rtl::FreeBlock(FBits);
  FBits = std::exchange(source.FBits, nullptr);
  FWidth = std::exchange(source.FWidth, 0);
  FHeight = std::exchange(source.FHeight, 0);
  FStride = std::exchange(source.FStride, 0);
  FPixelFormat = source.FPixelFormat;
  // A moved-from vector is valid but unspecified, so it is cleared explicitly.
  FPalette = std::move(source.FPalette);
  source.FPalette.clear();
  FAlphaFormat = source.FAlphaFormat;
  FTransparentMode = source.FTransparentMode;
  FTransparentColor = source.FTransparentColor;
  if (Transparent() != source.Transparent()) TGraphic::SetTransparent(source.Transparent());
  Changed(this);
}

int64_t MaxPicturePixels() { return imaging::GetMaxImagePixels(); }

bool PictureSizeAllowed(int64_t width, int64_t height) {
  // Non-positive sizes always pass; the division avoids overflowing width * height. Example: with
  // a limit of 100 pixels, 20 x 6 fails because 20 > 100 / 6 = 16.
  return width <= 0 || height <= 0 || width <= MaxPicturePixels() / height;
}

// what names the image kind at the start of the message.
void CheckPictureSize(const char* what, int64_t width, int64_t height) {
  if (!PictureSizeAllowed(width, height))
    throw EInvalidGraphic(rtl::Format(
        "%s image is not valid: the picture of %d x %d pixels is larger than the limit of %d pixels.", what,
        width, height, MaxPicturePixels()));
}

void TBitmap::Changed(rtl::TObject* sender) { TGraphic::Changed(sender); }

// On a read failure the stream goes back to where it started and the bitmap stays as it was.
void TBitmap::LoadFromStream(rtl::TStream& stream) {
  const int64_t start = stream.Position();
  TBitmap fresh;
  try {
    bmp::Read(stream, true, fresh);
  } catch (...) {
    stream.SetPosition(start);
    throw;
  }
  // The bitmap keeps its own transparency mode, colour and flag: they are handed to fresh before
  // TakeOver and the flag is restored after.
  bool transparent = Transparent();
  fresh.FTransparentMode = FTransparentMode;
  fresh.FTransparentColor = FTransparentColor;
  TakeOver(fresh);
  if (transparent != Transparent()) TGraphic::SetTransparent(transparent);
}

// Stream data include the BMP file header; clipboard data do not.
void TBitmap::SaveToStream(rtl::TStream& stream) {
  std::vector<uint8_t> data = bmp::Write(*this, true);
  stream.WriteBuffer(data.data(), int64_t(data.size()));
}

void TBitmap::LoadFromClipboardFormat(TClipboardFormat format, const std::vector<uint8_t>& data) {
  if (format != CF_DIB && format != CF_BITMAP) TGraphic::LoadFromClipboardFormat(format, data);
  TBitmap fresh;
  bmp::Read(data.data(), data.size(), false, fresh);
  // The clipboard bitmap is copied in rather than taken over, so the transparency settings come
  // from the data read.
  Assign(&fresh);
}

// Always offered as CF_DIB, without a file header.
void TBitmap::SaveToClipboardFormat(TClipboardFormat& format, std::vector<uint8_t>& data) {
  format = CF_DIB;
  data = bmp::Write(*this, false);
}

}  // namespace vcl
