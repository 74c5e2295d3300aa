// PCX reader. The header's sizes are checked against each other before anything is unpacked: a
// line must hold the pixels it is said to hold, so no plane is read past its line.
#include "imaging/ImagingPcx.h"

#include <cstring>
#include <vector>

#include "imaging/ImagingByteReader.h"
#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingLimits.h"

namespace imaging {

namespace {

constexpr int32_t kHeaderSize = 128;

struct PcxHeader {
  uint8_t Manufacturer, Version, Encoding, BitsPerPixel;
  int32_t XMin, YMin, XMax, YMax;
  const uint8_t* ColorMap;
  uint8_t Planes;
  int32_t BytesPerLine, PaletteInfo;
};

PcxHeader Parse(const uint8_t* h) {
  auto w = [h](int at) { return static_cast<int32_t>(h[at] | h[at + 1] << 8); };
  return PcxHeader{h[0], h[1], h[2], h[3], w(4), w(6), w(8), w(10), h + 16, h[65], w(66), w(68)};
}

enum class Kind { None, Bits1, Planes1x4, Bits2, Bits4, Bits4Planes, Index8, Rgb24, Argb32 };

Kind KindOf(int bits, int planes) {
  switch (bits) {
    case 1:
      return planes == 1 ? Kind::Bits1 : planes == 4 ? Kind::Planes1x4 : Kind::None;
    case 2:
      return planes == 1 || planes == 3 || planes == 4 ? Kind::Bits2 : Kind::None;
    case 4:
      return planes == 1 ? Kind::Bits4 : planes == 3 || planes == 4 ? Kind::Bits4Planes : Kind::None;
    case 8:
      return planes == 1 ? Kind::Index8 : planes == 3 ? Kind::Rgb24 : planes == 4 ? Kind::Argb32 : Kind::None;
    default:
      return Kind::None;
  }
}

// Bytes of one plane line the kind reads for a row of the given width.
int64_t NeededLineBytes(Kind kind, int64_t width) {
  switch (kind) {
    case Kind::Bits1:
    case Kind::Planes1x4:
      return (width + 7) / 8;
    case Kind::Bits2:
      return (width + 3) / 4;
    case Kind::Bits4:
      return (width + 1) / 2;
    case Kind::Bits4Planes:
      return 0;
    default:
      return width;
  }
}

// Run-length decoder whose runs may cross lines; a run's count is clipped to what the image
// still misses. Returns false once the input has ended.
class RleLines {
public:
  explicit RleLines(TByteReader& in) : FIn(in) {}
  bool Fill(uint8_t* line, int64_t size) {
    int64_t done = 0;
    while (done < size) {
      if (FPending > 0) {
        const int64_t n = std::min(FPending, size - done);
        std::memset(line + done, FValue, static_cast<size_t>(n));
        done += n;
        FPending -= n;
        continue;
      }
      const int b = FIn.Byte();
      if (b < 0) return false;
      if ((b & 0xC0) == 0xC0) {
        const int v = FIn.Byte();
        if (v < 0) return false;
        FPending = b & 0x3F;
        FValue = static_cast<uint8_t>(v);
      } else {
        line[done++] = static_cast<uint8_t>(b);
      }
    }
    return true;
  }

private:
  TByteReader& FIn;
  int64_t FPending = 0;
  uint8_t FValue = 0;
};

}  // namespace

namespace {

// The format of the picture the header describes; raises when its size or lines cannot be right.
TImageFormat CheckedFormat(const PcxHeader& h, Kind kind, int64_t width, int64_t height) {
  const TImageFormat format = kind == Kind::Rgb24 ? ifR8G8B8 : kind == Kind::Argb32 ? ifA8R8G8B8 : ifIndex8;
  if (width <= 0 || height <= 0) codecio::CreationError(width, height, format);
  // A line shorter than its pixels would make every row read into the next one.
  if (h.BytesPerLine < NeededLineBytes(kind, width))
    throw EImagingError(rtl::Format("PCX bytes per line %d are too few for a width of %d.",
                                    static_cast<int64_t>(h.BytesPerLine), width));
  return format;
}

}  // namespace

void TPCXFileFormat::DefineFormat() {
  TImageFileFormat::DefineFormat();
  FName = "ZSoft Paintbrush Image";
  FFeatures = ffLoad;
  AddMasks("*.pcx");
}

bool TPCXFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  uint8_t buf[kHeaderSize] = {};
  const int32_t got = codecio::PeekBytes(GetIOFunctions(), handle, buf, kHeaderSize);
  if (got != kHeaderSize) return false;
  const PcxHeader h = Parse(buf);
  return h.Manufacturer == 0x0A && (h.Version == 0 || (h.Version >= 2 && h.Version <= 5)) &&
         h.Encoding <= 1 &&
         (h.BitsPerPixel == 1 || h.BitsPerPixel == 2 || h.BitsPerPixel == 4 || h.BitsPerPixel == 8) &&
         (h.Planes == 1 || h.Planes == 3 || h.Planes == 4) && (h.PaletteInfo == 1 || h.PaletteInfo == 2);
}

bool TPCXFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  uint8_t raw[kHeaderSize] = {};
  if (GetIOFunctions().Read(handle, raw, kHeaderSize) != kHeaderSize) return false;
  const PcxHeader h = Parse(raw);
  const Kind kind = KindOf(h.BitsPerPixel, h.Planes);
  if (kind == Kind::None) return false;
  const int64_t width = int64_t{h.XMax} - h.XMin + 1, height = int64_t{h.YMax} - h.YMin + 1;
  header.Format = CheckedFormat(h, kind, width, height);
  header.Width = static_cast<int32_t>(width);  // at most 65536 from 16-bit fields
  header.Height = static_cast<int32_t>(height);
  return true;
}

bool TPCXFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  const TIOFunctions io = GetIOFunctions();
  TByteReader in(io, handle);
  uint8_t raw[kHeaderSize] = {};
  if (in.Read(raw, kHeaderSize) != kHeaderSize) return false;
  const PcxHeader h = Parse(raw);
  const Kind kind = KindOf(h.BitsPerPixel, h.Planes);
  if (kind == Kind::None) return false;
  const int64_t width = int64_t{h.XMax} - h.XMin + 1, height = int64_t{h.YMax} - h.YMin + 1;
  const TImageFormat format = CheckedFormat(h, kind, width, height);

  // A run of 2 bytes gives at most 63.
  CheckImagePixels(width, height);
  CheckDataHolds(MulClamped(int64_t{h.BytesPerLine} * h.Planes, height),
                 h.Encoding == 1 ? MulClamped(in.Left(), 32) : in.Left(), width, height);
  images.resize(1);
  TImageData& img = images[0];
  NewImageChecked(width, height, format, img);
  if (kind != Kind::Index8 && format == ifIndex8)
    for (int i = 0; i < 16; ++i) {
      img.Palette[i].R = h.ColorMap[3 * i];
      img.Palette[i].G = h.ColorMap[3 * i + 1];
      img.Palette[i].B = h.ColorMap[3 * i + 2];
      img.Palette[i].A = 255;
    }

  const int64_t bpl = h.BytesPerLine, lineSize = bpl * h.Planes;
  const int32_t w = img.Width;
  const int32_t bpp = FormatInfo(format)->BytesPerPixel;
  std::vector<uint8_t> line(static_cast<size_t>(lineSize));
  RleLines rle(in);
  auto* bits = static_cast<uint8_t*>(img.Bits);
  for (int64_t y = 0; y < height; ++y) {
    std::fill(line.begin(), line.end(), 0);
    const bool complete =
        h.Encoding == 1 ? rle.Fill(line.data(), lineSize) : in.Read(line.data(), lineSize) == lineSize;
    uint8_t* dst = bits + y * w * bpp;
    const uint8_t* p = line.data();
    switch (kind) {
      case Kind::Index8:
        std::memcpy(dst, p, static_cast<size_t>(w));
        break;
      case Kind::Bits1:
        Expand1BitTo8(p, dst, w, 1, h.BytesPerLine, false);
        break;
      case Kind::Bits4:
        Expand4BitTo8(p, dst, w, 1, h.BytesPerLine, false);
        break;
      case Kind::Bits2:
        // Rows are taken one plane line apart: this line feeds rows y*planes onward.
        for (int64_t k = 0; k < h.Planes; ++k) {
          const int64_t row = y * h.Planes + k;
          if (row >= height) break;
          Expand2BitTo8(p + k * bpl, bits + row * w, w, 1, h.BytesPerLine, false);
        }
        break;
      case Kind::Planes1x4:
        for (int32_t x = 0; x < w; ++x) {
          const int shift = 7 - (x & 7);
          uint8_t v = 0;
          for (int k = 0; k < 4; ++k) v |= static_cast<uint8_t>(((p[k * bpl + x / 8] >> shift) & 1) << k);
          dst[x] = v;
        }
        break;
      case Kind::Rgb24:
        for (int32_t x = 0; x < w; ++x) {
          dst[3 * x + 2] = p[x];
          dst[3 * x + 1] = p[bpl + x];
          dst[3 * x] = p[2 * bpl + x];
        }
        break;
      case Kind::Argb32:
        // Red, green, blue, then alpha: the plane order the writers of 32-bit files use.
        for (int32_t x = 0; x < w; ++x) {
          dst[4 * x + 2] = p[x];
          dst[4 * x + 1] = p[bpl + x];
          dst[4 * x] = p[2 * bpl + x];
          dst[4 * x + 3] = p[3 * bpl + x];
        }
        break;
      case Kind::Bits4Planes:
      case Kind::None:
        break;
    }
    if (!complete) break;  // the file ended: the rows after it stay zero
  }
  if (kind == Kind::Index8) {
    const int64_t at = in.Position();
    if (in.Byte() == 12) {
      uint8_t pal[768] = {};
      in.Read(pal, 768);
      for (int i = 0; i < 256; ++i) {
        img.Palette[i].R = pal[3 * i];
        img.Palette[i].G = pal[3 * i + 1];
        img.Palette[i].B = pal[3 * i + 2];
        img.Palette[i].A = 255;
      }
    } else {
      in.SeekTo(at);  // not a palette: give the byte back
    }
  }
  in.Finish();
  return true;
}

}  // namespace imaging
