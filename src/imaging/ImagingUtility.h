#pragma once
// Small routines shared by the library: mask matching, CRC-32, byte swaps, memory fills,
// mip-map counts, rectangle clipping and fitting, the locale-free number settings.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "imaging/ImagingTypes.h"
#include "rtl/Format.h"

namespace imaging {

using TDynByteArray = std::vector<uint8_t>;

template <class T>
void FreeAndNilObject(T*& obj) {
  T* p = obj;
  obj = nullptr;
  delete p;
}
// Releases a block of the library's allocator (nullptr is fine).
void FreeMemNil(void* p);
// Zero-filled block of the library's allocator; throws rtl::EOutOfMemory on failure.
void* AllocMem(size_t size);
// For a block every byte of which is written next: not cleared.
void* AllocMemUncleared(size_t size);

// Extension without its dot; a lone "." stays ".".
std::string GetFileExt(std::string_view fileName);
// "?" one character, "*" any run; ASCII case folding when not case-sensitive.
bool StrMaskMatch(std::string_view subject, std::string_view mask, bool caseSensitive = false);
// Number settings with "." as decimal separator, for the text-based codecs.
rtl::TFormatSettings GetFloatFormatSettings();

float Pow(float base, float exponent);

inline void SwapBytes(uint8_t& a, uint8_t& b) { std::swap(a, b); }
inline void SwapWords(uint16_t& a, uint16_t& b) { std::swap(a, b); }
inline void SwapLongWords(uint32_t& a, uint32_t& b) { std::swap(a, b); }
inline void SwapPointers(void*& a, void*& b) { std::swap(a, b); }
inline uint16_t SwapEndianWord(uint16_t v) { return static_cast<uint16_t>((v >> 8) | (v << 8)); }
inline uint32_t SwapEndianLongWord(uint32_t v) { return __builtin_bswap32(v); }
void SwapEndianWords(void* p, int32_t count);
void SwapEndianLongWords(void* p, int32_t count);

void InitCrcTable();
// No initial or final inversion: PNG starts with 0xFFFFFFFF and inverts the result.
void CalcCrc32(uint32_t& crc, const void* data, int32_t size);

// Fill size bytes with the repeated value; a partial tail gets the value's leading bytes.
void FillMemoryByte(void* data, int32_t size, uint8_t value);
void FillMemoryWord(void* data, int32_t size, uint16_t value);
void FillMemoryLongWord(void* data, int32_t size, uint32_t value);

int32_t GetNumMipMapLevels(int32_t width, int32_t height);
int32_t GetVolumeLevelCount(int32_t depth, int32_t mipMaps);

void ClipRectBounds(int32_t& x, int32_t& y, int32_t& width, int32_t& height, const TRect& clip);
void ClipCopyBounds(int32_t& srcX, int32_t& srcY, int32_t& width, int32_t& height, int32_t& dstX,
                    int32_t& dstY, int32_t srcImageWidth, int32_t srcImageHeight, const TRect& dstClip);
void ClipStretchBounds(int32_t& srcX, int32_t& srcY, int32_t& srcWidth, int32_t& srcHeight, int32_t& dstX,
                       int32_t& dstY, int32_t& dstWidth, int32_t& dstHeight, int32_t srcImageWidth,
                       int32_t srcImageHeight, const TRect& dstClip);
TRect FitRectInRect(const TRect& source, const TRect& bounds);
TSize ScaleSizeToFit(const TSize& current, const TSize& maxSize);

}  // namespace imaging
