// The encoder list, encoder parameters and saving to files and streams.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "GdipGuard.h"
#include "GdipPixels.h"
#include "rtl/Streams.h"

namespace gdip {

using namespace detail;

namespace {

constexpr CLSID kBmpEncoder = {0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr CLSID kJpegEncoder = {0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr CLSID kGifEncoder = {0x557CF402, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr CLSID kTiffEncoder = {0x557CF405, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};
constexpr CLSID kPngEncoder = {0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

constexpr uint32_t kCodecEncoder = 0x1, kCodecSupportBitmap = 0x4, kCodecBuiltin = 0x10000;
constexpr uint32_t kEncoderFlags = kCodecEncoder | kCodecSupportBitmap | kCodecBuiltin;

const uint8_t kSigBmp[] = {0x42, 0x4D}, kMaskBmp[] = {0xFF, 0xFF};
const uint8_t kSigJpeg[] = {0xFF, 0xD8}, kMaskJpeg[] = {0xFF, 0xFF};
const uint8_t kSigGif[] = {'G', 'I', 'F', '8', '9', 'a', 'G', 'I', 'F', '8', '7', 'a'};
const uint8_t kMaskGif[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kSigTiff[] = {0x49, 0x49, 0x2A, 0x00, 0x4D, 0x4D, 0x00, 0x2A};
const uint8_t kMaskTiff[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
const uint8_t kSigPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
const uint8_t kMaskPng[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// GdipGetImageEncoders copies this table byte for byte, so its string and signature pointers in
// the copy point at this file's static data.
const ImageCodecInfo kEncoders[] = {
    {kBmpEncoder, ImageFormatBMP, "Built-in BMP Codec", nullptr, "BMP", "*.BMP;*.DIB;*.RLE", "image/bmp",
     kEncoderFlags, 1, 1, 2, kSigBmp, kMaskBmp},
    {kJpegEncoder, ImageFormatJPEG, "Built-in JPEG Codec", nullptr, "JPEG", "*.JPG;*.JPEG;*.JPE;*.JFIF",
     "image/jpeg", kEncoderFlags, 1, 1, 2, kSigJpeg, kMaskJpeg},
    {kGifEncoder, ImageFormatGIF, "Built-in GIF Codec", nullptr, "GIF", "*.GIF", "image/gif", kEncoderFlags,
     1, 2, 6, kSigGif, kMaskGif},
    {kTiffEncoder, ImageFormatTIFF, "Built-in TIFF Codec", nullptr, "TIFF", "*.TIF;*.TIFF", "image/tiff",
     kEncoderFlags, 1, 2, 4, kSigTiff, kMaskTiff},
    {kPngEncoder, ImageFormatPNG, "Built-in PNG Codec", nullptr, "PNG", "*.PNG", "image/png", kEncoderFlags,
     1, 1, 8, kSigPng, kMaskPng},
};
// Five entries.
constexpr uint32_t kEncoderCount = sizeof kEncoders / sizeof kEncoders[0];

// The parameters an encoder lists: JPEG quality 0..100; TIFF compression LZW or none.
struct ListedParam {
  GUID guid;
  uint32_t type;
  std::vector<uint32_t> values;
};

// An encoder that is known but takes no parameters gets an empty list; any other CLSID yields
// InvalidParameter.
GpStatus ParamsOf(const CLSID& encoder, std::vector<ListedParam>& out) {
  out.clear();
  if (encoder == kJpegEncoder) {
    // A long range is stored as one minimum and maximum pair, so these two longs form a single
    // value (see the count taken in GdipGetEncoderParameterList).
    out.push_back({EncoderQuality, EncoderParameterValueTypeLongRange, {0, 100}});
  } else if (encoder == kTiffEncoder) {
    out.push_back({EncoderCompression,
                   EncoderParameterValueTypeLong,
                   {EncoderValueCompressionLZW, EncoderValueCompressionNone}});
  } else if (!(encoder == kBmpEncoder || encoder == kPngEncoder || encoder == kGifEncoder)) {
    return InvalidParameter;  // no such encoder
  }
  return Ok;
}

// The header and records first, then four bytes for each stored long: for JPEG that is
// EncoderParametersSize(1) + 8.
size_t ParamsSize(const std::vector<ListedParam>& ps) {
  size_t n = EncoderParametersSize(uint32_t(ps.size()));
  for (const ListedParam& p : ps) n += 4 * p.values.size();
  return n;
}

// A single 32-bit value of a parameter the caller passed, if present.
GpStatus FindLong(const EncoderParameters* params, const GUID& guid, bool& found, uint32_t& value) {
  // value is written only on a match, so the caller's default survives when the parameter is
  // absent.
  found = false;
  if (!params) return Ok;
  // The records start at the Parameter field and run for Count entries, laid out contiguously
  // after the header.
  const auto* recs = reinterpret_cast<const EncoderParameter*>(reinterpret_cast<const uint8_t*>(params) +
                                                               offsetof(EncoderParameters, Parameter));
  for (uint32_t i = 0; i < params->Count; ++i) {
    const EncoderParameter& p = recs[i];
    // If the GUID appears more than once, the last record wins, because the loop keeps going after
    // a match.
    if (!(p.Guid == guid)) continue;
    // A matching record of another type, or one without a value, rejects the whole call.
    if (p.Type != EncoderParameterValueTypeLong || p.NumberOfValues < 1 || !p.Value) return InvalidParameter;
    std::memcpy(&value, p.Value, 4);
    found = true;
  }
  return Ok;
}

// Writes through a temporary file beside the target, which replaces it only when complete.
GpStatus WriteFileSafely(const char* name, const std::vector<uint8_t>& bytes) {
  // Permission and read-only errors become AccessDenied; any other errno goes through the general
  // mapping.
  auto writeStatus = [](int err) {
    if (err == EACCES || err == EPERM || err == EROFS) return AccessDenied;
    return StatusFromErrno(err);
  };
  std::string target(name);
  size_t slash = target.rfind('/');
  // dir keeps its trailing slash, so the temporary name lands in the target's own directory. A
  // bare name uses the current directory.
  std::string dir = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  // A name that ends in '/' leaves no file name to write.
  if (base.empty()) return InvalidParameter;
  struct stat old;
  bool exists = ::stat(name, &old) == 0;
  // An existing directory is never replaced.
  if (exists && S_ISDIR(old.st_mode)) return writeStatus(EISDIR);
  std::random_device rd;
  std::string temp;
  int fd = -1;
  // Up to 16 random names are tried. O_EXCL means an existing file is never opened; only EEXIST
  // leads to another try, and any other error stops at once. For the target out/a.png a name looks
  // like out/.a.png.1a2b3c4d.tmp.
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", unsigned(rd()));
    temp = dir + "." + base + "." + suffix + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return writeStatus(errno);
  }
  // All 16 attempts collided with existing files.
  if (fd < 0) return writeStatus(EEXIST);
  auto fail = [&](int err) {
    ::close(fd);
    ::unlink(temp.c_str());
    return writeStatus(err);
  };
  // An existing target's permission bits are copied, so the replacement keeps them; a new file
  // gets 0666 less the process umask.
  if (exists && ::fchmod(fd, old.st_mode & 07777) != 0) return fail(errno);
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    // An interrupted write is retried, and a short write continues from where it stopped.
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return fail(errno);
    done += size_t(w);
  }
  // The data is forced to disk before the rename, so the target is never replaced by a file that
  // is still incomplete.
  if (::fsync(fd) != 0) return fail(errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return writeStatus(err);
  }
  // Both paths share a directory, so POSIX rename swaps the target in a single step. On failure
  // the temporary file is removed and the old target is left as it was.
  if (::rename(temp.c_str(), name) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return writeStatus(err);
  }
  return Ok;
}

}  // namespace

namespace detail {

// The checks run in order: lock state, encoder, parameters, and only then are pixels made ready
// through EnsurePixels, so a bad call never triggers a decode. Without parameters, JPEG uses
// quality 75 and TIFF uses LZW.
GpStatus EncodeImage(GpImage& image, const CLSID& encoder, const EncoderParameters* params,
                     std::vector<uint8_t>& out) {
  if (image.locked) return WrongState;
  if (encoder == kGifEncoder) return NotImplemented;
  bool bmp = encoder == kBmpEncoder, jpeg = encoder == kJpegEncoder;
  bool tiff = encoder == kTiffEncoder, png = encoder == kPngEncoder;
  if (!bmp && !jpeg && !tiff && !png) return InvalidParameter;
  uint32_t quality = 75, compression = EncoderValueCompressionLZW;
  bool found = false;
  if (jpeg) {
    GpStatus st = FindLong(params, EncoderQuality, found, quality);
    if (st != Ok) return st;
    // The value is unsigned, so a negative quality passed as a long arrives as a large number and
    // is rejected here too.
    if (quality > 100) return InvalidParameter;
  }
  if (tiff) {
    GpStatus st = FindLong(params, EncoderCompression, found, compression);
    if (st != Ok) return st;
    // Any compression value other than LZW or none is refused.
    if (compression != EncoderValueCompressionLZW && compression != EncoderValueCompressionNone)
      return NotImplemented;
  }
  GpStatus st = EnsurePixels(image);
  if (st != Ok) return st;
  Surface s = image.Pixels();
  const FrameInfo& i = image.info;
  if (bmp) return EncodeBmp(s, i.dpiX, i.dpiY, out);
  if (png) return EncodePng(s, out);
  if (jpeg) return EncodeJpeg(s, int(quality), i.dpiX, i.dpiY, out);
  return EncodeTiff(s, compression == EncoderValueCompressionLZW, i.dpiX, i.dpiY, out);
}

}  // namespace detail

// The size covers the record array only; the strings and signatures are pointers to static data
// and need no room in the caller's buffer.
GpStatus GdipGetImageEncodersSize(uint32_t* numEncoders, uint32_t* size) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(numEncoders && size);
  *numEncoders = kEncoderCount;
  *size = uint32_t(sizeof kEncoders);
  return Ok;
}

GpStatus GdipGetImageEncoders(uint32_t numEncoders, uint32_t size, ImageCodecInfo* encoders) {
  GDIP_REQUIRE_INIT();
  // The count must equal kEncoderCount exactly, while the buffer may be larger than the table.
  GDIP_REQUIRE(encoders && numEncoders == kEncoderCount && size >= sizeof kEncoders);
  std::memcpy(static_cast<void*>(encoders), kEncoders, sizeof kEncoders);
  return Ok;
}

GpStatus GdipGetEncoderParameterListSize(GpImage* image, const CLSID* clsidEncoder, uint32_t* size) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(image && clsidEncoder && size);
    std::vector<ListedParam> ps;
    GpStatus st = ParamsOf(*clsidEncoder, ps);
    if (st != Ok) return st;
    *size = uint32_t(ParamsSize(ps));
    return Ok;
  });
}

GpStatus GdipGetEncoderParameterList(GpImage* image, const CLSID* clsidEncoder, uint32_t size,
                                     EncoderParameters* buffer) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(image && clsidEncoder && buffer);
    std::vector<ListedParam> ps;
    GpStatus st = ParamsOf(*clsidEncoder, ps);
    if (st != Ok) return st;
    // The size is checked only after ParamsOf, because the needed size depends on the encoder.
    GDIP_REQUIRE(size >= ParamsSize(ps));
    auto* base = reinterpret_cast<uint8_t*>(buffer);
    auto* recs = reinterpret_cast<EncoderParameter*>(base + offsetof(EncoderParameters, Parameter));
    // The values area starts right after the records, and each record's Value points into the
    // caller's own buffer, so the list stays valid only as long as that buffer does.
    uint8_t* values = base + EncoderParametersSize(uint32_t(ps.size()));
    buffer->Count = uint32_t(ps.size());
    for (size_t k = 0; k < ps.size(); ++k) {
      const ListedParam& p = ps[k];
      std::memcpy(values, p.values.data(), 4 * p.values.size());
      // A long range counts pairs, so JPEG's {0, 100} is one value; a plain long list counts each
      // entry.
      uint32_t count = p.type == EncoderParameterValueTypeLongRange ? uint32_t(p.values.size() / 2)
                                                                    : uint32_t(p.values.size());
      recs[k] = EncoderParameter{p.guid, count, p.type, values};
      values += 4 * p.values.size();
    }
    return Ok;
  });
}

GpStatus GdipSaveImageToFile(GpImage* image, const char* filename, const CLSID* clsidEncoder,
                             const EncoderParameters* encoderParams) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(image && filename && clsidEncoder);
    std::vector<uint8_t> bytes;
    // The image is encoded fully in memory first, so a failed encode leaves the file untouched.
    GpStatus st = EncodeImage(*image, *clsidEncoder, encoderParams, bytes);
    if (st != Ok) return st;
    return WriteFileSafely(filename, bytes);
  });
}

GpStatus GdipSaveImageToStream(GpImage* image, rtl::TStream* stream, const CLSID* clsidEncoder,
                               const EncoderParameters* encoderParams) {
  return Guarded([&] {
    GDIP_REQUIRE_INIT();
    GDIP_REQUIRE(image && stream && clsidEncoder);
    std::vector<uint8_t> bytes;
    GpStatus st = EncodeImage(*image, *clsidEncoder, encoderParams, bytes);
    if (st != Ok) return st;
    // The stream receives bytes only after the encode succeeded, in a single write.
    stream->WriteBuffer(bytes.data(), int64_t(bytes.size()));
    return Ok;
  });
}

GpStatus GdipSaveAdd(GpImage* image, const EncoderParameters*) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image);
  return NotImplemented;
}

GpStatus GdipSaveAddImage(GpImage* image, GpImage* newImage, const EncoderParameters*) {
  GDIP_REQUIRE_INIT();
  GDIP_REQUIRE(image && newImage);
  return NotImplemented;
}

}  // namespace gdip
