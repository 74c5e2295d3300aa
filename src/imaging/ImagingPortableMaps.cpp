// Portable maps. The header is read through a block buffer and the handle is put back to the
// first sample byte; every header number is checked before an image is made.
#include "imaging/ImagingPortableMaps.h"

#include <algorithm>
#include <charconv>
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

// Size of each block MapReader reads; the header and text samples are pulled through it one byte
// at a time.
constexpr int32_t kBufferSize = 16384;
// Longer tokens are no header value or sample of any valid map.
constexpr size_t kMaxToken = 64;
// Indexed by TTupleType value, so the order must match that enum; index 0 is never accepted from a
// file, and the name lookup in ReadMapHeader scans indices 1 to 8 of these nine entries.
constexpr const char* kTupleTypeNames[] = {"INVALID",   "BLACKANDWHITE",       "GRAYSCALE",
                                           "RGB",       "BLACKANDWHITE_ALPHA", "GRAYSCALE_ALPHA",
                                           "RGB_ALPHA", "GRAYSCALEFP",         "RGBFP"};

// Only tab, LF, CR and space count as separators; other control bytes end up inside tokens.
bool IsSpace(int c) { return c == 9 || c == 10 || c == 13 || c == 32; }

// ASCII case-insensitive equality: lengths must match first, then each byte compares after
// toupper, so "tupltype" matches "TUPLTYPE" but "TUPLTYPES" does not.
bool SameText(const std::string& a, const char* b) {
  const size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Parses a whole token as a decimal int32: one leading '+' is skipped, and anything left unparsed,
// an empty token or an out-of-range value raises EConvertError. For example "+12" gives 12, while
// "12x" and "99999999999" both throw.
int32_t StrToInt(const std::string& s) {
  int32_t v = 0;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // from_chars accepts a leading '-' but not '+', so the plus sign is stepped over by hand.
  if (first != last && *first == '+') ++first;
  const auto r = std::from_chars(first, last, v);
  if (s.empty() || r.ec != std::errc() || r.ptr != last)
    throw rtl::EConvertError(rtl::Format("'%s' is not a valid integer value", s));
  return v;
}

// The header and text samples through a block buffer; Finish() hands the unused bytes back.
class MapReader {
public:
  MapReader(const TIOFunctions& io, TImagingHandle h) : FIO(io), FHandle(h), FBuf(kBufferSize) {}

  // The next byte without consuming it, refilling the block when it is used up; -1 once the handle
  // yields no more bytes.
  int Peek() {
    if (FPos == FLen) Refill();
    return FPos < FLen ? FBuf[FPos] : -1;
  }
  int Get() {
    const int c = Peek();
    if (c >= 0) ++FPos;
    return c;
  }
  // Whether a CR comes before the first LF in what is buffered.
  bool FirstLineEndsInCRLF() {
    // Peek makes sure a block is buffered before the scan, so on the first call this looks at the
    // rest of the first header line.
    Peek();
    for (int32_t i = FPos; i < FLen; ++i) {
      if (FBuf[i] == 10) return false;
      if (FBuf[i] == 13) return true;
    }
    return false;
  }
  // The next token after whitespace and comments; "" at the end of the data or when the token
  // is longer than any valid one.
  std::string Token() {
    // Whitespace and '#' comments may alternate any number of times before a token.
    for (;;) {
      int c = Peek();
      while (IsSpace(c)) {
        ++FPos;
        c = Peek();
      }
      if (c != '#') break;
      while (c >= 0 && c != 10) c = Get();
    }
    std::string t;
    // A token runs to the next separator or the end of the data. At 64 bytes the partial token is
    // dropped and "" returned, with the rest left unread, so callers can tell it from end of data
    // only through AtEnd.
    for (int c = Peek(); c >= 0 && !IsSpace(c); c = Peek()) {
      if (t.size() == kMaxToken) return {};
      t += static_cast<char>(c);
      ++FPos;
    }
    return t;
  }
  // Ends the header: one whitespace byte (a CR with its LF in CRLF files) separates it from the
  // samples, which may themselves start with whitespace bytes.
  void EndHeader(bool crlf) {
    // The byte after the last header token is a separator (or -1 at the end), because Token stops
    // there; only this one byte, plus an LF after a CR in CRLF files, is consumed so sample data
    // starting with whitespace is kept.
    const int c = Get();
    if (c == 13 && crlf && Peek() == 10) ++FPos;
  }
  // Seeks the handle back over the buffered but unread bytes, so it then points at the first byte
  // this reader did not consume; binary samples are read straight from the handle after this.
  void Finish() {
    if (FLen > FPos) FIO.Seek(FHandle, -(FLen - FPos), smFromCurrent);
    FPos = FLen = 0;
  }
  bool AtEnd() { return Peek() < 0; }

private:
  // A failed or empty read sets FEof, after which Peek keeps returning -1 without asking the
  // handle again; negative read results are treated as zero bytes.
  void Refill() {
    if (FEof) return;
    FPos = 0;
    FLen = std::max(0, FIO.Read(FHandle, FBuf.data(), kBufferSize));
    if (FLen == 0) FEof = true;
  }

  // A reference: the caller's TIOFunctions must outlive the reader.
  const TIOFunctions& FIO;
  TImagingHandle FHandle;
  std::vector<uint8_t> FBuf;
  int32_t FPos = 0, FLen = 0;
  bool FEof = false;
};

[[noreturn]] void HeaderError(const std::string& message) { throw EImagingError(message); }

// The next header token, which must be there.
std::string HeaderToken(MapReader& r, const char* what) {
  std::string t = r.Token();
  if (t.empty())
    HeaderError(r.AtEnd() ? rtl::Format("The portable map header ends before its %s.", what)
                          : rtl::Format("The portable map header has no valid %s.", what));
  return t;
}
int32_t HeaderNumber(MapReader& r, const char* what) { return StrToInt(HeaderToken(r, what)); }
// A PAM keyword, which must come in its place.
void PamKeyword(MapReader& r, const char* key) {
  const std::string t = HeaderToken(r, key);
  if (!SameText(t, key)) HeaderError(rtl::Format("The PAM header has \"%s\" where %s belongs.", t, key));
}

// Fills info from the header; false when the data is no portable map at all. A header that
// does not hold a picture raises EImagingError saying what is wrong with it.
bool ReadMapHeader(MapReader& r, TPortableMapInfo& info) {
  // Returns false, not an error, for data that does not start with 'P' plus an identifier byte or
  // that has an unknown identifier, so the data can be judged to be in some other format.
  if (r.Get() != 'P') return false;
  const int id = r.Get();
  if (id < 0) return false;
  info.FormatId = static_cast<char>(id);
  // Checked right after the two identifier bytes, this decides how the single separator after the
  // header is consumed and, for binary integer maps, the byte order of 16-bit samples.
  const bool crlf = r.FirstLineEndsInCRLF();
  // A maximum below 256 means one byte per sample, else two: 255 gives 8 bits, 256 gives 16.
  const auto bitsOf = [&](int32_t maxVal) {
    info.MaxVal = maxVal;
    info.BitCount = maxVal < 256 ? 8 : 16;
  };
  switch (id) {
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
      info.Width = HeaderNumber(r, "width");
      info.Height = HeaderNumber(r, "height");
      // P1 and P4 carry no maximum value in their header; one bit per pixel is implied.
      if (id == '1' || id == '4') {
        info.MaxVal = 1;
        info.BitCount = 1;
      } else {
        bitsOf(HeaderNumber(r, "maximum value"));
      }
      info.Depth = 1;
      info.TupleType = (id == '1' || id == '4')   ? ttBlackAndWhite
                       : (id == '2' || id == '5') ? ttGrayScale
                                                  : ttRGB;
      if (info.TupleType == ttRGB) info.Depth = 3;
      break;
    case '7': {
      const char* const keys[] = {"WIDTH", "HEIGHT", "DEPTH", "MAXVAL"};
      int32_t* const fields[] = {&info.Width, &info.Height, &info.Depth, &info.MaxVal};
      // WIDTH, HEIGHT, DEPTH and MAXVAL must appear in exactly this order, each followed by its
      // integer.
      for (int k = 0; k < 4; ++k) {
        PamKeyword(r, keys[k]);
        *fields[k] = HeaderNumber(r, keys[k]);
      }
      bitsOf(info.MaxVal);
      PamKeyword(r, "TUPLTYPE");
      const std::string name = HeaderToken(r, "TUPLTYPE");
      info.TupleType = ttInvalid;
      // Names match without regard to case; a name matching no entry leaves ttInvalid and raises
      // an error below.
      for (int t = 1; t < 9; ++t)
        if (SameText(name, kTupleTypeNames[t])) info.TupleType = static_cast<TTupleType>(t);
      if (info.TupleType == ttInvalid)
        HeaderError(rtl::Format("The PAM tuple type \"%s\" is unknown.", name));
      PamKeyword(r, "ENDHDR");
      info.HasPAMHeader = true;
      break;
    }
    case 'F':
    case 'f': {
      info.Width = HeaderNumber(r, "width");
      info.Height = HeaderNumber(r, "height");
      // The scale is read with Token, not HeaderToken, so a missing or unparsable scale gives 0
      // and counts as little-endian; only a positive scale means big-endian data.
      const std::string scaleText = r.Token();
      double scale = 0;
      const auto res = std::from_chars(scaleText.data(), scaleText.data() + scaleText.size(), scale);
      if (res.ec != std::errc()) scale = 0;
      info.IsBigEndian = scale > 0;
      info.TupleType = id == 'F' ? ttRGBFP : ttGrayScaleFP;
      info.Depth = id == 'F' ? 3 : 1;
      info.BitCount = id == 'F' ? 96 : 32;
      break;
    }
    default:
      return false;
  }
  // P4 to P7, F and f hold raw bytes; P1 to P3 hold decimal text.
  info.Binary = std::strchr("4567Ff", id) != nullptr;
  // For binary integer maps the byte order follows the first line's ending: LF gives big-endian
  // samples, CRLF gives little-endian.
  if (info.Binary && id != 'F' && id != 'f') info.IsBigEndian = !crlf;
  r.EndHeader(crlf);

  // Sizes and the maximum are checked only after the whole header is parsed, so a malformed token
  // error takes precedence over a bad size.
  if (info.Width < 1 || info.Height < 1)
    HeaderError(rtl::Format("The portable map has a size of %d x %d pixels.", info.Width, info.Height));
  // A maximum of 0 would divide by zero; more than 16 bits no sample holds.
  if (id != 'F' && id != 'f' && (info.MaxVal < 1 || info.MaxVal > 65535))
    HeaderError(
        rtl::Format("The portable map's maximum sample value %d is outside 1 to 65535.", info.MaxVal));
  // The depth each tuple type requires; float types leave the switch early, since their depth was
  // set above and is not checked.
  int32_t depth = 0;
  switch (info.TupleType) {
    case ttBlackAndWhite:
    case ttGrayScale:
      depth = 1;
      break;
    case ttRGB:
      depth = 3;
      break;
    case ttBlackAndWhiteAlpha:
    case ttGrayScaleAlpha:
      depth = 2;
      break;
    case ttRGBAlpha:
      depth = 4;
      break;
    default:
      return true;
  }
  // Mainly catches PAM headers, since P1 to P6 already set Depth to match; for example TUPLTYPE
  // RGB with DEPTH 4 fails here.
  if (info.Depth != depth)
    HeaderError(rtl::Format("The PAM tuple type %s has depth %d, not %d.", kTupleTypeNames[info.TupleType],
                            depth, info.Depth));
  return true;
}

// Chooses the in-memory format: 1-bit and 8-bit samples both map to 8-bit formats, black-and-white
// maps become 8-bit grey, and float maps become 32-bit float formats.
TImageFormat FormatOf(const TPortableMapInfo& info) {
  const bool b8 = info.BitCount == 8 || info.BitCount == 1;
  switch (info.TupleType) {
    case ttBlackAndWhite:
      return ifGray8;
    case ttGrayScale:
      return b8 ? ifGray8 : ifGray16;
    case ttRGB:
      return b8 ? ifR8G8B8 : ifR16G16B16;
    case ttBlackAndWhiteAlpha:
      return ifA8Gray8;
    case ttGrayScaleAlpha:
      return b8 ? ifA8Gray8 : ifA16Gray16;
    case ttRGBAlpha:
      return b8 ? ifA8R8G8B8 : ifA16R16G16B16;
    case ttGrayScaleFP:
      return ifR32F;
    case ttRGBFP:
      return ifB32G32R32F;
    default:
      return ifUnknown;
  }
}

// Text maps are P1 to P3 only, so the image is grey (one sample per pixel) or RGB (three); it was
// created cleared, so stopping early leaves zero pixels.
void ReadTextSamples(MapReader& r, const TPortableMapInfo& info, TImageData& img) {
  const int64_t pixels = int64_t{img.Width} * img.Height;
  const int channels = img.Format == ifGray8 || img.Format == ifGray16 ? 1 : 3;
  const bool wide = img.Format == ifGray16 || img.Format == ifR16G16B16;
  auto* b8 = static_cast<uint8_t*>(img.Bits);
  auto* b16 = static_cast<uint16_t*>(img.Bits);
  for (int64_t p = 0; p < pixels; ++p) {
    for (int c = 0; c < channels; ++c) {
      const std::string t = r.Token();
      // A "" that is not at the end of data is a too-long token, and StrToInt then raises
      // EConvertError for it.
      if (t.empty() && r.Peek() < 0) return;  // a short file leaves the rest zero
      const int32_t v = StrToInt(t);
      // Red comes first in the file; the image holds blue first.
      const int64_t at = p * channels + (channels == 3 ? 2 - c : 0);
      // Values are stored as read, without range checks; out-of-range samples are cut to the
      // sample width by the cast, and stretching to full range happens later in ScaleSamples.
      if (wide)
        b16[at] = static_cast<uint16_t>(v);
      else if (info.BitCount == 1)
        b8[at] = static_cast<uint8_t>(255u - 255u * static_cast<uint32_t>(v));  // modulo 256, as bytes
      else
        b8[at] = static_cast<uint8_t>(v);
    }
  }
}

// Red and blue (the first and third samples) of each pixel change places.
void SwapRedBlue(uint8_t* p, int64_t pixels, int32_t bpp, int32_t sample) {
  // Three 8-bit samples per pixel: bytes 0 and 2 swap.
  if (bpp == 3) {
    for (int64_t i = 0; i < pixels; ++i, p += 3) std::swap(p[0], p[2]);
  } else if (bpp == 4) {
    // Four 8-bit samples per pixel handled as one 32-bit word: 0xAABBCCDD becomes 0xAADDCCBB, so
    // the low byte and the third byte trade places while the other two stay.
    for (int64_t i = 0; i < pixels; ++i, p += 4) {
      uint32_t v;
      std::memcpy(&v, p, 4);
      v = (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
      std::memcpy(p, &v, 4);
    }
  } else {
    // Any other size, such as 16-bit samples, swaps the first and third sample of `sample` bytes
    // each.
    for (int64_t i = 0; i < pixels; ++i, p += bpp) std::swap_ranges(p, p + sample, p + 2 * sample);
  }
}

// Reads from the handle positioned by MapReader::Finish at the first sample byte, then converts
// samples in place into the layout FormatOf chose.
void ReadBinarySamples(const TIOFunctions& io, TImagingHandle h, const TPortableMapInfo& info,
                       TImageData& img) {
  auto* bits = static_cast<uint8_t*>(img.Bits);
  if (info.BitCount == 1) {
    // P4 rows are padded to whole bytes: a width of 10 takes 2 bytes per row.
    const int64_t rowBytes = (int64_t{img.Width} + 7) / 8;
    std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
    for (int32_t y = 0; y < img.Height; ++y) {
      const int64_t got = ReadBytes(io, h, row.data(), rowBytes);
      uint8_t* dst = bits + int64_t{y} * img.Width;
      // Only the pixels whose bits actually arrived are written, most significant bit first; a set
      // bit is black (0), a clear bit white (255). The image was created cleared, so rows never
      // read stay zero.
      for (int64_t x = 0; x < std::min<int64_t>(img.Width, got * 8); ++x)
        dst[x] = (row[x >> 3] & (0x80 >> (x & 7))) ? 0 : 255;
      if (got < rowBytes) return;
    }
    return;
  }
  if (info.TupleType == ttGrayScaleFP || info.TupleType == ttRGBFP) {
    // Float maps are read in one piece; a short read is zero-filled, byte order is corrected when
    // the scale said big-endian, then the rows are flipped.
    const int64_t got = ReadBytes(io, h, bits, img.Size);
    std::memset(bits + got, 0, static_cast<size_t>(img.Size - got));  // a short file leaves the rest zero
    if (info.IsBigEndian) SwapEndianLongWords(bits, img.Size / 4);
    FlipImage(img);  // float maps store the bottom row first
    return;
  }
  // A block of whole pixels at a time, each put right while it is still in the cache.
  const int32_t bpp = FormatInfo(img.Format)->BytesPerPixel;
  // The largest multiple of whole pixels not above 1 MiB, so no pixel straddles two blocks: 3
  // bytes per pixel gives 1048575.
  const int64_t block = int64_t{1 << 20} / bpp * bpp;
  // PAM black-and-white samples are 0 or 1 and are stretched to 0 or 255; every byte of the block
  // is multiplied, alpha samples of BLACKANDWHITE_ALPHA included.
  const bool bw = info.TupleType == ttBlackAndWhite || info.TupleType == ttBlackAndWhiteAlpha;
  // Only 16-bit samples flagged big-endian by the header's line ending get their two bytes
  // swapped.
  const bool swapWords = info.BitCount == 16 && info.IsBigEndian;
  const bool rgb = info.TupleType == ttRGB || info.TupleType == ttRGBAlpha;
  const int32_t sample = info.BitCount == 16 ? 2 : 1;
  for (int64_t at = 0; at < img.Size; at += block) {
    const int64_t want = std::min<int64_t>(block, img.Size - at);
    uint8_t* p = bits + at;
    const int64_t got = ReadBytes(io, h, p, want);
    // On a short read everything from the last byte received to the end of the image is zeroed
    // once, and the loop stops after converting this block.
    if (got < want)
      std::memset(p + got, 0, static_cast<size_t>(img.Size - at - got));  // a short file leaves the rest zero
    if (bw)
      for (int64_t i = 0; i < want; ++i) p[i] = static_cast<uint8_t>(p[i] * 255);
    if (swapWords) SwapEndianWords(p, static_cast<int32_t>(want / 2));
    if (rgb) SwapRedBlue(p, want / bpp, bpp, sample);
    if (got < want) break;
  }
}

// Samples of a maximum other than 2^bits - 1 are stretched to the full range.
void ScaleSamples(const TPortableMapInfo& info, TImageData& img) {
  // Black-and-white and float maps are already at full range and are skipped.
  const TTupleType t = info.TupleType;
  if (t != ttGrayScale && t != ttRGB && t != ttGrayScaleAlpha && t != ttRGBAlpha) return;
  const int64_t full = info.BitCount == 8 ? 255 : 65535;
  // 8-bit samples with maximum 255 and 16-bit samples with maximum 65535 need no scaling.
  if (info.MaxVal == full) return;
  const int64_t max = info.MaxVal;
  // Maximum 15 turns 7 into 7 * 255 / 15 = 119 and 15 into 255; a sample above the maximum, such
  // as 20, gives 340 and is clamped to 255. The whole buffer is scaled, alpha included.
  if (info.BitCount == 8) {
    auto* p = static_cast<uint8_t*>(img.Bits);
    for (int32_t i = 0; i < img.Size; ++i)
      p[i] = static_cast<uint8_t>(std::min<int64_t>(int64_t{p[i]} * 255 / max, 255));
  } else {
    auto* p = static_cast<uint16_t*>(img.Bits);
    for (int32_t i = 0; i < img.Size / 2; ++i)
      p[i] = static_cast<uint16_t>(std::min<int64_t>(int64_t{p[i]} * 65535 / max, 65535));
  }
}

// A grey float map shows grey: its one sample becomes red, green and blue alike.
void SpreadGreyFloats(TImageData& img) {
  // Builds a new three-float-per-pixel image and copies each grey value into all three slots, then
  // frees the one-float image and takes over the new one; failure to allocate raises the creation
  // error before the old image is touched.
  TImageData rgb;
  if (!NewImageUncleared(img.Width, img.Height, ifB32G32R32F, rgb))
    CreationError(img.Width, img.Height, ifB32G32R32F);
  const auto* grey = static_cast<const float*>(img.Bits);
  auto* out = static_cast<float*>(rgb.Bits);
  for (int64_t i = 0, n = int64_t{img.Width} * img.Height; i < n; ++i)
    out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = grey[i];
  FreeImage(img);
  img = rgb;
}

// Text output with its line breaks after 65 characters.
class TextWriter {
public:
  // Writes into the caller's string; the caller flushes and clears it, while FLine keeps counting
  // across clears.
  explicit TextWriter(std::string& out) : FOut(out) {}
  void Value(const char* text) {
    const size_t n = std::strlen(text);
    FOut.append(text, n);
    FLine += n;
    // The break comes only after a whole value, so numbers are never split and a line may run a
    // little past 65: with values of "255 " (4 characters), 17 of them reach 68 before the break.
    if (FLine > 65) {
      FOut += '\n';
      FLine = 0;
    }
  }

private:
  std::string& FOut;
  size_t FLine = 0;
};

}  // namespace

// Shared setup for all five map formats: load and save, binary saving on by default, and the float
// format settings for number text; each subclass then sets its own name, identifiers and features.
void TPortableMapFileFormat::DefineFormat() {
  TImageFileFormat::DefineFormat();
  FFeatures = ffLoad | ffSave;
  FSaveBinary = 1;
  FUSFormat = GetFloatFormatSettings();
}

bool TPortableMapFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  uint8_t buf[4] = {};
  const int32_t got = codecio::PeekBytes(GetIOFunctions(), handle, buf, 4);
  // The third byte must be a separator, so "P6" followed directly by a digit is rejected; PAM
  // stores '7' in both identifiers, so one comparison covers it.
  return got >= 3 && buf[0] == 'P' && (buf[1] == FIdNumbers[0] || buf[1] == FIdNumbers[1]) && IsSpace(buf[2]);
}

bool TPortableMapFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  // Copied into a local because MapReader keeps a reference to it for its whole life.
  const TIOFunctions io = GetIOFunctions();  // the reader keeps a reference
  MapReader reader(io, handle);
  TPortableMapInfo info;
  const bool ok = ReadMapHeader(reader, info);
  // Called before returning either way, so the handle is left just past the consumed header bytes
  // rather than a buffer's length further on.
  reader.Finish();
  if (!ok) return false;
  header.Format = FormatOf(info);
  header.Width = info.Width;
  header.Height = info.Height;
  return true;
}

bool TPortableMapFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  const TIOFunctions io = GetIOFunctions();
  MapReader reader(io, handle);
  TPortableMapInfo info;
  if (!ReadMapHeader(reader, info)) {
    // Hands back the buffered bytes even when the data is not a portable map.
    reader.Finish();
    return false;
  }
  const TImageFormat format = FormatOf(info);
  CheckImagePixels(info.Width, info.Height);
  {
    // Binary samples need their bytes (P4 one bit each); a text sample at least a digit and a space.
    const int64_t fileBytes = GetHandleSize(io, handle), pixels = int64_t{info.Width} * info.Height;
    const int64_t needed = !info.Binary         ? MulClamped(pixels, std::max(1, info.Depth))
                           : info.BitCount == 1 ? (int64_t{info.Width} + 7) / 8 * info.Height
                                                : MulClamped(pixels, FormatInfo(format)->BytesPerPixel);
    CheckDataHolds(needed, info.Binary ? fileBytes : fileBytes / 2 + 1, info.Width, info.Height);
  }
  images.resize(1);
  TImageData& img = images[0];
  // Binary samples are read over every byte of the picture (a short file clears what is left).
  const bool whole = info.Binary && info.BitCount != 1;
  if (!(whole ? NewImageUncleared : NewImage)(info.Width, info.Height, format, img))
    CreationError(info.Width, info.Height, format);
  // Text samples come through the reader's buffer, so Finish follows; binary samples are read from
  // the handle directly, so Finish must come first to put the handle back at the first sample
  // byte.
  if (!info.Binary) {
    ReadTextSamples(reader, info, img);
    reader.Finish();
  } else {
    reader.Finish();
    ReadBinarySamples(io, handle, info, img);
  }
  // Scaling runs before the grey float spread; it ignores float types, so the order between the
  // two does not matter for them.
  ScaleSamples(info, img);
  if (info.TupleType == ttGrayScaleFP) SpreadGreyFloats(img);
  return true;
}

// Shared writer for PGM, PPM, PAM and PFM; the caller presets Binary, FormatId, HasPAMHeader and,
// for PFM, the float tuple type, and the rest of info is derived here from the image after
// MakeCompatible.
bool TPortableMapFileFormat::SaveMap(TImagingHandle handle, const TImageData& image, TPortableMapInfo info) {
  TImageData img;
  bool mustBeFreed = false;
  const bool ok = MakeCompatible(image, img, mustBeFreed);
  // Owns the converted copy only when MakeCompatible made one, so a caller's image is never freed
  // here.
  ScopedImage owned(mustBeFreed ? img : TImageData{});
  if (!ok) return false;
  const TImageFormatInfo& fi = *FormatInfo(img.Format);
  const int32_t channels = fi.ChannelCount;
  info.Width = img.Width;
  info.Height = img.Height;
  // Bits per channel: A16R16G16B16 has 8 bytes over 4 channels, giving 16; a 32-bit float channel
  // gives 32.
  info.BitCount = 8 * (fi.BytesPerPixel / channels);
  info.Depth = channels;
  if (info.TupleType == ttGrayScaleFP || info.TupleType == ttRGBFP) {
    // Decided on what is written: an override format may have changed the channels.
    info.TupleType = channels > 1 ? ttRGBFP : ttGrayScaleFP;
    info.FormatId = channels > 1 ? 'F' : 'f';
  } else if (info.TupleType == ttInvalid) {
    if (fi.HasGrayChannel)
      info.TupleType = fi.HasAlphaChannel ? ttGrayScaleAlpha : ttGrayScale;
    else
      info.TupleType = fi.HasAlphaChannel ? ttRGBAlpha : ttRGB;
  }
  // 8 bits give 255 and 16 bits 65535; float maps, at 32 bits, are capped at 16 here, but their
  // header never writes this value.
  const int64_t maxVal = (int64_t{1} << std::min(info.BitCount, 16)) - 1;

  std::string head = std::string("P") + info.FormatId + "\n";
  const auto line = [&head](const std::string& s) { head += s + "\n"; };
  if (info.HasPAMHeader) {
    line(rtl::Format("%s %d", "WIDTH", info.Width));
    line(rtl::Format("%s %d", "HEIGHT", info.Height));
    line(rtl::Format("%s %d", "DEPTH", info.Depth));
    line(rtl::Format("%s %d", "MAXVAL", maxVal));
    line(rtl::Format("%s %s", "TUPLTYPE", kTupleTypeNames[info.TupleType]));
    line("ENDHDR");
  } else {
    line(rtl::Format("%d", info.Width));
    line(rtl::Format("%d", info.Height));
    // P2 and P3 or P5 and P6 take a maximum line; float maps take a negative scale instead.
    if (info.TupleType == ttGrayScale || info.TupleType == ttRGB) line(rtl::Format("%d", maxVal));
    if (info.TupleType == ttGrayScaleFP || info.TupleType == ttRGBFP) line("-1");  // little-endian data
  }
  const TIOFunctions io = GetIOFunctions();
  if (!WriteBytes(io, handle, head.data(), static_cast<int64_t>(head.size()))) return false;

  const auto* bits = static_cast<const uint8_t*>(img.Bits);
  const int64_t pixels = int64_t{img.Width} * img.Height;
  const bool wide = info.BitCount == 16;
  const bool colour = info.TupleType == ttRGB || info.TupleType == ttRGBAlpha;
  if (!info.Binary) {
    std::string out;
    TextWriter text(out);
    char num[40];
    // Reads channel c of pixel p as 8 or 16 bits; for colour the channels are written 2, 1, 0,
    // reversing the in-memory order to red first.
    const auto sample = [&](int64_t p, int c) -> uint32_t {
      return wide ? reinterpret_cast<const uint16_t*>(bits)[p * channels + c] : bits[p * channels + c];
    };
    for (int64_t p = 0; p < pixels; ++p) {
      if (colour)
        std::snprintf(num, sizeof num, "%u %u %u ", sample(p, 2), sample(p, 1), sample(p, 0));
      else
        std::snprintf(num, sizeof num, "%u ", sample(p, 0));
      text.Value(num);
      // Text is handed to the handle in chunks of about 64 KiB and once more after the final
      // pixel, so the string never grows without bound.
      if (out.size() >= 65536 || p == pixels - 1) {
        if (!WriteBytes(io, handle, out.data(), static_cast<int64_t>(out.size()))) return false;
        out.clear();
      }
    }
    return true;
  }
  if (info.TupleType == ttGrayScaleFP || info.TupleType == ttRGBFP) {
    const int64_t rowBytes = int64_t{img.Width} * fi.BytesPerPixel;
    // Float rows go out last row first, the reverse of the top-to-bottom order used in memory.
    for (int32_t y = img.Height - 1; y >= 0; --y)
      if (!WriteBytes(io, handle, bits + y * rowBytes, rowBytes)) return false;
    return true;
  }
  // 8-bit grey needs no reordering and is written in one call.
  if (!colour && !wide) return WriteBytes(io, handle, bits, img.Size);
  // Colour samples red first, 16-bit samples big-endian; a row at a time.
  const int32_t sampleBytes = wide ? 2 : 1;
  const int64_t rowBytes = int64_t{img.Width} * fi.BytesPerPixel;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  for (int32_t y = 0; y < img.Height; ++y) {
    const uint8_t* src = bits + y * rowBytes;
    for (int64_t x = 0; x < img.Width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // The first three channels are reversed (c = 0 takes channel 2); a fourth channel, alpha,
        // keeps its place.
        const int from = colour && c < 3 ? 2 - c : c;
        const uint8_t* s = src + (x * channels + from) * sampleBytes;
        uint8_t* d = row.data() + (x * channels + c) * sampleBytes;
        // The two bytes of each 16-bit sample are written in reverse order, high byte first when
        // memory holds the low byte first.
        if (wide) {
          d[0] = s[1];
          d[1] = s[0];
        } else {
          d[0] = s[0];
        }
      }
    }
    if (!WriteBytes(io, handle, row.data(), rowBytes)) return false;
  }
  return true;
}

// ------------------------------------------------------------------ the five classes

void TPBMFileFormat::DefineFormat() {
  TPortableMapFileFormat::DefineFormat();
  FName = "Portable Bit Map";
  // Overrides the base features: bit maps can be loaded but not saved.
  FFeatures = ffLoad;
  FIdNumbers[0] = '1';
  FIdNumbers[1] = '4';
  AddMasks("*.pbm");
}

void TPGMFileFormat::DefineFormat() {
  TPortableMapFileFormat::DefineFormat();
  FName = "Portable Gray Map";
  FIdNumbers[0] = '2';
  FIdNumbers[1] = '5';
  FSupportedFormats = MakeImageFormats({ifGray8, ifGray16});
  AddMasks("*.pgm");
  // Lets the binary or text choice be set as an option; SaveImage reads FSaveBinary each time it
  // saves.
  RegisterOption(OptPGMSaveBinary, &FSaveBinary);
}

bool TPGMFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  TPortableMapInfo info;
  info.Binary = FSaveBinary != 0;
  // The second identifier is the binary form ('5') and the first the text form ('2').
  info.FormatId = info.Binary ? FIdNumbers[1] : FIdNumbers[0];
  return SaveMap(handle, images[static_cast<size_t>(index)], info);
}

void TPGMFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  // Bytes per channel, with the channel count kept at least 1 so the division cannot be by zero.
  const int32_t perChannel = info.BytesPerPixel / std::max(1, info.ChannelCount);
  TImageFormat target;
  // Floats and grey of 16 bits or more become 16-bit grey; other colour formats become 8-bit grey
  // up to 4 bytes per pixel, so R8G8B8 gives Gray8 and A16R16G16B16 gives Gray16.
  if (info.IsFloatingPoint)
    target = ifGray16;
  else if (info.HasGrayChannel)
    target = perChannel >= 2 ? ifGray16 : ifGray8;
  else
    target = info.BytesPerPixel <= 4 ? ifGray8 : ifGray16;
  ConvertImage(image, target);
}

void TPPMFileFormat::DefineFormat() {
  TPortableMapFileFormat::DefineFormat();
  FName = "Portable Pixel Map";
  FIdNumbers[0] = '3';
  FIdNumbers[1] = '6';
  FSupportedFormats = MakeImageFormats({ifR8G8B8, ifR16G16B16});
  AddMasks("*.ppm");
  RegisterOption(OptPPMSaveBinary, &FSaveBinary);
}

bool TPPMFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  TPortableMapInfo info;
  info.Binary = FSaveBinary != 0;
  info.FormatId = info.Binary ? FIdNumbers[1] : FIdNumbers[0];
  return SaveMap(handle, images[static_cast<size_t>(index)], info);
}

void TPPMFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  const int32_t perChannel = info.BytesPerPixel / std::max(1, info.ChannelCount);
  TImageFormat target;
  // Same rule as for PGM, but to 8- or 16-bit RGB.
  if (info.IsFloatingPoint)
    target = ifR16G16B16;
  else if (info.HasGrayChannel)
    target = perChannel >= 2 ? ifR16G16B16 : ifR8G8B8;
  else
    target = info.BytesPerPixel <= 4 ? ifR8G8B8 : ifR16G16B16;
  ConvertImage(image, target);
}

void TPAMFileFormat::DefineFormat() {
  TPortableMapFileFormat::DefineFormat();
  FName = "Portable Arbitrary Map";
  FIdNumbers[0] = '7';
  // Both identifiers are '7', since PAM has a single binary form.
  FIdNumbers[1] = '7';
  FSupportedFormats = MakeImageFormats(
      {ifGray8, ifA8Gray8, ifGray16, ifA16Gray16, ifR8G8B8, ifA8R8G8B8, ifR16G16B16, ifA16R16G16B16});
  AddMasks("*.pam");
}

bool TPAMFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  TPortableMapInfo info;
  info.FormatId = '7';
  // PAM is always written binary with the keyword header, whatever FSaveBinary holds.
  info.Binary = true;
  info.HasPAMHeader = true;
  return SaveMap(handle, images[static_cast<size_t>(index)], info);
}

void TPAMFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  const bool alpha = info.HasAlphaChannel;
  TImageFormat target;
  // Alpha is kept whenever the source has it; floats, grey and pixels wider than 4 bytes go to
  // 16-bit formats, the rest to 8-bit RGB.
  if (info.IsFloatingPoint)
    target = alpha ? ifA16R16G16B16 : ifR16G16B16;
  else if (info.HasGrayChannel)
    target = alpha ? ifA16Gray16 : ifGray16;
  else if (info.BytesPerPixel > 4)
    target = alpha ? ifA16R16G16B16 : ifR16G16B16;
  else
    target = alpha ? ifA8R8G8B8 : ifR8G8B8;
  ConvertImage(image, target);
}

void TPFMFileFormat::DefineFormat() {
  TPortableMapFileFormat::DefineFormat();
  FName = "Portable Float Map";
  FIdNumbers[0] = 'F';
  FIdNumbers[1] = 'f';
  FSupportedFormats = MakeImageFormats({ifR32F, ifB32G32R32F});
  AddMasks("*.pfm");
}

bool TPFMFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  const TImageData& image = images[static_cast<size_t>(index)];
  const TImageFormatInfo fi = FormatInfoOf(image.Format);
  TPortableMapInfo info;
  info.Binary = true;
  // Indexed images count as colour because conversion turns them into three float channels;
  // SaveMap settles 'F' or 'f' again from the channels of the converted image.
  const bool colour = fi.ChannelCount > 1 || fi.IsIndexed;
  info.FormatId = colour ? 'F' : 'f';
  info.TupleType = colour ? ttRGBFP : ttGrayScaleFP;
  return SaveMap(handle, image, info);
}

void TPFMFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  // Only single-channel, non-indexed images stay one float per pixel; everything else becomes
  // three floats.
  ConvertImage(image, info.ChannelCount == 1 && !info.IsIndexed ? ifR32F : ifB32G32R32F);
}

}  // namespace imaging
