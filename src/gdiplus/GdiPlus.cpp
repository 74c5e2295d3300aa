#include "GdiPlus.h"

#include <cstring>
#include <new>

#include "rtl/Format.h"
#include "rtl/SysUtils.h"

namespace imaging {

using namespace gdip;

namespace {

std::string StatusText(TGPStatus status) {
  switch (status) {
    case TGPStatus::GenericError:
      return "Generic Error";
    case TGPStatus::InvalidParameter:
      return "One of the arguments passed to the method was not valid";
    case TGPStatus::OutOfMemory:
      return "Out of Memory";
    case TGPStatus::ObjectBusy:
      return "One of the arguments is already in use in another thread";
    case TGPStatus::InsufficientBuffer:
      return "The specified buffer is not large enough to hold the data to be received";
    case TGPStatus::NotImplemented:
      return "Method is not implemented";
    case TGPStatus::Win32Error:
      return "Win32 Error: " + rtl::SysErrorMessage(rtl::GetLastOSError());
    case TGPStatus::WrongState:
      return "The object is in an invalid state";
    case TGPStatus::Aborted:
      return "The method was aborted";
    case TGPStatus::FileNotFound:
      return "The specified image file or metafile cannot be found";
    case TGPStatus::ValueOverflow:
      return "The method performed an arithmetic operation that produces a numeric overflow";
    case TGPStatus::AccessDenied:
      return "A write operation is not allowed on the specified file";
    case TGPStatus::UnknownImageFormat:
      return "The specified image file format is not known";
    case TGPStatus::FontFamilyNotFound:
      return "The specified font family cannot be found";
    case TGPStatus::FontStyleNotFound:
      return "The specified style is not available for the specified font family";
    case TGPStatus::NotTrueTypeFont:
      return "The specified font is not a TrueType font";
    case TGPStatus::UnsupportedGdiplusVersion:
      return "The version of GDI+ installed on the system is incompatible with the requested version";
    case TGPStatus::GdiplusNotInitialized:
      return "GDI+ is not initialized";
    case TGPStatus::PropertyNotFound:
      return "The specified property does not exist in the image";
    case TGPStatus::PropertyNotSupported:
      return "The specified property is not supported by the format of the image";
    default:
      return rtl::Format("Unknown error: %d", int(status));
  }
}

// Process-wide state: the start-up token and the cached formats.
struct FormatCache {
  bool built = false;
  IGPImageFormat bmp, jpeg, gif, tiff, png;
};
uintptr_t gToken = 0;
GdiplusStartupInput gStartupInput;
FormatCache gFormats;

void LoadImageFormats() {
  if (gFormats.built) return;
  uint32_t count = 0, size = 0;
  GdipCheck(GdipGetImageEncodersSize(&count, &size));
  FormatCache cache;
  if (size > 0) {
    std::vector<uint8_t> buffer(size);
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(buffer.data());
    GdipCheck(GdipGetImageEncoders(count, size, codecs));
    for (uint32_t i = 0; i < count; ++i) {
      const ImageCodecInfo& c = codecs[i];
      IGPImageFormat* slot = c.FormatID == ImageFormatBMP    ? &cache.bmp
                             : c.FormatID == ImageFormatJPEG ? &cache.jpeg
                             : c.FormatID == ImageFormatGIF  ? &cache.gif
                             : c.FormatID == ImageFormatTIFF ? &cache.tiff
                             : c.FormatID == ImageFormatPNG  ? &cache.png
                                                             : nullptr;
      if (slot) *slot = std::make_shared<TGPImageFormat>(c.FormatID, c.Clsid);
    }
  }
  RTL_ASSERT(cache.bmp && cache.jpeg && cache.gif && cache.tiff && cache.png, "GDI+ lacks an image encoder");
  cache.built = true;
  gFormats = std::move(cache);
}

const EncoderParameters* NativeOf(const IGPEncoderParameters& params) {
  return params ? params->NativeParams() : nullptr;
}

// The encoder for a format identifier: the cached format's, else the identifier itself.
CLSID EncoderFor(const TGUID& id) {
  IGPImageFormat f = TGPImageFormat::FindByFormatId(id);
  return f ? f->CodecId() : id;
}

}  // namespace

EGdipError::EGdipError(TGPStatus status)
    : rtl::Exception("(GDI+ Error) " + StatusText(status)), FStatus(status) {}

void GdipCheck(GpStatus status) {
  if (status == gdip::Ok) return;
  // Made before the throw, while errno still holds the system error of a Win32Error.
  EGdipError error{TGPStatus(uint8_t(status))};
  throw error;
}

// ---- base -------------------------------------------------------------------------------------

TGdiplusBase::~TGdiplusBase() = default;

void* TGdiplusBase::operator new(size_t size) {
  void* p = GdipAlloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void TGdiplusBase::operator delete(void* p) noexcept { GdipFree(p); }

// ---- images ------------------------------------------------------------------------------------

TGPImage::TGPImage(const std::string& fileName, bool useEmbeddedColorManagement) {
  GpImage* native = nullptr;
  GdipCheck(useEmbeddedColorManagement ? GdipLoadImageFromFileICM(fileName.c_str(), &native)
                                       : GdipLoadImageFromFile(fileName.c_str(), &native));
  FNativeHandle = native;
}

TGPImage::TGPImage(rtl::TStream& stream, bool useEmbeddedColorManagement) {
  GpImage* native = nullptr;
  GdipCheck(useEmbeddedColorManagement ? GdipLoadImageFromStreamICM(&stream, &native)
                                       : GdipLoadImageFromStream(&stream, &native));
  FNativeHandle = native;
}

TGPImage::~TGPImage() {
  if (FNativeHandle) GdipDisposeImage(Native());
}

IGPImage TGPImage::FromFile(const std::string& fileName, bool useEmbeddedColorManagement) {
  return IGPImage(new TGPImage(fileName, useEmbeddedColorManagement));
}

IGPImage TGPImage::FromStream(rtl::TStream& stream, bool useEmbeddedColorManagement) {
  return IGPImage(new TGPImage(stream, useEmbeddedColorManagement));
}

TGPImageType TGPImage::GetType() const {
  ImageType t = ImageTypeUnknown;
  GdipCheck(GdipGetImageType(Native(), &t));
  return t;
}

uint32_t TGPImage::GetWidth() const {
  uint32_t v = 0;
  GdipCheck(GdipGetImageWidth(Native(), &v));
  return v;
}

uint32_t TGPImage::GetHeight() const {
  uint32_t v = 0;
  GdipCheck(GdipGetImageHeight(Native(), &v));
  return v;
}

float TGPImage::GetHorizontalResolution() const {
  float v = 0;
  GdipCheck(GdipGetImageHorizontalResolution(Native(), &v));
  return v;
}

float TGPImage::GetVerticalResolution() const {
  float v = 0;
  GdipCheck(GdipGetImageVerticalResolution(Native(), &v));
  return v;
}

uint32_t TGPImage::GetFlags() const {
  uint32_t v = 0;
  GdipCheck(GdipGetImageFlags(Native(), &v));
  return v;
}

TGUID TGPImage::GetRawFormat() const {
  TGUID v{};
  GdipCheck(GdipGetImageRawFormat(Native(), &v));
  return v;
}

TGPPixelFormat TGPImage::GetPixelFormat() const {
  TGPPixelFormat v = 0;
  GdipCheck(GdipGetImagePixelFormat(Native(), &v));
  return v;
}

IGPColorPalette TGPImage::GetPalette() const {
  int32_t size = 0;
  GdipCheck(GdipGetImagePaletteSize(Native(), &size));
  std::vector<uint32_t> block((size_t(size) + 3) / 4 + 2, 0);
  GdipCheck(GdipGetImagePalette(Native(), reinterpret_cast<ColorPalette*>(block.data()), size));
  auto p = std::make_shared<TGPColorPalette>(block[1]);
  p->SetFlags(block[0]);
  for (uint32_t i = 0; i < block[1]; ++i) p->SetEntry(i, block[2 + i]);
  return p;
}

void TGPImage::SetPalette(const IGPColorPalette& palette) {
  GdipCheck(GdipSetImagePalette(Native(), palette ? palette->NativePalette() : nullptr));
}

IGPPropIdList TGPImage::GetPropertyIdList() const {
  uint32_t count = 0;
  GdipCheck(GdipGetPropertyCount(Native(), &count));
  auto list = std::make_shared<TGPArray<uint32_t>>(count);
  if (count > 0) GdipCheck(GdipGetPropertyIdList(Native(), count, list->ItemPtr()));
  return list;
}

IGPPropertyItems TGPImage::GetAllPropertyItems() const {
  uint32_t size = 0, count = 0;
  GdipCheck(GdipGetPropertySize(Native(), &size, &count));
  auto items = std::make_shared<TGPArray<IGPPropertyItem>>(count);
  if (count > 0) {
    std::vector<uint64_t> buffer((size + 7) / 8);
    auto* native = reinterpret_cast<PropertyItem*>(buffer.data());
    GdipCheck(GdipGetAllPropertyItems(Native(), size, count, native));
    for (uint32_t i = 0; i < count; ++i) items->SetItem(i, std::make_shared<TGPPropertyItem>(native[i]));
  }
  return items;
}

IGPImage TGPImage::Clone() const {
  GpImage* native = nullptr;
  GdipCheck(GdipCloneImage(Native(), &native));
  return IGPImage(new TGPImage(Adopt{}, native));
}

void TGPImage::Save(const std::string& fileName, const IGPImageFormat& format,
                    const IGPEncoderParameters& params) {
  RTL_ASSERT(format != nullptr, "an image is saved in a format");
  CLSID encoder = format->CodecId();
  GdipCheck(GdipSaveImageToFile(Native(), fileName.c_str(), &encoder, NativeOf(params)));
}

void TGPImage::Save(const std::string& fileName, const TGUID& formatOrEncoder,
                    const IGPEncoderParameters& params) {
  CLSID encoder = EncoderFor(formatOrEncoder);
  GdipCheck(GdipSaveImageToFile(Native(), fileName.c_str(), &encoder, NativeOf(params)));
}

void TGPImage::Save(rtl::TStream& stream, const IGPImageFormat& format, const IGPEncoderParameters& params) {
  RTL_ASSERT(format != nullptr, "an image is saved in a format");
  CLSID encoder = format->CodecId();
  GdipCheck(GdipSaveImageToStream(Native(), &stream, &encoder, NativeOf(params)));
}

void TGPImage::Save(rtl::TStream& stream, const TGUID& formatOrEncoder, const IGPEncoderParameters& params) {
  CLSID encoder = EncoderFor(formatOrEncoder);
  GdipCheck(GdipSaveImageToStream(Native(), &stream, &encoder, NativeOf(params)));
}

void TGPImage::SaveAdd(const IGPEncoderParameters& params) {
  GdipCheck(GdipSaveAdd(Native(), NativeOf(params)));
}

void TGPImage::SaveAdd(const IGPImage& newImage, const IGPEncoderParameters& params) {
  if (!newImage) throw EGdipError(TGPStatus::InvalidParameter);
  GdipCheck(GdipSaveAddImage(Native(), newImage->Native(), NativeOf(params)));
}

TGPSizeF TGPImage::GetPhysicalDimension() const {
  TGPSizeF s{0, 0};
  GdipCheck(GdipGetImageDimension(Native(), &s.Width, &s.Height));
  return s;
}

TGPRectF TGPImage::GetBounds(TGPUnit& unit) const {
  TGPRectF r{0, 0, 0, 0};
  GdipCheck(GdipGetImageBounds(Native(), &r, &unit));
  return r;
}

IGPImage TGPImage::GetThumbnailImage(uint32_t thumbWidth, uint32_t thumbHeight) const {
  GpImage* native = nullptr;
  GdipCheck(GdipGetImageThumbnail(Native(), thumbWidth, thumbHeight, &native, nullptr, nullptr));
  return IGPImage(new TGPImage(Adopt{}, native));
}

IGPFrameDimensions TGPImage::GetFrameDimensionsList() const {
  uint32_t count = 0;
  GdipCheck(GdipImageGetFrameDimensionsCount(Native(), &count));
  auto list = std::make_shared<TGPArray<TGUID>>(count);
  if (count > 0) GdipCheck(GdipImageGetFrameDimensionsList(Native(), list->ItemPtr(), count));
  return list;
}

uint32_t TGPImage::GetFrameCount(const TGUID& dimensionID) const {
  uint32_t count = 0;
  GdipCheck(GdipImageGetFrameCount(Native(), &dimensionID, &count));
  return count;
}

void TGPImage::SelectActiveFrame(const TGUID& dimensionID, uint32_t frameIndex) {
  GdipCheck(GdipImageSelectActiveFrame(Native(), &dimensionID, frameIndex));
}

void TGPImage::RotateFlip(TGPRotateFlipType rotateFlipType) {
  GdipCheck(GdipImageRotateFlip(Native(), rotateFlipType));
}

IGPPropertyItem TGPImage::GetPropertyItem(TPropID propId) const {
  uint32_t size = 0;
  GdipCheck(GdipGetPropertyItemSize(Native(), propId, &size));
  std::vector<uint64_t> buffer((size + 7) / 8 + 1);
  auto* native = reinterpret_cast<PropertyItem*>(buffer.data());
  GdipCheck(GdipGetPropertyItem(Native(), propId, size, native));
  return std::make_shared<TGPPropertyItem>(*native);
}

void TGPImage::SetPropertyItem(const IGPPropertyItem& item) {
  GdipCheck(GdipSetPropertyItem(Native(), item ? item->NativeItem() : nullptr));
}

void TGPImage::RemovePropertyItem(TPropID propId) { GdipCheck(GdipRemovePropertyItem(Native(), propId)); }

IGPEncoderParameters TGPImage::GetEncoderParameterList(const TGUID& clsidEncoder) const {
  uint32_t size = 0;
  GdipCheck(GdipGetEncoderParameterListSize(Native(), &clsidEncoder, &size));
  std::vector<uint64_t> buffer((size + 7) / 8 + 1);
  auto* native = reinterpret_cast<EncoderParameters*>(buffer.data());
  GdipCheck(GdipGetEncoderParameterList(Native(), &clsidEncoder, size, native));
  return std::make_shared<TGPEncoderParameters>(native);
}

// ---- bitmaps -----------------------------------------------------------------------------------

namespace {
template <class F>
GpBitmap* MakeBitmap(F&& create) {
  GpBitmap* native = nullptr;
  GdipCheck(create(&native));
  return native;
}
}  // namespace

TGPBitmap::TGPBitmap(const std::string& fileName, bool useEmbeddedColorManagement) {
  FNativeHandle = MakeBitmap([&](GpBitmap** b) {
    return useEmbeddedColorManagement ? GdipCreateBitmapFromFileICM(fileName.c_str(), b)
                                      : GdipCreateBitmapFromFile(fileName.c_str(), b);
  });
}

TGPBitmap::TGPBitmap(rtl::TStream& stream, bool useEmbeddedColorManagement) {
  FNativeHandle = MakeBitmap([&](GpBitmap** b) {
    return useEmbeddedColorManagement ? GdipCreateBitmapFromStreamICM(&stream, b)
                                      : GdipCreateBitmapFromStream(&stream, b);
  });
}

TGPBitmap::TGPBitmap(const BITMAPINFO& bitmapInfo, void* bitmapData) {
  FNativeHandle =
      MakeBitmap([&](GpBitmap** b) { return GdipCreateBitmapFromGdiDib(&bitmapInfo, bitmapData, b); });
}

TGPBitmap::TGPBitmap(HBITMAP hbm, HPALETTE hpal) {
  FNativeHandle = MakeBitmap([&](GpBitmap** b) { return GdipCreateBitmapFromHBITMAP(hbm, hpal, b); });
}

TGPBitmap::TGPBitmap(HICON hicon) {
  FNativeHandle = MakeBitmap([&](GpBitmap** b) { return GdipCreateBitmapFromHICON(hicon, b); });
}

TGPBitmap::TGPBitmap(HINSTANCE hInstance, const std::string& bitmapName) {
  FNativeHandle = MakeBitmap(
      [&](GpBitmap** b) { return GdipCreateBitmapFromResource(hInstance, bitmapName.c_str(), b); });
}

TGPBitmap::TGPBitmap(IDirectDrawSurface7* surface) {
  FNativeHandle = MakeBitmap([&](GpBitmap** b) { return GdipCreateBitmapFromDirectDrawSurface(surface, b); });
}

TGPBitmap::TGPBitmap(int32_t width, int32_t height, int32_t stride, TGPPixelFormat format, uint8_t* scan0) {
  FNativeHandle = MakeBitmap(
      [&](GpBitmap** b) { return GdipCreateBitmapFromScan0(width, height, stride, format, scan0, b); });
}

TGPBitmap::TGPBitmap(int32_t width, int32_t height, GpGraphics* target) {
  FNativeHandle =
      MakeBitmap([&](GpBitmap** b) { return GdipCreateBitmapFromGraphics(width, height, target, b); });
}

TGPBitmap::TGPBitmap(int32_t width, int32_t height, TGPPixelFormat format) {
  FNativeHandle = MakeBitmap(
      [&](GpBitmap** b) { return GdipCreateBitmapFromScan0(width, height, 0, format, nullptr, b); });
}

IGPBitmap TGPBitmap::FromFile(const std::string& fileName, bool useEmbeddedColorManagement) {
  return IGPBitmap(new TGPBitmap(fileName, useEmbeddedColorManagement));
}
IGPBitmap TGPBitmap::FromStream(rtl::TStream& stream, bool useEmbeddedColorManagement) {
  return IGPBitmap(new TGPBitmap(stream, useEmbeddedColorManagement));
}
IGPBitmap TGPBitmap::FromBitmapInfo(const BITMAPINFO& bitmapInfo, void* bitmapData) {
  return IGPBitmap(new TGPBitmap(bitmapInfo, bitmapData));
}
IGPBitmap TGPBitmap::FromHBitmap(HBITMAP hbm, HPALETTE hpal) { return IGPBitmap(new TGPBitmap(hbm, hpal)); }
IGPBitmap TGPBitmap::FromHIcon(HICON hicon) { return IGPBitmap(new TGPBitmap(hicon)); }
IGPBitmap TGPBitmap::FromResource(HINSTANCE hInstance, const std::string& bitmapName) {
  return IGPBitmap(new TGPBitmap(hInstance, bitmapName));
}
IGPBitmap TGPBitmap::FromDirectDrawSurface7(IDirectDrawSurface7* surface) {
  return IGPBitmap(new TGPBitmap(surface));
}
IGPBitmap TGPBitmap::FromScan0(int32_t width, int32_t height, int32_t stride, TGPPixelFormat format,
                               uint8_t* scan0) {
  return IGPBitmap(new TGPBitmap(width, height, stride, format, scan0));
}
IGPBitmap TGPBitmap::FromGraphics(int32_t width, int32_t height, GpGraphics* target) {
  return IGPBitmap(new TGPBitmap(width, height, target));
}
IGPBitmap TGPBitmap::FromScan0(int32_t width, int32_t height, TGPPixelFormat format) {
  return IGPBitmap(new TGPBitmap(width, height, format));
}

TGPColor TGPBitmap::GetPixel(int32_t x, int32_t y) const {
  TGPColor c = 0;
  GdipCheck(GdipBitmapGetPixel(NativeBitmap(), x, y, &c));
  return c;
}

void TGPBitmap::SetPixel(int32_t x, int32_t y, TGPColor color) {
  GdipCheck(GdipBitmapSetPixel(NativeBitmap(), x, y, color));
}

IGPBitmap TGPBitmap::Clone() const {
  return Clone(0, 0, int32_t(GetWidth()), int32_t(GetHeight()), GetPixelFormat());
}

IGPBitmap TGPBitmap::Clone(const TGPRect& rect, TGPPixelFormat format) const {
  return Clone(rect.X, rect.Y, rect.Width, rect.Height, format);
}

IGPBitmap TGPBitmap::Clone(int32_t x, int32_t y, int32_t width, int32_t height, TGPPixelFormat format) const {
  GpBitmap* native = nullptr;
  GdipCheck(GdipCloneBitmapAreaI(x, y, width, height, format, NativeBitmap(), &native));
  return IGPBitmap(new TGPBitmap(Adopt{}, native));
}

IGPBitmap TGPBitmap::Clone(const TGPRectF& rect, TGPPixelFormat format) const {
  return Clone(rect.X, rect.Y, rect.Width, rect.Height, format);
}

IGPBitmap TGPBitmap::Clone(float x, float y, float width, float height, TGPPixelFormat format) const {
  GpBitmap* native = nullptr;
  GdipCheck(GdipCloneBitmapArea(x, y, width, height, format, NativeBitmap(), &native));
  return IGPBitmap(new TGPBitmap(Adopt{}, native));
}

TGPBitmapData TGPBitmap::LockBits(const TGPRect& rect, uint32_t flags, TGPPixelFormat format) {
  TGPBitmapData data{};
  GdipCheck(GdipBitmapLockBits(NativeBitmap(), &rect, flags, format, &data));
  return data;
}

void TGPBitmap::UnlockBits(TGPBitmapData& data) { GdipCheck(GdipBitmapUnlockBits(NativeBitmap(), &data)); }

void TGPBitmap::SetResolution(float xdpi, float ydpi) {
  GdipCheck(GdipBitmapSetResolution(NativeBitmap(), xdpi, ydpi));
}

HBITMAP TGPBitmap::GetHBitmap(TGPColor colorBackground) const {
  HBITMAP h = nullptr;
  GdipCheck(GdipCreateHBITMAPFromBitmap(NativeBitmap(), &h, colorBackground));
  return h;
}

HICON TGPBitmap::GetHIcon() const {
  HICON h = nullptr;
  GdipCheck(GdipCreateHICONFromBitmap(NativeBitmap(), &h));
  return h;
}

// ---- formats and start-up ----------------------------------------------------------------------

IGPImageFormat TGPImageFormat::FindByFormatId(const TGUID& guid) {
  LoadImageFormats();
  for (const IGPImageFormat* f :
       {&gFormats.bmp, &gFormats.gif, &gFormats.jpeg, &gFormats.png, &gFormats.tiff})
    if (*f && (*f)->Guid() == guid) return *f;
  return nullptr;
}

IGPImageFormat ImageFormatBmp() {
  LoadImageFormats();
  return gFormats.bmp;
}
IGPImageFormat ImageFormatJpeg() {
  LoadImageFormats();
  return gFormats.jpeg;
}
IGPImageFormat ImageFormatGif() {
  LoadImageFormats();
  return gFormats.gif;
}
IGPImageFormat ImageFormatTiff() {
  LoadImageFormats();
  return gFormats.tiff;
}
IGPImageFormat ImageFormatPng() {
  LoadImageFormats();
  return gFormats.png;
}

void StartupGdiPlus() {
  gFormats.built = false;
  gStartupInput = GdiplusStartupInput{1, nullptr, 0, 0};
  // A failed start-up shows in every later call, which then answers "not initialized".
  GdiplusStartup(&gToken, &gStartupInput, nullptr);
}

void ShutdownGdiPlus() {
  GdiplusShutdown(gToken);
  gToken = 0;
  gFormats = FormatCache{};
}

// ---- encoder parameters ------------------------------------------------------------------------

bool TGPEncoderParameterEnumerator::MoveNext() {
  if (FIndex + 1 >= int64_t(FParams.Count())) return false;
  ++FIndex;
  return true;
}

TGPEncoderParameter TGPEncoderParameterEnumerator::Current() const { return FParams.Param(uint32_t(FIndex)); }

namespace {
size_t ValueBytes(uint32_t type, uint32_t count) {
  switch (type) {
    case EncoderParameterValueTypeByte:
    case EncoderParameterValueTypeASCII:
    case EncoderParameterValueTypeUndefined:
      return count;
    case EncoderParameterValueTypeShort:
      return 2 * size_t(count);
    case EncoderParameterValueTypeLong:
      return 4 * size_t(count);
    case EncoderParameterValueTypeRational:
    case EncoderParameterValueTypeLongRange:
      return 8 * size_t(count);
    case EncoderParameterValueTypeRationalRange:
      return 16 * size_t(count);
    default:
      return 0;
  }
}
}  // namespace

TGPEncoderParameters::TGPEncoderParameters(const EncoderParameters* native) {
  if (!native) return;
  const auto* recs = reinterpret_cast<const EncoderParameter*>(reinterpret_cast<const uint8_t*>(native) +
                                                               offsetof(EncoderParameters, Parameter));
  for (uint32_t i = 0; i < native->Count; ++i) {
    const EncoderParameter& p = recs[i];
    size_t bytes = p.Value ? ValueBytes(p.Type, p.NumberOfValues) : 0;
    AddRecord(p.Guid, p.NumberOfValues, p.Type, p.Value, bytes);
  }
}

TGPEncoderParameter TGPEncoderParameters::Param(uint32_t index) const {
  RTL_ASSERT(index < FParams.size(), "encoder parameter index out of range");
  const Record& r = FParams[index];
  return {r.Guid, r.NumberOfValues, r.ValueType, FValues.data() + r.Offset};
}

const EncoderParameters* TGPEncoderParameters::NativeParams() {
  if (FModified || FNativeParams.empty()) {
    // The records point into the value buffer as it is now; it may have moved since the last build.
    FNativeParams.assign(EncoderParametersSize(uint32_t(FParams.size())), 0);
    auto* block = reinterpret_cast<EncoderParameters*>(FNativeParams.data());
    auto* recs =
        reinterpret_cast<EncoderParameter*>(FNativeParams.data() + offsetof(EncoderParameters, Parameter));
    block->Count = uint32_t(FParams.size());
    for (size_t i = 0; i < FParams.size(); ++i) {
      const Record& r = FParams[i];
      recs[i] = EncoderParameter{r.Guid, r.NumberOfValues, r.ValueType, FValues.data() + r.Offset};
    }
    FModified = false;
  }
  return reinterpret_cast<const EncoderParameters*>(FNativeParams.data());
}

void TGPEncoderParameters::AddRecord(const TGUID& guid, uint32_t count, uint32_t type, const void* values,
                                     size_t bytes) {
  // Values start on 8-byte boundaries, as GDI+ reads them in place.
  size_t offset = (FValues.size() + 7) & ~size_t(7);
  FValues.resize(offset + bytes);
  if (bytes) std::memcpy(FValues.data() + offset, values, bytes);
  FParams.push_back(Record{guid, count, type, offset});
  FModified = true;
}

void TGPEncoderParameters::Add(const TGUID& guid, uint8_t value, bool undefined) {
  AddRecord(guid, 1, undefined ? EncoderParameterValueTypeUndefined : EncoderParameterValueTypeByte, &value,
            1);
}

void TGPEncoderParameters::Add(const TGUID& guid, std::span<const uint8_t> values, bool undefined) {
  RTL_ASSERT(!values.empty(), "an encoder parameter has at least one value");
  AddRecord(guid, uint32_t(values.size()),
            undefined ? EncoderParameterValueTypeUndefined : EncoderParameterValueTypeByte, values.data(),
            values.size());
}

void TGPEncoderParameters::Add(const TGUID& guid, const std::string& value) {
  AddRecord(guid, uint32_t(value.size() + 1), EncoderParameterValueTypeASCII, value.c_str(),
            value.size() + 1);
}

void TGPEncoderParameters::Add(const TGUID& guid, uint16_t value) {
  AddRecord(guid, 1, EncoderParameterValueTypeShort, &value, 2);
}

void TGPEncoderParameters::Add(const TGUID& guid, std::span<const uint16_t> values) {
  RTL_ASSERT(!values.empty(), "an encoder parameter has at least one value");
  AddRecord(guid, uint32_t(values.size()), EncoderParameterValueTypeShort, values.data(), 2 * values.size());
}

void TGPEncoderParameters::Add(const TGUID& guid, uint32_t value) {
  AddRecord(guid, 1, EncoderParameterValueTypeLong, &value, 4);
}

void TGPEncoderParameters::Add(const TGUID& guid, std::span<const uint32_t> values) {
  RTL_ASSERT(!values.empty(), "an encoder parameter has at least one value");
  AddRecord(guid, uint32_t(values.size()), EncoderParameterValueTypeLong, values.data(), 4 * values.size());
}

namespace {
// Interleaves paired arrays: a0 b0 a1 b1 ...
std::vector<uint32_t> Interleave(std::initializer_list<std::span<const uint32_t>> arrays) {
  size_t n = arrays.begin()->size();
  RTL_ASSERT(n >= 1, "an encoder parameter has at least one value");
  for (const auto& a : arrays) RTL_ASSERT(a.size() == n, "paired encoder parameter arrays differ in length");
  std::vector<uint32_t> out;
  out.reserve(n * arrays.size());
  for (size_t i = 0; i < n; ++i)
    for (const auto& a : arrays) out.push_back(a[i]);
  return out;
}
}  // namespace

void TGPEncoderParameters::AddRational(const TGUID& guid, uint32_t numerator, uint32_t denominator) {
  uint32_t v[2] = {numerator, denominator};
  AddRecord(guid, 1, EncoderParameterValueTypeRational, v, sizeof v);
}

void TGPEncoderParameters::AddRational(const TGUID& guid, std::span<const uint32_t> numerators,
                                       std::span<const uint32_t> denominators) {
  std::vector<uint32_t> v = Interleave({numerators, denominators});
  AddRecord(guid, uint32_t(numerators.size()), EncoderParameterValueTypeRational, v.data(), 4 * v.size());
}

void TGPEncoderParameters::AddRange(const TGUID& guid, uint32_t low, uint32_t high) {
  uint32_t v[2] = {low, high};
  AddRecord(guid, 1, EncoderParameterValueTypeLongRange, v, sizeof v);
}

void TGPEncoderParameters::AddRange(const TGUID& guid, std::span<const uint32_t> lows,
                                    std::span<const uint32_t> highs) {
  std::vector<uint32_t> v = Interleave({lows, highs});
  AddRecord(guid, uint32_t(lows.size()), EncoderParameterValueTypeLongRange, v.data(), 4 * v.size());
}

void TGPEncoderParameters::AddRationalRange(const TGUID& guid, uint32_t numerator1, uint32_t denominator1,
                                            uint32_t numerator2, uint32_t denominator2) {
  uint32_t v[4] = {numerator1, denominator1, numerator2, denominator2};
  AddRecord(guid, 1, EncoderParameterValueTypeRationalRange, v, sizeof v);
}

void TGPEncoderParameters::AddRationalRange(const TGUID& guid, std::span<const uint32_t> numerators1,
                                            std::span<const uint32_t> denominators1,
                                            std::span<const uint32_t> numerators2,
                                            std::span<const uint32_t> denominators2) {
  std::vector<uint32_t> v = Interleave({numerators1, denominators1, numerators2, denominators2});
  AddRecord(guid, uint32_t(numerators1.size()), EncoderParameterValueTypeRationalRange, v.data(),
            4 * v.size());
}

// ---- palettes and property items -------------------------------------------------------------

TGPColorPalette::TGPColorPalette(uint32_t count) : FData(2 + size_t(count), 0) { FData[1] = count; }

TGPColor TGPColorPalette::Entry(uint32_t index) const {
  RTL_ASSERT(index < Count(), "palette index out of range");
  return FData[2 + index];
}

void TGPColorPalette::SetEntry(uint32_t index, TGPColor value) {
  RTL_ASSERT(index < Count(), "palette index out of range");
  FData[2 + index] = value;
}

TGPPropertyItem::TGPPropertyItem(const PropertyItem& item) : FData(item) {
  const auto* v = static_cast<const uint8_t*>(item.value);
  if (v && item.length) FValue.assign(v, v + item.length);
  FData.value = FValue.empty() ? nullptr : FValue.data();
}

}  // namespace imaging
