#pragma once
// The image library behind the class library's picture class: graphic classes that load every
// library format by content, per-format classes that also save with their settings, and the
// conversions between image records and bitmaps.
//
// Start-up order: the class library's own picture classes, the GIF reader, InitializeImaging(),
// then RegisterPictureFormats(); shutdown in reverse.
#include <cstdint>
#include <string>

#include "imaging/Imaging.h"
#include "imaging/ImagingClasses.h"
#include "vcl/Graphics.h"

namespace imaging {

vcl::TPixelFormat DataFormatToPixelFormat(TImageFormat format);
TImageFormat PixelFormatToDataFormat(vcl::TPixelFormat pixelFormat);

// The image into the bitmap, converting a clone when the format has no bitmap counterpart.
// Raises EImagingError "Cannot find compatible bitmap format for image %s" when none is found.
void ConvertDataToBitmap(const TImageData& data, vcl::TBitmap& bitmap);
// A new image from the bitmap; a bitmap without an image counterpart is converted first, in place.
void ConvertBitmapToData(vcl::TBitmap& bitmap, TImageData& data);
// The object's current image (it must hold an image record).
void ConvertImageToBitmap(TBaseImage& image, vcl::TBitmap& bitmap);

// A bitmap that loads any library format by content.
class TImagingGraphic : public vcl::TBitmap {
public:
  TImagingGraphic();
  VCL_GRAPHIC_CLASS(TImagingGraphic)

  // Content no codec claims leaves the graphic as it was.
  void LoadFromStream(rtl::TStream& stream) override;
  // Image objects are converted; anything else as a bitmap.
  void Assign(const rtl::TPersistent* source) override;
  virtual void ReadDataFromStream(rtl::TStream& stream);

  void AssignFromImage(const TBaseImage& image);
  void AssignToImage(TBaseImage& image) const;
  void AssignFromImageData(const TImageData& data);
  void AssignToImageData(TImageData& data) const;

protected:
  // A single image gets the bitmap's picture; a multi image gets it as its only image.
  void AssignTo(rtl::TPersistent* dest) const override;
};

// Saves in one library format (its codec's first extension) instead of as a bitmap.
class TImagingGraphicForSave : public TImagingGraphic {
public:
  VCL_GRAPHIC_CLASS(TImagingGraphicForSave)
  const std::string& DefaultFileExt() const { return FDefaultFileExt; }
  void SaveToStream(rtl::TStream& stream) override;
  // Nothing is written without a default extension (the codec is not registered).
  virtual void WriteDataToStream(rtl::TStream& stream);

protected:
  // The codec of the subclass (its GetFileFormat()); nil when it is not registered.
  explicit TImagingGraphicForSave(TImageFileFormat* codec);

  std::string FDefaultFileExt;
  TImageFormat FSavingFormat = ifUnknown;
};

class TImagingBitmap : public TImagingGraphicForSave {
public:
  TImagingBitmap();
  VCL_GRAPHIC_CLASS(TImagingBitmap)
  static TImageFileFormat* GetFileFormat();
  bool UseRLE() const { return FUseRLE; }
  void SetUseRLE(bool value) { FUseRLE = value; }
  // With its settings in the codec's options; the options are restored afterwards, also on errors.
  void SaveToStream(rtl::TStream& stream) override;

private:
  bool FUseRLE = true;
};

class TImagingJpeg : public TImagingGraphicForSave {
public:
  TImagingJpeg();
  VCL_GRAPHIC_CLASS(TImagingJpeg)
  static TImageFileFormat* GetFileFormat();
  int32_t Quality() const { return FQuality; }
  void SetQuality(int32_t value) { FQuality = value; }
  bool Progressive() const { return FProgressive; }
  void SetProgressive(bool value) { FProgressive = value; }
  void SaveToStream(rtl::TStream& stream) override;

private:
  int32_t FQuality = 90;
  bool FProgressive = false;
};

class TImagingPNG : public TImagingGraphicForSave {
public:
  TImagingPNG();
  VCL_GRAPHIC_CLASS(TImagingPNG)
  static TImageFileFormat* GetFileFormat();
  int32_t PreFilter() const { return FPreFilter; }
  void SetPreFilter(int32_t value) { FPreFilter = value; }
  int32_t CompressLevel() const { return FCompressLevel; }
  void SetCompressLevel(int32_t value) { FCompressLevel = value; }
  void SaveToStream(rtl::TStream& stream) override;

private:
  int32_t FPreFilter = 5;
  int32_t FCompressLevel = 5;
};

// No settings of its own.
class TImagingGIF : public TImagingGraphicForSave {
public:
  TImagingGIF();
  VCL_GRAPHIC_CLASS(TImagingGIF)
  static TImageFileFormat* GetFileFormat();
};

class TImagingMNG : public TImagingGraphicForSave {
public:
  TImagingMNG();
  VCL_GRAPHIC_CLASS(TImagingMNG)
  static TImageFileFormat* GetFileFormat();
  bool LossyCompression() const { return FLossyCompression; }
  void SetLossyCompression(bool value) { FLossyCompression = value; }
  bool LossyAlpha() const { return FLossyAlpha; }
  void SetLossyAlpha(bool value) { FLossyAlpha = value; }
  int32_t PreFilter() const { return FPreFilter; }
  void SetPreFilter(int32_t value) { FPreFilter = value; }
  int32_t CompressLevel() const { return FCompressLevel; }
  void SetCompressLevel(int32_t value) { FCompressLevel = value; }
  int32_t Quality() const { return FQuality; }
  void SetQuality(int32_t value) { FQuality = value; }
  bool Progressive() const { return FProgressive; }
  void SetProgressive(bool value) { FProgressive = value; }
  void SaveToStream(rtl::TStream& stream) override;

private:
  bool FLossyCompression = false;
  bool FLossyAlpha = false;
  int32_t FPreFilter = 5;
  int32_t FCompressLevel = 5;
  int32_t FQuality = 90;
  bool FProgressive = false;
};

class TImagingJNG : public TImagingGraphicForSave {
public:
  TImagingJNG();
  VCL_GRAPHIC_CLASS(TImagingJNG)
  static TImageFileFormat* GetFileFormat();
  bool LossyAlpha() const { return FLossyAlpha; }
  void SetLossyAlpha(bool value) { FLossyAlpha = value; }
  int32_t AlphaPreFilter() const { return FAlphaPreFilter; }
  void SetAlphaPreFilter(int32_t value) { FAlphaPreFilter = value; }
  int32_t AlphaCompressLevel() const { return FAlphaCompressLevel; }
  void SetAlphaCompressLevel(int32_t value) { FAlphaCompressLevel = value; }
  int32_t Quality() const { return FQuality; }
  void SetQuality(int32_t value) { FQuality = value; }
  bool Progressive() const { return FProgressive; }
  void SetProgressive(bool value) { FProgressive = value; }
  void SaveToStream(rtl::TStream& stream) override;

private:
  bool FLossyAlpha = false;
  int32_t FAlphaPreFilter = 5;
  int32_t FAlphaCompressLevel = 5;
  int32_t FQuality = 90;
  bool FProgressive = false;
};

class TImagingTarga : public TImagingGraphicForSave {
public:
  TImagingTarga();
  VCL_GRAPHIC_CLASS(TImagingTarga)
  static TImageFileFormat* GetFileFormat();
  bool UseRLE() const { return FUseRLE; }
  void SetUseRLE(bool value) { FUseRLE = value; }
  void SaveToStream(rtl::TStream& stream) override;

private:
  bool FUseRLE = false;
};

enum TDDSCompresion { dcNone, dcDXT1, dcDXT3, dcDXT5 };

// Saves one plain texture, block-compressed as its Compression says.
class TImagingDDS : public TImagingGraphicForSave {
public:
  TImagingDDS();
  VCL_GRAPHIC_CLASS(TImagingDDS)
  static TImageFileFormat* GetFileFormat();
  TDDSCompresion Compression() const { return FCompression; }
  void SetCompression(TDDSCompresion value);
  void SaveToStream(rtl::TStream& stream) override;

private:
  TDDSCompresion FCompression = dcNone;
};

// Every extension of every codec for TImagingGraphic, then each per-format class for its
// codec's extensions, so that the per-format classes win. Further calls do nothing.
void RegisterPictureFormats();
void UnregisterPictureFormats();

}  // namespace imaging
