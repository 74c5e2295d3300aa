// JPEG codec over the JPEG module (libjpeg-turbo); its errors are raised as the codec's.
#include "imaging/ImagingJpeg.h"

#include <algorithm>
#include <cstdint>

#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingColors.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingJpegGlue.h"
#include "imaging/ImagingLimits.h"
#include "rtl/RtlMath.h"

namespace imaging {

namespace {

namespace pj = platform::jpeg;

// The module's errors as the codec's; an exception of the input/output set passes as it is.
template <class F>
auto Lib(F&& f) {
  try {
    return f();
  } catch (const pj::EJpegError& e) {
    throw EImagingError(e.Message());
  }
}

// Adobe CMYK rows hold inverted inks; they become blue, green, red and opaque alpha.
void CmykRowsToBgra(uint8_t* bits, int64_t pixels) {
  for (int64_t i = 0; i < pixels; ++i, bits += 4) {
    uint8_t r, g, b;
    CMYKToRGB(static_cast<uint8_t>(255 - bits[0]), static_cast<uint8_t>(255 - bits[1]),
              static_cast<uint8_t>(255 - bits[2]), static_cast<uint8_t>(255 - bits[3]), r, g, b);
    bits[0] = b;
    bits[1] = g;
    bits[2] = r;
    bits[3] = 255;
  }
}

}  // namespace

void TJpegFileFormat::DefineFormat() {
  TImageFileFormat::DefineFormat();
  FName = "Joint Photographic Experts Group Image";
  FFeatures = ffLoad | ffSave;
  FSupportedFormats = MakeImageFormats({ifGray8, ifR8G8B8});
  FQuality = 90;
  FProgressive = 0;
  AddMasks("*.jpg,*.jpeg,*.jfif,*.jpe,*.jif");
  RegisterOption(OptJpegQuality, &FQuality);
  RegisterOption(OptJpegProgressive, &FProgressive);
}

bool TJpegFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  uint8_t buf[10] = {};
  const int32_t got = codecio::PeekBytes(GetIOFunctions(), handle, buf, sizeof buf);
  return got == static_cast<int32_t>(sizeof buf) && buf[0] == 0xFF && buf[1] == 0xD8;
}

void TJpegFileFormat::CheckOptionsValidity() {
  if (FQuality < 1 || FQuality > 100) FQuality = 90;
}

void TJpegFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  ConvertImage(image, info.HasGrayChannel ? ifGray8 : ifR8G8B8);
}

void TJpegFileFormat::BindJpegIO(const TIOFunctions& io) { jpeg::JpegIO() = io; }

bool TJpegFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  BindJpegIO(GetIOFunctions());
  images.resize(1);
  pj::TDecoder d = Lib([&] { return pj::TDecoder(jpeg::ReaderOf(handle)); });
  const pj::THeader& h = Lib([&]() -> const pj::THeader& { return d.ReadHeader(); });

  TImageFormat format;
  if (h.NaturalOutput == pj::TPixelLayout::Gray) {
    format = ifGray8;
    d.SetOutput(pj::TPixelLayout::Gray);
  } else if (h.NaturalOutput == pj::TPixelLayout::RGB) {
    format = ifR8G8B8;
    d.SetOutput(pj::TPixelLayout::BGR);  // rows arrive blue, green, red, from YCbCr and RGB files alike
  } else if (h.NaturalOutput == pj::TPixelLayout::CMYK) {  // also what libjpeg makes of YCCK
    format = ifA8R8G8B8;
    d.SetOutput(pj::TPixelLayout::CMYK);
  } else {
    return false;
  }
  const int64_t width = h.Width, height = h.Height;
  TImageData& img = images[0];
  CheckImagePixels(width, height);
  // Every 8 x 8 block of the first component costs at least one bit of its DC scan.
  CheckDataHolds(width * height, MulClamped(GetHandleSize(jpeg::JpegIO(), handle), 512), width, height);
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
      !NewImage(static_cast<int32_t>(width), static_cast<int32_t>(height), format, img))
    throw EImagingError(
        rtl::Format("Error while creating image data with params: Width=%d Height=%d Format=%s.", width,
                    height, GetFormatName(format)));
  Lib([&] { d.Start(); });

  // From here on a libjpeg error ends the load with the rows decoded so far.
  const int32_t bpp = FormatInfo(format)->BytesPerPixel;
  auto* bits = static_cast<uint8_t*>(img.Bits);
  bool complete = true;
  try {
    d.ReadRows(bits, static_cast<ptrdiff_t>(width) * bpp);
  } catch (const pj::EJpegError&) {
    complete = false;
  }
  if (format == ifA8R8G8B8) CmykRowsToBgra(bits, width * static_cast<int64_t>(d.RowsRead()));

  if (h.Jfif && (h.DensityUnit == 1 || h.DensityUnit == 2) && h.XDensity > 0 && h.YDensity > 0)
    FMetadata->SetPhysicalPixelSize(h.DensityUnit == 1 ? ruDpi : ruDpcm, h.XDensity, h.YDensity, false, 0);

  if (complete) {
    try {
      d.Finish();
    } catch (const pj::EJpegError&) {
      // its errors, too, leave the image as decoded
    }
  }
  return true;
}

bool TJpegFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  BindJpegIO(GetIOFunctions());
  const TImageData& given = images[static_cast<size_t>(index)];
  // 32-bit pixels go to the encoder as they are, their fourth byte skipped: no converted copy.
  const bool direct = CoreOptions().SaveOverrideFormat == 0 && TestImage(given) &&
                      (given.Format == ifA8R8G8B8 || given.Format == ifX8R8G8B8);
  TImageData img;
  bool mustBeFreed = false;
  const bool ok = direct || MakeCompatible(given, img, mustBeFreed);
  if (direct) img = given;
  ScopedImage owned(mustBeFreed ? img : TImageData{});
  if (!ok) return false;
  const TJpegRowLayout layout = direct                  ? TJpegRowLayout::BGRX
                                : img.Format == ifGray8 ? TJpegRowLayout::Gray
                                                        : TJpegRowLayout::BGR;
  const auto* bits = static_cast<const uint8_t*>(img.Bits);
  const size_t stride = static_cast<size_t>(img.Size / img.Height);
  return Compress(handle, img.Width, img.Height, layout, [&](int32_t first, int32_t& count) {
    count = img.Height - first;
    return bits + static_cast<size_t>(first) * stride;
  });
}

bool TJpegFileFormat::Compress(TImagingHandle handle, int32_t width, int32_t height, TJpegRowLayout layout,
                               const TJpegRowSource& rows) {
  FGrayScale = layout == TJpegRowLayout::Gray;
  static constexpr pj::TPixelLayout kLayouts[] = {pj::TPixelLayout::Gray, pj::TPixelLayout::BGR,
                                                  pj::TPixelLayout::BGRX, pj::TPixelLayout::RGB,
                                                  pj::TPixelLayout::RGBX};
  pj::TEncodeOptions options;
  options.Quality = FQuality;
  options.Progressive = FProgressive != 0;
  float xs, ys;
  if (FMetadata->GetPhysicalPixelSize(ruDpcm, xs, ys, true, 0)) {
    options.DensityUnit = 2;
    options.XDensity = static_cast<uint16_t>(std::clamp<int64_t>(rtl::Round(xs), 0, 65535));
    options.YDensity = static_cast<uint16_t>(std::clamp<int64_t>(rtl::Round(ys), 0, 65535));
  }
  static constexpr int kComponents[] = {1, 3, 4, 3, 4};
  const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * kComponents[static_cast<int>(layout)];

  pj::TEncoder e = Lib([&] { return pj::TEncoder(jpeg::WriterOf(handle)); });
  Lib([&] {
    e.Start(static_cast<uint32_t>(width), static_cast<uint32_t>(height), kLayouts[static_cast<int>(layout)],
            options);
  });
  for (int32_t first = 0; first < height;) {
    int32_t count = height - first;
    const uint8_t* block = rows(first, count);
    if (count < 1 || count > height - first) throw EImagingError("The row source gave no rows.");
    Lib([&] { e.WriteRows(block, stride, static_cast<uint32_t>(count)); });
    first += count;
  }
  Lib([&] { e.Finish(); });
  return true;
}

bool TJpegFileFormat::SaveRowsToFile(const std::string& fileName, int32_t width, int32_t height,
                                     TJpegRowLayout layout, const TJpegRowSource& rows) {
  if (width <= 0 || height <= 0) return false;
  try {
    SetFileIO();
    CheckOptionsValidity();
    return SaveFileVia(fileName, [&](TImagingHandle handle) {
      BindJpegIO(GetIOFunctions());
      return Compress(handle, width, height, layout, rows);
    });
  } catch (...) {
    UpdateExceptMessage("Error while saving images to file \"%s\" (file format: %s).", fileName,
                        DefaultExtension());
  }
}

}  // namespace imaging
