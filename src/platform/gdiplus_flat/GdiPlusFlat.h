#pragma once
// The GDI+ flat interface: status-returning functions over opaque images and graphics objects.
// Every function answers with a GpStatus and never throws. Images are bitmaps decoded from JPEG,
// TIFF (pages), PNG, GIF (frames) and BMP data, or bitmaps made in memory; pixels are decoded
// when first needed. File names are UTF-8; streams are the run-time library's TStream.
#include <cstddef>
#include <cstdint>

namespace rtl {
class TStream;
}

namespace gdip {

enum GpStatus : int32_t {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,  // errno holds the system error when this is returned
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};
using CLSID = GUID;

using ARGB = uint32_t;  // 0xAARRGGBB; in memory B, G, R, A
using PixelFormat = int32_t;
using PROPID = uint32_t;

// Pixel formats: bits per pixel in bits 8..15, kind flags above.
constexpr PixelFormat PixelFormatIndexed = 0x00010000;
constexpr PixelFormat PixelFormatGDI = 0x00020000;
constexpr PixelFormat PixelFormatAlpha = 0x00040000;
constexpr PixelFormat PixelFormatPAlpha = 0x00080000;
constexpr PixelFormat PixelFormatExtended = 0x00100000;
constexpr PixelFormat PixelFormatCanonical = 0x00200000;
constexpr PixelFormat PixelFormatUndefined = 0;
constexpr PixelFormat PixelFormatDontCare = 0;
constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
constexpr PixelFormat PixelFormat4bppIndexed = 0x00030402;
constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat16bppGrayScale = 0x00101004;
constexpr PixelFormat PixelFormat16bppRGB555 = 0x00021005;
constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;
constexpr PixelFormat PixelFormat16bppARGB1555 = 0x00061007;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
constexpr PixelFormat PixelFormat48bppRGB = 0x0010300C;
constexpr PixelFormat PixelFormat64bppARGB = 0x0034400D;
constexpr PixelFormat PixelFormat64bppPARGB = 0x001C400E;
constexpr PixelFormat PixelFormat32bppCMYK = 0x0000200F;

enum ImageType : int32_t { ImageTypeUnknown = 0, ImageTypeBitmap = 1, ImageTypeMetafile = 2 };

enum ImageFlags : uint32_t {
  ImageFlagsNone = 0,
  ImageFlagsScalable = 0x0001,
  ImageFlagsHasAlpha = 0x0002,
  ImageFlagsHasTranslucent = 0x0004,
  ImageFlagsPartiallyScalable = 0x0008,
  ImageFlagsColorSpaceRGB = 0x0010,
  ImageFlagsColorSpaceCMYK = 0x0020,
  ImageFlagsColorSpaceGRAY = 0x0040,
  ImageFlagsColorSpaceYCBCR = 0x0080,
  ImageFlagsColorSpaceYCCK = 0x0100,
  ImageFlagsHasRealDPI = 0x1000,
  ImageFlagsHasRealPixelSize = 0x2000,
  ImageFlagsReadOnly = 0x00010000,
  ImageFlagsCaching = 0x00020000,
};

enum Unit : int32_t {
  UnitWorld = 0,
  UnitDisplay = 1,
  UnitPixel = 2,
  UnitPoint = 3,
  UnitInch = 4,
  UnitDocument = 5,
  UnitMillimeter = 6,
};

enum RotateFlipType : int32_t {
  RotateNoneFlipNone = 0,
  Rotate90FlipNone = 1,
  Rotate180FlipNone = 2,
  Rotate270FlipNone = 3,
  RotateNoneFlipX = 4,
  Rotate90FlipX = 5,
  Rotate180FlipX = 6,
  Rotate270FlipX = 7,
};

enum ImageLockMode : uint32_t {
  ImageLockModeRead = 1,
  ImageLockModeWrite = 2,
  ImageLockModeUserInputBuf = 4,
};

enum InterpolationMode : int32_t {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};

enum SmoothingMode : int32_t {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
  SmoothingModeAntiAlias8x8 = 5,
};

enum PaletteFlags : uint32_t {
  PaletteFlagsHasAlpha = 1,
  PaletteFlagsGrayScale = 2,
  PaletteFlagsHalftone = 4
};

// Encoder parameter value types.
enum EncoderParameterValueType : uint32_t {
  EncoderParameterValueTypeByte = 1,
  EncoderParameterValueTypeASCII = 2,
  EncoderParameterValueTypeShort = 3,
  EncoderParameterValueTypeLong = 4,
  EncoderParameterValueTypeRational = 5,
  EncoderParameterValueTypeLongRange = 6,
  EncoderParameterValueTypeUndefined = 7,
  EncoderParameterValueTypeRationalRange = 8,
};

// Values of the compression parameter.
enum EncoderValue : uint32_t {
  EncoderValueCompressionLZW = 2,
  EncoderValueCompressionCCITT3 = 3,
  EncoderValueCompressionCCITT4 = 4,
  EncoderValueCompressionRle = 5,
  EncoderValueCompressionNone = 6,
};

struct SizeF {
  float Width;
  float Height;
};
struct RectF {
  float X;
  float Y;
  float Width;
  float Height;
};
struct Rect {
  int32_t X;
  int32_t Y;
  int32_t Width;
  int32_t Height;
};

struct BitmapData {
  uint32_t Width;
  uint32_t Height;
  int32_t Stride;
  ::gdip::PixelFormat PixelFormat;
  void* Scan0;
  uintptr_t Reserved;
};

// A colour table: Count entries follow the header (declared with one).
struct ColorPalette {
  uint32_t Flags;
  uint32_t Count;
  ARGB Entries[1];
};
constexpr size_t ColorPaletteSize(uint32_t count) {
  return offsetof(ColorPalette, Entries) + 4 * size_t(count);
}

// Property items an animated GIF gives: each frame's delay in hundredths of a second (32-bit
// values, one per frame) and the times it plays again (16 bits, 0: for ever).
constexpr PROPID PropertyTagFrameDelay = 0x5100;
constexpr PROPID PropertyTagLoopCount = 0x5101;
constexpr uint16_t PropertyTagTypeShort = 3;
constexpr uint16_t PropertyTagTypeLong = 4;

struct PropertyItem {
  PROPID id;
  uint32_t length;  // bytes of value
  uint16_t type;
  void* value;
};

struct EncoderParameter {
  GUID Guid;
  uint32_t NumberOfValues;
  uint32_t Type;  // EncoderParameterValueType
  void* Value;
};
// Count records follow the count (declared with one).
struct EncoderParameters {
  uint32_t Count;
  EncoderParameter Parameter[1];
};
constexpr size_t EncoderParametersSize(uint32_t count) {
  return offsetof(EncoderParameters, Parameter) + sizeof(EncoderParameter) * size_t(count);
}

struct ImageCodecInfo {
  CLSID Clsid;
  GUID FormatID;
  const char* CodecName;
  const char* DllName;
  const char* FormatDescription;
  const char* FilenameExtension;
  const char* MimeType;
  uint32_t Flags;
  uint32_t Version;
  uint32_t SigCount;
  uint32_t SigSize;
  const uint8_t* SigPattern;
  const uint8_t* SigMask;
};

// Raw formats of images.
extern const GUID ImageFormatUndefined;
extern const GUID ImageFormatMemoryBMP;
extern const GUID ImageFormatBMP;
extern const GUID ImageFormatEMF;
extern const GUID ImageFormatWMF;
extern const GUID ImageFormatJPEG;
extern const GUID ImageFormatPNG;
extern const GUID ImageFormatGIF;
extern const GUID ImageFormatTIFF;
extern const GUID ImageFormatEXIF;
extern const GUID ImageFormatIcon;
// Frame dimensions: pages of a TIFF file, frames in time of a GIF file.
extern const GUID FrameDimensionTime;
extern const GUID FrameDimensionResolution;
extern const GUID FrameDimensionPage;
// Encoder parameters that the encoders read.
extern const GUID EncoderCompression;
extern const GUID EncoderColorDepth;
extern const GUID EncoderQuality;
extern const GUID EncoderSaveFlag;

// Opaque objects. Every image is a bitmap.
struct GpImage;
struct GpBitmap;
struct GpGraphics;
struct GpImageAttributes;

// Handles of a windowing system that this platform does not have (distinct types, so that
// overloads on them stay apart).
struct HBITMAP__;
struct HPALETTE__;
struct HICON__;
struct HINSTANCE__;
using HBITMAP = HBITMAP__*;
using HPALETTE = HPALETTE__*;
using HICON = HICON__*;
using HINSTANCE = HINSTANCE__*;
struct IDirectDrawSurface7;

struct BITMAPINFOHEADER {
  uint32_t biSize;
  int32_t biWidth;
  int32_t biHeight;  // negative: rows top-down
  uint16_t biPlanes;
  uint16_t biBitCount;
  uint32_t biCompression;
  uint32_t biSizeImage;
  int32_t biXPelsPerMeter;
  int32_t biYPelsPerMeter;
  uint32_t biClrUsed;
  uint32_t biClrImportant;
};
struct RGBQUAD {
  uint8_t rgbBlue;
  uint8_t rgbGreen;
  uint8_t rgbRed;
  uint8_t rgbReserved;
};
// The header followed by its colour table (biSize bytes of header, then the entries).
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};

struct GdiplusStartupInput {
  uint32_t GdiplusVersion = 1;
  void* DebugEventCallback = nullptr;
  int32_t SuppressBackgroundThread = 0;
  int32_t SuppressExternalCodecs = 0;
};

// Returning true stops a drawing operation (status Aborted).
using DrawImageAbort = int32_t (*)(void* callbackData);
using GetThumbnailImageAbort = DrawImageAbort;

// ---- start-up, memory --------------------------------------------------------------------------
// Calls before start-up (other than disposing and freeing) answer GdiplusNotInitialized.
GpStatus GdiplusStartup(uintptr_t* token, const GdiplusStartupInput* input, void* output);
void GdiplusShutdown(uintptr_t token);
void* GdipAlloc(size_t size);
void GdipFree(void* ptr);

// ---- encoders ------------------------------------------------------------------------------------
// BMP, JPEG, GIF, TIFF and PNG, in that order. The GIF encoder answers NotImplemented.
GpStatus GdipGetImageEncodersSize(uint32_t* numEncoders, uint32_t* size);
GpStatus GdipGetImageEncoders(uint32_t numEncoders, uint32_t size, ImageCodecInfo* encoders);
GpStatus GdipGetEncoderParameterListSize(GpImage* image, const CLSID* clsidEncoder, uint32_t* size);
GpStatus GdipGetEncoderParameterList(GpImage* image, const CLSID* clsidEncoder, uint32_t size,
                                     EncoderParameters* buffer);

// ---- images from files and streams ------------------------------------------------------------
// The colour-managed forms behave as the plain ones (no colour conversion is made).
GpStatus GdipLoadImageFromFile(const char* filename, GpImage** image);
GpStatus GdipLoadImageFromFileICM(const char* filename, GpImage** image);
GpStatus GdipLoadImageFromStream(rtl::TStream* stream, GpImage** image);
GpStatus GdipLoadImageFromStreamICM(rtl::TStream* stream, GpImage** image);
GpStatus GdipCreateBitmapFromFile(const char* filename, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromFileICM(const char* filename, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromStream(rtl::TStream* stream, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromStreamICM(rtl::TStream* stream, GpBitmap** bitmap);

// ---- bitmaps made in memory -----------------------------------------------------------------------
// With scan0 the bitmap works on the caller's memory (stride a multiple of 4, negative for
// bottom-up rows), which must outlive it; without, it owns zeroed memory.
GpStatus GdipCreateBitmapFromScan0(int32_t width, int32_t height, int32_t stride, PixelFormat format,
                                   uint8_t* scan0, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromGraphics(int32_t width, int32_t height, GpGraphics* target, GpBitmap** bitmap);
// Copies uncompressed 1-, 4-, 8-, 16-, 24- and 32-bit device-independent bitmaps.
GpStatus GdipCreateBitmapFromGdiDib(const BITMAPINFO* gdiBitmapInfo, void* gdiBitmapData, GpBitmap** bitmap);
// No such handles here: NotImplemented.
GpStatus GdipCreateBitmapFromHBITMAP(HBITMAP hbm, HPALETTE hpal, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromHICON(HICON hicon, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromResource(HINSTANCE hInstance, const char* bitmapName, GpBitmap** bitmap);
GpStatus GdipCreateBitmapFromDirectDrawSurface(IDirectDrawSurface7* surface, GpBitmap** bitmap);
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* hbmReturn, ARGB background);
GpStatus GdipCreateHICONFromBitmap(GpBitmap* bitmap, HICON* hbmReturn);

GpStatus GdipCloneImage(GpImage* image, GpImage** cloneImage);
GpStatus GdipDisposeImage(GpImage* image);

// ---- image properties ------------------------------------------------------------------------------
GpStatus GdipGetImageType(GpImage* image, ImageType* type);
GpStatus GdipGetImageWidth(GpImage* image, uint32_t* width);
GpStatus GdipGetImageHeight(GpImage* image, uint32_t* height);
GpStatus GdipGetImageHorizontalResolution(GpImage* image, float* resolution);
GpStatus GdipGetImageVerticalResolution(GpImage* image, float* resolution);
GpStatus GdipGetImageFlags(GpImage* image, uint32_t* flags);
GpStatus GdipGetImageRawFormat(GpImage* image, GUID* format);
GpStatus GdipGetImagePixelFormat(GpImage* image, PixelFormat* format);
// Bitmaps measure in pixels.
GpStatus GdipGetImageDimension(GpImage* image, float* width, float* height);
GpStatus GdipGetImageBounds(GpImage* image, RectF* srcRect, Unit* srcUnit);
GpStatus GdipGetImagePaletteSize(GpImage* image, int32_t* size);
GpStatus GdipGetImagePalette(GpImage* image, ColorPalette* palette, int32_t size);
GpStatus GdipSetImagePalette(GpImage* image, const ColorPalette* palette);
GpStatus GdipGetImageThumbnail(GpImage* image, uint32_t thumbWidth, uint32_t thumbHeight,
                               GpImage** thumbImage, GetThumbnailImageAbort callback, void* callbackData);
GpStatus GdipImageRotateFlip(GpImage* image, RotateFlipType rfType);

// ---- frames ------------------------------------------------------------------------------------------
GpStatus GdipImageGetFrameDimensionsCount(GpImage* image, uint32_t* count);
GpStatus GdipImageGetFrameDimensionsList(GpImage* image, GUID* dimensionIDs, uint32_t count);
GpStatus GdipImageGetFrameCount(GpImage* image, const GUID* dimensionID, uint32_t* count);
// Reads the frame's header; a frame that cannot be read leaves no frame selected, so that later
// pixel access fails instead of showing another frame.
GpStatus GdipImageSelectActiveFrame(GpImage* image, const GUID* dimensionID, uint32_t frameIndex);

// ---- property items -----------------------------------------------------------------------------
GpStatus GdipGetPropertyCount(GpImage* image, uint32_t* numOfProperty);
GpStatus GdipGetPropertyIdList(GpImage* image, uint32_t numOfProperty, PROPID* list);
GpStatus GdipGetPropertyItemSize(GpImage* image, PROPID propId, uint32_t* size);
GpStatus GdipGetPropertyItem(GpImage* image, PROPID propId, uint32_t propSize, PropertyItem* buffer);
GpStatus GdipGetPropertySize(GpImage* image, uint32_t* totalBufferSize, uint32_t* numProperties);
GpStatus GdipGetAllPropertyItems(GpImage* image, uint32_t totalBufferSize, uint32_t numProperties,
                                 PropertyItem* allItems);
GpStatus GdipSetPropertyItem(GpImage* image, const PropertyItem* item);
GpStatus GdipRemovePropertyItem(GpImage* image, PROPID propId);

// ---- saving ------------------------------------------------------------------------------------------
// A file is written through a temporary file in its folder that replaces it only when complete.
GpStatus GdipSaveImageToFile(GpImage* image, const char* filename, const CLSID* clsidEncoder,
                             const EncoderParameters* encoderParams);
GpStatus GdipSaveImageToStream(GpImage* image, rtl::TStream* stream, const CLSID* clsidEncoder,
                               const EncoderParameters* encoderParams);
// Multi-frame saving is not offered: NotImplemented.
GpStatus GdipSaveAdd(GpImage* image, const EncoderParameters* encoderParams);
GpStatus GdipSaveAddImage(GpImage* image, GpImage* newImage, const EncoderParameters* encoderParams);

// ---- bitmap pixels -------------------------------------------------------------------------------------
GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, int32_t x, int32_t y, ARGB* color);
GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, int32_t x, int32_t y, ARGB color);
GpStatus GdipCloneBitmapArea(float x, float y, float width, float height, PixelFormat format,
                             GpBitmap* srcBitmap, GpBitmap** dstBitmap);
GpStatus GdipCloneBitmapAreaI(int32_t x, int32_t y, int32_t width, int32_t height, PixelFormat format,
                              GpBitmap* srcBitmap, GpBitmap** dstBitmap);
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const Rect* rect, uint32_t flags, PixelFormat format,
                            BitmapData* lockedBitmapData);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, BitmapData* lockedBitmapData);
GpStatus GdipBitmapSetResolution(GpBitmap* bitmap, float xdpi, float ydpi);

// ---- graphics over a bitmap's memory -----------------------------------------------------------------
// The bitmap must be of a 16-, 24- or 32-bit format and outlive the graphics object.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, InterpolationMode mode);
GpStatus GdipGetInterpolationMode(GpGraphics* graphics, InterpolationMode* mode);
// Kept for vector drawing; images are not affected.
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode);
GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode);
// Draws srcRect of image (in pixels) into the destination rectangle, over what is there.
// Nearest-neighbour mode samples the nearest pixel; every other mode interpolates bilinearly.
GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, int32_t dstx, int32_t dsty,
                                int32_t dstwidth, int32_t dstheight, int32_t srcx, int32_t srcy,
                                int32_t srcwidth, int32_t srcheight, Unit srcUnit,
                                const GpImageAttributes* imageAttributes, DrawImageAbort callback,
                                void* callbackData);

}  // namespace gdip
