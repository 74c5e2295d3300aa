#pragma once
// Pixel formats: the constant descriptions, the format table, the size and dimension rules,
// the per-pixel access functions, the class readers and writers of the four format classes
// (channel, grey, floating point, index), half floats and row-at-a-time pixel access.
#include <cstdint>

#include "imaging/ImagingTypes.h"

namespace imaging {

// Four 16-bit channels: blue, green, red, alpha.
union TColor64Rec {
  struct {
    uint16_t B, G, R, A;
  };
  uint64_t Color;
  uint16_t Channels[4];
};
static_assert(sizeof(TColor64Rec) == 8);

// Bit fields of the packed formats.
extern const TPixelFormatInfo PFX5R1G1B1, PFR3G3B2, PFR5G6B5, PFA1R5G5B5, PFA4R4G4B4, PFX1R5G5B5, PFX4R4G4B4;

// Stores the descriptions at their ordinals (ifDefault gets the ifA8R8G8B8 one); others nil.
void FillFormatTable(PImageFormatInfo (&table)[kFormatTableSize]);
// The description of a format, nil when it has none (any ordinal is safe).
PImageFormatInfo FormatInfo(int32_t format);
inline PImageFormatInfo FormatInfo(TImageFormat format) { return FormatInfo(static_cast<int32_t>(format)); }
bool IsImageFormatValid(TImageFormat format);

// Half floats with the library's own rounding (not the hardware's).
float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);

// Luminance 0.299 R + 0.587 G + 0.114 B with single-precision weights, rounded half to even;
// exact for integer channels of up to 16 bits.
uint32_t LuminanceInt(uint32_t r, uint32_t g, uint32_t b);
// Luminance of float channels, evaluated in double.
double LuminanceFP(const TColorFPRec& c);

// Class readers and writers (one pixel). Channel: 16-bit B, G, R, A; grey: 64-bit value with
// its 16-bit grey in the top word, plus a 16-bit alpha; float: TColorFPRec; index: an integer.
void ReadChannels(const void* src, PImageFormatInfo info, TColor64Rec& pix);
void WriteChannels(void* dst, PImageFormatInfo info, const TColor64Rec& pix);
void ReadGray(const void* src, PImageFormatInfo info, uint64_t& gray, uint16_t& alpha);
void WriteGray(void* dst, PImageFormatInfo info, uint64_t gray, uint16_t alpha);
void ReadFloat(const void* src, PImageFormatInfo info, TColorFPRec& pix);
void WriteFloat(void* dst, PImageFormatInfo info, const TColorFPRec& pix);
uint32_t ReadIndex(const void* src, PImageFormatInfo info);
void WriteIndex(void* dst, PImageFormatInfo info, uint32_t index);

// The generic access rules (through the class readers), valid for every ordinary format.
TColor32Rec GetPixel32Generic(const void* bits, PImageFormatInfo info, const TColor32Rec* palette);
TColorFPRec GetPixelFPGeneric(const void* bits, PImageFormatInfo info, const TColor32Rec* palette);
void SetPixel32Generic(void* bits, PImageFormatInfo info, const TColor32Rec* palette, const TColor32Rec& color);
void SetPixelFPGeneric(void* bits, PImageFormatInfo info, const TColor32Rec* palette, const TColorFPRec& color);

// Row-at-a-time access: the same arithmetic as the per-pixel functions, chosen once per row.
// Get32/GetFP/Set32/SetFP follow the format's description; the class row readers exist only
// for formats of that class (nil otherwise).
struct TPixelRowOps {
  void (*Get32)(const void* src, int32_t count, const TColor32Rec* palette, TColor32Rec* out);
  void (*GetFP)(const void* src, int32_t count, const TColor32Rec* palette, TColorFPRec* out);
  void (*Set32)(void* dst, int32_t count, const TColor32Rec* palette, const TColor32Rec* in);
  void (*SetFP)(void* dst, int32_t count, const TColor32Rec* palette, const TColorFPRec* in);
  void (*ReadChannels)(const void* src, int32_t count, TColor64Rec* out);
  void (*WriteChannels)(void* dst, int32_t count, const TColor64Rec* in);
  void (*ReadGray)(const void* src, int32_t count, uint64_t* gray, uint16_t* alpha);
  void (*WriteGray)(void* dst, int32_t count, const uint64_t* gray, const uint16_t* alpha);
  void (*ReadFloat)(const void* src, int32_t count, TColorFPRec* out);
  void (*WriteFloat)(void* dst, int32_t count, const TColorFPRec* in);
};
// Nil for special formats and ordinals without a description.
const TPixelRowOps* RowOps(TImageFormat format);

// Size rules (64-bit products; anything above the 32-bit limit gives 0, which marks it invalid).
int32_t GetStdPixelsSize(TImageFormat format, int32_t width, int32_t height);
void CheckStdDimensions(TImageFormat format, int32_t& width, int32_t& height);

}  // namespace imaging
