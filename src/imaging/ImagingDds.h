#pragma once
// DirectDraw Surface files: 2D textures with mip-maps, cube maps and volume textures, plain,
// floating-point and block-compressed layouts, with the DX10 header extension.
#include <cstdint>
#include <vector>

#include "imaging/Imaging.h"

namespace imaging {

constexpr int32_t OptDDSLoadedCubeMap = 14;
constexpr int32_t OptDDSLoadedVolume = 15;
constexpr int32_t OptDDSLoadedMipMapCount = 16;
constexpr int32_t OptDDSLoadedDepth = 17;
constexpr int32_t OptDDSSaveCubeMap = 18;
constexpr int32_t OptDDSSaveVolume = 19;
constexpr int32_t OptDDSSaveMipMapCount = 20;
constexpr int32_t OptDDSSaveDepth = 21;

class TDDSFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TDDSFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;
  void CheckOptionsValidity() override;

  bool LoadedCubeMap() const { return FLoadedCubeMap != 0; }
  bool LoadedVolume() const { return FLoadedVolume != 0; }
  int32_t LoadedMipMapCount() const { return FLoadedMipMapCount; }
  int32_t LoadedDepth() const { return FLoadedDepth; }
  bool SaveCubeMap() const { return FSaveCubeMap != 0; }
  void SetSaveCubeMap(bool value) { FSaveCubeMap = value; }
  bool SaveVolume() const { return FSaveVolume != 0; }
  void SetSaveVolume(bool value) { FSaveVolume = value; }
  int32_t SaveMipMapCount() const { return FSaveMipMapCount; }
  void SetSaveMipMapCount(int32_t value) { FSaveMipMapCount = value; }
  int32_t SaveDepth() const { return FSaveDepth; }
  void SetSaveDepth(int32_t value) { FSaveDepth = value; }

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;

  int32_t FLoadedCubeMap = 0;
  int32_t FLoadedVolume = 0;
  int32_t FLoadedMipMapCount = 0;
  int32_t FLoadedDepth = 0;
  int32_t FSaveCubeMap = 0;
  int32_t FSaveVolume = 0;
  int32_t FSaveMipMapCount = 1;
  int32_t FSaveDepth = 1;
};

struct TDDSSurfaceSize {
  int32_t Width, Height;
};
// Sizes of the first count surfaces in file order: a mip chain, a volume level by level, or
// cube faces one after another with all their levels.
std::vector<TDDSSurfaceSize> DDSSurfaceSizes(int32_t width, int32_t height, int32_t mipMaps, bool volume,
                                             int64_t depth, bool cubeMap, int64_t count);

}  // namespace imaging
