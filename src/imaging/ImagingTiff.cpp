#include "imaging/ImagingTiff.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingTiffGlue.h"

namespace imaging {

namespace {

constexpr uint16_t kNoPhotometric = 0xFFFF;  // the tag has no libtiff default
constexpr uint16_t kCompressionTags[6] = {COMPRESSION_NONE,    COMPRESSION_LZW,  COMPRESSION_PACKBITS,
                                          COMPRESSION_DEFLATE, COMPRESSION_JPEG, COMPRESSION_CCITTFAX4};
// Rows read between two looks at a page load's abort check.
constexpr uint32_t kAbortBandRows = 256;
constexpr int kChoiceJpeg = 4, kChoiceG4 = 5, kChoiceLzw = 1, kChoiceNone = 0;

namespace tiff = platform::tiff;

// Largest image a directory may describe; NewImage refuses anything above the 32-bit limit anyway.
constexpr int64_t kMaxImageBytes = tiff::kMaxPictureBytes;

// A refusal of the TIFF module as the library's error.
template <typename F>
auto Checked(F&& f) {
  try {
    return f();
  } catch (const tiff::ETiffError& e) {
    throw EImagingError(e.Message());
  }
}

// "The picture of W x H pixels needs N bytes in B bits per pixel, ..." when a picture of that
// format is larger than a picture's memory can be.
void CheckImageBytes(int64_t width, int64_t height, int64_t rowBytes, int32_t bitsPerPixel) {
  const int64_t bytes = MulClamped(rowBytes, height);
  if (bytes > kMaxImageBytes)
    throw EImagingError(rtl::Format(
        "The picture of %d x %d pixels needs %d bytes in %d bits per pixel, more than the limit of %d bytes.",
        width, height, bytes, bitsPerPixel, kMaxImageBytes));
}

TImageFormat NativeFormat(uint16_t photometric, uint16_t sampleFormat, uint16_t bits, uint16_t samples) {
  const bool uint = sampleFormat == SAMPLEFORMAT_UINT, fp = sampleFormat == SAMPLEFORMAT_IEEEFP;
  switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      if (uint) {
        if (bits == 1 && samples == 1) return ifBinary;
        if (bits == 8 && samples == 1) return ifGray8;
        if (bits == 8 && samples == 2) return ifA8Gray8;
        if (bits == 16 && samples == 1) return ifGray16;
        if (bits == 16 && samples == 2) return ifA16Gray16;
        if (bits == 32 && samples == 1) return ifGray32;
      } else if (fp && samples == 1) {
        if (bits == 16) return ifR16F;
        if (bits == 32) return ifR32F;
      }
      break;
    case PHOTOMETRIC_RGB:
      if (uint) {
        if (bits == 8 && samples == 3) return ifR8G8B8;
        if (bits == 8 && samples == 4) return ifA8R8G8B8;
        if (bits == 16 && samples == 3) return ifR16G16B16;
        if (bits == 16 && samples == 4) return ifA16R16G16B16;
      } else if (fp && samples == 4) {
        if (bits == 16) return ifA16R16G16B16F;
        if (bits == 32) return ifA32R32G32B32F;
      } else if (fp && samples == 3 && bits == 32) {
        return ifR32G32B32F;
      }
      break;
    case PHOTOMETRIC_PALETTE:
      if (uint && bits == 8 && samples == 1) return ifIndex8;
      break;
    default:
      break;
  }
  return ifUnknown;
}

int64_t RowBytes(TImageFormat f, int64_t width) {
  if (f == ifBinary) return (width + 7) / 8;
  return width * FormatInfo(f)->BytesPerPixel;
}

// Red and blue change places in every pixel of a row (channels of bpc bytes each).
void SwapRedBlue(uint8_t* row, int64_t width, int32_t bpp, int32_t bpc) {
  for (int64_t x = 0; x < width; ++x, row += bpp) std::swap_ranges(row, row + bpc, row + 2 * bpc);
}

// White-is-zero grey: the grey samples are complemented, alpha samples are kept.
void InvertGrey(uint8_t* row, TImageFormat f, int64_t width) {
  if (f == ifBinary) {
    for (int64_t i = 0, n = (width + 7) / 8; i < n; ++i) row[i] = static_cast<uint8_t>(~row[i]);
    return;
  }
  PImageFormatInfo info = FormatInfo(f);
  if (info->IsFloatingPoint) return;  // a float grey keeps its values
  const int32_t bpp = info->BytesPerPixel;
  const int32_t grey = info->HasAlphaChannel ? bpp / 2 : bpp;
  for (int64_t x = 0; x < width; ++x, row += bpp)
    for (int32_t k = 0; k < grey; ++k) row[k] = static_cast<uint8_t>(~row[k]);
}

// Colour samples divided by their pixel's alpha (the last channel): associated alpha, and
// libtiff's RGBA raster, hold them multiplied.
void Unpremultiply(TImageFormat format, uint8_t* p, int64_t pixels) {
  PImageFormatInfo info = FormatInfo(format);
  const int32_t channels = info->ChannelCount, bpc = info->BytesPerPixel / channels;
  for (int64_t i = 0; i < pixels; ++i, p += info->BytesPerPixel) {
    if (info->IsFloatingPoint && bpc == 4) {
      float v[4];
      std::memcpy(v, p, 4 * static_cast<size_t>(channels));
      const float a = v[channels - 1];
      if (a > 0)
        for (int32_t c = 0; c < channels - 1; ++c) v[c] /= a;
      std::memcpy(p, v, 4 * static_cast<size_t>(channels));
    } else if (info->IsFloatingPoint) {
      uint16_t h[4];
      std::memcpy(h, p, 2 * static_cast<size_t>(channels));
      const float a = HalfToFloat(h[channels - 1]);
      if (a > 0)
        for (int32_t c = 0; c < channels - 1; ++c) h[c] = FloatToHalf(HalfToFloat(h[c]) / a);
      std::memcpy(p, h, 2 * static_cast<size_t>(channels));
    } else if (bpc == 1) {
      const uint32_t a = p[channels - 1];
      if (a > 0)
        for (int32_t c = 0; c < channels - 1; ++c)
          p[c] = static_cast<uint8_t>(std::min<uint32_t>(255, (p[c] * 255u + a / 2) / a));
    } else {
      uint16_t v[4];
      std::memcpy(v, p, 2 * static_cast<size_t>(channels));
      const uint32_t a = v[channels - 1];
      if (a > 0)
        for (int32_t c = 0; c < channels - 1; ++c)
          v[c] = static_cast<uint16_t>(std::min<uint32_t>(65535, (v[c] * 65535u + a / 2) / a));
      std::memcpy(p, v, 2 * static_cast<size_t>(channels));
    }
  }
}

class TiffLoader {
public:
  TiffLoader(tiff::THandle& handle, TMetadata& meta) : FHandle(handle), FTif(handle.get()), FMeta(meta) {}
  bool LoadDirectory(int32_t index, TImageData& image);
  // Asked between bands of rows; a load it ends returns false with Aborted() set.
  const std::function<bool()>* FAbort = nullptr;
  bool FAborted = false;
  // When set, the page is not kept: image holds a band of rows at a time, handed over once
  // complete (see TTiffPages::LoadRows).
  const TTiffPages::TRowSink* FSink = nullptr;

private:
  bool LoadNative(TImageFormat format, uint16_t photometric, TImageData& image, bool& fallBack);
  bool ReadStrips(TImageData& image, uint32_t bandRows, bool& fallBack);
  bool ReadTiles(TImageData& image, uint32_t bandRows, bool& fallBack);
  bool LoadRGBA(uint16_t orientation, TImageData& image);
  // Rows y0 .. y0 + rows - 1 of the page, at the top of image, are read: their samples are set
  // right, and a sink is given them.
  bool EndBand(TImageData& image, uint32_t y0, uint32_t rows);
  void CheckStoredData(uint16_t bits, uint16_t samples);

  tiff::THandle& FHandle;
  TIFF* FTif;
  TMetadata& FMeta;
  uint32_t FWidth = 0, FHeight = 0;
  uint16_t FSamples = 1;
  bool FSeparate = false;  // one plane per sample
  // How the samples of a band are set right: red and blue swapped (RGB), grey complemented
  // (white is zero), colours divided by their associated alpha.
  uint16_t FPhotometric = kNoPhotometric;
  bool FAssociated = false;
};

bool TiffLoader::LoadDirectory(int32_t index, TImageData& image) {
  uint32_t w = 0, h = 0;
  TIFFGetField(FTif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(FTif, TIFFTAG_IMAGELENGTH, &h);
  uint16_t orientation = ORIENTATION_TOPLEFT, bits = 1, samples = 1, sampleFormat = SAMPLEFORMAT_UINT;
  uint16_t photometric = kNoPhotometric, planar = PLANARCONFIG_CONTIG;
  uint32_t rowsPerStrip = 0;
  TIFFGetFieldDefaulted(FTif, TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(FTif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(FTif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(FTif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetField(FTif, TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(FTif, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(FTif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);

  uint16_t unit = RESUNIT_INCH;
  float xRes = 0, yRes = 0;
  TIFFGetFieldDefaulted(FTif, TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetField(FTif, TIFFTAG_XRESOLUTION, &xRes);
  TIFFGetField(FTif, TIFFTAG_YRESOLUTION, &yRes);
  if (unit != RESUNIT_NONE && xRes > 0.1f && yRes > 0.1f)
    FMeta.SetPhysicalPixelSize(unit == RESUNIT_CENTIMETER ? ruDpcm : ruDpi, xRes, yRes, false, index);

  CheckImagePixels(w, h);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX)
    throw EImagingError(rtl::Format("TIFF directory %d has no valid image size.", index));
  FWidth = w;
  FHeight = h;
  FSamples = samples;
  FSeparate = planar == PLANARCONFIG_SEPARATE && samples > 1;
  // Strips, tiles and separate planes are read in their own sample layout; the RGBA reader
  // would hand back associated alpha and only 8 bits.
  const TImageFormat format = NativeFormat(photometric, sampleFormat, bits, samples);
  const bool native = format != ifUnknown && !(FSeparate && bits % 8 != 0);
  // What the picture needs is refused before what its pieces need: that is the reason to give.
  if (native)
    CheckImageBytes(FWidth, FHeight, RowBytes(format, FWidth), FormatInfo(format)->BytesPerPixel * 8);
  char why[1024] = {};
  if (!native && !TIFFRGBAImageOK(FTif, why)) {
    TIFFErrorExtR(FTif, TIFFFileName(FTif), "%s", why);  // libtiff's reason, as its reader gives it
    throw EImagingError(TiffErrorText());
  }
  Checked([&] { tiff::CheckPieces(FHandle, w, h); });
  CheckStoredData(bits, samples);
  if (native) {
    bool fallBack = false;
    const bool ok = LoadNative(format, photometric, image, fallBack);
    if (!fallBack || FAborted) return ok;
    FreeImage(image);
  }
  return LoadRGBA(orientation, image);
}

bool TiffLoader::LoadNative(TImageFormat format, uint16_t photometric, TImageData& image, bool& fallBack) {
  FPhotometric = photometric;
  // Separate planes fill each row once per plane: a band is the whole page.
  uint32_t bandRows = FHeight;
  if (FSink && !FSeparate) {
    uint32_t th = 0;
    if (TIFFIsTiled(FTif)) TIFFGetField(FTif, TIFFTAG_TILELENGTH, &th);
    bandRows = std::clamp<uint32_t>(TIFFIsTiled(FTif) ? th : kAbortBandRows, 1, FHeight);
  }
  if (!NewImage(static_cast<int32_t>(FWidth), static_cast<int32_t>(bandRows), format, image)) return false;
  if (format == ifIndex8) {
    uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
    if (TIFFGetField(FTif, TIFFTAG_COLORMAP, &r, &g, &b) && r && g && b) {
      for (int k = 0; k < 256; ++k)
        image.Palette[k] = Color32(255, static_cast<uint8_t>(r[k] >> 8), static_cast<uint8_t>(g[k] >> 8),
                                   static_cast<uint8_t>(b[k] >> 8));
    } else {
      FillGrayscalePalette(image.Palette, 256);
    }
  }
  uint16_t extraCount = 0;
  uint16_t* extra = nullptr;
  FAssociated = FormatInfo(format)->HasAlphaChannel &&
                TIFFGetField(FTif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 &&
                extra[extraCount - 1] == EXTRASAMPLE_ASSOCALPHA;
  if (!(TIFFIsTiled(FTif) ? ReadTiles(image, bandRows, fallBack) : ReadStrips(image, bandRows, fallBack)))
    return false;
  FHandle.RethrowPending();
  return true;
}

bool TiffLoader::EndBand(TImageData& image, uint32_t y0, uint32_t rows) {
  const TImageFormat format = image.Format;
  const int64_t rowBytes = RowBytes(format, FWidth);
  auto* bits = static_cast<uint8_t*>(image.Bits);
  if (FPhotometric == PHOTOMETRIC_RGB) {
    PImageFormatInfo info = FormatInfo(format);
    const int32_t bpc = info->BytesPerPixel / info->ChannelCount;
    for (uint32_t y = 0; y < rows; ++y) SwapRedBlue(bits + rowBytes * y, FWidth, info->BytesPerPixel, bpc);
  } else if (FPhotometric == PHOTOMETRIC_MINISWHITE) {
    for (uint32_t y = 0; y < rows; ++y) InvertGrey(bits + rowBytes * y, format, FWidth);
  }
  if (FAssociated) Unpremultiply(format, bits, int64_t{FWidth} * rows);
  return !FSink || (*FSink)(image, static_cast<int32_t>(y0), static_cast<int32_t>(rows));
}

// Scanlines, plane by plane for separate planes; each row must be as long as libtiff says. Row y
// goes to row y % bandRows of the image.
bool TiffLoader::ReadStrips(TImageData& image, uint32_t bandRows, bool& fallBack) {
  const TImageFormat format = image.Format;
  auto* bits = static_cast<uint8_t*>(image.Bits);
  const int64_t rowBytes = RowBytes(format, FWidth);
  const int32_t bpp = FormatInfo(format)->BytesPerPixel;
  const int32_t planes = FSeparate ? FSamples : 1, sampleBytes = FSeparate ? bpp / FSamples : 0;
  const int64_t planeRow = FSeparate ? int64_t{FWidth} * sampleBytes : rowBytes;
  if (static_cast<int64_t>(TIFFScanlineSize64(FTif)) != planeRow) {
    fallBack = true;
    return false;
  }
  std::vector<uint8_t> buf(FSeparate ? static_cast<size_t>(planeRow) : 0);
  for (int32_t s = 0; s < planes; ++s)
    for (uint32_t y = 0; y < FHeight; ++y) {
      if (FAbort && (y > 0 || s > 0) && y % kAbortBandRows == 0 && (*FAbort)()) return !(FAborted = true);
      uint8_t* row = bits + rowBytes * (y % bandRows);
      if (TIFFReadScanline(FTif, FSeparate ? buf.data() : row, y, static_cast<uint16_t>(s)) < 0) {
        FHandle.RethrowPending();
        // Not one row readable: the RGBA reader decides (and reports why when it cannot either).
        if (y == 0 && s == 0) {
          fallBack = true;
          return false;
        }
        // A band's memory holds an earlier band's rows.
        if (bandRows < FHeight) std::memset(row, 0, static_cast<size_t>(rowBytes));
      } else if (FSeparate) {
        for (uint32_t x = 0; x < FWidth; ++x)
          std::memcpy(row + int64_t{x} * bpp + s * sampleBytes, buf.data() + int64_t{x} * sampleBytes,
                      static_cast<size_t>(sampleBytes));
      }
      if (s == planes - 1 && ((y + 1) % bandRows == 0 || y + 1 == FHeight) &&
          !EndBand(image, y / bandRows * bandRows, y % bandRows + 1))
        return !(FAborted = true);
    }
  return true;
}

// Tiles, clipped at the right and bottom edges; separate planes tile by tile per sample. Row y
// goes to row y % bandRows of the image (bandRows: the page's height or its tiles').
bool TiffLoader::ReadTiles(TImageData& image, uint32_t bandRows, bool& fallBack) {
  const TImageFormat format = image.Format;
  auto* bits = static_cast<uint8_t*>(image.Bits);
  uint32_t tw = 0, th = 0;
  TIFFGetField(FTif, TIFFTAG_TILEWIDTH, &tw);
  TIFFGetField(FTif, TIFFTAG_TILELENGTH, &th);
  const int64_t rowBytes = RowBytes(format, FWidth);
  const int32_t bpp = FormatInfo(format)->BytesPerPixel;
  const int32_t planes = FSeparate ? FSamples : 1, sampleBytes = FSeparate ? bpp / FSamples : 0;
  const int64_t tileRow = FSeparate ? int64_t{tw} * sampleBytes : RowBytes(format, tw);
  // A bit raster is copied in whole bytes: its tiles must start on one.
  if (tw == 0 || th == 0 || (format == ifBinary && tw % 8 != 0) ||
      static_cast<int64_t>(TIFFTileRowSize64(FTif)) != tileRow ||
      static_cast<int64_t>(TIFFTileSize64(FTif)) < tileRow * th) {
    fallBack = true;
    return false;
  }
  std::vector<uint8_t> tile(static_cast<size_t>(TIFFTileSize64(FTif)));
  bool first = true;
  for (int32_t s = 0; s < planes; ++s)
    for (uint32_t ty = 0; ty < FHeight; ty += th) {
      if (FAbort && (ty > 0 || s > 0) && (*FAbort)()) return !(FAborted = true);
      for (uint32_t tx = 0; tx < FWidth; tx += tw) {
        const bool ok = TIFFReadTile(FTif, tile.data(), tx, ty, 0, static_cast<uint16_t>(s)) >= 0;
        FHandle.RethrowPending();
        if (!ok && first) {
          fallBack = true;
          return false;
        }
        first = false;
        const uint32_t cols = std::min(tw, FWidth - tx), rows = std::min(th, FHeight - ty);
        if (!ok) {
          // A band's memory holds an earlier band's rows.
          if (bandRows < FHeight)
            for (uint32_t y = 0; y < rows; ++y) {
              uint8_t* dst = bits + rowBytes * ((ty + y) % bandRows);
              if (format == ifBinary)
                std::memset(dst + tx / 8, 0, (cols + 7) / 8);
              else
                std::memset(dst + int64_t{tx} * bpp, 0, static_cast<size_t>(cols) * bpp);
            }
          continue;
        }
        for (uint32_t y = 0; y < rows; ++y) {
          const uint8_t* src = tile.data() + tileRow * y;
          uint8_t* dst = bits + rowBytes * ((ty + y) % bandRows);
          if (format == ifBinary)
            std::memcpy(dst + tx / 8, src, (cols + 7) / 8);
          else if (!FSeparate)
            std::memcpy(dst + int64_t{tx} * bpp, src, static_cast<size_t>(cols) * bpp);
          else
            for (uint32_t x = 0; x < cols; ++x)
              std::memcpy(dst + int64_t{tx + x} * bpp + s * sampleBytes, src + int64_t{x} * sampleBytes,
                          static_cast<size_t>(sampleBytes));
        }
      }
      const uint32_t end = std::min(ty + th, FHeight);
      if (s == planes - 1 && (end % bandRows == 0 || end == FHeight) &&
          !EndBand(image, ty / bandRows * bandRows, end - ty / bandRows * bandRows))
        return !(FAborted = true);
    }
  return true;
}

bool TiffLoader::LoadRGBA(uint16_t orientation, TImageData& image) {
  CheckImageBytes(FWidth, FHeight, int64_t{FWidth} * 4, 32);
  const uint64_t errorsBefore = TiffErrorCount();
  // libtiff's reason when its reader cannot take the directory, as libtiff would report it.
  std::unique_ptr<tiff::TRGBAReader> reader;
  try {
    reader = std::make_unique<tiff::TRGBAReader>(FHandle, false);
  } catch (const tiff::ETiffError& e) {
    TIFFErrorExtR(FTif, TIFFFileName(FTif), "%s", e.Message().c_str());
    throw EImagingError(TiffErrorText());
  }
  // Bands only where the reader takes them row by row; a page it turns is read whole.
  const uint32_t bandRows =
      FSink && orientation == ORIENTATION_TOPLEFT ? std::min(kAbortBandRows, FHeight) : FHeight;
  if (!NewImage(static_cast<int32_t>(FWidth), static_cast<int32_t>(bandRows), ifA8R8G8B8, image))
    return false;
  // Whether anything came through; a band is looked at only until one holds something.
  bool anyData = false;
  for (uint32_t y0 = 0; y0 < FHeight; y0 += bandRows) {
    if (FAbort && y0 > 0 && (*FAbort)()) return !(FAborted = true);
    const uint32_t rows = std::min(bandRows, FHeight - y0);
    const bool ok = reader->ReadBand(y0, rows, static_cast<uint32_t*>(image.Bits), orientation);
    if (!ok) throw EImagingError(TiffErrorText());
    const auto* b = static_cast<const uint8_t*>(image.Bits);
    if (!anyData && (bandRows < FHeight || TiffErrorCount() != errorsBefore))
      anyData = !std::all_of(b, b + size_t{FWidth} * rows * 4, [](uint8_t v) { return v == 0; });
    // libtiff's raster is red first in memory, and its colours are multiplied by their alpha
    // whenever the directory has one.
    auto* p = static_cast<uint8_t*>(image.Bits);
    for (int64_t i = 0, n = static_cast<int64_t>(FWidth) * rows; i < n; ++i, p += 4) std::swap(p[0], p[2]);
    if (reader->HasAlpha())
      Unpremultiply(ifA8R8G8B8, static_cast<uint8_t*>(image.Bits), int64_t{FWidth} * rows);
    if (FSink && !(*FSink)(image, static_cast<int32_t>(y0), static_cast<int32_t>(rows)))
      return !(FAborted = true);
  }
  // The reader goes on past bad strips and tiles; when nothing at all came through, that is no image.
  if (TiffErrorCount() != errorsBefore && !anyData) throw EImagingError(TiffErrorText());
  return true;
}

// The strips or tiles must be able to hold the directory's samples: their stored bytes times
// the most the compression can give per byte (CCITT fax: at least one bit per row).
void TiffLoader::CheckStoredData(uint16_t bits, uint16_t samples) {
  const int64_t rowBytes = MulClamped(MulClamped(FWidth, samples), std::max<uint16_t>(bits, 1)) / 8 + 1;
  const int64_t canHold = tiff::StoredDataCanHold(FHandle, rowBytes);
  FHandle.RethrowPending();
  if (canHold >= 0) CheckDataHolds(MulClamped(rowBytes, FHeight), canHold, FWidth, FHeight);
}

}  // namespace

void TTiffFileFormat::DefineFormat() {
  FName = "Tagged Image File Format";
  FFeatures = ffLoad | ffSave | ffMultiImage | ffReadOnSave;
  FSupportedFormats = MakeImageFormats({ifIndex8, ifGray8, ifA8Gray8, ifGray16, ifGray32, ifA16Gray16,
                                        ifR8G8B8, ifA8R8G8B8, ifR16G16B16, ifA16R16G16B16, ifR32F,
                                        ifA32R32G32B32F, ifR16F, ifA16R16G16B16F, ifBinary});
  AddMasks("*.tif,*.tiff");
  FCompression = 1;
  FJpegQuality = 90;
  FAppendMode = 0;
  RegisterOption(OptTiffCompression, &FCompression);
  RegisterOption(OptTiffJpegQuality, &FJpegQuality);
  RegisterOption(OptTiffAppendMode, &FAppendMode);
}

namespace {

// A size libtiff cannot even compute (2^32 pixels a side) is refused for what it is.
void CheckUnopenedSize(tiff::THandle& tif, TTiffSetIO& input) {
  uint64_t w = 0, h = 0;
  if (tif.Failed() && tiff::PeekPictureSize(input, w, h))
    CheckImagePixels(static_cast<int64_t>(std::min<uint64_t>(w, INT64_MAX)),
                     static_cast<int64_t>(std::min<uint64_t>(h, INT64_MAX)));
}

}  // namespace

bool TTiffFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  uint8_t sig[4];
  return codecio::PeekBytes(GetIOFunctions(), handle, sig, 4) == 4 &&
         (std::memcmp(sig, "MM\0*", 4) == 0 || std::memcmp(sig, "II*\0", 4) == 0);
}

bool TTiffFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t page) {
  TTiffSetIO input(GetIOFunctions(), handle);
  tiff::THandle tif(input, "rm", TiffOpenOptions());
  tif.RethrowPending();
  if (!tif) {
    CheckUnopenedSize(tif, input);
    throw EImagingError(TiffErrorText());
  }
  // Counting the directories reads each one's entry count and link, no strips.
  header.PageCount = static_cast<int32_t>(std::min<tdir_t>(TIFFNumberOfDirectories(tif.get()), INT32_MAX));
  if (page >= header.PageCount) return false;
  if (page > 0 && !TIFFSetDirectory(tif.get(), static_cast<tdir_t>(page))) {
    tif.RethrowPending();
    throw EImagingError(TiffErrorText());
  }
  uint32_t w = 0, h = 0;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  CheckImagePixels(w, h);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX)
    throw EImagingError(rtl::Format("TIFF directory %d has no valid image size.", page));
  uint16_t orientation = ORIENTATION_TOPLEFT, bits = 1, samples = 1, sampleFormat = SAMPLEFORMAT_UINT;
  uint16_t photometric = kNoPhotometric, planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &orientation);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  tif.RethrowPending();
  header.Width = static_cast<int32_t>(w);
  header.Height = static_cast<int32_t>(h);
  header.Orientation = orientation;
  // What the loader decodes natively, else what its RGBA reader gives.
  const TImageFormat format = NativeFormat(photometric, sampleFormat, bits, samples);
  const bool separate = planar == PLANARCONFIG_SEPARATE && samples > 1;
  header.Format = format != ifUnknown && !(separate && bits % 8 != 0) ? format : ifA8R8G8B8;
  return true;
}

bool TTiffFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool onlyFirstLevel) {
  const TIOFunctions io = GetIOFunctions();
  TTiffSetIO input(io, handle);
  // Strips and compressed tiles are read from the input piece by piece; only uncompressed tiles
  // need the whole input in memory (libtiff reads their byte counts correctly only from a mapping).
  const int32_t start = io.Tell(handle);
  tiff::THandle tif(input, "rm", TiffOpenOptions());
  tif.RethrowPending();
  if (!tif) {
    CheckUnopenedSize(tif, input);
    return false;
  }

  // The directory chain is only ever walked forwards, a directory at a time: finding page i from
  // the start each time would cost the square of the page count. The first walk counts the pages
  // and adds up their sizes, the second decodes them.
  int32_t count = 0;
  {
    bool mapped = false;
    int64_t total = 0;
    for (;;) {
      ++count;
      uint32_t w = 0, h = 0;
      TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
      TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
      uint16_t compression = COMPRESSION_NONE;
      TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
      mapped = mapped || (TIFFIsTiled(tif.get()) && compression == COMPRESSION_NONE);
      // All pages together are held at once: their sizes are added up before any is decoded.
      total += int64_t{w} * h;
      if (count > 1) CheckTotalPixels(total);
      if (onlyFirstLevel || count == INT32_MAX || !TIFFReadDirectory(tif.get())) break;
    }
    tif.RethrowPending();
    if (mapped) {
      io.Seek(handle, start, smFromBeginning);
      tif.Reopen("r");
      tif.RethrowPending();
      if (!tif) return false;
    } else if (count > 1 && !TIFFSetDirectory(tif.get(), 0)) {
      tif.RethrowPending();
      throw EImagingError(TiffErrorText());
    }
  }
  TiffLoader loader(tif, *FMetadata);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0 && !TIFFReadDirectory(tif.get())) {
      tif.RethrowPending();
      break;  // the pages before a broken directory are kept
    }
    TImageData img;
    bool ok = false;
    try {
      ok = loader.LoadDirectory(i, img);
    } catch (...) {
      FreeImage(img);
      throw;
    }
    if (!ok) {
      FreeImage(img);
      return false;
    }
    images.push_back(img);
  }
  return true;
}

namespace {

// One directory of a writer: the tags of a page of format f (compression as chosen, the
// resolution when dpcm is given), and its rows, each filled by `fill` in the library's layout
// (rows go through a buffer of the writer: libtiff may change its input). False when a row or
// the directory could not be written.
bool WritePage(tiff::THandle& tif, int32_t width, int32_t height, TImageFormat f, const TColor32Rec* palette,
               int choice, int32_t jpegQuality, float xDpcm, float yDpcm,
               const std::function<void(int32_t, uint8_t*)>& fill) {
  PImageFormatInfo info = FormatInfo(f);
  const bool binary = f == ifBinary;
  const uint16_t samples = binary ? 1 : static_cast<uint16_t>(info->ChannelCount);
  const int32_t bpc = binary ? 0 : info->BytesPerPixel / info->ChannelCount;
  const uint16_t bits = binary ? 1 : static_cast<uint16_t>(8 * bpc);
  const uint16_t photometric = info->IsIndexed                                    ? PHOTOMETRIC_PALETTE
                               : (binary || info->HasGrayChannel || samples == 1) ? PHOTOMETRIC_MINISBLACK
                                                                                  : PHOTOMETRIC_RGB;
  if (choice == kChoiceJpeg &&
      !(bits == 8 && (samples == 1 || samples == 3) && !info->IsIndexed && !info->IsFloatingPoint))
    choice = kChoiceLzw;
  if (choice == kChoiceG4 && !binary) choice = kChoiceLzw;
  if (binary && choice != kChoiceNone) choice = kChoiceG4;

  TIFF* t = tif.get();
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(width));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(height));
  TIFFSetField(t, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, samples);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, info->IsFloatingPoint ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, photometric);
  if (!binary && info->HasAlphaChannel) {
    // Marks the last sample as alpha; without it other readers drop the alpha.
    const uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  TIFFSetField(t, TIFFTAG_COMPRESSION, kCompressionTags[choice]);
  if (choice == kChoiceJpeg) TIFFSetField(t, TIFFTAG_JPEGQUALITY, jpegQuality);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, tiff::StripRows(t));
  if (xDpcm > 0 && yDpcm > 0) {
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_CENTIMETER);
    TIFFSetField(t, TIFFTAG_XRESOLUTION, xDpcm);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, yDpcm);
  }
  if (f == ifIndex8) {
    std::vector<uint16_t> r(256), g(256), b(256);
    for (int k = 0; k < 256; ++k) {
      r[static_cast<size_t>(k)] = static_cast<uint16_t>(palette[k].R << 8);
      g[static_cast<size_t>(k)] = static_cast<uint16_t>(palette[k].G << 8);
      b[static_cast<size_t>(k)] = static_cast<uint16_t>(palette[k].B << 8);
    }
    TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
  }

  std::vector<uint8_t> row(static_cast<size_t>(RowBytes(f, width)));
  bool rowsOk = true;
  for (int32_t y = 0; y < height && rowsOk; ++y) {
    fill(y, row.data());
    if (photometric == PHOTOMETRIC_RGB) SwapRedBlue(row.data(), width, info->BytesPerPixel, bpc);
    rowsOk = TIFFWriteScanline(t, row.data(), static_cast<uint32_t>(y), 0) >= 0;
  }
  tif.RethrowPending();
  const bool ok = TIFFWriteDirectory(t) && rowsOk;
  tif.RethrowPending();
  return ok;
}

}  // namespace

bool TTiffFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t) {
  if (FCompression < 0 || FCompression > 5) FCompression = kChoiceLzw;
  TTiffSetIO output(GetIOFunctions(), handle);
  tiff::THandle tif(output, FAppendMode ? "a" : "w", TiffOpenOptions());
  tif.RethrowPending();
  if (!tif) return false;

  bool failed = false;
  int32_t written = 0;
  for (int32_t i = FFirstIdx; i <= FLastIdx; ++i) {
    TImageData img;
    bool mustFree = false;
    if (!MakeCompatible(images[static_cast<size_t>(i)], img, mustFree)) {
      if (mustFree) FreeImage(img);
      continue;
    }
    ScopedImage owned;
    if (mustFree) *owned = img;

    float xs = 0, ys = 0;
    if (!((FMetadata->GetPhysicalPixelSize(ruDpcm, xs, ys, true, i) ||
           FMetadata->GetPhysicalPixelSize(ruDpcm, xs, ys, true, 0)) &&
          xs > 0 && ys > 0))
      xs = ys = 0;
    const int64_t rowBytes = RowBytes(img.Format, img.Width);
    const auto* src = static_cast<const uint8_t*>(img.Bits);
    // Rows go through a copy: the caller's image stays untouched.
    if (!WritePage(tif, img.Width, img.Height, img.Format, img.Palette, FCompression, FJpegQuality, xs, ys,
                   [&](int32_t y, uint8_t* row) {
                     std::memcpy(row, src + rowBytes * y, static_cast<size_t>(rowBytes));
                   }))
      failed = true;
    ++written;
  }
  tif.Close();
  tif.RethrowPending();
  // A page that could not be written is not a successful save.
  return !failed && written > 0;
}

std::vector<uint8_t> SaveTiffPage(int32_t width, int32_t height, TImageFormat format, int32_t compression,
                                  double dpiX, double dpiY,
                                  const std::function<void(int32_t, uint8_t*)>& row) {
  if (width <= 0 || height <= 0 || (format != ifR8G8B8 && format != ifA8R8G8B8))
    throw EImagingError("No picture of this kind can be written as a TIFF page.");
  std::vector<uint8_t> bytes;
  tiff::TMemoryWriter output(bytes);
  tiff::THandle tif(output, "w", TiffOpenOptions());
  tif.RethrowPending();
  if (!tif) throw EImagingError(TiffErrorText());
  const int choice = compression < 0 || compression > 5 ? kChoiceLzw : compression;
  constexpr double kCmPerInch = 2.54;
  const float xs = dpiX > 0 ? static_cast<float>(dpiX / kCmPerInch) : 0;
  const float ys = dpiY > 0 ? static_cast<float>(dpiY / kCmPerInch) : 0;
  const bool ok = WritePage(tif, width, height, format, nullptr, choice, 90, xs, ys, row);
  const bool closed = tif.Close();
  tif.RethrowPending();
  if (!ok || !closed) throw EImagingError(TiffErrorText());
  return bytes;
}

void TTiffFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  TImageFormat target;
  if (info.RBSwapFormat != ifUnknown && FormatInSet(FSupportedFormats, info.RBSwapFormat))
    target = info.RBSwapFormat;
  else if (info.IsFloatingPoint)
    target = info.ChannelCount == 1 ? ifR32F : ifA32R32G32B32F;
  else if (info.HasGrayChannel)
    target = info.HasAlphaChannel ? ifA16Gray16 : ifGray32;
  else
    target = info.HasAlphaChannel ? ifA8R8G8B8 : ifR8G8B8;
  ConvertImage(image, target);
}

struct TTiffPages::TState {
  TState(const void* data, int64_t size)
      : Input(static_cast<const uint8_t*>(data), static_cast<size_t>(size)),
        Handle(Input, "r", TiffOpenOptions()) {}
  tiff::TMemoryReader Input;
  tiff::THandle Handle;
};

TTiffPages::TTiffPages(const void* data, int64_t size) : FState(std::make_unique<TState>(data, size)) {
  if (FState->Handle && !FState->Handle.Failed())
    FCount = static_cast<int32_t>(std::min<tdir_t>(TIFFNumberOfDirectories(FState->Handle.get()), INT32_MAX));
}

TTiffPages::~TTiffPages() = default;

bool TTiffPages::Describe(int32_t index, int32_t& width, int32_t& height, bool& alpha, TMetadata& metadata) {
  if (index < 0 || index >= FCount) return false;
  tiff::THandle& tif = FState->Handle;
  tif.ClearErrors();
  if (!TIFFSetDirectory(tif.get(), static_cast<tdir_t>(index)) || tif.Failed()) return false;
  uint32_t w = 0, h = 0;
  uint16_t samples = 1, extraCount = 0, *extra = nullptr;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &h);
  if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return false;
  // Strips and tiles beyond the picture or the limits are memory bombs.
  Checked([&] { tiff::CheckPieces(tif, w, h); });
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
  FPhotometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &FPhotometric);
  FOrientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &FOrientation);
  const bool gray = FPhotometric == PHOTOMETRIC_MINISBLACK || FPhotometric == PHOTOMETRIC_MINISWHITE;
  alpha = TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0 &&
          FPhotometric != PHOTOMETRIC_SEPARATED && samples > (gray ? 1 : 3);
  uint16_t unit = RESUNIT_INCH;
  float xRes = 0, yRes = 0;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_RESOLUTIONUNIT, &unit);
  TIFFGetField(tif.get(), TIFFTAG_XRESOLUTION, &xRes);
  TIFFGetField(tif.get(), TIFFTAG_YRESOLUTION, &yRes);
  if (unit != RESUNIT_NONE && xRes > 0.1f && yRes > 0.1f)
    metadata.SetPhysicalPixelSize(unit == RESUNIT_CENTIMETER ? ruDpcm : ruDpi, xRes, yRes, false, index);
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  return true;
}

bool TTiffPages::Load(int32_t index, TImageData& image, TMetadata& metadata,
                      const std::function<bool()>& aborted) {
  return Run(index, image, metadata, aborted, nullptr);
}

bool TTiffPages::LoadRows(int32_t index, TMetadata& metadata, const TRowSink& sink,
                          const std::function<bool()>& aborted) {
  TImageData band;
  const bool ok = Run(index, band, metadata, aborted, &sink);
  FreeImage(band);
  return ok;
}

bool TTiffPages::Run(int32_t index, TImageData& image, TMetadata& metadata,
                     const std::function<bool()>& aborted, const TRowSink* sink) {
  FreeImage(image);
  FAborted = false;
  if (index < 0 || index >= FCount) return false;
  tiff::THandle& tif = FState->Handle;
  tif.ClearErrors();
  if (!TIFFSetDirectory(tif.get(), static_cast<tdir_t>(index))) {
    tif.RethrowPending();
    throw EImagingError(TiffErrorText());
  }
  tif.RethrowPending();
  FOrientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_ORIENTATION, &FOrientation);
  FPhotometric = PHOTOMETRIC_RGB;
  TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &FPhotometric);
  TiffLoader loader(tif, metadata);
  if (aborted) loader.FAbort = &aborted;
  loader.FSink = sink;
  bool ok = false;
  try {
    ok = loader.LoadDirectory(index, image);
  } catch (...) {
    FreeImage(image);
    throw;
  }
  FAborted = loader.FAborted;
  if (!ok) FreeImage(image);
  return ok;
}

}  // namespace imaging
