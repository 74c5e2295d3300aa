#pragma once
// Pixel formats: the constant descriptions, the format table, the size and dimension rules,
// the per-pixel access functions, the class readers and writers of the four format classes
// (channel, grey, floating point, index), half floats and row-at-a-time pixel access.
#include <cstdint>
#include <functional>
#include <vector>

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
void SetPixel32Generic(void* bits, PImageFormatInfo info, const TColor32Rec* palette,
                       const TColor32Rec& color);
void SetPixelFPGeneric(void* bits, PImageFormatInfo info, const TColor32Rec* palette,
                       const TColorFPRec& color);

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

namespace imaging {

// ---- conversion between the ordinary formats (the converters behind ConvertImage)

// Converts count pixels; the destination buffer and palette are zero-filled by the caller.
// Indexed destinations get their palette (grey ramp, copied palette or a colour reduction).
void ConvertPixels(int64_t count, const void* src, void* dst, PImageFormatInfo srcInfo,
                   PImageFormatInfo dstInfo, const TColor32Rec* srcPal, TColor32Rec* dstPal);

enum TReduceColorsAction : uint32_t {
  raCreateHistogram = 1,
  raUpdateHistogram = 2,
  raMakeColorMap = 4,
  raMapImage = 8
};
constexpr uint32_t raAllActions = raCreateHistogram | raUpdateHistogram | raMakeColorMap | raMapImage;
// Median-cut colour reduction over histogram storage kept per thread.
void MedianCutReduce(int64_t numPixels, const void* src, void* dst, PImageFormatInfo srcInfo,
                     PImageFormatInfo dstInfo, int32_t maxColors, uint8_t channelMask, TColor32Rec* dstPal,
                     uint32_t actions = raAllActions);

void Expand1BitTo8(const void* in, void* out, int32_t width, int32_t height, int32_t inBytesPerRow,
                   bool scale);
void Expand2BitTo8(const void* in, void* out, int32_t width, int32_t height, int32_t inBytesPerRow,
                   bool scale);
void Expand4BitTo8(const void* in, void* out, int32_t width, int32_t height, int32_t inBytesPerRow,
                   bool scale);
void CopyUnpaddedRows(const void* src, void* dst, int32_t width, int32_t height, int32_t bytesPerPixel,
                      int32_t srcBytesPerRow);
bool Has16BitAlpha(int64_t count, const uint16_t* pixels);
bool Has32BitAlpha(int64_t count, const uint32_t* pixels);
bool PaletteHasAlpha(const TColor32Rec* palette, int32_t count);
// Generic FP read of the source format, generic FP write of the destination format.
void ConvertPixel(const void* src, void* dst, PImageFormatInfo srcInfo, PImageFormatInfo dstInfo,
                  const TColor32Rec* srcPal, TColor32Rec* dstPal);

// ---- block-compressed and 1-bit formats

// Converts an image of which at least one side is special (called by ConvertImage).
void ConvertSpecial(TImageData& image, PImageFormatInfo srcInfo, PImageFormatInfo dstInfo);
// Decodes a whole special image into a buffer of its nearest format (same dimensions).
void DecodeSpecial(const TImageData& image, void* out);
// Encodes a buffer of the nearest format into an image already created in its special format.
void EncodeSpecial(const void* in, TImageData& image);

// ---- resampling

enum TSamplingKernel : int32_t {
  skBox,
  skLinear,
  skCosine,
  skHermite,
  skQuadratic,
  skGaussian,
  skBSpline,
  skLanczos,
  skMitchell,
  skCatmullRom
};
using TSamplingFilterFunc = float (*)(float x);
struct TPointRec {
  int32_t Pos;
  float Weight;
};
using TCluster = std::vector<TPointRec>;
using TMappingTable = std::vector<TCluster>;

TSamplingFilterFunc KernelFunction(TSamplingKernel kernel);
float KernelRadius(TSamplingKernel kernel);
// One axis of a stretch: destination [dstLow, dstHigh) from source [srcLow, srcHigh).
void BuildSampleMap(int32_t dstLow, int32_t dstHigh, int32_t srcLow, TMappingTable& map, bool wrapEdges,
                    float radius, TSamplingFilterFunc filter, int32_t srcImageSize, int32_t srcHigh);
void SampleMapBounds(const TMappingTable& map, int32_t& lowest, int32_t& highest);
void StretchResample(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                     TImageData& dst, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                     TSamplingKernel kernel, bool wrapEdges = false);
void StretchResample(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                     TImageData& dst, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                     TSamplingFilterFunc filter, float radius, bool wrapEdges = false);
// The filtered stretch with each finished destination row (dstWidth colours, row j of the
// destination rectangle) handed to the sink instead of being written.
void StretchResampleRows(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth,
                         int32_t srcHeight, int32_t dstWidth, int32_t dstHeight, TSamplingFilterFunc filter,
                         float radius, bool wrapEdges,
                         const std::function<void(int32_t, const TColorFPRec*)>& sink);
void StretchNearest(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                    TImageData& dst, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight);

}  // namespace imaging
