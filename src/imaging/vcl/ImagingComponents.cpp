/*
 * Connects the imaging library's image records with the class library's bitmaps and picture
 * registry. Loading decodes a stream into a TSingleImage and then either hands its pixel block to
 * the bitmap unchanged or goes through ConvertDataToBitmap. That function picks the nearest bitmap
 * format and converts row by row or through a converted clone. Saving runs the other way: the
 * bitmap becomes an image record via ConvertBitmapToData, is optionally converted to
 * FSavingFormat, and is written by the codec of the default extension while the subclass's
 * settings sit in the global options. RegisterPictureFormats binds extensions to these classes
 * once, guarded by gRegistered.
 */
#include "imaging/vcl/ImagingComponents.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/ImagingBitmap.h"
#include "imaging/ImagingDds.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingGif.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingJpeg.h"
#include "imaging/ImagingNetworkGraphics.h"
#include "imaging/ImagingTarga.h"
#include "rtl/Memory.h"

namespace imaging {

using vcl::TPixelFormat;

// ------------------------------------------------------------------ conversions

TPixelFormat DataFormatToPixelFormat(TImageFormat format) {
  // Only formats whose bytes a bitmap row can hold unchanged get a pixel format; pfCustom tells
  // callers to convert first.
  switch (format) {
    case ifIndex8:
      return vcl::pf8bit;
    case ifR5G6B5:
      return vcl::pf16bit;
    case ifR8G8B8:
      return vcl::pf24bit;
    case ifA8R8G8B8:
    case ifX8R8G8B8:
      return vcl::pf32bit;
    default:
      return vcl::pfCustom;
  }
}

TImageFormat PixelFormatToDataFormat(TPixelFormat pixelFormat) {
  // The reverse mapping is not symmetric. pf15bit gives ifA1R5G5B5, which DataFormatToPixelFormat
  // sends to pfCustom, and pf32bit always comes back as ifA8R8G8B8, even from an X8R8G8B8 image.
  switch (pixelFormat) {
    case vcl::pf8bit:
      return ifIndex8;
    case vcl::pf15bit:
      return ifA1R5G5B5;
    case vcl::pf16bit:
      return ifR5G6B5;
    case vcl::pf24bit:
      return ifR8G8B8;
    case vcl::pf32bit:
      return ifA8R8G8B8;
    default:
      return ifUnknown;
  }
}

namespace {
bool TranslucentIndexed(const TImageData& data) {
  // SetBitmapPalette drops the alpha of each entry. An indexed image whose palette carries alpha
  // is therefore treated as having no bitmap counterpart and ends up as A8R8G8B8 in
  // ConvertDataToBitmap.
  return data.Format == ifIndex8 && data.Palette && PaletteHasAlpha(data.Palette, 256);
}

// Empties the bitmap and gives it the pixel format, so that nothing is converted on the way.
void ResetBitmap(vcl::TBitmap& bitmap, TPixelFormat pf) {
  bitmap.SetSize(0, 0);
  bitmap.SetPixelFormat(pf);
  // Alpha is marked as defined for 32-bit bitmaps, which is why X8R8G8B8 data needs its fourth
  // byte forced opaque.
  if (pf == vcl::pf32bit) bitmap.SetAlphaFormat(vcl::afDefined);
}

void SetBitmapPalette(vcl::TBitmap& bitmap, const TColor32Rec* palette, int32_t entries) {
  // A negative count gives an empty palette. Each entry keeps R, G and B and gets 0 in the fourth
  // byte.
  std::vector<vcl::TPaletteEntry> out(static_cast<size_t>(std::max(entries, 0)));
  for (int32_t i = 0; i < entries; ++i)
    out[static_cast<size_t>(i)] = {palette[i].R, palette[i].G, palette[i].B, 0};
  bitmap.SetPaletteEntries(out);
}

// The fourth byte of X8R8G8B8 is no alpha; with alpha defined it must not hide the pixel.
void MakeFourthOpaque(uint8_t* row, int32_t width) {
  // Pixels are 4 bytes, so a width of 3 sets bytes 3, 7 and 11.
  for (int32_t x = 0; x < width; ++x) row[4 * x + 3] = 255;
}

// Hands the decoded rows to the bitmap without a copy where they are laid out as its rows: a
// format the bitmap has (8-bit grey as 8 bits with a grey palette) whose rows fill whole 4-byte
// units. False: nothing was taken, the data is as it was.
bool MoveDataToBitmap(TImageData& data, vcl::TBitmap& bitmap) {
  // Returning false leaves the conversion to the caller; this covers invalid records, translucent
  // palettes and formats without a pixel format.
  if (!TestImage(data) || TranslucentIndexed(data)) return false;
  const bool grey = data.Format == ifGray8;
  const TPixelFormat pf = grey ? vcl::pf8bit : DataFormatToPixelFormat(data.Format);
  if (pf == vcl::pfCustom) return false;
  const size_t rowBytes = static_cast<size_t>(data.Width) * FormatInfo(data.Format)->BytesPerPixel;
  // Width 3 at 3 bytes per pixel gives 9-byte rows, which fail the 4-byte test and take the
  // copying path; width 4 gives 12 and passes. The block must also hold every row, since the
  // bitmap takes it as its pixels.
  if (rowBytes % 4 != 0 || rtl::BlockCapacity(data.Bits) < rowBytes * static_cast<size_t>(data.Height))
    return false;
  std::vector<TColor32Rec> greys;
  // A grey image has no palette of its own, so a 256-step grey ramp is built for the 8-bit bitmap;
  // its alpha of 255 is dropped when the palette is set.
  if (grey) {
    greys.resize(256);
    for (int i = 0; i < 256; ++i)
      greys[static_cast<size_t>(i)] = Color32(255, uint8_t(i), uint8_t(i), uint8_t(i));
  }
  // Grey data get the ramp, indexed data their own palette, and other formats none.
  const TColor32Rec* palette = grey ? greys.data() : (pf == vcl::pf8bit ? data.Palette : nullptr);
  ResetBitmap(bitmap, pf);
  bitmap.AdoptPixels(data.Width, data.Height, static_cast<uint8_t*>(data.Bits));
  // The bitmap has already been emptied and given its format before adopting the block. Clearing
  // Bits and Size means the record no longer points at the pixels the bitmap now holds.
  data.Bits = nullptr;
  data.Size = 0;
  if (data.Format == ifX8R8G8B8)
    for (int32_t y = 0; y < bitmap.Height(); ++y) MakeFourthOpaque(bitmap.ScanLine(y), bitmap.Width());
  // The palette is set after adoption, always with 256 entries.
  if (palette) SetBitmapPalette(bitmap, palette, 256);
  return true;
}
}  // namespace

void ConvertDataToBitmap(const TImageData& data, vcl::TBitmap& bitmap) {
  // Three paths follow. Formats with a pixel format are copied row by row. Other formats with a
  // fixed byte size are converted row by row straight into the scan lines. Special formats, or
  // those without a per-pixel byte size, are converted as a whole clone.
  TPixelFormat pf = TranslucentIndexed(data) ? vcl::pfCustom : DataFormatToPixelFormat(data.Format);
  ScopedImage clone;
  const TImageData* work = &data;
  // A format without a bitmap counterpart is converted on the way: row by row into the bitmap
  // where the formats allow, so that no converted copy of a large picture is made.
  PImageFormatInfo convertTo = nullptr;
  if (pf == vcl::pfCustom && TestImage(data)) {
    const TImageFormatInfo& info = *FormatInfo(data.Format);
    TImageFormat target;
    // Anything with alpha, a translucent palette, floating point or a special layout becomes
    // A8R8G8B8. Indexed or grey formats become Index8, formats flagged UsePixelFormat become
    // R5G6B5, and the rest become R8G8B8.
    if (info.HasAlphaChannel || TranslucentIndexed(data) || info.IsFloatingPoint || info.IsSpecial)
      target = ifA8R8G8B8;
    else if (info.IsIndexed || info.HasGrayChannel)
      target = ifIndex8;
    else if (info.UsePixelFormat)
      target = ifR5G6B5;
    else
      target = ifR8G8B8;
    if (!info.IsSpecial && info.BytesPerPixel > 0) {
      convertTo = FormatInfo(target);
      pf = DataFormatToPixelFormat(target);
    } else if (CloneImage(data, *clone) && ConvertImage(*clone, target)) {
      work = &*clone;
      pf = TranslucentIndexed(*work) ? vcl::pfCustom : DataFormatToPixelFormat(work->Format);
    }
  }
  // An invalid record raises too, even when its format maps directly.
  if (pf == vcl::pfCustom || !TestImage(*work))
    RaiseImaging("Cannot find compatible bitmap format for image %s", ImageToStr(*work));

  ResetBitmap(bitmap, pf);
  bitmap.SetSize(work->Width, work->Height);
  const PImageFormatInfo from = FormatInfo(work->Format);
  // Rows of the record are packed at Width * BytesPerPixel, while bitmap rows are reached through
  // ScanLine, so each row is addressed separately.
  const size_t rowBytes = static_cast<size_t>(work->Width) * from->BytesPerPixel;
  const auto* bits = static_cast<const uint8_t*>(work->Bits);
  const TColor32Rec* palette = work->Palette;
  std::vector<TColor32Rec> converted;
  if (convertTo) {
    // A target format without a palette gives an empty buffer, so ConvertPixels gets a null
    // destination palette. Otherwise it gets as many entries as the target format declares, and
    // the same buffer serves every row.
    converted.resize(static_cast<size_t>(std::max(convertTo->PaletteEntries, 0)));
    for (int32_t y = 0; y < work->Height; ++y)
      ConvertPixels(work->Width, bits + y * rowBytes, bitmap.ScanLine(y), from, convertTo, work->Palette,
                    converted.empty() ? nullptr : converted.data());
    palette = converted.empty() ? nullptr : converted.data();
  }
  if (pf == vcl::pf8bit && palette)
    SetBitmapPalette(bitmap, palette, (convertTo ? convertTo : from)->PaletteEntries);
  // The converting path has already filled every scan line.
  if (convertTo) return;
  const bool opaqueFourth = work->Format == ifX8R8G8B8;
  for (int32_t y = 0; y < work->Height; ++y) {
    uint8_t* row = bitmap.ScanLine(y);
    // Only rowBytes are copied per line, so any padding at the end of a bitmap row is left as the
    // bitmap had it.
    std::memcpy(row, bits + y * rowBytes, rowBytes);
    if (opaqueFourth) MakeFourthOpaque(row, work->Width);
  }
}

void ConvertBitmapToData(vcl::TBitmap& bitmap, TImageData& data) {
  TImageFormat format = PixelFormatToDataFormat(bitmap.PixelFormat());
  if (format == ifUnknown) {
    // A device bitmap already has the 32-bit layout here; a custom one becomes 32-bit, the
    // 1- and 4-bit ones 8-bit.
    const TPixelFormat pf = bitmap.PixelFormat();
    // This relies on the enumeration order, in which the 1- and 4-bit formats come before pf8bit.
    bitmap.SetPixelFormat(pf == vcl::pfDevice || pf >= vcl::pf8bit ? vcl::pf32bit : vcl::pf8bit);
    format = PixelFormatToDataFormat(bitmap.PixelFormat());
  }
  // An empty bitmap, or a record that cannot be created, returns without touching data. After the
  // FreeImage in AssignToImageData, that leaves an empty record.
  if (bitmap.Empty() || !NewImage(bitmap.Width(), bitmap.Height(), format, data)) return;
  if (format == ifIndex8) {
    const std::vector<vcl::TPaletteEntry> palette = bitmap.GetPaletteEntries();
    const size_t n = std::min<size_t>(palette.size(), 256);
    // At most 256 palette entries are copied, each made fully opaque.
    for (size_t i = 0; i < n; ++i)
      data.Palette[i] = Color32(255, palette[i].peRed, palette[i].peGreen, palette[i].peBlue);
  }
  const size_t rowBytes = static_cast<size_t>(data.Width) * FormatInfo(format)->BytesPerPixel;
  auto* bits = static_cast<uint8_t*>(data.Bits);
  // Each copy takes the row's packed bytes and leaves scan-line padding behind.
  for (int32_t y = 0; y < data.Height; ++y) std::memcpy(bits + y * rowBytes, bitmap.ScanLine(y), rowBytes);
}

void ConvertImageToBitmap(TBaseImage& image, vcl::TBitmap& bitmap) {
  RTL_ASSERT(image.ImageDataPointer() != nullptr, "The image object holds no image record");
  ConvertDataToBitmap(*image.ImageDataPointer(), bitmap);
}

// ------------------------------------------------------------------ TImagingGraphic

VCL_DEFINE_GRAPHIC_CLASS(TImagingGraphic, vcl::TBitmap)

TImagingGraphic::TImagingGraphic() { SetPixelFormat(vcl::pf24bit); }

// Loading goes through the virtual ReadDataFromStream, so a subclass can replace how streams are
// decoded.
void TImagingGraphic::LoadFromStream(rtl::TStream& stream) { ReadDataFromStream(stream); }

void TImagingGraphic::ReadDataFromStream(rtl::TStream& stream) {
  TSingleImage image;
  image.LoadFromStream(stream);
  // When the block cannot be moved, Assign reaches AssignFromImage, which converts; an invalid
  // image changes nothing.
  if (image.Valid() && MoveDataToBitmap(*image.ImageDataPointer(), *this)) return;
  Assign(&image);
}

void TImagingGraphic::Assign(const rtl::TPersistent* source) {
  // Any TBaseImage, single or multi, takes the conversion path rather than the bitmap one.
  if (auto* image = dynamic_cast<const TBaseImage*>(source))
    AssignFromImage(*image);
  else
    vcl::TBitmap::Assign(source);
}

void TImagingGraphic::AssignTo(rtl::TPersistent* dest) const {
  // TSingleImage is tested before TMultiImage. A multi image gets an array holding the one
  // converted record from the scoped image.
  if (auto* single = dynamic_cast<TSingleImage*>(dest)) {
    AssignToImage(*single);
  } else if (auto* multi = dynamic_cast<TMultiImage*>(dest)) {
    ScopedImage data;
    AssignToImageData(*data);
    multi->AssignFromArray(TDynImageDataArray{*data});
  } else {
    vcl::TBitmap::AssignTo(dest);
  }
}

void TImagingGraphic::AssignFromImage(const TBaseImage& image) {
  if (image.Valid()) AssignFromImageData(*image.ImageDataPointer());
}

void TImagingGraphic::AssignToImage(TBaseImage& image) const {
  // An image without a record is left as it is.
  if (image.ImageDataPointer()) AssignToImageData(*image.ImageDataPointer());
}

void TImagingGraphic::AssignFromImageData(const TImageData& data) {
  if (TestImage(data)) ConvertDataToBitmap(data, *this);
}

void TImagingGraphic::AssignToImageData(TImageData& data) const {
  // The record is freed first, so an empty bitmap leaves it empty rather than holding its old
  // picture.
  FreeImage(data);
  // A bitmap whose pixel format the library has no counterpart for is first converted, in
  // place, to one it has, so that every bitmap can be read; hence the bitmap is not const here.
  ConvertBitmapToData(const_cast<TImagingGraphic&>(*this), data);
}

// ------------------------------------------------------------------ TImagingGraphicForSave

const vcl::TGraphicClassInfo& TImagingGraphicForSave::ClassInfo() {
  static const vcl::TGraphicClassInfo info{"TImagingGraphicForSave", &TImagingGraphic::ClassInfo(), nullptr};
  return info;
}

TImagingGraphicForSave::TImagingGraphicForSave(TImageFileFormat* codec) {
  // Without a codec the default extension stays empty, and WriteDataToStream then writes nothing.
  // With one, its options are checked once here.
  if (!codec) return;
  FDefaultFileExt = codec->DefaultExtension();
  codec->CheckOptionsValidity();
}

void TImagingGraphicForSave::SaveToStream(rtl::TStream& stream) { WriteDataToStream(stream); }

void TImagingGraphicForSave::WriteDataToStream(rtl::TStream& stream) {
  // The bitmap is copied into a single image and converted to FSavingFormat when one is set, which
  // only TImagingDDS does here. It is then written by the codec that handles the default
  // extension.
  if (FDefaultFileExt.empty()) return;
  TSingleImage image;
  image.Assign(this);
  if (FSavingFormat != ifUnknown && image.Valid()) ConvertImage(*image.ImageDataPointer(), FSavingFormat);
  image.SaveToStream(FDefaultFileExt, stream);
}

// ------------------------------------------------------------------ per-format classes

VCL_DEFINE_GRAPHIC_CLASS(TImagingBitmap, TImagingGraphicForSave)

TImageFileFormat* TImagingBitmap::GetFileFormat() { return FindImageFileFormatByClass<TBitmapFileFormat>(); }

TImagingBitmap::TImagingBitmap() : TImagingGraphicForSave(GetFileFormat()) {
  // Settings are copied from the codec once, at construction; without a registered codec the field
  // defaults stay.
  if (auto* codec = FindImageFileFormatByClass<TBitmapFileFormat>()) FUseRLE = codec->UseRLE();
}

void TImagingBitmap::SaveToStream(rtl::TStream& stream) {
  // The scope is opened before any option is set, so when it ends the codec's options return to
  // their values from before this save.
  OptionsScope scope;
  SetOption(OptBitmapRLE, FUseRLE);
  TImagingGraphicForSave::SaveToStream(stream);
}

VCL_DEFINE_GRAPHIC_CLASS(TImagingJpeg, TImagingGraphicForSave)

TImageFileFormat* TImagingJpeg::GetFileFormat() { return FindImageFileFormatByClass<TJpegFileFormat>(); }

TImagingJpeg::TImagingJpeg() : TImagingGraphicForSave(GetFileFormat()) {
  if (auto* codec = FindImageFileFormatByClass<TJpegFileFormat>()) {
    FQuality = codec->Quality();
    FProgressive = codec->Progressive();
  }
}

void TImagingJpeg::SaveToStream(rtl::TStream& stream) {
  OptionsScope scope;
  SetOption(OptJpegQuality, FQuality);
  SetOption(OptJpegProgressive, FProgressive);
  TImagingGraphicForSave::SaveToStream(stream);
}

VCL_DEFINE_GRAPHIC_CLASS(TImagingPNG, TImagingGraphicForSave)

TImageFileFormat* TImagingPNG::GetFileFormat() { return FindImageFileFormatByClass<TPNGFileFormat>(); }

TImagingPNG::TImagingPNG() : TImagingGraphicForSave(GetFileFormat()) {
  if (auto* codec = FindImageFileFormatByClass<TPNGFileFormat>()) {
    FPreFilter = codec->PreFilter();
    FCompressLevel = codec->CompressLevel();
  }
}

void TImagingPNG::SaveToStream(rtl::TStream& stream) {
  OptionsScope scope;
  SetOption(OptPngPreFilter, FPreFilter);
  SetOption(OptPngCompressLevel, FCompressLevel);
  TImagingGraphicForSave::SaveToStream(stream);
}

VCL_DEFINE_GRAPHIC_CLASS(TImagingGIF, TImagingGraphicForSave)

TImageFileFormat* TImagingGIF::GetFileFormat() { return FindImageFileFormatByClass<TGIFFileFormat>(); }

// With no settings of its own, GIF saving is the inherited SaveToStream.
TImagingGIF::TImagingGIF() : TImagingGraphicForSave(GetFileFormat()) {}

VCL_DEFINE_GRAPHIC_CLASS(TImagingMNG, TImagingGraphicForSave)

TImageFileFormat* TImagingMNG::GetFileFormat() { return FindImageFileFormatByClass<TMNGFileFormat>(); }

TImagingMNG::TImagingMNG() : TImagingGraphicForSave(GetFileFormat()) {
  if (auto* codec = FindImageFileFormatByClass<TMNGFileFormat>()) {
    FLossyCompression = codec->LossyCompression();
    FLossyAlpha = codec->LossyAlpha();
    FPreFilter = codec->PreFilter();
    FCompressLevel = codec->CompressLevel();
    FQuality = codec->Quality();
    FProgressive = codec->Progressive();
  }
}

void TImagingMNG::SaveToStream(rtl::TStream& stream) {
  OptionsScope scope;
  SetOption(OptMngLossyCompression, FLossyCompression);
  SetOption(OptMngLossyAlpha, FLossyAlpha);
  SetOption(OptMngPreFilter, FPreFilter);
  SetOption(OptMngCompressLevel, FCompressLevel);
  SetOption(OptMngQuality, FQuality);
  SetOption(OptMngProgressive, FProgressive);
  TImagingGraphicForSave::SaveToStream(stream);
}

VCL_DEFINE_GRAPHIC_CLASS(TImagingJNG, TImagingGraphicForSave)

TImageFileFormat* TImagingJNG::GetFileFormat() { return FindImageFileFormatByClass<TJNGFileFormat>(); }

TImagingJNG::TImagingJNG() : TImagingGraphicForSave(GetFileFormat()) {
  if (auto* codec = FindImageFileFormatByClass<TJNGFileFormat>()) {
    FLossyAlpha = codec->LossyAlpha();
    // The alpha settings start from the codec's plain PreFilter and CompressLevel.
    FAlphaPreFilter = codec->PreFilter();
    FAlphaCompressLevel = codec->CompressLevel();
    FQuality = codec->Quality();
    FProgressive = codec->Progressive();
  }
}

void TImagingJNG::SaveToStream(rtl::TStream& stream) {
  OptionsScope scope;
  SetOption(OptJngLossyAlpha, FLossyAlpha);
  SetOption(OptJngAlphaPreFilter, FAlphaPreFilter);
  SetOption(OptJngAlphaCompressLevel, FAlphaCompressLevel);
  SetOption(OptJngQuality, FQuality);
  SetOption(OptJngProgressive, FProgressive);
  TImagingGraphicForSave::SaveToStream(stream);
}

VCL_DEFINE_GRAPHIC_CLASS(TImagingTarga, TImagingGraphicForSave)

TImageFileFormat* TImagingTarga::GetFileFormat() { return FindImageFileFormatByClass<TTargaFileFormat>(); }

TImagingTarga::TImagingTarga() : TImagingGraphicForSave(GetFileFormat()) {
  if (auto* codec = FindImageFileFormatByClass<TTargaFileFormat>()) FUseRLE = codec->UseRLE();
}

void TImagingTarga::SaveToStream(rtl::TStream& stream) {
  OptionsScope scope;
  SetOption(OptTargaRLE, FUseRLE);
  TImagingGraphicForSave::SaveToStream(stream);
}

VCL_DEFINE_GRAPHIC_CLASS(TImagingDDS, TImagingGraphicForSave)

TImageFileFormat* TImagingDDS::GetFileFormat() { return FindImageFileFormatByClass<TDDSFileFormat>(); }

TImagingDDS::TImagingDDS() : TImagingGraphicForSave(GetFileFormat()) {}

void TImagingDDS::SetCompression(TDDSCompresion value) {
  FCompression = value;
  static constexpr TImageFormat kFormats[] = {ifUnknown, ifDXT1, ifDXT3, ifDXT5};
  // The table is indexed by the enumeration's order. dcNone gives ifUnknown, so the picture is
  // saved without conversion; dcDXT3 gives ifDXT3, to which the image is converted before writing.
  FSavingFormat = kFormats[value];
}

void TImagingDDS::SaveToStream(rtl::TStream& stream) {
  OptionsScope scope;
  // One plain texture: no cube map or volume, a single mip level and depth 1.
  SetOption(OptDDSSaveCubeMap, 0);
  SetOption(OptDDSSaveVolume, 0);
  SetOption(OptDDSSaveMipMapCount, 1);
  SetOption(OptDDSSaveDepth, 1);
  TImagingGraphicForSave::SaveToStream(stream);
}

// ------------------------------------------------------------------ registration

namespace {

// Shared by both registration functions, so each takes effect once until the other runs.
bool gRegistered = false;

void RegisterGraphicClassExtensions(const vcl::TGraphicClassInfo& graphicClass, TImageFileFormat* codec) {
  if (!codec) return;
  // A missing codec registers nothing for the class.
  for (int i = 0; i < codec->Extensions().Count(); ++i)
    vcl::TPicture::RegisterFileFormat(codec->Extensions()[i], codec->Name(), graphicClass);
}

}  // namespace

void RegisterPictureFormats() {
  if (gRegistered) return;
  gRegistered = true;
  // First every extension of every codec goes to TImagingGraphic, with codecs visited from last to
  // first.
  for (int32_t i = GetFileFormatCount() - 1; i >= 0; --i) {
    TImageFileFormat* codec = GetFileFormatAtIndex(i);
    for (int e = 0; e < codec->Extensions().Count(); ++e)
      vcl::TPicture::RegisterFileFormat(codec->Extensions()[e], "Imaging Graphic AllInOne",
                                        TImagingGraphic::ClassInfo());
  }
  // The per-format classes in this order; the newest registration of an extension wins.
  RegisterGraphicClassExtensions(TImagingTarga::ClassInfo(), TImagingTarga::GetFileFormat());
  RegisterGraphicClassExtensions(TImagingDDS::ClassInfo(), TImagingDDS::GetFileFormat());
  RegisterGraphicClassExtensions(TImagingJNG::ClassInfo(), TImagingJNG::GetFileFormat());
  RegisterGraphicClassExtensions(TImagingMNG::ClassInfo(), TImagingMNG::GetFileFormat());
  RegisterGraphicClassExtensions(TImagingGIF::ClassInfo(), TImagingGIF::GetFileFormat());
  RegisterGraphicClassExtensions(TImagingPNG::ClassInfo(), TImagingPNG::GetFileFormat());
  RegisterGraphicClassExtensions(TImagingJpeg::ClassInfo(), TImagingJpeg::GetFileFormat());
  RegisterGraphicClassExtensions(TImagingBitmap::ClassInfo(), TImagingBitmap::GetFileFormat());
}

void UnregisterPictureFormats() {
  // Calling this without a prior registration, or twice, does nothing.
  if (!gRegistered) return;
  gRegistered = false;
  // The per-format classes derive from it and go with it.
  vcl::TPicture::UnregisterGraphicClass(TImagingGraphic::ClassInfo());
}

}  // namespace imaging
