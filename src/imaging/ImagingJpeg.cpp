// JPEG codec over libjpeg-turbo. The libjpeg calls and their resume points are in ImagingJpegGlue;
// here every failure they report is raised as a C++ exception.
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

// Destroys the libjpeg object on every way out.
struct SessionGuard {
  jpeg::Session& S;
  ~SessionGuard() { jpeg::Destroy(S); }
};

[[noreturn]] void Raise(const jpeg::Session& s) {
  if (s.Pending) std::rethrow_exception(s.Pending);
  throw EImagingError(s.TooManyScans ? std::string(s.Err.Text) : s.Message());
}

void RethrowPending(const jpeg::Session& s) {
  if (s.Pending) std::rethrow_exception(s.Pending);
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
  jpeg::Session s;
  SessionGuard guard{s};
  if (!jpeg::CreateDecompress(s, handle) || !jpeg::ReadHeader(s)) Raise(s);

  TImageFormat format;
  switch (s.D.out_color_space) {
    case JCS_GRAYSCALE:
      format = ifGray8;
      break;
    case JCS_RGB:
      format = ifR8G8B8;
      s.D.out_color_space = JCS_EXT_BGR;  // rows arrive blue, green, red, from YCbCr and RGB files alike
      break;
    case JCS_CMYK:  // also what libjpeg makes of YCCK
      format = ifA8R8G8B8;
      break;
    default:
      return false;
  }
  const int64_t width = s.D.image_width, height = s.D.image_height;
  TImageData& img = images[0];
  CheckImagePixels(width, height);
  // Every 8 x 8 block of the first component costs at least one bit of its DC scan.
  CheckDataHolds(width * height, MulClamped(GetHandleSize(jpeg::JpegIO(), handle), 512), width, height);
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
      !NewImage(static_cast<int32_t>(width), static_cast<int32_t>(height), format, img))
    throw EImagingError(
        rtl::Format("Error while creating image data with params: Width=%d Height=%d Format=%s.", width,
                    height, GetFormatName(format)));
  if (!jpeg::StartDecompress(s)) Raise(s);

  // From here on a libjpeg error ends the load with the rows decoded so far.
  const int32_t bpp = FormatInfo(format)->BytesPerPixel;
  auto* bits = static_cast<uint8_t*>(img.Bits);
  const bool complete = jpeg::ReadRows(s, bits, static_cast<size_t>(width) * bpp);
  RethrowPending(s);
  if (format == ifA8R8G8B8) CmykRowsToBgra(bits, width * static_cast<int64_t>(s.D.output_scanline));

  if (s.D.saw_JFIF_marker && (s.D.density_unit == 1 || s.D.density_unit == 2) && s.D.X_density > 0 &&
      s.D.Y_density > 0)
    FMetadata->SetPhysicalPixelSize(s.D.density_unit == 1 ? ruDpi : ruDpcm, s.D.X_density, s.D.Y_density,
                                    false, 0);

  if (complete) jpeg::FinishDecompress(s);  // its errors, too, leave the image as decoded
  RethrowPending(s);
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
  static constexpr struct {
    J_COLOR_SPACE In;
    int Components;
  } kLayouts[] = {
      {JCS_GRAYSCALE, 1}, {JCS_EXT_BGR, 3}, {JCS_EXT_BGRX, 4}, {JCS_EXT_RGB, 3}, {JCS_EXT_RGBX, 4}};
  const auto& in = kLayouts[static_cast<int>(layout)];

  int densityUnit = 0;
  uint16_t xDensity = 0, yDensity = 0;
  float xs, ys;
  if (FMetadata->GetPhysicalPixelSize(ruDpcm, xs, ys, true, 0)) {
    densityUnit = 2;
    xDensity = static_cast<uint16_t>(std::clamp<int64_t>(rtl::Round(xs), 0, 65535));
    yDensity = static_cast<uint16_t>(std::clamp<int64_t>(rtl::Round(ys), 0, 65535));
  }

  jpeg::Session s;
  SessionGuard guard{s};
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(in.Components);
  if (!jpeg::CreateCompress(s, handle) ||
      !jpeg::SetupCompress(s, static_cast<uint32_t>(width), static_cast<uint32_t>(height), in.In,
                           in.Components, FQuality, FProgressive != 0, densityUnit, xDensity, yDensity))
    Raise(s);
  for (int32_t first = 0; first < height;) {
    int32_t count = height - first;
    const uint8_t* block = rows(first, count);  // in C++ frames: whatever it throws passes no libjpeg frame
    if (count < 1 || count > height - first) throw EImagingError("The row source gave no rows.");
    if (!jpeg::WriteRows(s, block, stride, static_cast<uint32_t>(count))) Raise(s);
    first += count;
  }
  if (!jpeg::FinishCompress(s)) Raise(s);
  RethrowPending(s);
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
