#pragma once
// The public face of the image format library.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "imaging/ImagingTypes.h"
#include "rtl/Classes.h"
#include "rtl/Streams.h"
#include "rtl/StringList.h"
#include "rtl/Variant.h"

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
bool FillImageRect(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height,
                   const void* fillColor);
bool ReplaceColor(TImageData& image, int32_t x, int32_t y, int32_t width, int32_t height,
                  const void* oldColor, const void* newColor);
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
void ShearHorizontal(const TImageData& src, TImageData& dst, int32_t row, int32_t bytesPerPixel,
                     int32_t weight, int32_t shift);
void ShearVertical(const TImageData& src, TImageData& dst, int32_t column, int32_t bytesPerPixel,
                   int32_t weight, int32_t shift);

// ---- palettes
void CopyPalette(const TColor32Rec* src, TColor32Rec* dst, int32_t srcIdx, int32_t dstIdx, int32_t count);
// Exact match first, else the smallest sum of channel differences below 1020; -1 when none.
int32_t FindColor(const TColor32Rec* palette, int32_t entries, TColor32Rec color);
void FillGrayscalePalette(TColor32Rec* palette, int32_t entries);
void FillCustomPalette(TColor32Rec* palette, int32_t entries, uint8_t rBits, uint8_t gBits, uint8_t bBits,
                       uint8_t alpha = 255);
void SwapChannelsOfPalette(TColor32Rec* palette, int32_t entries, int32_t chanA, int32_t chanB);

// ---- options

bool RegisterOption(int32_t optionId, int32_t* variable);
bool SetOption(int32_t optionId, int32_t value);
int32_t GetOption(int32_t optionId);
bool PushOptions();
bool PopOptions();
int32_t CheckOptionValue(int32_t optionId, int32_t value);
// Current length of the option table (0 before the first registration).
int32_t OptionTableLength();
void ClearOptions();

// Pushes the options and pops them when the scope ends, also when an exception passes.
class OptionsScope {
public:
  OptionsScope() : FPushed(PushOptions()) {}
  ~OptionsScope() {
    if (FPushed) PopOptions();
  }
  OptionsScope(const OptionsScope&) = delete;
  OptionsScope& operator=(const OptionsScope&) = delete;
  bool Pushed() const { return FPushed; }

private:
  bool FPushed;
};

// ---- metadata

enum TResolutionUnit { ruSizeInMicroMeters, ruDpi, ruDpm, ruDpcm };

class TMetadataItem : public rtl::TObject {
public:
  std::string Id;
  int32_t ImageIndex = 0;
  rtl::Variant Value;
};

class TMetadata : public rtl::TObject {
public:
  void SetMetaItem(const std::string& id, const rtl::Variant& value, int32_t imageIndex = 0);
  void SetMetaItemForSaving(const std::string& id, const rtl::Variant& value, int32_t imageIndex = 0);
  rtl::Variant GetMetaById(const std::string& name) const;
  rtl::Variant GetMetaByIdMulti(const std::string& id, int32_t imageIndex) const;
  rtl::Variant GetSaveMetaById(const std::string& name) const;
  rtl::Variant GetSaveMetaByIdMulti(const std::string& id, int32_t imageIndex) const;
  // The loaded item at a position of the (case-insensitively) sorted list; nil outside it.
  const TMetadataItem* GetMetaByIdx(int32_t index) const;
  bool HasMetaItem(const std::string& id, int32_t imageIndex = 0) const;
  bool HasMetaItemForSaving(const std::string& id, int32_t imageIndex = 0) const;
  void ClearMetaItems();
  void ClearMetaItemsForSaving();
  void CopyLoadedMetaItemsForSaving();
  static std::string GetMetaItemName(const std::string& id, int32_t imageIndex);
  // Sizes of zero or below (or not finite) are never divided by: such items count as absent.
  bool GetPhysicalPixelSize(TResolutionUnit unit, float& xSize, float& ySize, bool metaForSave = false,
                            int32_t imageIndex = 0) const;
  void SetPhysicalPixelSize(TResolutionUnit unit, float xSize, float ySize, bool metaForSave = false,
                            int32_t imageIndex = 0);
  int32_t MetaItemCount() const { return static_cast<int32_t>(FLoadMetaItems.size()); }

private:
  struct CiLess {
    bool operator()(const std::string& a, const std::string& b) const;
  };
  using ItemList = std::map<std::string, std::unique_ptr<TMetadataItem>, CiLess>;
  static void Put(ItemList& list, const std::string& id, const rtl::Variant& value, int32_t imageIndex);
  static rtl::Variant Get(const ItemList& list, const std::string& name);
  ItemList FLoadMetaItems;
  ItemList FSaveMetaItems;
};

// The metadata object of the calling thread.
TMetadata& GlobalMetadata();

// ---- codecs

// What a file's header declares, read without decoding its pixels.
struct TImageFileHeader {
  int32_t Width = 0;  // of the first picture, as stored
  int32_t Height = 0;
  TImageFormat Format = ifUnknown;  // what a load gives the first picture
  // Pictures a load gives (pages, frames, mipmap levels); 0 where counting them would mean
  // reading through the data (a GIF's frames, an animated PNG's are counted from its header).
  int32_t PageCount = 1;
  // How the stored rows are turned to be upright, as the Exif values 1 to 8 (a JPEG's Exif, a
  // TIFF's tag); 1 for formats that have none.
  int32_t Orientation = 1;
  // Where the small JPEG of a JPEG's Exif data lies in the file (none when its size is 0).
  int64_t ThumbnailOffset = 0;
  uint32_t ThumbnailSize = 0;
};

class TImageFileFormat : public rtl::TObject {
public:
  TImageFileFormat();
  ~TImageFileFormat() override;
  TImageFileFormat(const TImageFileFormat&) = delete;
  TImageFileFormat& operator=(const TImageFileFormat&) = delete;
  const char* ClassName() const override { return "TImageFileFormat"; }

  // Second construction step (a constructor cannot reach the derived DefineFormat):
  // sets the name, takes the metadata object (the global one for nil) and defines the format.
  void Construct(TMetadata* metadata = nullptr);

  bool LoadFromFile(const std::string& fileName, TDynImageDataArray& images, bool onlyFirstLevel = false);
  bool LoadFromStream(rtl::TStream& stream, TDynImageDataArray& images, bool onlyFirstLevel = false);
  bool LoadFromMemory(void* data, int32_t size, TDynImageDataArray& images, bool onlyFirstLevel = false);
  // Files are written to a temporary file beside the target and renamed over it on success.
  bool SaveToFile(const std::string& fileName, const TDynImageDataArray& images, bool onlyFirstLevel = false);
  bool SaveToStream(rtl::TStream& stream, const TDynImageDataArray& images, bool onlyFirstLevel = false);
  // size: capacity in, bytes written out. A save that does not fit reports false.
  bool SaveToMemory(void* data, int32_t& size, const TDynImageDataArray& images, bool onlyFirstLevel = false);
  // The header alone, with the checks a load makes of it: false for data of another format,
  // EImagingError for a damaged header or a size beyond the picture limit. Reads no pixel data.
  // `page` picks a TIFF directory (false past the last); other formats describe their first
  // picture whatever it is.
  bool LoadHeaderFromFile(const std::string& fileName, TImageFileHeader& header, int32_t page = 0);
  bool LoadHeaderFromMemory(const void* data, int32_t size, TImageFileHeader& header, int32_t page = 0);
  bool MakeCompatible(const TImageData& image, TImageData& compatible, bool& mustBeFreed);
  bool TestFileName(const std::string& fileName) const;
  virtual bool TestFormat(TImagingHandle handle);
  virtual void CheckOptionsValidity();
  virtual TImageFormats GetSupportedFormats() const;

  const std::string& Name() const { return FName; }
  bool CanLoad() const { return (FFeatures & ffLoad) != 0; }
  bool CanSave() const { return (FFeatures & ffSave) != 0; }
  bool IsMultiImageFormat() const { return (FFeatures & ffMultiImage) != 0; }
  const rtl::TStringList& Extensions() const { return FExtensions; }
  const rtl::TStringList& Masks() const { return FMasks; }
  TImageFormats SupportedFormats() const { return GetSupportedFormats(); }
  TMetadata& Metadata() const { return *FMetadata; }
  // The first extension, "" when the codec has none.
  std::string DefaultExtension() const;

protected:
  virtual void DefineFormat();
  virtual bool LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel);
  // The header from the handle's position on (the content test has passed); false when the
  // codec has no header step.
  virtual bool ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page);
  virtual bool SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index);
  virtual void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info);
  virtual bool IsImageSupported(const TImageData& image);
  virtual TOpenMode GetSaveOpenMode() const { return omCreate; }

  bool PrepareLoad(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel);
  bool PostLoadCheck(TDynImageDataArray& images, bool loadResult);
  bool PrepareSave(TImagingHandle handle, const TDynImageDataArray& images, int32_t& index);
  // Opens a temporary file beside the target with the file set, lets write fill it, and renames
  // it over the target when write succeeds; otherwise (or on an exception) the target is untouched.
  bool SaveFileVia(const std::string& fileName, const std::function<bool(TImagingHandle)>& write);
  void AddMasks(const std::string& masks);
  TImageFormatInfo FormatInfoOf(TImageFormat format) const;

  rtl::TStringList FExtensions;
  rtl::TStringList FMasks;
  std::string FName;
  TFileFormatFeatures FFeatures = 0;
  TImageFormats FSupportedFormats;
  int32_t FFirstIdx = 0;
  int32_t FLastIdx = 0;
  TMetadata* FMetadata = nullptr;

private:
  enum class IOKind { File, Stream, Memory };
  // Makes the set of the source kind current and returns it.
  static TIOFunctions SetIOFor(IOKind kind);
  // The content test, with the handle put back where it started.
  bool TestAtStart(TImagingHandle handle);
  bool DoHeader(IOKind kind, const void* source, const std::string& what, TImageFileHeader& header,
                int32_t page);
  bool DoLoad(IOKind kind, const void* source, const std::string& what, TDynImageDataArray& images,
              bool onlyFirstLevel);
  bool SaveThrough(TImagingHandle handle, const TDynImageDataArray& images, bool onlyFirstLevel);
  bool SaveOneFile(const std::string& fileName, const TDynImageDataArray& images, int32_t index);
};

// ---- registry (the order of registration decides which codec wins a content test)

void RegisterImageFileFormat(std::unique_ptr<TImageFileFormat> codec);
template <class T>
void RegisterImageFileFormat() {
  RegisterImageFileFormat(std::make_unique<T>());
}
int32_t GetFileFormatCount();
TImageFileFormat* GetFileFormatAtIndex(int32_t index);
TImageFileFormat* FindImageFileFormatByExt(const std::string& ext);
TImageFileFormat* FindImageFileFormatByName(const std::string& fileName);
template <class T>
T* FindImageFileFormatByClass() {
  for (int32_t i = 0; i < GetFileFormatCount(); ++i)
    if (auto* p = dynamic_cast<T*>(GetFileFormatAtIndex(i))) return p;
  return nullptr;
}
void FreeImageFileFormats();

// Default extension of the codec that reads the file ("" when none); the open error passes.
std::string DetermineFileFormat(const std::string& fileName);
std::string DetermineStreamFormat(rtl::TStream& stream);

// The header of a file or of bytes, by the codec a load would choose (see LoadHeaderFromFile);
// false when no codec reads them.
bool GetImageFileHeader(const std::string& fileName, TImageFileHeader& header, int32_t page = 0);
bool GetImageMemoryHeader(const void* data, int32_t size, TImageFileHeader& header, int32_t page = 0);

bool LoadImageFromFile(const std::string& fileName, TImageData& image);
bool LoadImageFromStream(rtl::TStream& stream, TImageData& image);
bool LoadMultiImageFromFile(const std::string& fileName, TDynImageDataArray& images);
bool LoadMultiImageFromStream(rtl::TStream& stream, TDynImageDataArray& images);
bool SaveImageToFile(const std::string& fileName, const TImageData& image);
bool SaveImageToStream(const std::string& ext, rtl::TStream& stream, const TImageData& image);
bool SaveMultiImageToFile(const std::string& fileName, const TDynImageDataArray& images);
bool SaveMultiImageToStream(const std::string& ext, rtl::TStream& stream, const TDynImageDataArray& images);

}  // namespace imaging
