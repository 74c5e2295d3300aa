// JPEG codec over the JPEG module (libjpeg-turbo); its errors are raised as the codec's.
#include "imaging/ImagingJpeg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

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
  // Only the module's EJpegError is translated, keeping its message. Any other exception, such as
  // an error from the input/output set, reaches the caller unchanged.
  try {
    return f();
  } catch (const pj::EJpegError& e) {
    throw EImagingError(e.Message());
  }
}

// Adobe CMYK rows hold inverted inks; they become blue, green, red and opaque alpha.
void CmykRowsToBgra(uint8_t* bits, int64_t pixels) {
  // Works in place at four bytes a pixel: each ink is inverted back before CMYKToRGB, and the
  // bytes are rewritten as blue, green, red, 255.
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

// What a load makes of the file's colour space; ifUnknown for none it reads.
TImageFormat LoadFormat(const pj::THeader& h) {
  // CMYK gets a 32-bit format, so CmykRowsToBgra has room to rewrite its rows after decoding.
  if (h.NaturalOutput == pj::TPixelLayout::Gray) return ifGray8;
  if (h.NaturalOutput == pj::TPixelLayout::RGB) return ifR8G8B8;
  if (h.NaturalOutput == pj::TPixelLayout::CMYK) return ifA8R8G8B8;
  return ifUnknown;
}

uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// The orientation of the first directory of an Exif block's TIFF structure (`tiff`, `size`
// bytes) and where the thumbnail JPEG of the second lies within it. Every offset is checked.
void ReadExifFacts(const uint8_t* tiff, size_t size, TImageFileHeader& header, int64_t tiffAt) {
  // The 8-byte TIFF header holds the byte-order mark, the number 42 and the first directory's
  // offset; anything else yields nothing.
  if (size < 8) return;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return;
  const auto u16 = [&](size_t at) {
    return little ? uint32_t(tiff[at + 1]) << 8 | tiff[at] : uint32_t(tiff[at]) << 8 | tiff[at + 1];
  };
  const auto u32 = [&](size_t at) {
    return little ? u16(at + 2) << 16 | u16(at) : u16(at) << 16 | u16(at + 2);
  };
  if (u16(2) != 42) return;
  uint64_t ifd = u32(4);
  uint32_t thumbOffset = 0, thumbSize = 0;
  for (int index = 0; index < 2; ++index) {
    // A directory must start past the header and leave room for its 2-byte entry count.
    if (ifd < 8 || ifd > size - 2) return;
    const uint32_t count = u16(ifd);
    // Entries are 12 bytes and must all fit: with size 100 and a directory at 8, at most
    // (100-8-2)/12 = 7 entries pass, and a larger count ends the reading.
    if (count > (size - ifd - 2) / 12) return;
    for (uint32_t i = 0; i < count; ++i) {
      const size_t e = ifd + 2 + size_t{i} * 12;
      const uint32_t tag = u16(e), type = u16(e + 2);
      // SHORT or LONG, one value, held in the entry itself.
      const uint32_t value = type == 3 ? u16(e + 8) : type == 4 ? u32(e + 8) : 0;
      if (type != 3 && type != 4) continue;
      // Orientation (tag 274) counts only from the first directory and only for values 1 to 8. The
      // thumbnail offset and length (513, 514) count only from the second.
      if (index == 0 && tag == 274 && value >= 1 && value <= 8) header.Orientation = int32_t(value);
      if (index == 1 && tag == 513) thumbOffset = value;
      if (index == 1 && tag == 514) thumbSize = value;
    }
    // The next directory's 4-byte offset follows the entries; the loop stops after the second
    // directory or when that offset does not fit.
    const size_t next = ifd + 2 + size_t{count} * 12;
    if (index == 1 || next > size - 4) break;
    ifd = u32(next);
  }
  // The thumbnail's JPEG must lie within the block.
  if (thumbSize > 0 && thumbOffset <= size && thumbSize <= size - thumbOffset) {
    // tiffAt turns an offset within the TIFF structure into one from the start of the JPEG data.
    header.ThumbnailOffset = tiffAt + thumbOffset;
    header.ThumbnailSize = thumbSize;
  }
}

// SOF0 to SOF15, leaving out DHT (C4), JPG (C8) and DAC (CC), which share that range.
bool IsFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// The segments up to the frame header: its size and colour components, and the first Exif
// block's orientation and thumbnail. Nothing after the frame header is needed.
void ReadSegments(const TIOFunctions& io, TImagingHandle handle, TImageFileHeader& header) {
  // Offsets are relative to where the handle stood; at starts at 2 to step over SOI. Each turn
  // seeks to start + at, and the handle is left where the last read stopped.
  const int32_t start = io.Tell(handle);
  int64_t at = 2;
  uint8_t b[6];
  bool exifSeen = false;
  // The bound ends the scan of a file made of endless fill bytes or segments, and the error below
  // is then raised.
  for (int segments = 0; segments < 10000; ++segments) {
    io.Seek(handle, static_cast<int32_t>(start + at), smFromBeginning);
    if (io.Read(handle, b, 2) != 2 || b[0] != 0xFF) break;
    const uint8_t marker = b[1];
    // Moving one byte makes the next read start at the second 0xFF, where the marker may follow.
    if (marker == 0xFF) {  // fill byte
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length
      at += 2;
      continue;
    }
    // EOI or start of scan before any frame header means there is none, and the error below is
    // raised.
    if (marker == 0xD9 || marker == 0xDA || io.Read(handle, b, 2) != 2) break;
    const uint32_t length = Be16(b);
    // The length counts its own two bytes, so a value under 2 is damaged.
    if (length < 2) break;
    if (IsFrameMarker(marker)) {
      // Precision, height, width, components.
      if (length < 8 || io.Read(handle, b, 6) != 6) break;
      if (b[0] != 8)
        throw EImagingError(rtl::Format("JPEG files of %d-bit samples are not read.", int64_t{b[0]}));
      header.Height = static_cast<int32_t>(Be16(b + 1));
      header.Width = static_cast<int32_t>(Be16(b + 3));
      header.Format = b[5] == 1 ? ifGray8 : b[5] == 3 ? ifR8G8B8 : b[5] == 4 ? ifA8R8G8B8 : ifUnknown;
      if (header.Format == ifUnknown)
        throw EImagingError(rtl::Format("JPEG files of %d components are not read.", int64_t{b[5]}));
      return;
    }
    // Only the first APP1 block named Exif is read, and only if it is long enough for the length,
    // the 6-byte name and the 8-byte TIFF header.
    if (marker == 0xE1 && !exifSeen && length >= 2 + 6 + 8) {
      std::vector<uint8_t> exif(length - 2);
      if (io.Read(handle, exif.data(), static_cast<int32_t>(exif.size())) ==
              static_cast<int32_t>(exif.size()) &&
          std::memcmp(exif.data(), "Exif\0\0", 6) == 0) {
        exifSeen = true;
        // The TIFF structure begins 10 bytes past the segment start: 2 for the marker, 2 for the
        // length and 6 for the name.
        ReadExifFacts(exif.data() + 6, exif.size() - 6, header, at + 4 + 6);
      }
    }
    // The next segment starts past the 2-byte marker and the length, which includes its own field.
    at += 2 + int64_t{length};
  }
  throw EImagingError("The JPEG file has no frame header before its data.");
}

}  // namespace

// The options point at FQuality and FProgressive, so setting an option changes what the next save
// reads.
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
  // A file shorter than 10 bytes is refused even when it starts with FF D8.
  return got == static_cast<int32_t>(sizeof buf) && buf[0] == 0xFF && buf[1] == 0xD8;
}

void TJpegFileFormat::CheckOptionsValidity() {
  // An out-of-range quality returns to 90 rather than to the nearest bound: 150 becomes 90.
  if (FQuality < 1 || FQuality > 100) FQuality = 90;
}

void TJpegFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  ConvertImage(image, info.HasGrayChannel ? ifGray8 : ifR8G8B8);
}

// The glue keeps its own copy of the set. It must match the current set before a decoder or
// encoder is built over a handle, so each load and save calls this first.
void TJpegFileFormat::BindJpegIO(const TIOFunctions& io) { jpeg::JpegIO() = io; }

bool TJpegFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  BindJpegIO(GetIOFunctions());
  images.resize(1);
  pj::TDecoder d = Lib([&] { return pj::TDecoder(jpeg::ReaderOf(handle)); });
  // Lib's auto return type yields a value, so h refers to a copy of the header kept alive by the
  // reference.
  const pj::THeader& h = Lib([&]() -> const pj::THeader& { return d.ReadHeader(); });

  const TImageFormat format = LoadFormat(h);
  // An unknown colour space ends the load with false before any image is made.
  if (format == ifUnknown) return false;
  // Rows arrive blue, green, red from YCbCr and RGB files alike; CMYK (also what libjpeg makes
  // of YCCK) as stored, converted below.
  d.SetOutput(format == ifGray8    ? pj::TPixelLayout::Gray
              : format == ifR8G8B8 ? pj::TPixelLayout::BGR
                                   : pj::TPixelLayout::CMYK);
  const int64_t width = h.Width, height = h.Height;
  TImageData& img = images[0];
  // The data limit is the file size times 512: a 32768-byte file allows at most 16777216 pixels,
  // which is 4096 × 4096.
  CheckImagePixels(width, height);
  // Every 8 x 8 block of the first component costs at least one bit of its DC scan.
  CheckDataHolds(width * height, MulClamped(GetHandleSize(jpeg::JpegIO(), handle), 512), width, height);
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX ||
      !NewImage(static_cast<int32_t>(width), static_cast<int32_t>(height), format, img))
    throw EImagingError(
        rtl::Format("Error while creating image data with params: Width=%d Height=%d Format=%s.", width,
                    height, GetFormatName(format)));
  // Decompression starts only after the output layout is set and the image exists.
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
  // Only decoded rows are converted, so rows not reached after an error are never touched.
  if (format == ifA8R8G8B8) CmykRowsToBgra(bits, width * static_cast<int64_t>(d.RowsRead()));

  // JFIF unit 1 is dots per inch and unit 2 is dots per centimetre; unit 0 or a zero density sets
  // no physical size.
  if (h.Jfif && (h.DensityUnit == 1 || h.DensityUnit == 2) && h.XDensity > 0 && h.YDensity > 0)
    FMetadata->SetPhysicalPixelSize(h.DensityUnit == 1 ? ruDpi : ruDpcm, h.XDensity, h.YDensity, false, 0);

  // A load cut short skips Finish. Either way the rows decoded so far are kept and the load
  // returns true.
  if (complete) {
    try {
      d.Finish();
    } catch (const pj::EJpegError&) {
      // its errors, too, leave the image as decoded
    }
  }
  return true;
}

bool TJpegFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  ReadSegments(GetIOFunctions(), handle, header);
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
  // Outside the direct path, MakeCompatible fills img and sets mustBeFreed when it made a new
  // copy.
  const bool ok = direct || MakeCompatible(given, img, mustBeFreed);
  if (direct) img = given;
  // Only a converted copy is owned; in the direct case img shares the caller's pixels. The owner
  // is made before the ok test, so a copy is freed on failure too.
  ScopedImage owned(mustBeFreed ? img : TImageData{});
  if (!ok) return false;
  const TJpegRowLayout layout = direct                  ? TJpegRowLayout::BGRX
                                : img.Format == ifGray8 ? TJpegRowLayout::Gray
                                                        : TJpegRowLayout::BGR;
  const auto* bits = static_cast<const uint8_t*>(img.Bits);
  // The source hands over all remaining rows at once, so Compress's loop runs one turn.
  const size_t stride = static_cast<size_t>(img.Size / img.Height);
  return Compress(handle, img.Width, img.Height, layout, [&](int32_t first, int32_t& count) {
    count = img.Height - first;
    return bits + static_cast<size_t>(first) * stride;
  });
}

bool TJpegFileFormat::Compress(TImagingHandle handle, int32_t width, int32_t height, TJpegRowLayout layout,
                               const TJpegRowSource& rows) {
  FGrayScale = layout == TJpegRowLayout::Gray;
  // Both this table and kComponents are indexed by the TJpegRowLayout value, so their order must
  // follow the enum: Gray, BGR, BGRX, RGB, RGBX.
  static constexpr pj::TPixelLayout kLayouts[] = {pj::TPixelLayout::Gray, pj::TPixelLayout::BGR,
                                                  pj::TPixelLayout::BGRX, pj::TPixelLayout::RGB,
                                                  pj::TPixelLayout::RGBX};
  pj::TEncodeOptions options;
  options.Quality = FQuality;
  options.Progressive = FProgressive != 0;
  float xs, ys;
  // The size is rounded and held to the 16-bit JFIF range: 37.8 becomes 38 and 70000 becomes
  // 65535.
  if (FMetadata->GetPhysicalPixelSize(ruDpcm, xs, ys, true, 0)) {
    options.DensityUnit = 2;
    options.XDensity = static_cast<uint16_t>(std::clamp<int64_t>(rtl::Round(xs), 0, 65535));
    options.YDensity = static_cast<uint16_t>(std::clamp<int64_t>(rtl::Round(ys), 0, 65535));
  }
  static constexpr int kComponents[] = {1, 3, 4, 3, 4};
  // 640 BGRX pixels give a stride of 2560 bytes.
  const ptrdiff_t stride = static_cast<ptrdiff_t>(width) * kComponents[static_cast<int>(layout)];

  pj::TEncoder e = Lib([&] { return pj::TEncoder(jpeg::WriterOf(handle)); });
  Lib([&] {
    e.Start(static_cast<uint32_t>(width), static_cast<uint32_t>(height), kLayouts[static_cast<int>(layout)],
            options);
  });
  for (int32_t first = 0; first < height;) {
    // The source may lower count but must give at least one row and no more than remain. Height
    // 100 served 30 at a time goes 30, 30, 30, 10; a count of 0 never advances and is refused.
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
  // A non-positive size returns false before any file is created.
  if (width <= 0 || height <= 0) return false;
  try {
    // The file set becomes current, so the handle from SaveFileVia and the glue bound inside both
    // use it.
    SetFileIO();
    CheckOptionsValidity();
    return SaveFileVia(fileName, [&](TImagingHandle handle) {
      BindJpegIO(GetIOFunctions());
      return Compress(handle, width, height, layout, rows);
    });
  } catch (...) {
    // Every failure, including opening and writing the file, is rethrown with the file name and
    // the codec's default extension in front.
    UpdateExceptMessage("Error while saving images to file \"%s\" (file format: %s).", fileName,
                        DefaultExtension());
  }
}

}  // namespace imaging
