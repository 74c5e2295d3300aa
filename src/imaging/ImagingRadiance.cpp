// Radiance HDR codec.
#include "imaging/ImagingRadiance.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/ImagingByteReader.h"
#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"
#include "imaging/ImagingUtility.h"
#include "rtl/RtlMath.h"

namespace imaging {

namespace {

// Reads and writes Radiance RGBE pictures as pixels of three floats. ReadHdrHeader walks at most
// 16 text lines, keeps Gamma and Exposure as metadata, and ends at the resolution line, whose
// signs later decide mirroring and flipping. Scanlines are either flat 4-byte RGBE pixels or
// run-length rows whose four components follow one another. LoadImages peeks at the first four
// data bytes to tell the two apart. Saving writes a top-down header, then run-length rows for
// widths of 8 to 32767 and flat pixels otherwise.
constexpr const char* kBadHeader = "Bad HDR/RGBE header format.";
// Blank and comment lines count toward this limit; a header whose first 16 lines hold no
// resolution line is refused.
constexpr int kMaxHeaderLines = 16;
// Longer lines are cut to this length, but the rest of the line is still consumed up to its LF.
constexpr int kMaxLineLength = 1024;

struct HdrHeader {
  bool Xyze = false;
  int64_t Width = 0, Height = 0;  // signed as the resolution line gives them
};

// One header line, ended by a single LF (a CR before it is dropped). The pixel data starts right
// after the resolution line's LF and may itself begin with a CR or LF byte, so no more than one
// line end may be taken. False at the end of the input.
bool ReadLine(TByteReader& in, std::string& line) {
  line.clear();
  for (;;) {
    const int b = in.Byte();
    // At the end of input, a partial last line still counts as a line.
    if (b < 0) return !line.empty();
    if (b == '\n') break;
    if (line.size() < kMaxLineLength) line.push_back(static_cast<char>(b));
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// A decimal integer, blanks around it allowed.
bool ParseInt(std::string s, int64_t& out) {
  const size_t first = s.find_first_not_of(' '), last = s.find_last_not_of(' ');
  if (first == std::string::npos) return false;
  s = s.substr(first, last - first + 1);
  // Only digits and sign characters pass, and the value must fit int32; an empty or all-blank
  // string fails.
  for (char c : s)
    if (!(c >= '0' && c <= '9') && c != '-' && c != '+') return false;
  int32_t v;
  if (!rtl::TryStrToInt(s, v)) return false;
  out = v;
  return true;
}

bool ReadHdrHeader(TByteReader& in, TMetadata& meta, HdrHeader& hdr) {
  std::string line;
  for (int n = 0; n < kMaxHeaderLines; ++n) {
    if (!ReadLine(in, line)) return false;
    if (line.empty() || line[0] == '#' || line[0] == '!') continue;
    if (StrMaskMatch(line, "Format=*", false)) {
      // The text after the 7 characters of the key; any value other than the two below refuses the
      // file.
      const std::string value = line.substr(7);
      if (value == "32-bit_rle_rgbe")
        hdr.Xyze = false;
      else if (value == "32-bit_rle_xyze")
        hdr.Xyze = true;
      else
        return false;
    } else if (StrMaskMatch(line, "Gamma=*", false)) {
      double v;
      // A value that does not parse is ignored rather than refusing the file.
      if (rtl::TryStrToFloat(line.substr(6), v)) meta.SetMetaItem("Gamma", v, 0);
    } else if (StrMaskMatch(line, "Exposure=*", false)) {
      double v;
      if (rtl::TryStrToFloat(line.substr(9), v)) meta.SetMetaItem("Exposure", v, 0);
    } else if (StrMaskMatch(line, "?Y * ?X *", false)) {
      const size_t x = line.find('X');  // the mask puts a Y at index 1, so at least "?Y ? ?X"
      if (x == std::string::npos || x < 6) return false;
      // Example: in "-Y 480 +X 640" the X sits at index 8. The height is the 3 characters from
      // index 3, "480", and the width starts at index 10, "640"; the leading '-' then makes Height
      // -480.
      if (!ParseInt(line.substr(3, x - 5), hdr.Height) || !ParseInt(line.substr(x + 2), hdr.Width))
        return false;
      if (line[0] == '-') hdr.Height = -hdr.Height;
      if (line[x - 1] == '-') hdr.Width = -hdr.Width;
      // The resolution line ends the header; the pixel data starts right after its LF.
      return true;
    }
  }
  return false;
}

void RgbeToFloat(const uint8_t* rgbe, float* bgr) {
  // An exponent of 0 means black. Otherwise each byte is scaled by 2^(e-128)/255, so (128, 64, 0,
  // 129) gives red 128/255*2 ≈ 1.004 and green ≈ 0.502. Red goes to index 2 because pixels are
  // stored blue first.
  if (rgbe[3] == 0) {
    bgr[0] = bgr[1] = bgr[2] = 0.0f;
    return;
  }
  const float scale = std::ldexp(1.0f, rgbe[3] - 128);
  bgr[2] = rgbe[0] / 255.0f * scale;
  bgr[1] = rgbe[1] / 255.0f * scale;
  bgr[0] = rgbe[2] / 255.0f * scale;
}

uint8_t ClampByte(int64_t v) { return static_cast<uint8_t>(std::clamp<int64_t>(v, 0, 255)); }

void FloatToRgbe(const float* bgr, uint8_t* rgbe) {
  // Non-finite values would make the integer conversions below undefined.
  float c[3];
  for (int i = 0; i < 3; ++i) {
    const float v = bgr[2 - i];
    c[i] = std::isnan(v) ? 0.0f : std::clamp(v, -FLT_MAX, FLT_MAX);
  }
  // A maximum below 1e-32, which includes any all-negative pixel, is written as all zeros.
  const float m = std::max({c[0], c[1], c[2]});
  if (m < 1e-32f) {
    std::memset(rgbe, 0, 4);
    return;
  }
  int e;
  // frexp gives m = mant*2^e with mant in [0.5, 1), so scale is 256/2^e and the largest component
  // maps into 128..256. Example: m = 1.0 gives mant 0.5, e 1 and scale 128, so the byte is 128 and
  // the exponent byte 129, read back as 128/255*2.
  const double mant = std::frexp(static_cast<double>(m), &e);
  const double scale = mant * 256.0 / m;
  // Rounding can reach 256 and negative components fall below 0; ClampByte holds each to 0..255.
  for (int i = 0; i < 3; ++i) rgbe[i] = ClampByte(rtl::Round(c[i] * scale));
  rgbe[3] = ClampByte(e + 128);
}

// Radiance's per-component run-length scheme for one component row.
void EncodeComponent(const uint8_t* data, int32_t n, std::vector<uint8_t>& out) {
  constexpr int32_t kMinRun = 4;
  int32_t cur = 0;
  while (cur < n) {
    int32_t begRun = cur, runCount = 0, oldRunCount = 0;
    // Scans run by run from cur until a run of at least 4 starts at begRun or the data ends;
    // oldRunCount is the run just before it.
    while (runCount < kMinRun && begRun < n) {
      begRun += runCount;
      oldRunCount = runCount;
      runCount = 1;
      while (begRun + runCount < n && runCount < 127 && data[begRun] == data[begRun + runCount]) ++runCount;
    }
    // A short run of 2 or 3 that fills the whole stretch before the long run is still written as a
    // run. Example: A A B B B B gives 130 A, then 132 B.
    if (oldRunCount > 1 && oldRunCount == begRun - cur) {
      out.push_back(static_cast<uint8_t>(128 + oldRunCount));
      out.push_back(data[cur]);
      cur = begRun;
    }
    // Literal counts stay within 1..128, below the run headers, which are 128 + count with count
    // 2..127.
    while (cur < begRun) {
      const int32_t count = std::min(begRun - cur, 128);
      out.push_back(static_cast<uint8_t>(count));
      out.insert(out.end(), data + cur, data + cur + count);
      cur += count;
    }
    if (runCount >= kMinRun) {
      out.push_back(static_cast<uint8_t>(128 + runCount));
      out.push_back(data[begRun]);
      cur += runCount;
    }
  }
}

// One run-length scanline into its RGBE pixels; false when the input ended. Runs and literals
// are clipped at the row end.
bool DecodeRleScanline(TByteReader& in, int64_t width, std::vector<uint8_t>& comp, uint8_t* rgbe) {
  // Components come in the order R, G, B, exponent, each a full width of bytes. A header above 128
  // is a run of count-128 copies, and any other is a literal of count bytes.
  for (int c = 0; c < 4; ++c) {
    uint8_t* row = comp.data() + c * width;
    int64_t x = 0;
    while (x < width) {
      const int count = in.Byte();
      if (count < 0) return false;
      if (count > 128) {
        const int v = in.Byte();
        if (v < 0) return false;
        const int64_t n = std::min<int64_t>(count - 128, width - x);
        std::memset(row + x, v, static_cast<size_t>(n));
        x += n;
      } else {
        const int64_t n = std::min<int64_t>(count, width - x);
        const int64_t got = in.Read(row + x, n);
        x += got;
        if (got < n) return false;
        // Literal bytes beyond the row end are read past, so the next header stays aligned.
        in.Skip(count - n);
      }
    }
  }
  // The four component rows are interleaved back into RGBE pixels.
  for (int64_t i = 0; i < width; ++i)
    for (int c = 0; c < 4; ++c) rgbe[4 * i + c] = comp[static_cast<size_t>(c * width + i)];
  return true;
}

}  // namespace

void THdrFileFormat::DefineFormat() {
  TImageFileFormat::DefineFormat();
  FName = "Radiance HDR/RGBE";
  FFeatures = ffLoad | ffSave;
  FSupportedFormats = MakeImageFormats({ifR32G32B32F});
  AddMasks("*.hdr");
}

bool THdrFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  char buf[10] = {};
  const int32_t got = codecio::PeekBytes(GetIOFunctions(), handle, buf, 10);
  // Ten bytes must be available even for the 6-byte #?RGBE signature.
  return got == 10 && (std::memcmp(buf, "#?RADIANCE", 10) == 0 || std::memcmp(buf, "#?RGBE", 6) == 0);
}

bool THdrFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  const TIOFunctions io = GetIOFunctions();  // the reader keeps a reference
  TByteReader in(io, handle);
  TMetadata unused;  // the header's items belong to a load
  HdrHeader hdr;
  if (!ReadHdrHeader(in, unused, hdr)) throw EImagingError(kBadHeader);
  if (hdr.Xyze) throw EImagingError("XYZ color space not supported.");
  // The signs only set orientation; the size is their magnitude.
  const int64_t width = std::abs(int64_t{hdr.Width}), height = std::abs(int64_t{hdr.Height});
  CheckImagePixels(width, height);
  header.Format = ifR32G32B32F;
  header.Width = static_cast<int32_t>(width);
  header.Height = static_cast<int32_t>(height);
  return true;
}

bool THdrFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  const TIOFunctions io = GetIOFunctions();
  TByteReader in(io, handle);
  HdrHeader hdr;
  if (!ReadHdrHeader(in, *FMetadata, hdr)) throw EImagingError(kBadHeader);
  if (hdr.Xyze) throw EImagingError("XYZ color space not supported.");
  const int64_t width = std::abs(hdr.Width), height = std::abs(hdr.Height);
  // A run of 2 bytes gives at most 127 of a pixel's 4 component bytes: 16 pixels per byte.
  CheckImagePixels(width, height);
  // Example: 1000 × 1000 pixels need at least 62,500 bytes still in the input.
  CheckDataHolds(MulClamped(width, height), MulClamped(in.Left(), 16), width, height);
  images.resize(1);
  TImageData& img = images[0];
  NewImageChecked(width, height, ifR32G32B32F, img);

  bool rle = false;
  // Run-length rows are looked for only at widths of 8 and up. The probe reads 2, 2 and a high
  // width byte below 128, then seeks back, so the loop reads the first row's start again.
  if (width >= 8 && width <= 524287) {
    const int64_t at = in.Position();
    uint8_t first[4] = {};
    rle = in.Read(first, 4) == 4 && first[0] == 2 && first[1] == 2 && first[2] < 128;
    in.SeekTo(at);
  }

  std::vector<uint8_t> rgbe(static_cast<size_t>(width * 4));
  std::vector<uint8_t> comp(rle ? static_cast<size_t>(width * 4) : 0);
  auto* bits = static_cast<float*>(img.Bits);
  for (int64_t y = 0; y < height; ++y) {
    std::fill(rgbe.begin(), rgbe.end(), 0);
    bool complete;
    if (rle) {
      uint8_t start[4] = {};
      complete = in.Read(start, 4) == 4;
      // Every run-length row repeats the width in its 4-byte start; a mismatch throws rather than
      // decoding a misaligned row.
      if (complete && start[2] * 256 + start[3] != width) throw EImagingError("Wrong scanline width.");
      complete = complete && DecodeRleScanline(in, width, comp, rgbe.data());
    } else {
      complete = in.Read(rgbe.data(), width * 4) == width * 4;
    }
    float* row = bits + y * width * 3;
    // Rows are converted even when cut short; bytes never read stay zero and so decode as black.
    for (int64_t x = 0; x < width; ++x) RgbeToFloat(rgbe.data() + 4 * x, row + 3 * x);
    if (!complete) break;  // the file ended: the rows after it stay zero
  }
  in.Finish();
  // The file lists rows from the top when Y is negative, so only a positive Y needs the flip; a
  // negative X mirrors each row.
  if (hdr.Width < 0) MirrorImage(img);
  if (hdr.Height > 0) FlipImage(img);
  return true;
}

bool THdrFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  TImageData img;
  bool mustBeFreed = false;
  const bool ok = MakeCompatible(images[static_cast<size_t>(index)], img, mustBeFreed);
  ScopedImage owned(mustBeFreed ? img : TImageData{});
  if (!ok) return false;
  const TIOFunctions io = GetIOFunctions();
  // The header is written as -Y, then +X, so LoadImages neither flips nor mirrors the rows; the
  // empty line ends the text part.
  const std::string header = "#?RADIANCE\n#Made with Korvale Imaging Library\nFORMAT=32-bit_rle_rgbe\n\n" +
                             rtl::Format("-Y %d +X %d\n", img.Height, img.Width);
  io.Write(handle, header.data(), static_cast<int32_t>(header.size()));

  const int32_t w = img.Width;
  // Widths above 32767 would not fit the 15 bits the row start leaves for the width, and rows
  // narrower than 8 are written flat, as the loader expects.
  const bool rle = w >= 8 && w <= 32767;
  std::vector<uint8_t> rgbe(static_cast<size_t>(w) * 4), comp(rle ? static_cast<size_t>(w) : 0), out;
  const auto* bits = static_cast<const float*>(img.Bits);
  for (int32_t y = 0; y < img.Height; ++y) {
    const float* row = bits + static_cast<int64_t>(y) * w * 3;
    for (int32_t x = 0; x < w; ++x) FloatToRgbe(row + 3 * x, rgbe.data() + 4 * x);
    out.clear();
    if (rle) {
      // The row start is 2, 2, then the width big-endian, which matches the loader's probe.
      out.insert(out.end(), {2, 2, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w & 255)});
      for (int c = 0; c < 4; ++c) {
        // comp gathers one component of every pixel, so each component row is packed separately.
        for (int32_t x = 0; x < w; ++x) comp[static_cast<size_t>(x)] = rgbe[static_cast<size_t>(4 * x + c)];
        EncodeComponent(comp.data(), w, out);
      }
    } else {
      out = rgbe;
    }
    // A short write of any row fails the save.
    if (io.Write(handle, out.data(), static_cast<int32_t>(out.size())) != static_cast<int32_t>(out.size()))
      return false;
  }
  return true;
}

void THdrFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo&) {
  // Every image is converted to the single supported format.
  ConvertImage(image, ifR32G32B32F);
}

}  // namespace imaging
