#pragma once
// PNG, MNG and JNG files: one chunk reader and writer for the three signatures, PNG frames of
// every colour type and depth (Adam7 included), JNG frames with JPEG colour and PNG- or
// JPEG-coded alpha, and MNG files read as a flat sequence of embedded images.
#include <cstdint>

#include "imaging/Imaging.h"

namespace imaging {

constexpr int32_t OptPngPreFilter = 25;      // 0..4 one filter, 5 Paeth for colour, 6 adaptive
constexpr int32_t OptPngCompressLevel = 26;  // zlib level 0..9
constexpr int32_t OptPngLoadAnimated = 27;   // non-zero: compose animation frames
constexpr int32_t OptPngZLibStrategy = 28;   // passed to zlib as it is
constexpr int32_t OptMngLossyCompression = 32;
constexpr int32_t OptMngLossyAlpha = 33;
constexpr int32_t OptMngPreFilter = 34;
constexpr int32_t OptMngCompressLevel = 35;
constexpr int32_t OptMngQuality = 36;
constexpr int32_t OptMngProgressive = 37;
constexpr int32_t OptJngLossyAlpha = 40;
constexpr int32_t OptJngAlphaPreFilter = 41;
constexpr int32_t OptJngAlphaCompressLevel = 42;
constexpr int32_t OptJngQuality = 43;
constexpr int32_t OptJngProgressive = 44;

using TChar8 = char[8];

class TNetworkGraphicsFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TNetworkGraphicsFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;
  void CheckOptionsValidity() override;
  TImageFormats GetSupportedFormats() const override;

  int32_t PreFilter() const { return FPreFilter; }
  void SetPreFilter(int32_t v) { FPreFilter = v; }
  int32_t CompressLevel() const { return FCompressLevel; }
  void SetCompressLevel(int32_t v) { FCompressLevel = v; }
  bool LossyCompression() const { return FLossyCompression != 0; }
  bool LossyAlpha() const { return FLossyAlpha != 0; }
  void SetLossyAlpha(bool v) { FLossyAlpha = v; }
  int32_t Quality() const { return FQuality; }
  void SetQuality(int32_t v) { FQuality = v; }
  bool Progressive() const { return FProgressive != 0; }
  void SetProgressive(bool v) { FProgressive = v; }
  int32_t ZLibStrategy() const { return FZLibStategy; }

protected:
  void DefineFormat() override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;

  TChar8 FSignature = {};
  int32_t FPreFilter = 5;
  int32_t FCompressLevel = 5;
  int32_t FLossyCompression = 0;
  int32_t FLossyAlpha = 0;
  int32_t FQuality = 90;
  int32_t FProgressive = 0;
  int32_t FZLibStategy = 1;

  friend class TNGFileSaver;
};

class TPNGFileFormat : public TNetworkGraphicsFileFormat {
public:
  const char* ClassName() const override { return "TPNGFileFormat"; }
  bool LoadAnimated() const { return FLoadAnimated != 0; }
  void SetLoadAnimated(bool v) { FLoadAnimated = v; }
  void SetZLibStrategy(int32_t v) { FZLibStategy = v; }

protected:
  void DefineFormat() override;
  // An animation keeps as many of its first pictures as the pixel limit holds together (at least
  // one); when some are left out, the metadata item "FramesInFile" (image 0) gives how many the
  // file has, as the GIF codec does.
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;

  int32_t FLoadAnimated = 1;
};

class TMNGFileFormat : public TNetworkGraphicsFileFormat {
public:
  const char* ClassName() const override { return "TMNGFileFormat"; }
  void SetLossyCompression(bool v) { FLossyCompression = v; }

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
};

class TJNGFileFormat : public TNetworkGraphicsFileFormat {
public:
  const char* ClassName() const override { return "TJNGFileFormat"; }

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
};

}  // namespace imaging
