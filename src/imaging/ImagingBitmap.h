#pragma once
// Windows bitmap files: OS/2 core and Windows information headers, 1 to 32 bits per pixel,
// bit fields, RLE8 and RLE4.
#include <cstdint>

#include "imaging/Imaging.h"

namespace imaging {

// Non-zero: 8-bit images are saved run-length encoded.
constexpr int32_t OptBitmapRLE = 12;

class TBitmapFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TBitmapFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;

  bool UseRLE() const { return FUseRLE != 0; }
  void SetUseRLE(bool value) { FUseRLE = value; }

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;

  int32_t FUseRLE = 1;
};

// What a bitmap file stores beside its pixels, for callers that keep the file's own layout: the
// bits per pixel (the loaded picture holds 1- and 4-bit indices as 8 bits), the colours of its
// table and its resolution in pixels per metre (0 when it gives none). False when the data is no
// bitmap file.
struct TBitmapFileFacts {
  int32_t BitCount = 0;
  int32_t PaletteEntries = 0;
  int32_t XPelsPerMeter = 0;
  int32_t YPelsPerMeter = 0;
};
bool GetBitmapFileFacts(const void* data, int64_t size, TBitmapFileFacts& facts);

// BMP data as a class library's bitmap holds them: with their 14-byte file header or as a packed
// DIB without it, read and written by this codec. A bitmap keeps the depth of an index picture
// (1, 4 or 8 bits) and the size of its colour table as the data store them. An empty bitmap's
// data (width or height 0) are read and written as an image of that size with no bits.
struct TBitmapStorage {
  int32_t BitCount = 0;
  int32_t PaletteEntries = 0;
};
// Reads one picture from the stream's position; raises EImagingError (the stream then stands
// where the reading stopped).
void LoadBitmapData(rtl::TStream& stream, bool fileHeader, TImageData& image, TBitmapStorage& stored);
// Writes an image in ifIndex8 (at stored.BitCount bits with stored.PaletteEntries colours),
// ifR5G6B5, ifX1R5G5B5, ifR8G8B8, ifA8R8G8B8 or ifX8R8G8B8, uncompressed, rows bottom-up.
void SaveBitmapData(rtl::TStream& stream, const TImageData& image, const TBitmapStorage& stored,
                    bool fileHeader);

}  // namespace imaging
