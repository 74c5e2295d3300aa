#pragma once
// Reference-counted objects over the GDI+ flat interface. Each object owns one native object and
// is held through its interface (a shared pointer); every call GDI+ answers with a status other
// than Ok raises EGdipError. StartupGdiPlus runs once at program start, ShutdownGdiPlus at exit.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "gdiplus_flat/GdiPlusFlat.h"
#include "rtl/Exceptions.h"

namespace rtl {
class TStream;
}

namespace imaging {

enum class TGPStatus : uint8_t {
  Ok,
  GenericError,
  InvalidParameter,
  OutOfMemory,
  ObjectBusy,
  InsufficientBuffer,
  NotImplemented,
  Win32Error,
  WrongState,
  Aborted,
  FileNotFound,
  ValueOverflow,
  AccessDenied,
  UnknownImageFormat,
  FontFamilyNotFound,
  FontStyleNotFound,
  NotTrueTypeFont,
  UnsupportedGdiplusVersion,
  GdiplusNotInitialized,
  PropertyNotFound,
  PropertyNotSupported,
};

// "(GDI+ Error) " and the status text; a Win32 error adds the system's text of the last error.
class EGdipError : public rtl::Exception {
public:
  explicit EGdipError(TGPStatus status);
  const char* ClassName() const noexcept override { return "EGdipError"; }
  TGPStatus Status() const { return FStatus; }

private:
  TGPStatus FStatus;
};

// Raises EGdipError for any status but Ok.
void GdipCheck(gdip::GpStatus status);

using TGUID = gdip::GUID;
using TGPColor = gdip::ARGB;
using TGPPixelFormat = gdip::PixelFormat;
using TGPImageType = gdip::ImageType;
using TGPUnit = gdip::Unit;
using TGPRotateFlipType = gdip::RotateFlipType;
using TGPRect = gdip::Rect;
using TGPRectF = gdip::RectF;
using TGPSizeF = gdip::SizeF;
using TGPBitmapData = gdip::BitmapData;
using TPropID = gdip::PROPID;

class TGPImage;
class TGPBitmap;
class TGPImageFormat;
class TGPEncoderParameters;
class TGPColorPalette;
class TGPPropertyItem;
template <class T>
class TGPArray;

using IGPImage = std::shared_ptr<TGPImage>;
using IGPBitmap = std::shared_ptr<TGPBitmap>;
using IGPImageFormat = std::shared_ptr<TGPImageFormat>;
using IGPEncoderParameters = std::shared_ptr<TGPEncoderParameters>;
using IGPColorPalette = std::shared_ptr<TGPColorPalette>;
using IGPPropertyItem = std::shared_ptr<TGPPropertyItem>;
template <class T>
using IGPArray = std::shared_ptr<TGPArray<T>>;
using IGPFrameDimensions = IGPArray<TGUID>;
using IGPPropIdList = IGPArray<uint32_t>;
using IGPPropertyItems = IGPArray<IGPPropertyItem>;

// ---------------------------------------------------------------------------------------------

// Owns one native GDI+ object. Instances live in memory from GdipAlloc.
class TGdiplusBase {
public:
  virtual ~TGdiplusBase();
  TGdiplusBase(const TGdiplusBase&) = delete;
  TGdiplusBase& operator=(const TGdiplusBase&) = delete;

  void* NativeHandle() const { return FNativeHandle; }
  void SetNativeHandle(void* handle) { FNativeHandle = handle; }

  static void* operator new(size_t size);
  static void operator delete(void* p) noexcept;

protected:
  TGdiplusBase() = default;
  void* FNativeHandle = nullptr;
};

class TGPImage : public TGdiplusBase {
public:
  explicit TGPImage(const std::string& fileName, bool useEmbeddedColorManagement = false);
  explicit TGPImage(rtl::TStream& stream, bool useEmbeddedColorManagement = false);
  ~TGPImage() override;
  static IGPImage FromFile(const std::string& fileName, bool useEmbeddedColorManagement = false);
  static IGPImage FromStream(rtl::TStream& stream, bool useEmbeddedColorManagement = false);

  gdip::GpImage* Native() const { return static_cast<gdip::GpImage*>(FNativeHandle); }

  TGPImageType GetType() const;
  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  float GetHorizontalResolution() const;
  float GetVerticalResolution() const;
  uint32_t GetFlags() const;
  TGUID GetRawFormat() const;
  TGPPixelFormat GetPixelFormat() const;
  IGPColorPalette GetPalette() const;
  void SetPalette(const IGPColorPalette& palette);
  IGPPropIdList GetPropertyIdList() const;
  IGPPropertyItems GetAllPropertyItems() const;
  IGPImage Clone() const;
  // The format is required (an assertion otherwise). The forms with an identifier take a format
  // identifier, saved by the cached format's encoder, or an encoder's own identifier.
  void Save(const std::string& fileName, const IGPImageFormat& format,
            const IGPEncoderParameters& params = nullptr);
  void Save(const std::string& fileName, const TGUID& formatOrEncoder,
            const IGPEncoderParameters& params = nullptr);
  void Save(rtl::TStream& stream, const IGPImageFormat& format, const IGPEncoderParameters& params = nullptr);
  void Save(rtl::TStream& stream, const TGUID& formatOrEncoder, const IGPEncoderParameters& params = nullptr);
  void SaveAdd(const IGPEncoderParameters& params);
  // A nil image raises EGdipError with InvalidParameter.
  void SaveAdd(const IGPImage& newImage, const IGPEncoderParameters& params);
  TGPSizeF GetPhysicalDimension() const;
  TGPRectF GetBounds(TGPUnit& unit) const;
  IGPImage GetThumbnailImage(uint32_t thumbWidth, uint32_t thumbHeight) const;
  IGPFrameDimensions GetFrameDimensionsList() const;
  uint32_t GetFrameCount(const TGUID& dimensionID) const;
  void SelectActiveFrame(const TGUID& dimensionID, uint32_t frameIndex);
  void RotateFlip(TGPRotateFlipType rotateFlipType);
  IGPPropertyItem GetPropertyItem(TPropID propId) const;
  void SetPropertyItem(const IGPPropertyItem& item);
  void RemovePropertyItem(TPropID propId);
  IGPEncoderParameters GetEncoderParameterList(const TGUID& clsidEncoder) const;

protected:
  TGPImage() = default;
  // Takes over a native image (disposed with this object).
  struct Adopt {};
  TGPImage(Adopt, gdip::GpImage* native) { FNativeHandle = native; }
};

class TGPBitmap : public TGPImage {
public:
  explicit TGPBitmap(const std::string& fileName, bool useEmbeddedColorManagement = false);
  explicit TGPBitmap(rtl::TStream& stream, bool useEmbeddedColorManagement = false);
  TGPBitmap(const gdip::BITMAPINFO& bitmapInfo, void* bitmapData);
  TGPBitmap(gdip::HBITMAP hbm, gdip::HPALETTE hpal);
  explicit TGPBitmap(gdip::HICON hicon);
  TGPBitmap(gdip::HINSTANCE hInstance, const std::string& bitmapName);
  explicit TGPBitmap(gdip::IDirectDrawSurface7* surface);
  // The caller's pixel memory, which must outlive the bitmap.
  TGPBitmap(int32_t width, int32_t height, int32_t stride, TGPPixelFormat format, uint8_t* scan0);
  TGPBitmap(int32_t width, int32_t height, gdip::GpGraphics* target);
  TGPBitmap(int32_t width, int32_t height, TGPPixelFormat format = gdip::PixelFormat32bppARGB);

  static IGPBitmap FromFile(const std::string& fileName, bool useEmbeddedColorManagement = false);
  static IGPBitmap FromStream(rtl::TStream& stream, bool useEmbeddedColorManagement = false);
  static IGPBitmap FromBitmapInfo(const gdip::BITMAPINFO& bitmapInfo, void* bitmapData);
  static IGPBitmap FromHBitmap(gdip::HBITMAP hbm, gdip::HPALETTE hpal);
  static IGPBitmap FromHIcon(gdip::HICON hicon);
  static IGPBitmap FromResource(gdip::HINSTANCE hInstance, const std::string& bitmapName);
  static IGPBitmap FromDirectDrawSurface7(gdip::IDirectDrawSurface7* surface);
  static IGPBitmap FromScan0(int32_t width, int32_t height, int32_t stride, TGPPixelFormat format,
                             uint8_t* scan0);
  static IGPBitmap FromGraphics(int32_t width, int32_t height, gdip::GpGraphics* target);
  static IGPBitmap FromScan0(int32_t width, int32_t height,
                             TGPPixelFormat format = gdip::PixelFormat32bppARGB);

  gdip::GpBitmap* NativeBitmap() const { return static_cast<gdip::GpBitmap*>(FNativeHandle); }

  TGPColor GetPixel(int32_t x, int32_t y) const;
  void SetPixel(int32_t x, int32_t y, TGPColor color);
  // The whole bitmap in its own pixel format, or an area in a given one.
  IGPBitmap Clone() const;
  IGPBitmap Clone(const TGPRect& rect, TGPPixelFormat format) const;
  IGPBitmap Clone(int32_t x, int32_t y, int32_t width, int32_t height, TGPPixelFormat format) const;
  IGPBitmap Clone(const TGPRectF& rect, TGPPixelFormat format) const;
  IGPBitmap Clone(float x, float y, float width, float height, TGPPixelFormat format) const;
  TGPBitmapData LockBits(const TGPRect& rect, uint32_t flags, TGPPixelFormat format);
  void UnlockBits(TGPBitmapData& data);
  void SetResolution(float xdpi, float ydpi);
  // No such handles on this platform: NotImplemented.
  gdip::HBITMAP GetHBitmap(TGPColor colorBackground) const;
  gdip::HICON GetHIcon() const;

private:
  TGPBitmap(Adopt, gdip::GpBitmap* native) : TGPImage(Adopt{}, reinterpret_cast<gdip::GpImage*>(native)) {}
  friend class TGPImage;
};

// An image format: its identifier and its encoder's.
class TGPImageFormat {
public:
  explicit TGPImageFormat(const TGUID& guid) : FGuid(guid), FCodecId{} {}
  TGPImageFormat(const TGUID& guid, const TGUID& codecId) : FGuid(guid), FCodecId(codecId) {}
  TGUID Guid() const { return FGuid; }
  TGUID CodecId() const { return FCodecId; }
  // The cached format with that identifier (BMP, GIF, JPEG, PNG, TIFF), or nil.
  static IGPImageFormat FindByFormatId(const TGUID& guid);

private:
  TGUID FGuid;
  TGUID FCodecId;
};

// The five cached formats, built from the encoder list on the first request.
IGPImageFormat ImageFormatBmp();
IGPImageFormat ImageFormatJpeg();
IGPImageFormat ImageFormatGif();
IGPImageFormat ImageFormatTiff();
IGPImageFormat ImageFormatPng();

void StartupGdiPlus();
void ShutdownGdiPlus();

// ---------------------------------------------------------------------------------------------

// One record of an encoder parameter list; Value points into the list's value buffer.
struct TGPEncoderParameter {
  TGUID Guid;
  uint32_t NumberOfValues;
  uint32_t ValueType;
  const void* Value;
};

class TGPEncoderParameterEnumerator {
public:
  explicit TGPEncoderParameterEnumerator(const TGPEncoderParameters& params) : FParams(params) {}
  bool MoveNext();
  TGPEncoderParameter Current() const;

private:
  int64_t FIndex = -1;
  const TGPEncoderParameters& FParams;
};

class TGPEncoderParameters {
public:
  TGPEncoderParameters() = default;
  // A copy of a list GDI+ gave.
  explicit TGPEncoderParameters(const gdip::EncoderParameters* native);

  uint32_t Count() const { return uint32_t(FParams.size()); }
  TGPEncoderParameter Param(uint32_t index) const;
  // The block handed to GDI+: the count, then the records; rebuilt after a change.
  const gdip::EncoderParameters* NativeParams();
  TGPEncoderParameterEnumerator GetEnumerator() const { return TGPEncoderParameterEnumerator(*this); }

  // Bytes (type 1, or 7 "undefined" on request), an ASCII text with its terminating zero (2),
  // 16-bit (3) and 32-bit values (4), rationals (5), ranges of 32-bit values (6) and of
  // rationals (8). Arrays hold at least one value, paired arrays equally many.
  void Add(const TGUID& guid, uint8_t value, bool undefined = false);
  void Add(const TGUID& guid, std::span<const uint8_t> values, bool undefined = false);
  void Add(const TGUID& guid, const std::string& value);
  void Add(const TGUID& guid, uint16_t value);
  void Add(const TGUID& guid, std::span<const uint16_t> values);
  void Add(const TGUID& guid, uint32_t value);
  void Add(const TGUID& guid, std::span<const uint32_t> values);
  void AddRational(const TGUID& guid, uint32_t numerator, uint32_t denominator);
  void AddRational(const TGUID& guid, std::span<const uint32_t> numerators,
                   std::span<const uint32_t> denominators);
  void AddRange(const TGUID& guid, uint32_t low, uint32_t high);
  void AddRange(const TGUID& guid, std::span<const uint32_t> lows, std::span<const uint32_t> highs);
  void AddRationalRange(const TGUID& guid, uint32_t numerator1, uint32_t denominator1, uint32_t numerator2,
                        uint32_t denominator2);
  void AddRationalRange(const TGUID& guid, std::span<const uint32_t> numerators1,
                        std::span<const uint32_t> denominators1, std::span<const uint32_t> numerators2,
                        std::span<const uint32_t> denominators2);

private:
  struct Record {
    TGUID Guid;
    uint32_t NumberOfValues;
    uint32_t ValueType;
    size_t Offset;  // into FValues; pointers are made when the native block is built
  };
  void AddRecord(const TGUID& guid, uint32_t count, uint32_t type, const void* values, size_t bytes);

  std::vector<Record> FParams;
  std::vector<uint8_t> FValues;
  std::vector<uint8_t> FNativeParams;
  bool FModified = true;
};

class TGPColorPalette {
public:
  explicit TGPColorPalette(uint32_t count);
  uint32_t Flags() const { return FData[0]; }
  void SetFlags(uint32_t value) { FData[0] = value; }
  uint32_t Count() const { return FData[1]; }
  TGPColor Entry(uint32_t index) const;
  void SetEntry(uint32_t index, TGPColor value);
  gdip::ColorPalette* NativePalette() { return reinterpret_cast<gdip::ColorPalette*>(FData.data()); }
  TGPColor* EntryPtr() { return FData.data() + 2; }

private:
  std::vector<uint32_t> FData;  // flags, count, entries
};

class TGPPropertyItem {
public:
  TGPPropertyItem() = default;
  // A copy of an item GDI+ gave, value included.
  explicit TGPPropertyItem(const gdip::PropertyItem& item);
  TPropID Id() const { return FData.id; }
  void SetId(TPropID value) { FData.id = value; }
  uint32_t Length() const { return FData.length; }
  void SetLength(uint32_t value) { FData.length = value; }
  uint16_t ValueType() const { return FData.type; }
  void SetValueType(uint16_t value) { FData.type = value; }
  void* Value() const { return FData.value; }
  // The caller keeps the memory alive while the item refers to it.
  void SetValue(void* value) { FData.value = value; }
  gdip::PropertyItem* NativeItem() { return &FData; }

private:
  gdip::PropertyItem FData{};
  std::vector<uint8_t> FValue;
};

template <class T>
class TGPArray {
public:
  explicit TGPArray(uint32_t count = 0) : FItems(count) {}
  uint32_t Count() const { return uint32_t(FItems.size()); }
  void SetCount(uint32_t value) { FItems.resize(value); }
  const T& Item(uint32_t index) const {
    RTL_ASSERT(index < FItems.size(), "array index out of range");
    return FItems[index];
  }
  void SetItem(uint32_t index, const T& value) {
    RTL_ASSERT(index < FItems.size(), "array index out of range");
    FItems[index] = value;
  }
  T* ItemPtr() { return FItems.data(); }
  typename std::vector<T>::const_iterator begin() const { return FItems.begin(); }
  typename std::vector<T>::const_iterator end() const { return FItems.end(); }

private:
  std::vector<T> FItems;
};

}  // namespace imaging
