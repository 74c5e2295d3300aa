// The PNG, MNG and JNG codecs: definitions, options and the load and save flows over the
// shared chunk reader and writer.
#include "imaging/ImagingNetworkGraphics.h"

#include <algorithm>
#include <cstring>
#include <variant>

#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingNetworkGraphicsInternal.h"

namespace imaging {

namespace {

// A converted copy is freed when its frame has been encoded.
struct Compatible {
  TImageData Image;
  bool MustBeFreed = false;
  // Frees the copy on every way out of a save, including the early false returns.
  ~Compatible() {
    if (MustBeFreed) FreeImage(Image);
  }
};

// Frees what a failed load had decoded, so that no half-filled array leaves the codec.
template <class Fn>
bool GuardedLoad(TDynImageDataArray& images, Fn&& fn) {
  // Rethrows after freeing, so the caller sees the original exception and an empty array.
  try {
    return fn();
  } catch (...) {
    FreeImagesInArray(images);
    images.clear();
    throw;
  }
}

// Accepts integer and floating variants; floating values are clamped to ±1e18 so the cast stays
// within int64. Other kinds give the fallback.
int64_t IntegerOf(const rtl::Variant& v, int64_t fallback) {
  if (auto p = std::get_if<int32_t>(&v)) return *p;
  if (auto p = std::get_if<int64_t>(&v)) return *p;
  if (auto p = std::get_if<double>(&v)) return static_cast<int64_t>(std::clamp(*p, -1e18, 1e18));
  if (auto p = std::get_if<float>(&v)) return static_cast<int64_t>(std::clamp(*p, -1e18f, 1e18f));
  return fallback;
}

}  // namespace

// ---------------------------------------------------------------- the temporary JPEG codec

TCustomIOJpegFileFormat::TCustomIOJpegFileFormat() {
  // Only what its load and save need; DefineFormat would register the JPEG options.
  FName = "JPEG part of a JNG frame";
  // Loads and saves only Gray8 and R8G8B8. It keeps its metadata in its own member, apart from the
  // main codec's, and its input/output set is the stream set from StreamIO.
  FFeatures = ffLoad | ffSave;
  FSupportedFormats = MakeImageFormats({ifGray8, ifR8G8B8});
  FMetadata = &FOwnMetadata;
  FCustomIO = StreamIO();
}

// The set passed in is ignored; the JPEG part always goes through FCustomIO.
void TCustomIOJpegFileFormat::BindJpegIO(const TIOFunctions&) { TJpegFileFormat::BindJpegIO(FCustomIO); }

bool TCustomIOJpegFileFormat::LoadFromMemoryStream(rtl::TMemoryStream& stream, TImageData& image) {
  // Reads from the start, wherever the caller left the stream.
  stream.SetPosition(0);
  TDynImageDataArray images;
  bool ok = false;
  try {
    ok = LoadImages(&stream, images, true);
  } catch (...) {
    FreeImagesInArray(images);
    throw;
  }
  // Only the first picture is handed over and any extras are freed. A failed load or test frees
  // them all.
  if (ok && !images.empty() && TestImage(images[0])) {
    image = images[0];
    for (size_t i = 1; i < images.size(); ++i) FreeImage(images[i]);
    return true;
  }
  FreeImagesInArray(images);
  return false;
}

bool TCustomIOJpegFileFormat::SaveToMemoryStream(rtl::TMemoryStream& stream, const TImageData& image) {
  // Saves the single picture as element 0 of a one-element array.
  const TDynImageDataArray images{image};
  return SaveImage(&stream, images, 0);
}

// ---------------------------------------------------------------- the shared base

void TNetworkGraphicsFileFormat::DefineFormat() {
  TImageFileFormat::DefineFormat();
  // These defaults are also what CheckOptionsValidity restores for the pre-filter, compress level
  // and quality.
  FPreFilter = 5;
  FCompressLevel = 5;
  FLossyCompression = 0;
  FLossyAlpha = 0;
  FQuality = 90;
  FProgressive = 0;
  FZLibStategy = 1;
}

TImageFormats TNetworkGraphicsFileFormat::GetSupportedFormats() const {
  // Lossy saving allows only 8-bit gray and RGB, with or without alpha.
  if (FLossyCompression) return MakeImageFormats({ifGray8, ifA8Gray8, ifR8G8B8, ifA8R8G8B8});
  return MakeImageFormats({ifIndex8, ifGray8, ifA8Gray8, ifGray16, ifA16Gray16, ifR8G8B8, ifA8R8G8B8,
                           ifR16G16B16, ifA16R16G16B16, ifB16G16R16, ifA16B16G16R16, ifBinary});
}

void TNetworkGraphicsFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  TImageFormat target;
  if (FLossyCompression) {
    if (info.HasGrayChannel)
      target = info.HasAlphaChannel ? ifA8Gray8 : ifGray8;
    else
      target = info.HasAlphaChannel ? ifA8R8G8B8 : ifR8G8B8;
  } else if (info.HasGrayChannel) {
    // Gray with alpha stays 8-bit when the source uses under 3 bytes per pixel (A8Gray8 has 2).
    // Wider gray with alpha goes to 16 bits, and gray without alpha always goes to Gray16.
    target = info.HasAlphaChannel ? (info.BytesPerPixel < 3 ? ifA8Gray8 : ifA16Gray16) : ifGray16;
  } else if (info.IsFloatingPoint) {
    // Floating-point sources keep more precision in 16-bit BGR, with or without alpha.
    target = info.HasAlphaChannel ? ifA16B16G16R16 : ifB16G16R16;
  } else {
    // Special formats are given alpha along with RGB.
    target = info.HasAlphaChannel || info.IsSpecial ? ifA8R8G8B8 : ifR8G8B8;
  }
  ConvertImage(image, target);
}

bool TNetworkGraphicsFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  char buf[8] = {};
  const int32_t got = codecio::PeekBytes(GetIOFunctions(), handle, buf, 8);
  // All 8 bytes must match the format's own signature, which is how PNG, MNG and JNG tell
  // themselves apart.
  return got == 8 && std::memcmp(buf, FSignature, 8) == 0;
}

void TNetworkGraphicsFileFormat::CheckOptionsValidity() {
  // Out-of-range options are reset to the defaults, not clamped: a compress level of 12 becomes 5.
  if (FPreFilter < 0 || FPreFilter > 6) FPreFilter = 5;
  if (FCompressLevel < 0 || FCompressLevel > 9) FCompressLevel = 5;
  if (FQuality < 1 || FQuality > 100) FQuality = 90;
}

// ---------------------------------------------------------------- PNG

void TPNGFileFormat::DefineFormat() {
  TNetworkGraphicsFileFormat::DefineFormat();
  FName = "Portable Network Graphics";
  FFeatures = ffLoad | ffSave | ffMultiImage;
  // Animated PNGs are composed by default.
  FLoadAnimated = 1;
  std::memcpy(FSignature, kPNGSignature, 8);
  AddMasks("*.png");
  RegisterOption(OptPngPreFilter, &FPreFilter);
  RegisterOption(OptPngCompressLevel, &FCompressLevel);
  RegisterOption(OptPngLoadAnimated, &FLoadAnimated);
  RegisterOption(OptPngZLibStrategy, &FZLibStategy);
}

bool TPNGFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  TNGFileLoader loader(*this);
  const bool animate = FLoadAnimated != 0;
  size_t inFile = 0;  // the pictures of the file, when some are left out
  const bool result = GuardedLoad(images, [&] {
    if (!loader.LoadFile(handle) || loader.Frames.empty()) return false;
    const bool apng = loader.FileType == ngAPNG;
    // A long or large animation keeps its beginning whole, as far as the pixel limit goes.
    const size_t kept =
        apng ? TAPNGAnimator::FramesKept(loader.acTL, loader.Frames, animate) : loader.Frames.size();
    // When frames are dropped, FramesInFile records how many the file holds; with animation,
    // SkippedFrames is subtracted from that count.
    if (kept < loader.Frames.size())
      inFile =
          loader.Frames.size() - (animate ? TAPNGAnimator::SkippedFrames(loader.acTL, loader.Frames) : 0);
    // One slot for each kept frame; GuardedLoad frees them if a decode throws.
    images.assign(kept, TImageData{});
    for (size_t i = 0; i < images.size(); ++i) {
      // A non-JPEG frame is decoded; a JPEG frame only gets its settings applied.
      if (!loader.Frames[i]->IsJpegFrame)
        loader.DecodeFrame(i, images[i]);
      else
        loader.ApplyFrameSettings(*loader.Frames[i], images[i]);
    }
    // Composition runs only after every kept frame has been decoded.
    if (apng && animate) TAPNGAnimator::Animate(images, loader.acTL, loader.Frames);
    return true;
  });
  // Reached only when the load did not throw, even if it returned false.
  loader.LoadMetaData();
  if (result && inFile > 0)
    Metadata().SetMetaItem("FramesInFile", static_cast<int32_t>(std::min<size_t>(inFile, INT32_MAX)), 0);
  return result;
}

bool TPNGFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  TNGFileLoader loader(*this);
  if (!loader.LoadFile(handle, true) || loader.Frames.empty()) return false;
  const TFrameInfo& first = *loader.Frames[0];
  header.Width = first.FrameWidth;
  header.Height = first.FrameHeight;
  header.Format = loader.FrameFormat(first);
  if (loader.FileType == ngAPNG) {
    // The frame count the animation control declares; a load may keep fewer.
    header.PageCount = static_cast<int32_t>(std::clamp<uint32_t>(loader.acTL.NumFrames, 1, INT32_MAX));
    const PImageFormatInfo info = FormatInfo(header.Format);
    // When the animation will be composed, an indexed or special first frame reports the canvas
    // format instead of its own.
    if (FLoadAnimated != 0 && header.Format != ifUnknown && (info->IsIndexed || info->IsSpecial))
      header.Format = ifA8R8G8B8;  // the canvas of the animation
  }
  return header.Format != ifUnknown;
}

bool TPNGFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t) {
  TNGFileSaver saver(*this);
  saver.IO = GetIOFunctions();
  saver.FileType = images.size() > 1 ? ngAPNG : ngPNG;
  saver.SetFileOptions();
  // A single image in the array is saved as plain PNG from FFirstIdx.
  if (saver.FileType == ngPNG) {
    Compatible c;
    // MakeCompatible may return the original picture or a converted copy; Compatible frees only a
    // copy.
    if (!MakeCompatible(images[static_cast<size_t>(FFirstIdx)], c.Image, c.MustBeFreed)) return false;
    saver.AddFrame(c.Image, false);
    saver.SaveFile(handle);
    return true;
  }

  // Animated: one canvas of the largest sizes; the first frame fills it, later frames keep
  // their own size at the top-left corner and share the first frame's format.
  int32_t canvasW = 0, canvasH = 0;
  // Width and height are maximised separately and may come from different frames: 100x50 and 60x80
  // give a 100x80 canvas.
  for (int32_t i = FFirstIdx; i <= FLastIdx; ++i) {
    canvasW = std::max(canvasW, images[static_cast<size_t>(i)].Width);
    canvasH = std::max(canvasH, images[static_cast<size_t>(i)].Height);
  }
  TImageFormat firstFormat = ifUnknown;
  for (int32_t i = FFirstIdx; i <= FLastIdx; ++i) {
    Compatible c;
    if (!MakeCompatible(images[static_cast<size_t>(i)], c.Image, c.MustBeFreed)) return false;
    if (i == FFirstIdx) {
      firstFormat = c.Image.Format;
      // A smaller first frame is copied to the top-left of a canvas-sized picture, with its
      // palette when indexed. The rest is left as NewImage made it.
      if (c.Image.Width != canvasW || c.Image.Height != canvasH) {
        TImageData padded;
        if (!NewImage(canvasW, canvasH, c.Image.Format, padded)) return false;
        if (FormatInfo(c.Image.Format)->IsIndexed) CopyPalette(c.Image.Palette, padded.Palette, 0, 0, 256);
        CopyImageRect(c.Image, 0, 0, c.Image.Width, c.Image.Height, padded, 0, 0);
        // The earlier copy is freed, and the padded picture becomes the copy to free.
        if (c.MustBeFreed) FreeImage(c.Image);
        c.Image = padded;
        c.MustBeFreed = true;
      }
    } else if (c.Image.Format != firstFormat) {
      // Converting in place must not change the caller's picture, so a frame that is not already a
      // copy is cloned first.
      if (!c.MustBeFreed) {
        TImageData copy;
        if (!CloneImage(c.Image, copy)) return false;
        c.Image = copy;
        c.MustBeFreed = true;
      }
      if (!ConvertImage(c.Image, firstFormat)) return false;
    }
    saver.AddFrame(c.Image, false);
    TfcTL& fc = saver.Frames.back()->fcTL;
    fc.Width = static_cast<uint32_t>(c.Image.Width);
    fc.Height = static_cast<uint32_t>(c.Image.Height);
    // Without a FrameDelay item, each frame waits 1/3 of a second.
    fc.DelayNumer = 1;
    fc.DelayDenom = 3;
    const rtl::Variant delay = FMetadata->GetSaveMetaByIdMulti("FrameDelay", i);
    if (!rtl::VarIsNull(delay)) {
      // Milliseconds; delays that do not fit 16 bits are written in hundredths of a second.
      const int64_t ms = std::clamp<int64_t>(IntegerOf(delay, 0), 0, int64_t{65535} * 10);
      // Example: 1500 ms is written as 1500/1000, while 200000 ms becomes (200000 + 5) / 10 =
      // 20000 hundredths. The clamp to 655350 keeps the hundredths within 16 bits.
      fc.DelayNumer = static_cast<uint16_t>(ms <= 65535 ? ms : (ms + 5) / 10);
      fc.DelayDenom = ms <= 65535 ? 1000 : 100;
    }
  }
  saver.acTL.NumFrames = static_cast<uint32_t>(saver.Frames.size());
  // The loop count comes from AnimationLoops of image 0; it is 0 when that is unset or negative.
  saver.acTL.NumPlay = static_cast<uint32_t>(
      std::clamp<int64_t>(IntegerOf(FMetadata->GetSaveMetaByIdMulti("AnimationLoops", 0), 0), 0, INT32_MAX));
  saver.SaveFile(handle);
  return true;
}

// ---------------------------------------------------------------- MNG

void TMNGFileFormat::DefineFormat() {
  TNetworkGraphicsFileFormat::DefineFormat();
  FName = "Multiple Network Graphics";
  FFeatures = ffLoad | ffSave | ffMultiImage;
  std::memcpy(FSignature, kMNGSignature, 8);
  AddMasks("*.mng");
  RegisterOption(OptMngLossyCompression, &FLossyCompression);
  RegisterOption(OptMngLossyAlpha, &FLossyAlpha);
  RegisterOption(OptMngPreFilter, &FPreFilter);
  RegisterOption(OptMngCompressLevel, &FCompressLevel);
  RegisterOption(OptMngQuality, &FQuality);
  RegisterOption(OptMngProgressive, &FProgressive);
}

bool TMNGFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  TNGFileLoader loader(*this);
  const bool result = GuardedLoad(images, [&] {
    if (!loader.LoadFile(handle)) return false;
    if (loader.Frames.empty()) {
      // No embedded image: one blank image of the frame size the header gives.
      const uint32_t w = loader.MHDR.FrameWidth, h = loader.MHDR.FrameHeight;
      // Both sizes must fit int32 for NewImage.
      if (w == 0 || h == 0 || w > INT32_MAX || h > INT32_MAX) return false;
      CheckImagePixels(w, h);
      const int64_t pixels = static_cast<int64_t>(w) * h;  // below 2^62
      // The blank picture, in the default format's bytes per pixel, must fit within both INT32_MAX
      // and kMaxNGLoadBytes.
      if (pixels >
          std::min<int64_t>(INT32_MAX, kMaxNGLoadBytes) / FormatInfo(DefaultImageFormat)->BytesPerPixel)
        return false;
      images.assign(1, TImageData{});
      return NewImage(static_cast<int32_t>(w), static_cast<int32_t>(h), ifDefault, images[0]);
    }
    images.assign(loader.Frames.size(), TImageData{});
    for (size_t i = 0; i < images.size(); ++i) loader.DecodeFrame(i, images[i]);
    return true;
  });
  loader.LoadMetaData();
  return result;
}

bool TMNGFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  // The first embedded picture, else the frame size of the header (a load then makes a blank
  // picture); the pictures are counted only by reading them all.
  TNGFileLoader loader(*this);
  if (!loader.LoadFile(handle, true)) return false;
  // PageCount stays 0 when embedded pictures exist; only the blank-picture case sets it to 1.
  header.PageCount = 0;
  if (!loader.Frames.empty()) {
    header.Width = loader.Frames[0]->FrameWidth;
    header.Height = loader.Frames[0]->FrameHeight;
    header.Format = loader.FrameFormat(*loader.Frames[0]);
    return header.Format != ifUnknown;
  }
  // Frame sizes above INT32_MAX are clamped to fit the header's int32 fields.
  header.Width = static_cast<int32_t>(std::min<uint32_t>(loader.MHDR.FrameWidth, INT32_MAX));
  header.Height = static_cast<int32_t>(std::min<uint32_t>(loader.MHDR.FrameHeight, INT32_MAX));
  header.Format = DefaultImageFormat;
  header.PageCount = 1;
  return true;
}

bool TMNGFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t) {
  TNGFileSaver saver(*this);
  saver.IO = GetIOFunctions();
  saver.FileType = ngMNG;
  saver.SetFileOptions();
  uint32_t maxW = 0, maxH = 0;
  // Every image from FFirstIdx to FLastIdx is added in its own size, lossy when the option is set.
  // The header's frame size is the largest width and the largest height among them.
  for (int32_t i = FFirstIdx; i <= FLastIdx; ++i) {
    Compatible c;
    if (!MakeCompatible(images[static_cast<size_t>(i)], c.Image, c.MustBeFreed)) return false;
    saver.AddFrame(c.Image, FLossyCompression != 0);
    maxW = std::max(maxW, static_cast<uint32_t>(c.Image.Width));
    maxH = std::max(maxH, static_cast<uint32_t>(c.Image.Height));
  }
  saver.MHDR.FrameWidth = maxW;
  saver.MHDR.FrameHeight = maxH;
  // The nominal frame count is the number of frames added.
  saver.MHDR.NominalFrameCount = static_cast<uint32_t>(saver.Frames.size());
  saver.MHDR.SimplicityProfile = 473;
  saver.SaveFile(handle);
  return true;
}

// ---------------------------------------------------------------- JNG

void TJNGFileFormat::DefineFormat() {
  TNetworkGraphicsFileFormat::DefineFormat();
  FName = "JPEG Network Graphics";
  FFeatures = ffLoad | ffSave;
  // JNG is always lossy; its options cover the quality, the progressive setting and the alpha
  // channel.
  FLossyCompression = 1;
  std::memcpy(FSignature, kJNGSignature, 8);
  AddMasks("*.jng");
  RegisterOption(OptJngLossyAlpha, &FLossyAlpha);
  RegisterOption(OptJngAlphaPreFilter, &FPreFilter);
  RegisterOption(OptJngAlphaCompressLevel, &FCompressLevel);
  RegisterOption(OptJngQuality, &FQuality);
  RegisterOption(OptJngProgressive, &FProgressive);
}

bool TJNGFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  TNGFileLoader loader(*this);
  const bool result = GuardedLoad(images, [&] {
    if (!loader.LoadFile(handle) || loader.Frames.empty()) return false;
    images.assign(1, TImageData{});
    // Only the first frame is loaded. Unlike PNG, a JPEG frame is decoded here, and any other
    // frame only gets its settings applied.
    if (loader.Frames[0]->IsJpegFrame)
      loader.DecodeFrame(0, images[0]);
    else
      loader.ApplyFrameSettings(*loader.Frames[0], images[0]);
    return true;
  });
  loader.LoadMetaData();
  return result;
}

bool TJNGFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  TNGFileLoader loader(*this);
  if (!loader.LoadFile(handle, true) || loader.Frames.empty()) return false;
  header.Width = loader.Frames[0]->FrameWidth;
  header.Height = loader.Frames[0]->FrameHeight;
  header.Format = loader.FrameFormat(*loader.Frames[0]);
  return true;
}

bool TJNGFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  TNGFileSaver saver(*this);
  saver.IO = GetIOFunctions();
  saver.FileType = ngJNG;
  saver.SetFileOptions();
  Compatible c;
  // Saves only images[index], as one JNG frame.
  if (!MakeCompatible(images[static_cast<size_t>(index)], c.Image, c.MustBeFreed)) return false;
  saver.AddFrame(c.Image, true);
  saver.SaveFile(handle);
  return true;
}

}  // namespace imaging
