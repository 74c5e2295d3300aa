#pragma once
// The Netpbm family and the float map: PBM, PGM, PPM (text and binary), PAM and PFM, read by one
// shared reader and written by one shared writer.
#include <cstdint>
#include <string>

#include "imaging/Imaging.h"
#include "rtl/Format.h"

namespace imaging {

constexpr int32_t OptPGMSaveBinary = 50;
constexpr int32_t OptPPMSaveBinary = 51;

enum TTupleType : int32_t {
  ttInvalid,
  ttBlackAndWhite,
  ttGrayScale,
  ttRGB,
  ttBlackAndWhiteAlpha,
  ttGrayScaleAlpha,
  ttRGBAlpha,
  ttGrayScaleFP,
  ttRGBFP
};

// Working description of a map while it is read or written.
struct TPortableMapInfo {
  int32_t Width = 0;
  int32_t Height = 0;
  char FormatId = 0;
  int32_t MaxVal = 0;
  int32_t BitCount = 0;
  int32_t Depth = 0;
  TTupleType TupleType = ttInvalid;
  bool Binary = false;
  bool HasPAMHeader = false;
  bool IsBigEndian = false;
};

class TPortableMapFileFormat : public TImageFileFormat {
public:
  const char* ClassName() const override { return "TPortableMapFileFormat"; }
  bool TestFormat(TImagingHandle handle) override;
  bool SaveBinary() const { return FSaveBinary != 0; }
  void SetSaveBinary(bool value) { FSaveBinary = value; }

protected:
  void DefineFormat() override;
  bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) override;
  bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) override;
  // Writes the image with the description the class filled in (id, binary flag, PAM header,
  // tuple type or ttInvalid for the writer's choice).
  bool SaveMap(TImagingHandle handle, const TImageData& image, TPortableMapInfo info);

  char FIdNumbers[2] = {0, 0};
  int32_t FSaveBinary = 1;
  rtl::TFormatSettings FUSFormat;
};

class TPBMFileFormat : public TPortableMapFileFormat {
public:
  const char* ClassName() const override { return "TPBMFileFormat"; }

protected:
  void DefineFormat() override;
};

class TPGMFileFormat : public TPortableMapFileFormat {
public:
  const char* ClassName() const override { return "TPGMFileFormat"; }

protected:
  void DefineFormat() override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;
};

class TPPMFileFormat : public TPortableMapFileFormat {
public:
  const char* ClassName() const override { return "TPPMFileFormat"; }

protected:
  void DefineFormat() override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;
};

class TPAMFileFormat : public TPortableMapFileFormat {
public:
  const char* ClassName() const override { return "TPAMFileFormat"; }

protected:
  void DefineFormat() override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;
};

class TPFMFileFormat : public TPortableMapFileFormat {
public:
  const char* ClassName() const override { return "TPFMFileFormat"; }

protected:
  void DefineFormat() override;
  bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) override;
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) override;
};

}  // namespace imaging
