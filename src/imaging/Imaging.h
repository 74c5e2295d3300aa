#pragma once
// The public face of the image format library.
#include <cstdint>
#include <string>

#include "imaging/ImagingTypes.h"

namespace imaging {

// The format that ifDefault stands for.
inline constexpr TImageFormat DefaultImageFormat = ifA8R8G8B8;

// ---- creation, test and release
void InitImage(TImageData& image);
// Releases the record first; false (record zeroed) when the format cannot hold the size.
bool NewImage(int32_t width, int32_t height, TImageFormat format, TImageData& image);
bool TestImage(const TImageData& image);
void FreeImage(TImageData& image);
void FreeImagesInArray(TDynImageDataArray& images);
bool TestImagesInArray(const TDynImageDataArray& images);
bool CloneImage(const TImageData& image, TImageData& clone);
bool GetImageFormatInfo(TImageFormat format, TImageFormatInfo& info);
std::string GetFormatName(TImageFormat format);
std::string ImageToStr(const TImageData& image);
inline TImageFormat IffFormat(bool condition, TImageFormat a, TImageFormat b) { return condition ? a : b; }

// ---- whole-image operations (false for an invalid image or when nothing is to be done)
bool ConvertImage(TImageData& image, TImageFormat destFormat);
bool ResizeImage(TImageData& image, int32_t newWidth, int32_t newHeight, TResizeFilter filter);
bool ResizeImageToFit(const TImageData& src, int32_t fitWidth, int32_t fitHeight, TResizeFilter filter,
                      TImageData& dest);

// ---- rectangles
bool CopyImageRect(const TImageData& src, int32_t srcX, int32_t srcY, int32_t width, int32_t height,
                   TImageData& dst, int32_t dstX, int32_t dstY);
bool FillImageRect(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height, const void* fillColor);
bool ReplaceColor(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height, const void* oldColor,
                  const void* newColor);
bool StretchImageRect(const TImageData& src, int32_t srcX, int32_t srcY, int32_t srcWidth, int32_t srcHeight,
                      TImageData& dst, int32_t dstX, int32_t dstY, int32_t dstWidth, int32_t dstHeight,
                      TResizeFilter filter);

// ---- single pixels (no bounds check)
TColor32Rec GetImagePixel32(const TImageData& image, int32_t x, int32_t y);
void SetImagePixel32(TImageData& image, int32_t x, int32_t y, const TColor32Rec& color);
TColorFPRec GetImagePixelFP(const TImageData& image, int32_t x, int32_t y);
void SetImagePixelFP(TImageData& image, int32_t x, int32_t y, const TColorFPRec& color);

// ---- transforms
bool FlipImage(TImageData& image);
bool MirrorImage(TImageData& image);
// Channels 0 blue, 1 green, 2 red, 3 alpha.
bool SwapChannels(TImageData& image, int32_t srcChannel, int32_t dstChannel);
// Degrees, counter-clockwise as seen.
bool RotateImage(TImageData& image, float angle);
void RotateRightAngle(TImageData& image, int32_t angle);
void RotateFreeAngle(TImageData& image, float angle);
void ShearHorizontal(const TImageData& src, TImageData& dst, int32_t row, int32_t bytesPerPixel, int32_t weight,
                     int32_t shift);
void ShearVertical(const TImageData& src, TImageData& dst, int32_t column, int32_t bytesPerPixel, int32_t weight,
                   int32_t shift);

// ---- palettes
void CopyPalette(const TColor32Rec* src, TColor32Rec* dst, int32_t srcIdx, int32_t dstIdx, int32_t count);
// Exact match first, else the smallest sum of channel differences below 1020; -1 when none.
int32_t FindColor(const TColor32Rec* palette, int32_t entries, TColor32Rec color);
void FillGrayscalePalette(TColor32Rec* palette, int32_t entries);
void FillCustomPalette(TColor32Rec* palette, int32_t entries, uint8_t rBits, uint8_t gBits, uint8_t bBits,
                       uint8_t alpha = 255);
void SwapChannelsOfPalette(TColor32Rec* palette, int32_t entries, int32_t chanA, int32_t chanB);

}  // namespace imaging
