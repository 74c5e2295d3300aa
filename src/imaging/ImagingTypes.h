#pragma once
// Types shared by the whole image format library: pixel formats, pixel records, the image
// record, the input/output table, the exception class and the core option ids.
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "rtl/Exceptions.h"

namespace imaging {

// Pixel formats with fixed ordinals; 0..225 index the format table.
enum TImageFormat : int32_t {
  ifUnknown = 0,
  ifDefault = 1,
  ifIndex8 = 10,
  ifGray8 = 40,
  ifA8Gray8 = 41,
  ifGray16 = 42,
  ifGray32 = 43,
  ifGray64 = 44,
  ifA16Gray16 = 45,
  ifX5R1G1B1 = 80,
  ifR3G3B2 = 81,
  ifR5G6B5 = 82,
  ifA1R5G5B5 = 83,
  ifA4R4G4B4 = 84,
  ifX1R5G5B5 = 85,
  ifX4R4G4B4 = 86,
  ifR8G8B8 = 87,
  ifA8R8G8B8 = 88,
  ifX8R8G8B8 = 89,
  ifR16G16B16 = 90,
  ifA16R16G16B16 = 91,
  ifB16G16R16 = 92,
  ifA16B16G16R16 = 93,
  ifR32F = 160,
  ifA32R32G32B32F = 161,
  ifA32B32G32R32F = 162,
  ifR16F = 163,
  ifA16R16G16B16F = 164,
  ifA16B16G16R16F = 165,
  ifR32G32B32F = 166,
  ifB32G32R32F = 167,
  ifDXT1 = 200,
  ifDXT3 = 201,
  ifDXT5 = 202,
  ifBTC = 203,
  ifATI1N = 204,
  ifATI2N = 205,
  ifBinary = 206,
};

constexpr int kFormatTableSize = 226;

// Set of formats (ordinals 0..231).
using TImageFormats = std::bitset<232>;
inline TImageFormats MakeImageFormats(std::initializer_list<TImageFormat> formats) {
  TImageFormats s;
  for (TImageFormat f : formats) s.set(static_cast<size_t>(f));
  return s;
}
inline bool FormatInSet(const TImageFormats& s, TImageFormat f) {
  return f >= 0 && static_cast<size_t>(f) < s.size() && s.test(static_cast<size_t>(f));
}

#pragma pack(push, 1)
struct TColor24Rec {
  uint8_t B, G, R;
};

union TColor32Rec {
  uint32_t Color;
  struct {
    uint8_t B, G, R, A;
  };
  TColor24Rec Color24Rec;
  uint8_t Channels[4];
};

struct TColor96FPRec {
  float B, G, R;
};

union TColorFPRec {
  struct {
    float B, G, R, A;
  };
  TColor96FPRec Color96Rec;
  float Channels[4];
};
#pragma pack(pop)
static_assert(sizeof(TColor24Rec) == 3 && sizeof(TColor32Rec) == 4 && sizeof(TColorFPRec) == 16);

using PColor32Rec = TColor32Rec*;
using PPalette32 = TColor32Rec*;
using PPalette24 = TColor24Rec*;
using PColor32RecArray = TColor32Rec*;
using PColorFPRec = TColorFPRec*;

inline TColor32Rec Color32(uint8_t a, uint8_t r, uint8_t g, uint8_t b) {
  TColor32Rec c;
  c.B = b;
  c.G = g;
  c.R = r;
  c.A = a;
  return c;
}
inline TColor32Rec Color32(uint32_t argb) {
  TColor32Rec c;
  c.Color = argb;
  return c;
}
inline TColorFPRec ColorFP(float a, float r, float g, float b) {
  TColorFPRec c;
  c.B = b;
  c.G = g;
  c.R = r;
  c.A = a;
  return c;
}

// Bit fields of a packed format.
struct TPixelFormatInfo {
  uint8_t ABitCount, RBitCount, GBitCount, BBitCount;
  uint32_t ABitMask, RBitMask, GBitMask, BBitMask;
  uint8_t AShift, RShift, GShift, BShift;
  uint8_t ARecDiv, RRecDiv, GRecDiv, BRecDiv;
};
using PPixelFormatInfo = const TPixelFormatInfo*;

struct TImageFormatInfo;
using PImageFormatInfo = const TImageFormatInfo*;

using TFormatGetPixelsSizeFunc = int32_t (*)(TImageFormat format, int32_t width, int32_t height);
using TFormatCheckDimensionsProc = void (*)(TImageFormat format, int32_t& width, int32_t& height);
using TGetPixel32Func = TColor32Rec (*)(const void* bits, PImageFormatInfo info, const TColor32Rec* palette);
using TGetPixelFPFunc = TColorFPRec (*)(const void* bits, PImageFormatInfo info, const TColor32Rec* palette);
using TSetPixel32Proc = void (*)(void* bits, PImageFormatInfo info, const TColor32Rec* palette,
                                 const TColor32Rec& color);
using TSetPixelFPProc = void (*)(void* bits, PImageFormatInfo info, const TColor32Rec* palette,
                                 const TColorFPRec& color);

// Constant description of one pixel format.
struct TImageFormatInfo {
  TImageFormat Format;
  const char* Name;
  int32_t BytesPerPixel;
  int32_t ChannelCount;
  int32_t PaletteEntries;
  bool HasGrayChannel;
  bool HasAlphaChannel;
  bool IsFloatingPoint;
  bool UsePixelFormat;
  bool IsRBSwapped;
  TImageFormat RBSwapFormat;
  bool IsIndexed;
  bool IsSpecial;
  bool IsPasstrough;
  PPixelFormatInfo PixelFormat;
  TFormatGetPixelsSizeFunc GetPixelsSize;
  TFormatCheckDimensionsProc CheckDimensions;
  TGetPixel32Func GetPixel32;
  TGetPixelFPFunc GetPixelFP;
  TSetPixel32Proc SetPixel32;
  TSetPixelFPProc SetPixelFP;
  TImageFormat SpecialNearestFormat;
};

// The in-memory image. A plain record owned by the caller; assignment copies the two
// buffer pointers only (several routines compare Bits to tell shared buffers apart).
struct TImageData {
  int32_t Width = 0;
  int32_t Height = 0;
  TImageFormat Format = ifUnknown;
  int32_t Size = 0;
  void* Bits = nullptr;
  PPalette32 Palette = nullptr;
  void* Tag = nullptr;
};
using PImageData = TImageData*;
using TDynImageDataArray = std::vector<TImageData>;

enum TResizeFilter { rfNearest, rfBilinear, rfBicubic, rfLanczos };

// Codec features (a set: combine with |).
enum TFileFormatFeature : uint32_t {
  ffLoad = 1u << 0,
  ffSave = 1u << 1,
  ffMultiImage = 1u << 2,
  ffReadOnSave = 1u << 3,
  ffProgress = 1u << 4,
  ffReadScanlines = 1u << 5,
};
using TFileFormatFeatures = uint32_t;

// Input/output table.
enum TOpenMode { omReadOnly, omCreate, omReadWrite };
enum TSeekMode { smFromBeginning, smFromCurrent, smFromEnd };
using TImagingHandle = void*;

struct TIOFunctions {
  // File set: source is a zero-terminated UTF-8 name; stream set: an rtl::TStream*;
  // memory set: a TMemoryHandleRec*.
  TImagingHandle (*Open)(const void* source, TOpenMode mode) = nullptr;
  void (*Close)(TImagingHandle handle) = nullptr;
  bool (*Eof)(TImagingHandle handle) = nullptr;
  int32_t (*Seek)(TImagingHandle handle, int32_t offset, TSeekMode mode) = nullptr;
  int32_t (*Tell)(TImagingHandle handle) = nullptr;
  int32_t (*Read)(TImagingHandle handle, void* buffer, int32_t count) = nullptr;
  int32_t (*Write)(TImagingHandle handle, const void* buffer, int32_t count) = nullptr;
};

// Rectangle with exclusive right and bottom edges.
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return TRect{l, t, r, b}; }
inline bool operator==(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

struct TSize {
  int32_t cx = 0, cy = 0;
};

class EImagingError : public rtl::Exception {
public:
  using rtl::Exception::Exception;
  const char* ClassName() const noexcept override { return "EImagingError"; }
};

// Separator between a routine's own message and the message of the exception it caught.
inline constexpr const char* SExceptionMessage = "Exception Message";

// Core options.
constexpr int32_t OptColorReductionMask = 128;
constexpr int32_t OptLoadOverrideFormat = 129;
constexpr int32_t OptSaveOverrideFormat = 130;
constexpr int32_t OptMipMapFilter = 131;
constexpr int32_t OptBinaryThreshold = 132;
constexpr int32_t InvalidOption = -2147483647;

}  // namespace imaging
