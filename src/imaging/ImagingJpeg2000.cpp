/*
 * Loads and saves JPEG 2000 pictures through OpenJPEG, as either a JP2 file or a bare codestream,
 * told apart by GetFileKind. Loading reads every byte left in the handle into memory and checks
 * the size marker against the limits before OpenJPEG parses anything. It then decodes, and copies
 * each decoded component into one channel of a new image: ComponentRole picks the component's role
 * and DestChannel the channel, then StoreComponent writes it and ConvertSYCC runs last. Saving
 * turns the image into one of the supported formats, copies its channels into OpenJPEG component
 * planes, and encodes into memory before writing everything at once. ReadHeader reads at most a
 * megabyte and parses only the header.
 */
#include "imaging/ImagingJpeg2000.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingColors.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingJpeg2000Glue.h"
#include "imaging/ImagingLimits.h"

namespace imaging {

namespace {

// None means that neither signature matched; callers then return false instead of raising an
// error.
enum class FileKind { None, JP2, Codestream };

// The whole eight bytes are compared for JP2, but only the first four for a codestream.
constexpr uint8_t kJP2Signature[8] = {0x00, 0x00, 0x00, 0x0C, 0x6A, 0x50, 0x20, 0x20};
constexpr uint8_t kCodestreamSignature[4] = {0xFF, 0x4F, 0xFF, 0x51};

// Grey, grey and alpha, colour, colour and alpha.
constexpr uint32_t kMaxComponents = 4;

// Used both for the raw size marker and for the header that OpenJPEG parses, so the two give the
// same message.
std::string TooManyComponents(uint32_t count) {
  return rtl::Format("The JPEG 2000 picture has %d components, more than the %d a picture can show.", count,
                     kMaxComponents);
}

// What OpenJPEG may hold while decoding, in bytes of its 32-bit samples.
constexpr int64_t kMaxDecodeSampleBytes = int64_t(4) * INT32_MAX;

FileKind GetFileKind(const TIOFunctions& io, TImagingHandle handle) {
  uint8_t sig[8];
  // Fewer than eight readable bytes give None, even for a codestream, whose signature needs only
  // four.
  if (codecio::PeekBytes(io, handle, sig, 8) != 8) return FileKind::None;
  if (std::memcmp(sig, kJP2Signature, 8) == 0) return FileKind::JP2;
  if (std::memcmp(sig, kCodestreamSignature, 4) == 0) return FileKind::Codestream;
  return FileKind::None;
}

// The pixel format by the component count and the first component's precision.
TImageFormat FormatFor(uint32_t components, uint32_t prec) {
  // Any count other than 2, 3 or 4, whether 1 or more than 4, falls to the grey cases, and only
  // grey reaches 32 bits. For example, 3 components at 12 bits give ifR16G16B16, while 2
  // components at 20 bits give ifUnknown.
  if (prec < 1) return ifUnknown;
  switch (components) {
    case 2:
      return prec <= 8 ? ifA8Gray8 : prec <= 16 ? ifA16Gray16 : ifUnknown;
    case 3:
      return prec <= 8 ? ifR8G8B8 : prec <= 16 ? ifR16G16B16 : ifUnknown;
    case 4:
      return prec <= 8 ? ifA8R8G8B8 : prec <= 16 ? ifA16R16G16B16 : ifUnknown;
    default:
      return prec <= 8 ? ifGray8 : prec <= 16 ? ifGray16 : prec <= 32 ? ifGray32 : ifUnknown;
  }
}

// The part a decoded component plays, which decides the channel of our pixel it lands in.
enum class Role { Unknown, Red, Green, Blue, Cb, Cr, Opacity, Luminance };

// OpenJPEG reports no role per component: it follows from the colour space (set from the JP2
// colour box) and the alpha marking (set from the channel definitions), where they fit the format.
Role ComponentRole(const opj_image_t& image, uint32_t i, int32_t channels) {
  // The alpha marking is checked before the colour space, so an opacity component goes to the last
  // channel wherever it sits.
  if (image.comps[i].alpha != 0) return Role::Opacity;
  switch (image.color_space) {
    case OPJ_CLRSPC_SRGB:
      if (channels >= 3 && i < 3) return i == 0 ? Role::Red : i == 1 ? Role::Green : Role::Blue;
      break;
    case OPJ_CLRSPC_GRAY:
      if (i == 0) return Role::Luminance;
      break;
    case OPJ_CLRSPC_SYCC:
      if (channels >= 3 && i < 3) return i == 0 ? Role::Luminance : i == 1 ? Role::Cb : Role::Cr;
      break;
    default:
      break;
  }
  return Role::Unknown;
}

// Colour pixels hold blue at 0, green at 1 and red at 2. For SYCC, Y goes to 2, Cb to 1 and Cr to
// 0, which are the slots ConvertSYCC reads. Unknown roles reverse the order. For example, with 4
// channels and alpha, components 0, 1, 2 and 3 go to 2, 1, 0 and 3; with grey and alpha, 0 and 1
// go to 0 and 1.
int32_t DestChannel(Role role, uint32_t i, int32_t channels, bool hasAlpha, OPJ_COLOR_SPACE cs) {
  const int32_t c = static_cast<int32_t>(i);
  switch (role) {
    case Role::Red:
      return 2;
    case Role::Green:
      return 1;
    case Role::Blue:
      return 0;
    case Role::Cb:
      return 1;
    case Role::Cr:
      return 0;
    case Role::Opacity:
      return channels - 1;
    case Role::Luminance:
      // Grey luminance goes to channel 0, the only colour channel a grey format has.
      return cs == OPJ_CLRSPC_SYCC ? 2 : 0;
    case Role::Unknown:
      if (hasAlpha) return c == channels - 1 ? channels - 1 : channels - 2 - c;
      return channels - 1 - c;
  }
  return 0;
}

// Writes one component into one channel of every pixel. Subsampled samples are repeated, and
// indices past the plane's last row or column are clamped to it. Offset makes signed samples
// unsigned, for example 8-bit signed -128..127 becomes 0..255. The value is then clamped to the
// component's range and rescaled: a 12-bit 2048 in a 16-bit channel gives 2048*65535/4095 = 32775.
template <class T>
void StoreComponent(const opj_image_comp_t& comp, uint8_t* bits, int32_t width, int32_t height, int32_t bpp,
                    int32_t dest, int64_t offset, int64_t compMax, int64_t chanMax) {
  // A step of 0 is treated as 1, because the row and column below are divided by it.
  const uint32_t dx = std::max<uint32_t>(comp.dx, 1), dy = std::max<uint32_t>(comp.dy, 1);
  const bool scale = compMax != chanMax;
  for (int32_t y = 0; y < height; ++y) {
    // Needs comp.h of at least 1, which LoadImages checks before calling.
    const uint32_t sy = std::min<uint32_t>(static_cast<uint32_t>(y) / dy, comp.h - 1);
    const OPJ_INT32* src = comp.data + static_cast<size_t>(sy) * comp.w;
    uint8_t* out = bits + static_cast<size_t>(y) * static_cast<size_t>(width) * static_cast<size_t>(bpp) +
                   static_cast<size_t>(dest) * sizeof(T);
    for (int32_t x = 0; x < width; ++x, out += bpp) {
      const uint32_t sx = dx == 1 ? static_cast<uint32_t>(x) : static_cast<uint32_t>(x) / dx;
      int64_t v = static_cast<int64_t>(src[std::min<uint32_t>(sx, comp.w - 1)]) + offset;
      v = std::clamp<int64_t>(v, 0, compMax);
      // Rescaling happens only when the ranges differ; 8-bit samples in 8-bit channels are copied
      // unchanged.
      if (scale) v = v * chanMax / compMax;
      const T t = static_cast<T>(v);
      std::memcpy(out, &t, sizeof(T));
    }
  }
}

// Converts each pixel in place, from Y, Cb, Cr at channels 2, 1, 0 into R, G, B at 2, 1, 0. Only
// the first three channels are touched, so alpha stays as stored. Any bpc other than 1 takes the
// 16-bit path.
void ConvertSYCC(TImageData& img, int32_t bpp, int32_t bpc) {
  auto* p = static_cast<uint8_t*>(img.Bits);
  const int64_t n = static_cast<int64_t>(img.Width) * img.Height;
  if (bpc == 1) {
    for (int64_t i = 0; i < n; ++i, p += bpp) {
      uint8_t r, g, b;
      YCbCrToRGB(p[2], p[1], p[0], r, g, b);
      p[0] = b;
      p[1] = g;
      p[2] = r;
    }
  } else {
    for (int64_t i = 0; i < n; ++i, p += bpp) {
      uint16_t c[3], r, g, b;
      // The six bytes are copied out and back instead of being read in place as uint16_t.
      std::memcpy(c, p, 6);
      YCbCrToRGB16(c[2], c[1], c[0], r, g, b);
      c[0] = b;
      c[1] = g;
      c[2] = r;
      std::memcpy(p, c, 6);
    }
  }
}

// Resolution levels the encoder accepts for this size: each level halves the smaller side.
int32_t ResolutionCount(int32_t width, int32_t height) {
  // For example, 100 x 40: the side 40 halves through 20, 10, 5 and 2, and the count stops at the
  // cap of 6. 3 x 3 gives 2, and 1 x 1 gives 1.
  int32_t levels = 1;
  for (int32_t side = std::min(width, height); side >= 2 && levels < 6; side /= 2) ++levels;
  return levels;
}

}  // namespace

void TJpeg2000FileFormat::DefineFormat() {
  FName = "JPEG 2000 Image";
  FFeatures = ffLoad | ffSave;
  FSupportedFormats = MakeImageFormats(
      {ifGray8, ifA8Gray8, ifGray16, ifA16Gray16, ifR8G8B8, ifA8R8G8B8, ifR16G16B16, ifA16R16G16B16});
  AddMasks("*.jp2,*.j2k,*.j2c,*.jpx,*.jpc");
  // Defaults are set before the options are registered to their fields.
  FQuality = 80;
  FCodeStreamOnly = 0;
  FLosslessCompression = 0;
  RegisterOption(OptJpeg2000Quality, &FQuality);
  RegisterOption(OptJpeg2000CodeStreamOnly, &FCodeStreamOnly);
  RegisterOption(OptJpeg2000LosslessCompression, &FLosslessCompression);
}

void TJpeg2000FileFormat::CheckOptionsValidity() {
  // Out-of-range quality goes back to 80, the default DefineFormat sets.
  if (FQuality < 1 || FQuality > 100) FQuality = 80;
}

bool TJpeg2000FileFormat::TestFormat(TImagingHandle handle) {
  // A null handle is rejected before any read.
  return handle != nullptr && GetFileKind(GetIOFunctions(), handle) != FileKind::None;
}

namespace {

// The size marker's fields that OpenJPEG would refuse without a word, and the limits; the data
// are checked against the tiles only when `whole` (they are the whole file).
void CheckSizeMarker(const std::vector<uint8_t>& buffer, bool jp2, bool whole) {
  TJ2KSizeMarker siz;
  // If ReadSizeMarker does not find the marker, nothing is checked here and OpenJPEG decides.
  if (ReadSizeMarker(buffer.data(), buffer.size(), jp2, siz)) {
    // Fields OpenJPEG would refuse without a word are named here.
    if (siz.Width == 0 || siz.Height == 0)
      throw EImagingError(
          rtl::Format("The JPEG 2000 picture's area from (%d, %d) to (%d, %d) holds no pixels.",
                      int64_t{siz.X0}, int64_t{siz.Y0}, int64_t{siz.X1}, int64_t{siz.Y1}));
    if (siz.TileWidth == 0 || siz.TileHeight == 0)
      throw EImagingError(rtl::Format("The JPEG 2000 tiles have a size of %d x %d pixels.",
                                      int64_t{siz.TileWidth}, int64_t{siz.TileHeight}));
    CheckImagePixels(siz.Width, siz.Height);
    if (siz.Components > kMaxComponents) throw EImagingError(TooManyComponents(siz.Components));
    // Each tile needs a tile-part header of at least 14 bytes, so tiles times 14 must fit in the
    // file. Clamping to INT64_MAX and MulClamped keep the product from wrapping. ReadHeader skips
    // this, because its buffer may be cut at a megabyte.
    if (whole)
      CheckDataHolds(MulClamped(static_cast<int64_t>(std::min<uint64_t>(siz.Tiles, INT64_MAX)), 14),
                     static_cast<int64_t>(buffer.size()), siz.Width, siz.Height);
  }
}

}  // namespace

bool TJpeg2000FileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  const TIOFunctions io = GetIOFunctions();
  const FileKind kind = GetFileKind(io, handle);
  if (kind == FileKind::None) return false;
  // The boxes and main header come first; a megabyte holds them but for a huge colour profile.
  const int64_t left = codecio::BytesLeft(io, handle);
  // For example, 5 MB left read 1 MiB, while 300 bytes left read 300.
  std::vector<uint8_t> buffer(static_cast<size_t>(std::min<int64_t>(left, 1 << 20)));
  const int32_t got = io.Read(handle, buffer.data(), static_cast<int32_t>(buffer.size()));
  if (got <= 0) return false;
  buffer.resize(static_cast<size_t>(got));
  // Called with whole false, because the buffer may hold only the start of the file.
  CheckSizeMarker(buffer, kind == FileKind::JP2, false);
  std::unique_ptr<opj_codec_t, OpjCodecDeleter> codec(
      opj_create_decompress(kind == FileKind::JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!codec || !opj_setup_decoder(codec.get(), &params)) return false;
  TJ2KInput input{buffer.data(), buffer.size(), 0};
  std::unique_ptr<opj_stream_t, OpjStreamDeleter> stream(CreateInputStream(input));
  if (!stream) return false;
  opj_image_t* read = nullptr;
  const bool ok = opj_read_header(stream.get(), codec.get(), &read);
  std::unique_ptr<opj_image_t, OpjImageDeleter> image(read);
  // Once a signature has matched, a header that will not parse is an error, not a different
  // format.
  if (!ok || !image || image->numcomps == 0 || image->x1 <= image->x0 || image->y1 <= image->y0)
    throw EImagingError("The JPEG 2000 header cannot be read.");
  if (image->numcomps > kMaxComponents) throw EImagingError(TooManyComponents(image->numcomps));
  const uint32_t w = image->x1 - image->x0, h = image->y1 - image->y0;
  CheckImagePixels(w, h);
  header.Format = FormatFor(image->numcomps, image->comps[0].prec);
  header.Width = static_cast<int32_t>(std::min<uint32_t>(w, INT32_MAX));
  header.Height = static_cast<int32_t>(std::min<uint32_t>(h, INT32_MAX));
  // False when the precision is too wide for the count, for example three 20-bit components.
  return header.Format != ifUnknown;
}

// Yields at most one image, and ignores the first-level flag. Sample planes are checked against
// kMaxDecodeSampleBytes before decoding, and the final format is chosen again after decoding.
bool TJpeg2000FileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  const TIOFunctions io = GetIOFunctions();
  const FileKind kind = GetFileKind(io, handle);
  if (kind == FileKind::None) return false;
  // The starting position is kept so the handle can be moved to the end of this file afterwards.
  const int32_t start = io.Tell(handle);
  const int32_t total = GetHandleSize(io, handle);
  if (total - start <= 0) return false;
  std::vector<uint8_t> buffer(static_cast<size_t>(total - start));
  const int32_t got = io.Read(handle, buffer.data(), static_cast<int32_t>(buffer.size()));
  if (got <= 0) return false;
  buffer.resize(static_cast<size_t>(got));
  // OpenJPEG sets up every component of every tile as it reads the header, and decodes them all:
  // a few bytes per component declare thousands, of which a picture shows at most four, and a
  // few bytes in all declare tens of thousands of tiles, each of which takes a tile-part header
  // of at least 14 bytes in the data.
  CheckSizeMarker(buffer, kind == FileKind::JP2, true);

  std::unique_ptr<opj_codec_t, OpjCodecDeleter> codec(
      opj_create_decompress(kind == FileKind::JP2 ? OPJ_CODEC_JP2 : OPJ_CODEC_J2K));
  if (!codec) return false;
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  if (!opj_setup_decoder(codec.get(), &params)) return false;
  // OpenJPEG decodes the code blocks on all cores and has finished with its threads when
  // opj_decode returns, so the callers see a single-threaded library.
  if (opj_has_thread_support())
    opj_codec_set_threads(codec.get(),
                          static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u)));
  TJ2KInput input{buffer.data(), buffer.size(), 0};
  std::unique_ptr<opj_stream_t, OpjStreamDeleter> stream(CreateInputStream(input));
  if (!stream) return false;
  // OpenJPEG gives no reason when it stops: a file that ends before its structure does is named
  // as cut short.
  const auto refused = [&] {
    const bool cut = kind == FileKind::JP2
                         ? JP2CutShort(buffer.data(), buffer.size())
                         : J2KCodestreamExtent(buffer.data(), buffer.size()).Kind == TJ2KExtent::CutShort;
    if (cut) throw EImagingError("The JPEG 2000 file is cut short: its data end before the picture does.");
    return false;
  };
  opj_image_t* header = nullptr;
  if (!opj_read_header(stream.get(), codec.get(), &header)) {
    // The header may be allocated even when parsing fails, and it is not yet owned by a unique_ptr
    // here.
    if (header) opj_image_destroy(header);
    return refused();
  }
  std::unique_ptr<opj_image_t, OpjImageDeleter> image(header);
  if (!image || image->numcomps == 0 || image->x1 <= image->x0 || image->y1 <= image->y0) return false;
  if (image->numcomps > kMaxComponents) throw EImagingError(TooManyComponents(image->numcomps));

  TImageFormat format = FormatFor(image->numcomps, image->comps[0].prec);
  if (format == ifUnknown) return false;
  const uint32_t n = image->numcomps;
  PImageFormatInfo info = FormatInfo(format);
  const uint32_t w = image->x1 - image->x0, h = image->y1 - image->y0;
  // Both our image and OpenJPEG's sample planes are checked before anything is decoded; no
  // product of header values may wrap.
  CheckImagePixels(w, h);
  // Rejects images whose pixel bytes exceed INT32_MAX. For example, 30000 x 30000 RGB at 8 bits is
  // 2.7e9 bytes and is refused.
  if (w > INT32_MAX || h > INT32_MAX || MulClamped(MulClamped(w, h), info->BytesPerPixel) > INT32_MAX)
    return false;
  int64_t sampleBytes = 0;
  // Each plane takes ceil(w/dx) x ceil(h/dy) samples of 4 bytes. Comparing a plane with the room
  // left keeps the running sum from overflowing.
  for (uint32_t c = 0; c < n; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    const int64_t dx = std::max<uint32_t>(comp.dx, 1), dy = std::max<uint32_t>(comp.dy, 1);
    const int64_t plane = MulClamped(MulClamped((w + dx - 1) / dx, (h + dy - 1) / dy), 4);
    if (plane > kMaxDecodeSampleBytes - sampleBytes) return false;
    sampleBytes += plane;
  }

  if (!opj_decode(codec.get(), stream.get(), image.get()) || !opj_end_decompress(codec.get(), stream.get()))
    return refused();
  // Decoding can change the components: a JP2 palette expands one into several.
  if (image->numcomps == 0) return false;
  // The format is chosen again from the decoded components, since a palette may have changed them.
  format = FormatFor(image->numcomps, image->comps[0].prec);
  if (format == ifUnknown) return false;
  info = FormatInfo(format);

  const int32_t channels = info->ChannelCount;
  const int32_t bpp = info->BytesPerPixel;
  const int32_t bpc = bpp / channels;
  // Only the first `channels` components are used; any extra ones that decoding leaves are
  // ignored.
  for (int32_t i = 0; i < channels; ++i) {
    const opj_image_comp_t& comp = image->comps[i];
    // StoreComponent needs data and planes of at least 1 x 1 for its clamps.
    if (!comp.data || comp.w == 0 || comp.h == 0 || comp.prec < 1 || comp.prec > 32) return false;
  }
  TImageData img;
  if (!NewImage(static_cast<int32_t>(w), static_cast<int32_t>(h), format, img)) return false;
  // Frees the image on any early exit until release passes it to images.
  ScopedImage owned(img);
  auto* bits = static_cast<uint8_t*>(img.Bits);
  // For example, bpc 2 gives 65535. bpc 4 occurs only for ifGray32.
  const int64_t chanMax = (int64_t(1) << (8 * bpc)) - 1;
  for (int32_t i = 0; i < channels; ++i) {
    const opj_image_comp_t& comp = image->comps[i];
    const Role role = ComponentRole(*image, static_cast<uint32_t>(i), channels);
    int32_t dest =
        DestChannel(role, static_cast<uint32_t>(i), channels, info->HasAlphaChannel, image->color_space);
    // A destination out of range falls back to channel 0.
    if (dest < 0 || dest >= channels) dest = 0;
    const int64_t offset = comp.sgnd ? int64_t(1) << (comp.prec - 1) : 0;
    const int64_t compMax = (int64_t(1) << comp.prec) - 1;
    switch (bpc) {
      case 1:
        StoreComponent<uint8_t>(comp, bits, img.Width, img.Height, bpp, dest, offset, compMax, chanMax);
        break;
      case 2:
        StoreComponent<uint16_t>(comp, bits, img.Width, img.Height, bpp, dest, offset, compMax, chanMax);
        break;
      default:
        StoreComponent<uint32_t>(comp, bits, img.Width, img.Height, bpp, dest, offset, compMax, chanMax);
        break;
    }
  }
  // Runs only after every component is stored, because it needs all three at once.
  if (image->color_space == OPJ_CLRSPC_SYCC && channels >= 3) ConvertSYCC(img, bpp, bpc);

  // OpenJPEG reads ahead, so the end of the data is found by walking its structure.
  const size_t used = kind == FileKind::JP2 ? JP2FileLength(buffer.data(), buffer.size())
                                            : J2KCodestreamLength(buffer.data(), buffer.size());
  // Moves to the end of the walked structure, not the end of the read buffer, which is the whole
  // rest of the handle.
  io.Seek(handle, start + static_cast<int32_t>(used), smFromBeginning);
  images.push_back(owned.release());
  return true;
}

bool TJpeg2000FileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  TImageData img;
  bool mustFree = false;
  // If mustFree is set, img is a converted copy that this method has to free.
  if (!MakeCompatible(images[static_cast<size_t>(index)], img, mustFree)) {
    if (mustFree) FreeImage(img);
    return false;
  }
  ScopedImage owned;
  if (mustFree) *owned = img;

  PImageFormatInfo info = FormatInfo(img.Format);
  const int32_t channels = info->ChannelCount, bpp = info->BytesPerPixel, bpc = bpp / channels;
  std::vector<opj_image_cmptparm_t> parms(static_cast<size_t>(channels));
  for (opj_image_cmptparm_t& p : parms) {
    std::memset(&p, 0, sizeof p);
    // No subsampling; precision is 8 or 16 bits, matching the channel's byte size.
    p.dx = p.dy = 1;
    p.w = static_cast<OPJ_UINT32>(img.Width);
    p.h = static_cast<OPJ_UINT32>(img.Height);
    p.prec = static_cast<OPJ_UINT32>(8 * bpc);
    p.sgnd = 0;
  }
  const bool grey = info->HasGrayChannel;
  std::unique_ptr<opj_image_t, OpjImageDeleter> image(opj_image_create(
      static_cast<OPJ_UINT32>(channels), parms.data(), grey ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB));
  if (!image) return false;
  image->x0 = image->y0 = 0;
  image->x1 = static_cast<OPJ_UINT32>(img.Width);
  image->y1 = static_cast<OPJ_UINT32>(img.Height);
  // The marking makes ComponentRole send this component to opacity on load.
  if (info->HasAlphaChannel) image->comps[channels - 1].alpha = 1;

  const auto* src = static_cast<const uint8_t*>(img.Bits);
  const size_t count = static_cast<size_t>(img.Width) * static_cast<size_t>(img.Height);
  for (int32_t c = 0; c < channels; ++c) {
    // Component roles: grey or red, green, blue, then opacity last.
    int32_t from;
    // RGB order is reversed from the pixel's blue-first layout. For example, for A8R8G8B8,
    // components 0, 1, 2 and 3 read channels 2, 1, 0 and 3.
    if (info->HasAlphaChannel && c == channels - 1)
      from = channels - 1;
    else if (grey)
      from = 0;
    else
      from = 2 - c;
    OPJ_INT32* dst = image->comps[c].data;
    const uint8_t* p = src + static_cast<size_t>(from) * static_cast<size_t>(bpc);
    if (bpc == 1) {
      for (size_t i = 0; i < count; ++i, p += bpp) dst[i] = *p;
    } else {
      for (size_t i = 0; i < count; ++i, p += bpp) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        dst[i] = v;
      }
    }
  }

  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  // A single quality layer.
  params.tcp_numlayers = 1;
  if (FLosslessCompression) {
    // In OpenJPEG, a rate of 0 means lossless.
    params.tcp_rates[0] = 0;
  } else {
    // The rate is raw bytes over target bytes. For example, 100 x 100 RGB8 at quality 80: raw
    // 30000, q 35² = 1225, target 2449 + 550 + 284 = 3283, ratio about 9.1. At quality 100 the
    // ratio is about 2.1.
    const double raw = static_cast<double>(count) * bpp;
    const double q = static_cast<double>(115 - FQuality) * (115 - FQuality);
    const double target = raw * 100 / q + 550 + (channels - 1) * 142;
    params.tcp_rates[0] = static_cast<float>(raw / target);
  }
  // Makes OpenJPEG read tcp_rates as compression ratios.
  params.cp_disto_alloc = 1;
  // Six levels unless the image is too small for them (the encoder refuses those).
  params.numresolution = ResolutionCount(img.Width, img.Height);

  std::unique_ptr<opj_codec_t, OpjCodecDeleter> codec(
      opj_create_compress(FCodeStreamOnly ? OPJ_CODEC_J2K : OPJ_CODEC_JP2));
  if (!codec || !opj_setup_encoder(codec.get(), &params, image.get())) return false;
  TJ2KOutput output;
  {
    // The stream is destroyed at the end of this block, before output.Bytes is read.
    std::unique_ptr<opj_stream_t, OpjStreamDeleter> stream(CreateOutputStream(output));
    if (!stream) return false;
    if (!opj_start_compress(codec.get(), image.get(), stream.get()) ||
        !opj_encode(codec.get(), stream.get()) || !opj_end_compress(codec.get(), stream.get()))
      return false;
  }
  // The limit exists because Write takes an int32_t size.
  if (output.Bytes.empty() || output.Bytes.size() > INT32_MAX) return false;
  const TIOFunctions io = GetIOFunctions();
  const int32_t size = static_cast<int32_t>(output.Bytes.size());
  // True only if every byte is written.
  return io.Write(handle, output.Bytes.data(), size) == size;
}

// Picks the nearest supported format. Floating point goes to 16-bit: one channel to ifGray16,
// anything else to ifA16R16G16B16. Any grey format becomes 16-bit, so ifGray8 is saved as ifGray16
// and ifGray32 is narrowed to ifGray16. Indexed becomes ifA8R8G8B8.
void TJpeg2000FileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  TImageFormat target;
  const int32_t bpc = info.ChannelCount > 0 ? info.BytesPerPixel / info.ChannelCount : 1;
  if (info.IsFloatingPoint)
    target = info.ChannelCount == 1 ? ifGray16 : ifA16R16G16B16;
  else if (info.HasGrayChannel)
    target = info.HasAlphaChannel ? ifA16Gray16 : ifGray16;
  else if (info.IsIndexed)
    target = ifA8R8G8B8;
  else if (bpc > 1)
    target = info.HasAlphaChannel ? ifA16R16G16B16 : ifR16G16B16;
  else
    target = info.HasAlphaChannel ? ifA8R8G8B8 : ifR8G8B8;
  ConvertImage(image, target);
}

}  // namespace imaging
