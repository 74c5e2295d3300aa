// DirectDraw Surface codec. The whole header is checked first; the number and total size of the
// surfaces are bounded before any of them is made, and every read stays inside its surface.
#include "imaging/ImagingDds.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingUtility.h"

namespace imaging {

using namespace codecio;

namespace {

// The fixed header holds the magic at offset 0 and the fields that ParseHeader reads from offsets
// 8 to 112. A 20-byte DX10 extension may follow it.
constexpr int32_t kHeaderSize = 128;
constexpr int32_t kDX10Size = 20;

// Bits of Flags, PFFlags, Caps and Caps2, as tested by the loader and written by SaveImage.
constexpr uint32_t DDSD_CAPS = 0x1, DDSD_HEIGHT = 0x2, DDSD_WIDTH = 0x4, DDSD_PITCH = 0x8,
                   DDSD_PIXELFORMAT = 0x1000, DDSD_MIPMAPCOUNT = 0x20000, DDSD_LINEARSIZE = 0x80000,
                   DDSD_DEPTH = 0x800000;
constexpr uint32_t DDPF_ALPHAPIXELS = 0x1, DDPF_FOURCC = 0x4, DDPF_RGB = 0x40, DDPF_LUMINANCE = 0x20000,
                   DDPF_BUMPLUMINANCE = 0x40000, DDPF_BUMPDUDV = 0x80000;
constexpr uint32_t DDSCAPS_COMPLEX = 0x8, DDSCAPS_TEXTURE = 0x1000, DDSCAPS_MIPMAP = 0x400000;
constexpr uint32_t DDSCAPS2_CUBEMAP = 0x200, DDSCAPS2_POSITIVEX = 0x400, DDSCAPS2_ALLFACES = 0xFC00,
                   DDSCAPS2_VOLUME = 0x200000;

// More surfaces than this no texture has; a header claiming them is refused.
constexpr int64_t kMaxSurfaces = 1 << 20;

// Packs four characters with the first in the lowest byte, the order in which Get32 reads a stored
// code. A case label can then be compared directly with DdsHeader::FourCC.
constexpr uint32_t FourCC(const char (&s)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(s[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(s[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(s[3])) << 24;
}

struct DdsHeader {
  uint32_t Flags, Height, Width, PitchOrLinearSize, Depth, MipMapCount;
  uint32_t PFFlags, FourCC, BitCount, RMask, GMask, BMask, AMask;
  uint32_t Caps, Caps2;
};

// Offsets count from the start of the buffer, magic included. Every field of DdsHeader is set; the
// bytes between the listed offsets are not looked at.
DdsHeader ParseHeader(const uint8_t* b) {
  DdsHeader h;
  h.Flags = Get32(b + 8);
  h.Height = Get32(b + 12);
  h.Width = Get32(b + 16);
  h.PitchOrLinearSize = Get32(b + 20);
  h.Depth = Get32(b + 24);
  h.MipMapCount = Get32(b + 28);
  h.PFFlags = Get32(b + 80);
  h.FourCC = Get32(b + 84);
  h.BitCount = Get32(b + 88);
  h.RMask = Get32(b + 92);
  h.GMask = Get32(b + 96);
  h.BMask = Get32(b + 100);
  h.AMask = Get32(b + 104);
  h.Caps = Get32(b + 108);
  h.Caps2 = Get32(b + 112);
  return h;
}

// Format is the image format the surfaces are read into. Swap tells LoadImages to exchange
// channels 2 and 0 of every surface after reading.
struct PixelLayout {
  TImageFormat Format = ifUnknown;
  bool Swap = false;
};

// Maps the format value of the DX10 extension. Values outside these ranges give ifUnknown, and
// ReadLayout then falls back to the masks of the plain header.
PixelLayout FromDxgi(uint32_t v) {
  if (v == 1 || v == 2) return {ifA32B32G32R32F};
  if (v == 5 || v == 6) return {ifB32G32R32F};
  if (v == 9 || (v >= 11 && v <= 14)) return {ifA16B16G16R16};
  if (v == 10) return {ifA16B16G16R16F};
  if (v >= 27 && v <= 32) return {ifA8R8G8B8, true};
  if (v == 39 || v == 42 || v == 43) return {ifGray32};
  if (v == 40 || v == 41) return {ifR32F};
  if (v >= 48 && v <= 52) return {ifA8Gray8};
  if (v == 53 || (v >= 55 && v <= 59)) return {ifGray16};
  if (v == 54) return {ifR16F};
  if (v >= 60 && v <= 65) return {ifGray8};
  if (v >= 70 && v <= 72) return {ifDXT1};
  if (v >= 73 && v <= 75) return {ifDXT3};
  if (v >= 76 && v <= 78) return {ifDXT5};
  if (v >= 79 && v <= 81) return {ifATI1N};
  if (v >= 82 && v <= 84) return {ifATI2N};
  if (v == 85) return {ifR5G6B5};
  if (v == 86) return {ifA1R5G5B5};
  if (v == 87 || v == 90) return {ifA8R8G8B8};
  if (v == 88 || v == 92) return {ifX8R8G8B8};
  if (v == 115) return {ifA4R4G4B4};
  return {};
}

// Matches both four-character codes and plain numbers stored in the same field. SaveFourCC writes
// the same code back for each of these formats.
PixelLayout FromFourCC(uint32_t cc) {
  switch (cc) {
    case FourCC("DXT1"):
      return {ifDXT1};
    case FourCC("DXT3"):
      return {ifDXT3};
    case FourCC("DXT5"):
      return {ifDXT5};
    case FourCC("ATI1"):
      return {ifATI1N};
    case FourCC("ATI2"):
      return {ifATI2N};
    case 36:
      return {ifA16B16G16R16};
    case 111:
      return {ifR16F};
    case 113:
      return {ifA16B16G16R16F};
    case 114:
      return {ifR32F};
    case 116:
      return {ifA32B32G32R32F};
    default:
      return {};
  }
}

// A format without pixel-format info never matches. The alpha mask is compared only when the
// header says there is alpha.
bool MasksMatch(TImageFormat f, const DdsHeader& h, bool alpha) {
  const PPixelFormatInfo pf = FormatInfo(f)->PixelFormat;
  return pf && pf->RBitMask == h.RMask && pf->GBitMask == h.GMask && pf->BBitMask == h.BMask &&
         (!alpha || pf->ABitMask == h.AMask);
}

// The plain layouts, first match wins.
PixelLayout FromMasks(const DdsHeader& h) {
  // Order decides between formats that share a bit count. A 16-bit header with alpha is tested
  // against A4R4G4B4 before A1R5G5B5; one without alpha is tested against X4R4G4B4, X1R5G5B5 and
  // R5G6B5 in turn.
  const uint32_t f = h.PFFlags, bits = h.BitCount;
  const bool alpha = (f & DDPF_ALPHAPIXELS) != 0;
  if ((f & DDPF_RGB) && alpha) {
    if (bits == 16)
      for (TImageFormat c : {ifA4R4G4B4, ifA1R5G5B5})
        if (MasksMatch(c, h, true)) return {c};
    // 32 bits accept any masks. A blue mask of 0xFF0000 marks red and blue stored the other way
    // round, so Swap is set; the case without alpha does the same.
    if (bits == 32) return {ifA8R8G8B8, h.BMask == 0xFF0000};
  }
  if ((f & DDPF_RGB) && !alpha) {
    if (bits == 8 && MasksMatch(ifR3G3B2, h, false)) return {ifR3G3B2};
    if (bits == 16)
      for (TImageFormat c : {ifX4R4G4B4, ifX1R5G5B5, ifR5G6B5})
        if (MasksMatch(c, h, false)) return {c};
    // 24 bits are always read as R8G8B8, whatever the masks say.
    if (bits == 24) return {ifR8G8B8};
    if (bits == 32) return {ifX8R8G8B8, h.BMask == 0xFF0000};
  }
  if (f & DDPF_LUMINANCE) {
    if (alpha && bits == 16) return {ifA8Gray8};
    if (!alpha && bits == 8) return {ifGray8};
    if (!alpha && bits == 16) return {ifGray16};
  }
  if ((f & DDPF_BUMPLUMINANCE) && bits == 32 && h.BMask == 0xFF0000) return {ifX8R8G8B8, true};
  if (f & DDPF_BUMPDUDV) {
    if (bits == 16) return {ifA8Gray8};
    if (bits == 32 && h.AMask == 0xFF000000) return {ifA8R8G8B8, true};
    if (bits == 64) return {ifA16B16G16R16};
  }
  return {};
}

// Counts the slices of all levels of a volume, each level halving the depth down to one slice.
// Depth 4 with 4 levels gives 4 + 2 + 1 + 1 = 8. The shift stays below 63 bits, and later levels
// count one slice.
int64_t VolumeSurfaces(int64_t depth, int32_t mipMaps) {
  int64_t n = 0;
  for (int32_t level = 0; level < mipMaps; ++level)
    n += std::max<int64_t>(level < 63 ? depth >> level : 0, 1);
  return n;
}

// Returns zero for formats without a code. SaveImage calls it only when it writes a FourCC header.
uint32_t SaveFourCC(TImageFormat f) {
  switch (f) {
    case ifDXT1:
      return FourCC("DXT1");
    case ifDXT3:
      return FourCC("DXT3");
    case ifDXT5:
      return FourCC("DXT5");
    case ifATI1N:
      return FourCC("ATI1");
    case ifATI2N:
      return FourCC("ATI2");
    case ifA16B16G16R16:
      return 36;
    case ifR32F:
      return 114;
    case ifA32B32G32R32F:
      return 116;
    case ifR16F:
      return 111;
    case ifA16B16G16R16F:
      return 113;
    default:
      return 0;
  }
}

}  // namespace

// Gives the sizes of count surfaces in file order. Below two mip levels every surface has the full
// size. A volume repeats each level's size once per slice and halves after the level. Otherwise a
// chain of mip sizes is built: a cube map repeats the whole chain per face, and anything else
// clamps to the last level. A 16 x 16 cube with 3 levels and 12 surfaces gives 16, 8, 4, 16, 8, 4
// and so on.
std::vector<TDDSSurfaceSize> DDSSurfaceSizes(int32_t width, int32_t height, int32_t mipMaps, bool volume,
                                             int64_t depth, bool cubeMap, int64_t count) {
  std::vector<TDDSSurfaceSize> sizes;
  sizes.reserve(static_cast<size_t>(std::max<int64_t>(count, 0)));
  // Each side halves by integer division but never goes below 1: 5 x 3 becomes 2 x 1, then 1 x 1.
  const auto halve = [](TDDSSurfaceSize s) {
    return TDDSSurfaceSize{std::max(s.Width / 2, 1), std::max(s.Height / 2, 1)};
  };
  if (mipMaps < 2) {
    sizes.assign(static_cast<size_t>(count), TDDSSurfaceSize{width, height});
  } else if (volume) {
    TDDSSurfaceSize s{width, height};
    // The loop runs past mipMaps levels when count asks for more, and stops as soon as count sizes
    // are held. Each level adds at least one slice, so the loop ends.
    for (int32_t level = 0; static_cast<int64_t>(sizes.size()) < count; ++level) {
      const int64_t slices = std::max<int64_t>(level < 63 ? depth >> level : 0, 1);
      for (int64_t k = 0; k < slices && static_cast<int64_t>(sizes.size()) < count; ++k) sizes.push_back(s);
      s = halve(s);
    }
  } else {
    std::vector<TDDSSurfaceSize> chain;
    TDDSSurfaceSize s{width, height};
    for (int32_t level = 0; level < mipMaps; ++level, s = halve(s)) chain.push_back(s);
    for (int64_t i = 0; i < count; ++i)
      sizes.push_back(cubeMap ? chain[static_cast<size_t>(i % mipMaps)]
                              : chain[static_cast<size_t>(std::min<int64_t>(i, mipMaps - 1))]);
  }
  return sizes;
}

// Options are registered as pointers to these fields. LoadImages sets the loaded ones for callers
// to read, and SaveImage reads the save ones after CheckOptionsValidity. Saves default to one
// plain surface of depth 1.
void TDDSFileFormat::DefineFormat() {
  TImageFileFormat::DefineFormat();
  FName = "DirectDraw Surface";
  FFeatures = ffLoad | ffSave | ffMultiImage;
  FSupportedFormats =
      MakeImageFormats({ifGray8,        ifA8Gray8,  ifGray16,        ifR3G3B2, ifR5G6B5,        ifA1R5G5B5,
                        ifA4R4G4B4,     ifX1R5G5B5, ifX4R4G4B4,      ifR8G8B8, ifA8R8G8B8,      ifX8R8G8B8,
                        ifA16B16G16R16, ifR32F,     ifA32B32G32R32F, ifR16F,   ifA16B16G16R16F, ifDXT1,
                        ifDXT3,         ifDXT5,     ifATI1N,         ifATI2N});
  FSaveCubeMap = 0;
  FSaveVolume = 0;
  FSaveMipMapCount = 1;
  FSaveDepth = 1;
  AddMasks("*.dds");
  RegisterOption(OptDDSLoadedCubeMap, &FLoadedCubeMap);
  RegisterOption(OptDDSLoadedVolume, &FLoadedVolume);
  RegisterOption(OptDDSLoadedMipMapCount, &FLoadedMipMapCount);
  RegisterOption(OptDDSLoadedDepth, &FLoadedDepth);
  RegisterOption(OptDDSSaveCubeMap, &FSaveCubeMap);
  RegisterOption(OptDDSSaveVolume, &FSaveVolume);
  RegisterOption(OptDDSSaveMipMapCount, &FSaveMipMapCount);
  RegisterOption(OptDDSSaveDepth, &FSaveDepth);
}

namespace {

// The pixel layout the header (and its DX10 extension, which is read) gives; ifUnknown for
// none. The extension's items go to `metadata` when it is given.
PixelLayout ReadLayout(const TIOFunctions& io, TImagingHandle handle, const DdsHeader& h,
                       TMetadata* metadata) {
  PixelLayout layout;
  if (h.PFFlags & DDPF_FOURCC) {
    if (h.FourCC == FourCC("DX10")) {
      uint8_t ext[kDX10Size] = {};
      if (ReadBytes(io, handle, ext, kDX10Size) != kDX10Size)
        throw EImagingError("The DDS file ends inside its DX10 header.");
      const uint32_t dxgi = Get32(ext), arraySize = Get32(ext + 12);
      layout = FromDxgi(dxgi);
      if (metadata) {
        metadata->SetMetaItem("DdsDxgiFormat", static_cast<int64_t>(dxgi), 0);
        metadata->SetMetaItem("DdsArraySize", static_cast<int64_t>(arraySize), 0);
      }
    } else {
      layout = FromFourCC(h.FourCC);
    }
  }
  if (layout.Format == ifUnknown) layout = FromMasks(h);
  return layout;
}

// The surfaces a load gives: every mip level of every slice of a volume or face of a cube.
int64_t SurfaceCount(const DdsHeader& h, int32_t mipMaps) {
  // A cube with all six face bits and 3 levels gives 18 surfaces. One with no face bits gives 0,
  // which the callers refuse. A volume that is also a cube multiplies its slices by the faces.
  int64_t count = mipMaps;
  if ((h.Caps2 & DDSCAPS2_VOLUME) && (h.Flags & DDSD_DEPTH)) count = VolumeSurfaces(h.Depth, mipMaps);
  if (h.Caps2 & DDSCAPS2_CUBEMAP) count *= std::popcount(h.Caps2 & DDSCAPS2_ALLFACES);
  return count;
}

}  // namespace

// The whole 128-byte header must be present, not just the magic, and the texture bit at offset 108
// must be set. PeekBytes puts the position back for the loader.
bool TDDSFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  uint8_t buf[kHeaderSize] = {};
  const int32_t got = codecio::PeekBytes(GetIOFunctions(), handle, buf, kHeaderSize);
  return got == kHeaderSize && std::memcmp(buf, "DDS ", 4) == 0 && (Get32(buf + 108) & DDSCAPS_TEXTURE) != 0;
}

// Cube wins when both kinds are asked for, since volume is cleared first. Depth and mip count are
// raised to at least 1.
void TDDSFileFormat::CheckOptionsValidity() {
  if (FSaveCubeMap != 0) FSaveVolume = 0;
  if (FSaveVolume != 0) FSaveCubeMap = 0;
  FSaveDepth = std::max(FSaveDepth, 1);
  FSaveMipMapCount = std::max(FSaveMipMapCount, 1);
  // A cube has six faces; a seventh face bit would be the volume bit.
  if (FSaveCubeMap != 0) FSaveDepth = std::min(FSaveDepth, 6);
}

// Makes the same checks as LoadImages up to the surface count, without reading any surface.
// PageCount is the number of surfaces a load would give.
bool TDDSFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  const TIOFunctions io = GetIOFunctions();
  uint8_t buf[kHeaderSize] = {};
  if (ReadBytes(io, handle, buf, kHeaderSize) != kHeaderSize) return false;
  const DdsHeader h = ParseHeader(buf);
  const PixelLayout layout = ReadLayout(io, handle, h, nullptr);
  if (layout.Format == ifUnknown) return false;
  // The sides are unsigned in the file, so values above INT32_MAX are refused before the casts.
  if (h.Width == 0 || h.Height == 0 || h.Width > INT32_MAX || h.Height > INT32_MAX)
    throw EImagingError(
        rtl::Format("The DDS picture has a size of %d x %d pixels.", int64_t{h.Width}, int64_t{h.Height}));
  header.Width = static_cast<int32_t>(h.Width);
  header.Height = static_cast<int32_t>(h.Height);
  header.Format = layout.Format;
  // A count of 0 or 1 means one level. Larger counts are capped at the chain length for the
  // picture's size.
  const int32_t mipMaps = h.MipMapCount > 1
                              ? static_cast<int32_t>(std::min<uint32_t>(
                                    h.MipMapCount, GetNumMipMapLevels(header.Width, header.Height)))
                              : 1;
  const int64_t count = SurfaceCount(h, mipMaps);
  if (count < 1) throw EImagingError("The DDS cube map has no faces.");
  if (count > kMaxSurfaces)
    throw EImagingError(
        rtl::Format("The DDS file has %d surfaces, more than the limit of %d.", count, kMaxSurfaces));
  header.PageCount = static_cast<int32_t>(count);
  return true;
}

bool TDDSFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  const TIOFunctions io = GetIOFunctions();
  // The loaded options are reset first, so a file without mips, depth or faces does not report
  // those of an earlier load.
  FLoadedMipMapCount = 1;
  FLoadedDepth = 1;
  FLoadedVolume = 0;
  FLoadedCubeMap = 0;
  uint8_t buf[kHeaderSize] = {};
  if (ReadBytes(io, handle, buf, kHeaderSize) != kHeaderSize) return false;
  const DdsHeader h = ParseHeader(buf);

  const PixelLayout layout = ReadLayout(io, handle, h, FMetadata);
  if (layout.Format == ifUnknown) return false;
  const TImageFormat format = layout.Format;
  const TImageFormatInfo& info = *FormatInfo(format);
  if (h.Width == 0 || h.Height == 0 || h.Width > INT32_MAX || h.Height > INT32_MAX)
    throw EImagingError(
        rtl::Format("The DDS picture has a size of %d x %d pixels.", int64_t{h.Width}, int64_t{h.Height}));
  const int32_t width = static_cast<int32_t>(h.Width), height = static_cast<int32_t>(h.Height);

  // Mip levels past a 1 x 1 surface do not exist.
  int32_t mipMaps = 1;
  if (h.MipMapCount > 1) {
    mipMaps = static_cast<int32_t>(std::min<uint32_t>(h.MipMapCount, GetNumMipMapLevels(width, height)));
    FLoadedMipMapCount = mipMaps;
    FMetadata->SetMetaItem("DdsMipMapCount", mipMaps, 0);
  }
  const int64_t count = SurfaceCount(h, mipMaps);
  const bool volume = (h.Caps2 & DDSCAPS2_VOLUME) && (h.Flags & DDSD_DEPTH);
  if (volume) {
    FLoadedVolume = 1;
    // The stored depth is unsigned, so larger values are clamped to fit the int32_t option.
    FLoadedDepth = static_cast<int32_t>(std::min<uint32_t>(h.Depth, INT32_MAX));
  }
  const bool cube = (h.Caps2 & DDSCAPS2_CUBEMAP) != 0;
  if (cube) {
    FLoadedCubeMap = 1;
    // A cube's depth is its face count, which replaces the volume depth when both bits are set.
    FLoadedDepth = std::popcount(h.Caps2 & DDSCAPS2_ALLFACES);
  }
  // Every surface holds at least one byte, and all of them together must fit the image types.
  const int64_t left = BytesLeft(io, handle);
  if (count < 1) throw EImagingError("The DDS cube map has no faces.");
  if (count > kMaxSurfaces)
    throw EImagingError(
        volume
            ? rtl::Format("The DDS volume of depth %d has %d surfaces, more than the limit of %d.",
                          int64_t{h.Depth}, count, kMaxSurfaces)
            : rtl::Format("The DDS file has %d surfaces, more than the limit of %d.", count, kMaxSurfaces));
  // With no data left, only a single surface passes this test. The summed sizes are compared with
  // the data afterwards.
  if (count > std::max<int64_t>(left, 1))
    throw EImagingError(rtl::Format("The file holds too little data for %d DDS surfaces.", count));
  CheckImagePixels(width, height);
  const std::vector<TDDSSurfaceSize> sizes =
      DDSSurfaceSizes(width, height, mipMaps, volume, h.Depth, cube, count);
  // Summed in 64 bits, so up to kMaxSurfaces surfaces of at most INT32_MAX bytes each cannot
  // overflow. The byte sum must itself fit an image size.
  int64_t totalBytes = 0, totalPixels = 0;
  for (const TDDSSurfaceSize& s : sizes) {
    int32_t w = s.Width, hh = s.Height;
    info.CheckDimensions(format, w, hh);
    const int32_t size = info.GetPixelsSize(format, w, hh);
    if (size <= 0) CreationError(s.Width, s.Height, format);
    totalBytes += size;
    totalPixels += int64_t{w} * hh;
  }
  if (totalBytes > INT32_MAX) CreationError(width, height, format);
  CheckTotalPixels(totalPixels);
  CheckDataHolds(totalBytes, left, width, height);  // surfaces are stored as they are held

  // Block layouts have no rows to pad: they are always read whole.
  const bool linear = info.IsSpecial || (h.Flags & DDSD_LINEARSIZE) || !(h.Flags & DDSD_PITCH);
  int64_t pitch = h.PitchOrLinearSize;
  if (linear) {
    const int64_t mainSize = info.GetPixelsSize(format, width, height);
    // A stated size below the main surface is taken as the surface size, and so is a row pitch
    // that equals it when multiplied by the height. For a 2048-byte surface, a stated 100 becomes
    // 2048. A stated 4096 stays, and the surplus 2048 bytes are skipped after reading.
    if (mainSize > pitch || mainSize == pitch * height) pitch = mainSize;
  }

  // Blocks cover whole 4 x 4 squares while the picture need not: a file whose main surface is
  // not made of whole blocks loads decoded at its real sizes, without the padding.
  const bool cropBlocks = info.IsSpecial && (width % 4 != 0 || height % 4 != 0);
  images.resize(static_cast<size_t>(count));
  for (int64_t i = 0; i < count; ++i) {
    TImageData& img = images[static_cast<size_t>(i)];
    if (!NewImage(sizes[static_cast<size_t>(i)].Width, sizes[static_cast<size_t>(i)].Height, format, img))
      CreationError(sizes[static_cast<size_t>(i)].Width, sizes[static_cast<size_t>(i)].Height, format);
    const int64_t rowBytes = int64_t{img.Width} * info.BytesPerPixel;
    // Only the first surface uses the header's pitch. Later surfaces, or a zero pitch, get the
    // surface size when linear, and otherwise the row rounded up to 4 bytes: a row of 9 bytes gets
    // a pitch of 12.
    if (i > 0 || pitch == 0) pitch = linear ? img.Size : (rowBytes + 3) & ~int64_t{3};
    auto* bits = static_cast<uint8_t*>(img.Bits);
    if (linear) {
      // A stated size beyond the surface is skipped, never read into it.
      ReadBytes(io, handle, bits, std::min<int64_t>(pitch, img.Size));
      // The skip is capped at the bytes left, so a stated size past the end of the data stops at
      // the end.
      if (pitch > img.Size)
        io.Seek(handle, static_cast<int32_t>(std::min(pitch - img.Size, BytesLeft(io, handle))),
                smFromCurrent);
    } else if (pitch * img.Height == img.Size || pitch <= rowBytes) {
      ReadBytes(io, handle, bits, img.Size);
    } else {
      // Rows without their padding.
      for (int32_t y = 0; y < img.Height; ++y) {
        // A short row ends the surface, and the remaining rows are not read. Each row read is
        // followed by a skip of pitch - rowBytes, such as 3 bytes for 9-byte rows with pitch 12,
        // capped at the bytes left.
        if (ReadBytes(io, handle, bits + y * rowBytes, rowBytes) < rowBytes) break;
        io.Seek(handle, static_cast<int32_t>(std::min(pitch - rowBytes, BytesLeft(io, handle))),
                smFromCurrent);
      }
    }
    // Applies to layouts that store red and blue the other way round, as FromMasks and FromDxgi
    // mark them.
    if (layout.Swap) SwapChannels(img, 2, 0);
    if (cropBlocks) {
      const TDDSSurfaceSize& real = sizes[static_cast<size_t>(i)];
      // The block surface moves into blocks, and img is reset. A 32-bit surface of the real size
      // is then made in img, holding the top-left real.Width x real.Height pixels of the decoded
      // blocks.
      ScopedImage blocks(img);
      img = TImageData{};
      if (!ConvertImage(*blocks, ifA8R8G8B8) || !NewImage(real.Width, real.Height, ifA8R8G8B8, img) ||
          !CopyImageRect(*blocks, 0, 0, real.Width, real.Height, img, 0, 0))
        CreationError(real.Width, real.Height, ifA8R8G8B8);
    }
  }
  return true;
}

bool TDDSFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t) {
  // Counts the surfaces the caller's range offers, from FFirstIdx to FLastIdx inclusive.
  const int64_t available = int64_t{FLastIdx} - FFirstIdx + 1;
  bool cube = FSaveCubeMap != 0, volume = FSaveVolume != 0;
  const TImageData& first = images[static_cast<size_t>(FFirstIdx)];
  // Levels past a 1 x 1 surface do not exist; a reader would not find them.
  const int32_t chain = GetNumMipMapLevels(first.Width, first.Height);
  const int32_t levels = std::min(FSaveMipMapCount, chain);
  // A cube or volume that needs more surfaces than the range offers is saved as a plain mip chain
  // instead. With 5 images, a 6-face cube of 3 levels needs 18 and is dropped. A plain save uses
  // the full chain length, capped at the available images, rather than FSaveMipMapCount.
  if (cube && int64_t{FSaveDepth} * levels > available) cube = false;
  if (volume && VolumeSurfaces(FSaveDepth, levels) > available) volume = false;
  const int32_t mipMaps =
      (cube || volume) ? levels : static_cast<int32_t>(std::min<int64_t>(chain, available));

  TImageData img;
  bool mustBeFreed = false;
  // MakeCompatible gives the first image in a savable format. owned holds img only when
  // MakeCompatible reported a new record to free; otherwise it holds an empty one.
  const bool ok = MakeCompatible(first, img, mustBeFreed);
  ScopedImage owned(mustBeFreed ? img : TImageData{});
  if (!ok) return false;
  const TImageFormatInfo& info = *FormatInfo(img.Format);

  uint8_t hdr[kHeaderSize] = {'D', 'D', 'S', ' '};
  // The linear-size flag is always written, with the first surface's size in the pitch field, so a
  // reader takes every surface whole.
  uint32_t flags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT | DDSD_LINEARSIZE;
  uint32_t caps = DDSCAPS_TEXTURE, caps2 = 0;
  int64_t total = mipMaps;
  if (mipMaps > 1) {
    flags |= DDSD_MIPMAPCOUNT;
    caps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
    Put32(hdr + 28, static_cast<uint32_t>(mipMaps));
  }
  if (cube) {
    caps |= DDSCAPS_COMPLEX;
    caps2 |= DDSCAPS2_CUBEMAP;
    // Sets one face bit per face, from POSITIVEX upward. Depth 6 sets 0x400 through 0x8000, which
    // together make DDSCAPS2_ALLFACES. CheckOptionsValidity keeps the depth at 6 or below.
    for (int32_t face = 0; face < FSaveDepth; ++face) caps2 |= DDSCAPS2_POSITIVEX << face;
    total = int64_t{FSaveDepth} * mipMaps;
  } else if (volume) {
    flags |= DDSD_DEPTH;
    caps |= DDSCAPS_COMPLEX;
    caps2 |= DDSCAPS2_VOLUME;
    Put32(hdr + 24, static_cast<uint32_t>(FSaveDepth));
    total = VolumeSurfaces(FSaveDepth, mipMaps);
  }
  Put32(hdr + 4, 124);
  Put32(hdr + 8, flags);
  Put32(hdr + 12, static_cast<uint32_t>(img.Height));
  Put32(hdr + 16, static_cast<uint32_t>(img.Width));
  Put32(hdr + 20, static_cast<uint32_t>(img.Size));
  Put32(hdr + 76, 32);
  uint32_t pfFlags = 0, rMask = 0, gMask = 0, bMask = 0, aMask = 0, bitCount = 0;
  // Block, floating-point and wider-than-32-bit formats are described by their code alone, so
  // masks and bit count stay zero.
  if (info.IsSpecial || info.IsFloatingPoint || info.BytesPerPixel > 4) {
    pfFlags = DDPF_FOURCC;
    Put32(hdr + 84, SaveFourCC(img.Format));
  } else if (info.HasGrayChannel) {
    pfFlags = DDPF_LUMINANCE;
    bitCount = 8 * static_cast<uint32_t>(info.BytesPerPixel);
    // Gray goes in the red mask and the alpha of A8Gray8 in the high byte, matching how FromMasks
    // reads them back.
    rMask = img.Format == ifGray16 ? 0xFFFF : 0xFF;
    if (img.Format == ifA8Gray8) {
      aMask = 0xFF00;
      pfFlags |= DDPF_ALPHAPIXELS;
    }
  } else {
    pfFlags = DDPF_RGB;
    bitCount = 8 * static_cast<uint32_t>(info.BytesPerPixel);
    if (info.HasAlphaChannel) {
      pfFlags |= DDPF_ALPHAPIXELS;
      aMask = 0xFF000000;
    }
    // Formats of one or two bytes write their own masks, alpha included. Wider formats write 8-bit
    // masks with blue lowest, so FromMasks reads them back without Swap.
    if (info.BytesPerPixel <= 2 && info.PixelFormat) {
      rMask = info.PixelFormat->RBitMask;
      gMask = info.PixelFormat->GBitMask;
      bMask = info.PixelFormat->BBitMask;
      aMask = info.PixelFormat->ABitMask;
    } else {
      rMask = 0xFF0000;
      gMask = 0xFF00;
      bMask = 0xFF;
    }
  }
  Put32(hdr + 80, pfFlags);
  Put32(hdr + 88, bitCount);
  Put32(hdr + 92, rMask);
  Put32(hdr + 96, gMask);
  Put32(hdr + 100, bMask);
  Put32(hdr + 104, aMask);
  Put32(hdr + 108, caps);
  Put32(hdr + 112, caps2);

  const TIOFunctions io = GetIOFunctions();
  // Writes the header, then the first surface from the compatible copy. The remaining surfaces
  // follow in the order DDSSurfaceSizes gives.
  if (!WriteBytes(io, handle, hdr, kHeaderSize) || !WriteBytes(io, handle, img.Bits, img.Size)) return false;
  const std::vector<TDDSSurfaceSize> sizes =
      DDSSurfaceSizes(img.Width, img.Height, mipMaps, volume, FSaveDepth, cube, total);
  for (int64_t i = 1; i < total; ++i) {
    const TImageData& src = images[static_cast<size_t>(FFirstIdx + i)];
    int32_t w = sizes[static_cast<size_t>(i)].Width, h = sizes[static_cast<size_t>(i)].Height;
    info.CheckDimensions(img.Format, w, h);
    // A surface that already has the compatible format and the size CheckDimensions leaves for its
    // place is written as it is.
    if (src.Format == img.Format && src.Width == w && src.Height == h) {
      if (!WriteBytes(io, handle, src.Bits, src.Size)) return false;
      continue;
    }
    // A surface of another size or format is converted and resized to its place in the chain;
    // block layouts are resized through 32-bit pixels.
    ScopedImage clone;
    if (!CloneImage(src, *clone)) return false;
    if (clone->Width != sizes[static_cast<size_t>(i)].Width ||
        clone->Height != sizes[static_cast<size_t>(i)].Height) {
      // Block formats are converted to A8R8G8B8 first so the resize works on pixels. The final
      // ConvertImage brings every clone back to the saved format, and a clone that is still not
      // the expected size fails the save.
      if (FormatInfo(clone->Format)->IsSpecial || info.IsSpecial) ConvertImage(*clone, ifA8R8G8B8);
      ResizeImage(*clone, sizes[static_cast<size_t>(i)].Width, sizes[static_cast<size_t>(i)].Height,
                  rfBilinear);
    }
    ConvertImage(*clone, img.Format);
    if (clone->Width != w || clone->Height != h) return false;
    if (!WriteBytes(io, handle, clone->Bits, clone->Size)) return false;
  }
  return true;
}

// Picks the nearest savable format in this order: indexed and block formats become A8R8G8B8;
// A16R16G16B16F becomes A16B16G16R16F and other floats A32B32G32R32F; gray becomes A8Gray8, Gray8
// or Gray16; formats of up to 4 bytes become A8R8G8B8 or X8R8G8B8 depending on alpha; wider
// integer formats become A16B16G16R16.
void TDDSFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  TImageFormat target;
  if (info.IsIndexed || info.IsSpecial)
    target = ifA8R8G8B8;
  else if (info.IsFloatingPoint)
    target = image.Format == ifA16R16G16B16F ? ifA16B16G16R16F : ifA32B32G32R32F;
  else if (info.HasGrayChannel)
    target = info.HasAlphaChannel ? ifA8Gray8 : info.BytesPerPixel == 1 ? ifGray8 : ifGray16;
  else if (info.BytesPerPixel <= 4)
    target = info.HasAlphaChannel ? ifA8R8G8B8 : ifX8R8G8B8;
  else
    target = ifA16B16G16R16;
  ConvertImage(image, target);
}

}  // namespace imaging
