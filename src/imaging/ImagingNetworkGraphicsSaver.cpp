// Writing PNG, MNG and JNG files: each image becomes a frame in memory (filtered and deflated
// rows, or JPEG parts), and the chunks are written at the end.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <variant>

#include "imaging/ImagingFormats.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingNetworkGraphicsInternal.h"
#include "imaging/ImagingUtility.h"
#include "rtl/RtlMath.h"

namespace imaging {

namespace {

using Bytes = std::vector<uint8_t>;

// Picks whichever of left (a), above (b) or upper-left (c) lies closest to a+b-c, with ties going
// to a, then b. Example: a=10, b=20, c=12 gives pa=8, pb=2, pc=6, so b (20) is returned.
inline uint8_t PaethPredictor(int a, int b, int c) {
  const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
  return static_cast<uint8_t>((pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c));
}

// Filters one row (n bytes at a stride of u) into out.
void FilterRow(int type, const uint8_t* cur, const uint8_t* prev, uint8_t* out, size_t n, size_t u) {
  // Bytes with no left neighbour, which is one pixel unit; clamped to n so a row shorter than a
  // unit is not overrun.
  const size_t first = std::min(u, n);
  switch (type) {
    // Type 0 copies the row. In types 1 and 3 the first unit's left neighbour counts as zero. Type
    // 4, like any other value, reaches the Paeth branch, where the first unit uses prev only,
    // since Paeth with a=c=0 yields b.
    case 0:
      std::memcpy(out, cur, n);
      break;
    case 1:
      std::memcpy(out, cur, first);
      for (size_t i = u; i < n; ++i) out[i] = static_cast<uint8_t>(cur[i] - cur[i - u]);
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(cur[i] - prev[i]);
      break;
    case 3:
      for (size_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(cur[i] - (prev[i] >> 1));
      for (size_t i = u; i < n; ++i) out[i] = static_cast<uint8_t>(cur[i] - ((cur[i - u] + prev[i]) >> 1));
      break;
    default:
      for (size_t i = 0; i < first; ++i) out[i] = static_cast<uint8_t>(cur[i] - prev[i]);
      for (size_t i = u; i < n; ++i)
        out[i] = static_cast<uint8_t>(cur[i] - PaethPredictor(cur[i - u], prev[i], prev[i - u]));
      break;
  }
}

// Sum of the bytes' magnitudes taken as signed numbers: small for well-predicted rows.
uint64_t FilterScore(const uint8_t* row, size_t n) {
  // Each byte counts as its distance from zero as a signed value: 0x02 and 0xFE both add 2, and
  // 0x80 adds 128.
  uint64_t s = 0;
  for (size_t i = 0; i < n; ++i)
    s += static_cast<uint64_t>(std::abs(static_cast<int>(static_cast<int8_t>(row[i]))));
  return s;
}

// Deflates rows as they come, appending the output to a stream's bytes.
class Deflater {
public:
  // Window bits 15 selects the zlib-wrapped format that PNG IDAT data uses. A failed init throws
  // from the constructor, so the destructor never ends an uninitialised stream.
  Deflater(int level, int strategy, Bytes& out) : FOut(out) {
    const int ret = deflateInit2(&FZ, level, Z_DEFLATED, 15, 8, strategy);
    if (ret != Z_OK)
      throw EImagingError(rtl::Format("Error while deflating image data (zlib error %d).", ret));
  }
  ~Deflater() { deflateEnd(&FZ); }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // Feeds n bytes to zlib and appends whatever comes out. Without finish, output may stay buffered
  // inside zlib until a later call. The last call must pass finish=true to complete the stream.
  void Write(const uint8_t* data, size_t n, bool finish) {
    FZ.next_in = const_cast<Bytef*>(data);
    FZ.avail_in = static_cast<uInt>(n);
    uint8_t buf[65536];
    for (;;) {
      FZ.next_out = buf;
      FZ.avail_out = sizeof buf;
      const int ret = deflate(&FZ, finish ? Z_FINISH : Z_NO_FLUSH);
      if (ret == Z_STREAM_ERROR)
        throw EImagingError(rtl::Format("Error while deflating image data (zlib error %d).", ret));
      // Appends only the bytes produced in this round, which may be none.
      FOut.insert(FOut.end(), buf, buf + (sizeof buf - FZ.avail_out));
      // Without finish, a buffer left partly empty means zlib consumed all input; a full one may
      // hide more output, so the loop repeats. With finish, it repeats until zlib reports the
      // stream's end.
      if (finish ? ret == Z_STREAM_END : FZ.avail_out != 0) break;
    }
  }

private:
  z_stream FZ{};
  Bytes& FOut;
};

// Writes chunks through the saver's own input/output set.
class ChunkWriter {
public:
  // Keeps its own copy of the function set and the handle. Every write goes through them.
  ChunkWriter(const TIOFunctions& io, TImagingHandle h) : FIO(io), FHandle(h) {}
  void Raw(const void* data, size_t n) {
    // Zero-length writes are skipped, so empty chunks emit only their header and CRC.
    if (n > 0) FIO.Write(FHandle, data, static_cast<int32_t>(n));
  }
  // Emits the big-endian length, the 4-byte type, the data and a CRC-32 over type plus data. The
  // CRC starts at all ones and is inverted at the end. type must supply at least 4 characters.
  void Chunk(const char* type, const uint8_t* data, size_t n) {
    // PNG-family chunk lengths must fit in 31 bits.
    if (n > static_cast<size_t>(INT32_MAX))
      throw EImagingError(rtl::Format("The %s chunk is too large.", std::string(type, 4)));
    uint8_t head[8];
    PutBE32(head, static_cast<uint32_t>(n));
    std::memcpy(head + 4, type, 4);
    Raw(head, 8);
    Raw(data, n);
    uint32_t crc = 0xFFFFFFFF;
    CalcCrc32(crc, type, 4);
    if (n > 0) CalcCrc32(crc, data, static_cast<int32_t>(n));
    uint8_t tail[4];
    PutBE32(tail, crc ^ 0xFFFFFFFF);
    Raw(tail, 4);
  }
  void Chunk(const char* type, const Bytes& data) { Chunk(type, data.data(), data.size()); }
  // Data that readers concatenate may be split over several chunks when it does not fit one.
  void DataChunks(const char* type, const Bytes& data) {
    const size_t max = static_cast<size_t>(INT32_MAX);
    size_t at = 0;
    do {
      const size_t n = std::min(max, data.size() - at);
      Chunk(type, data.data() + at, n);
      at += n;
    } while (at < data.size());
  }

private:
  TIOFunctions FIO;
  TImagingHandle FHandle;
};

// Width and height as big-endian 32-bit values, then five single-byte fields.
Bytes IHDRBytes(const TIHDR& h) {
  Bytes b(kIHDRSize);
  PutBE32(b.data(), h.Width);
  PutBE32(b.data() + 4, h.Height);
  b[8] = h.BitDepth;
  b[9] = h.ColorType;
  b[10] = h.Compression;
  b[11] = h.Filter;
  b[12] = h.Interlacing;
  return b;
}
// Width and height as big-endian 32-bit values, then the eight one-byte colour and alpha fields in
// JHDR order.
Bytes JHDRBytes(const TJHDR& h) {
  Bytes b(kJHDRSize);
  PutBE32(b.data(), h.Width);
  PutBE32(b.data() + 4, h.Height);
  const uint8_t rest[8] = {h.ColorType,        h.SampleDepth,      h.Compression, h.Interlacing,
                           h.AlphaSampleDepth, h.AlphaCompression, h.AlphaFilter, h.AlphaInterlacing};
  std::memcpy(b.data() + 8, rest, 8);
  return b;
}
// The sequence number comes from the caller rather than from f, because SaveFile numbers fcTL and
// fdAT chunks from one shared counter.
Bytes fcTLBytes(const TfcTL& f, uint32_t seq) {
  Bytes b(kfcTLSize);
  PutBE32(b.data(), seq);
  PutBE32(b.data() + 4, f.Width);
  PutBE32(b.data() + 8, f.Height);
  PutBE32(b.data() + 12, f.XOffset);
  PutBE32(b.data() + 16, f.YOffset);
  PutBE16(b.data() + 20, f.DelayNumer);
  PutBE16(b.data() + 22, f.DelayDenom);
  b[24] = f.DisposeOp;
  b[25] = f.BlendOp;
  return b;
}

// Each call builds its own JPEG format object with the given quality and progressive flag and
// checks its options. Any save failure becomes an exception.
void WriteJpegPart(const TImageData& image, rtl::TMemoryStream& ms, int32_t quality, bool progressive) {
  TCustomIOJpegFileFormat jpeg;
  jpeg.SetQuality(quality);
  jpeg.SetProgressive(progressive);
  jpeg.CheckOptionsValidity();
  if (!jpeg.SaveToMemoryStream(ms, image))
    throw EImagingError("The JPEG part of a JNG frame could not be written.");
}

}  // namespace

// Copies the format's options into the saver, with non-zero flags becoming true. AddFrame and the
// store methods read these values, so this must run first for the options to take effect.
void TNGFileSaver::SetFileOptions() {
  PreFilter = FileFormat.FPreFilter;
  CompressLevel = FileFormat.FCompressLevel;
  LossyAlpha = FileFormat.FLossyAlpha != 0;
  Quality = FileFormat.FQuality;
  Progressive = FileFormat.FProgressive != 0;
  ZLibStrategy = FileFormat.FZLibStategy;
}

// Appends a frame record and encodes the image into that frame's memory streams at once. SaveFile
// later only copies those bytes into chunks.
void TNGFileSaver::AddFrame(const TImageData& image, bool isJpegFrame) {
  TFrameInfo& f = AddFrameInfo();
  f.IsJpegFrame = isJpegFrame;
  f.FrameWidth = image.Width;
  f.FrameHeight = image.Height;
  const TImageFormatInfo& info = *FormatInfo(image.Format);
  if (isJpegFrame) {
    TJHDR& j = f.JHDR;
    j.Width = static_cast<uint32_t>(image.Width);
    j.Height = static_cast<uint32_t>(image.Height);
    // JNG colour types: 8 for gray, 12 for gray with alpha, 10 for colour. Every other format is
    // recorded as 14, colour with alpha.
    j.ColorType = image.Format == ifGray8     ? 8
                  : image.Format == ifA8Gray8 ? 12
                  : image.Format == ifR8G8B8  ? 10
                                              : 14;
    j.SampleDepth = 8;
    j.Compression = 8;
    // 8 marks progressive JPEG. For alpha, compression 8 means a JPEG alpha stream (JDAA) and 0
    // means PNG-compressed alpha (IDAT), which is the choice SaveFile follows.
    j.Interlacing = Progressive ? 8 : 0;
    j.AlphaSampleDepth = info.HasAlphaChannel ? 8 : 0;
    j.AlphaCompression = LossyAlpha ? 8 : 0;
    j.AlphaFilter = 0;
    j.AlphaInterlacing = 0;
    StoreImageToJNGFrame(j, image, f.IDATMemory, f.JDATMemory, f.JDAAMemory);
    return;
  }
  TIHDR& h = f.IHDR;
  h.Width = static_cast<uint32_t>(image.Width);
  h.Height = static_cast<uint32_t>(image.Height);
  h.Compression = h.Filter = h.Interlacing = 0;
  // Starts as bits per pixel and is divided by the channel count below. Example: 8-byte RGBA gives
  // 64/4=16 bits, and A8Gray8 gives 16/2=8.
  int depth = 8 * info.BytesPerPixel;
  if (image.Format == ifBinary) {
    h.ColorType = 0;
    depth = 1;
  } else if (info.HasGrayChannel) {
    h.ColorType = info.HasAlphaChannel ? 4 : 0;
    if (info.HasAlphaChannel) depth /= 2;
  } else if (info.IsIndexed) {
    h.ColorType = 3;
  } else if (info.HasAlphaChannel) {
    h.ColorType = 6;
    depth /= 4;
  } else {
    h.ColorType = 2;
    depth /= 3;
  }
  h.BitDepth = static_cast<uint8_t>(depth);
  StoreImageToPNGFrame(h, image.Bits, info, f.IDATMemory);
  // PLTE holds RGB triples. tRNS is filled only when some entry has alpha below 255, and then it
  // holds all n alphas, not just the translucent ones.
  if (info.IsIndexed && image.Palette) {
    const int32_t n = info.PaletteEntries;
    f.Palette.resize(static_cast<size_t>(n) * 3);
    bool alpha = false;
    for (int32_t i = 0; i < n; ++i) {
      f.Palette[3 * i] = image.Palette[i].R;
      f.Palette[3 * i + 1] = image.Palette[i].G;
      f.Palette[3 * i + 2] = image.Palette[i].B;
      alpha = alpha || image.Palette[i].A < 255;
    }
    if (alpha)
      for (int32_t i = 0; i < n; ++i) f.Transparency.push_back(image.Palette[i].A);
  }
}

void TNGFileSaver::StoreImageToPNGFrame(const TIHDR& ihdr, const void* bits, const TImageFormatInfo& info,
                                        rtl::TMemoryStream& idat) {
  const int ct = ihdr.ColorType, depth = ihdr.BitDepth;
  int fixed = 0;
  bool adaptive = false;
  // 0–4 fixes one filter. 5 uses Paeth for truecolour and none otherwise. Any other value tries
  // all five per row, but only at depth 8 or more and when not indexed; otherwise filter 0 is
  // used.
  if (PreFilter >= 0 && PreFilter <= 4)
    fixed = PreFilter;
  else if (PreFilter == 5)
    fixed = (ct == 2 || ct == 6) ? 4 : 0;
  else
    adaptive = depth >= 8 && ct != 3;

  const int64_t width = ihdr.Width, height = ihdr.Height;
  // At least 1, so sub-byte depths filter against the previous byte.
  const size_t unit = static_cast<size_t>(std::max(1, info.BytesPerPixel));
  const size_t rowSize = static_cast<size_t>(info.GetPixelsSize(info.Format, static_cast<int32_t>(width), 1));
  // Red and blue are exchanged unless the format is marked as already swapped. channels is only
  // used for this exchange.
  const bool swap = (ct == 2 || ct == 6) && !info.IsRBSwapped;
  const size_t channels = ct == 2 ? 3 : 4;

  // The row above the first row is treated as all zeros.
  Bytes zero(rowSize, 0);
  // One buffer per filter type, each with a leading byte for the type. Adaptive mode fills all
  // five and keeps the lowest score.
  Bytes rows[5];
  for (Bytes& r : rows) r.resize(rowSize + 1);
  Deflater z(CompressLevel, ZLibStrategy, idat.Bytes());
  const auto* src = static_cast<const uint8_t*>(bits);
  for (int64_t y = 0; y < height; ++y) {
    // Rows are read as contiguous, rowSize bytes apart.
    const uint8_t* cur = src + static_cast<size_t>(y) * rowSize;
    const uint8_t* prev = y > 0 ? cur - rowSize : zero.data();
    int chosen = fixed;
    if (adaptive) {
      uint64_t best = UINT64_MAX;
      for (int t = 0; t < 5; ++t) {
        FilterRow(t, cur, prev, rows[t].data() + 1, rowSize, unit);
        const uint64_t s = FilterScore(rows[t].data() + 1, rowSize);
        if (s < best) {
          best = s;
          chosen = t;
        }
      }
    } else {
      FilterRow(chosen, cur, prev, rows[chosen].data() + 1, rowSize, unit);
    }
    uint8_t* out = rows[chosen].data();
    out[0] = static_cast<uint8_t>(chosen);
    // Exchanging bytes after filtering gives the same result as before, because each filtered byte
    // depends only on the same byte offset in neighbouring pixels. The unit is a whole pixel.
    if (swap) {
      uint8_t* p = out + 1;
      if (depth == 8)
        for (int64_t x = 0; x < width; ++x, p += channels) std::swap(p[0], p[2]);
      else
        for (int64_t x = 0; x < width; ++x, p += 2 * channels) {
          std::swap(p[0], p[4]);
          std::swap(p[1], p[5]);
        }
    }
    // PNG stores 16-bit samples big-endian. The filter-type byte at out[0] is left out.
    if (depth == 16) SwapEndianWords(out + 1, static_cast<int32_t>(rowSize / 2));
    z.Write(out, rowSize + 1, false);
  }
  // Empty final call flushes and ends the zlib stream.
  z.Write(nullptr, 0, true);
}

void TNGFileSaver::StoreImageToJNGFrame(const TJHDR& jhdr, const TImageData& image, rtl::TMemoryStream& idat,
                                        rtl::TMemoryStream& jdat, rtl::TMemoryStream& jdaa) {
  const TImageFormatInfo& info = *FormatInfo(image.Format);
  // Without alpha, the whole image goes to JDAT as is.
  if (!info.HasAlphaChannel) {
    WriteJpegPart(image, jdat, Quality, Progressive);
    return;
  }
  const bool gray = info.HasGrayChannel;
  ScopedImage colour, alpha;
  if (!CloneImage(image, *colour) || !ConvertImage(*colour, gray ? ifGray8 : ifR8G8B8) ||
      !NewImage(image.Width, image.Height, ifGray8, *alpha))
    throw EImagingError("The JPEG part of a JNG frame could not be written.");
  // Reads byte step-1 of every step-byte source pixel as alpha, i.e. offset 1 in 2-byte gray
  // pixels and offset 3 in 4-byte colour pixels.
  const int step = gray ? 2 : 4;
  const auto* s = static_cast<const uint8_t*>(image.Bits) + (step - 1);
  auto* a = static_cast<uint8_t*>(alpha->Bits);
  const int64_t n = static_cast<int64_t>(image.Width) * image.Height;
  for (int64_t i = 0; i < n; ++i, s += step) a[i] = *s;

  WriteJpegPart(*colour, jdat, Quality, Progressive);
  // Lossless alpha becomes a grayscale PNG stream in IDAT, using the alpha fields AddFrame put in
  // the JHDR. Lossy alpha is a non-progressive grayscale JPEG in JDAA.
  if (!LossyAlpha) {
    TIHDR h;
    h.Width = jhdr.Width;
    h.Height = jhdr.Height;
    h.BitDepth = jhdr.AlphaSampleDepth;
    h.ColorType = 0;
    h.Filter = jhdr.AlphaFilter;
    h.Interlacing = jhdr.AlphaInterlacing;
    StoreImageToPNGFrame(h, alpha->Bits, *FormatInfo(ifGray8), idat);
  } else {
    WriteJpegPart(*alpha, jdaa, Quality, false);
  }
}

void TNGFileSaver::SaveFile(TImagingHandle handle) {
  ChunkWriter w(IO, handle);
  // One 8-byte signature per file, chosen by file type; APNG uses the PNG signature.
  w.Raw(FileType == ngMNG ? kMNGSignature : FileType == ngJNG ? kJNGSignature : kPNGSignature, 8);
  if (FileType == ngMNG) {
    Bytes m(kMHDRSize);
    const uint32_t fields[7] = {MHDR.FrameWidth,        MHDR.FrameHeight,       MHDR.TicksPerSecond,
                                MHDR.NominalLayerCount, MHDR.NominalFrameCount, MHDR.NominalPlayTime,
                                MHDR.SimplicityProfile};
    for (int i = 0; i < 7; ++i) PutBE32(m.data() + 4 * i, fields[i]);
    w.Chunk("MHDR", m);
  }

  Bytes phys;
  float xs, ys;
  // pHYs in dots per metre, rounded and clamped to 0..INT32_MAX. Unit byte 1 means metre. Omitted
  // when no physical size is known.
  if (FileFormat.Metadata().GetPhysicalPixelSize(ruDpm, xs, ys, true, 0)) {
    phys.resize(kpHYsSize);
    PutBE32(phys.data(), static_cast<uint32_t>(std::clamp<int64_t>(rtl::Round(xs), 0, INT32_MAX)));
    PutBE32(phys.data() + 4, static_cast<uint32_t>(std::clamp<int64_t>(rtl::Round(ys), 0, INT32_MAX)));
    phys[8] = 1;
  }
  // IHDR first, then PLTE before tRNS as PNG requires, then pHYs.
  auto pngHead = [&](const TFrameInfo& f) {
    w.Chunk("IHDR", IHDRBytes(f.IHDR));
    if (!f.Palette.empty()) w.Chunk("PLTE", f.Palette);
    if (!f.Transparency.empty()) w.Chunk("tRNS", f.Transparency);
    if (!phys.empty()) w.Chunk("pHYs", phys);
  };

  // Needs at least one frame, since Frames[0] supplies the shared header.
  if (FileType == ngAPNG) {
    // One header for all frames; the first frame's data is the default image.
    pngHead(*Frames[0]);
    Bytes ac(kacTLSize);
    PutBE32(ac.data(), acTL.NumFrames);
    PutBE32(ac.data() + 4, acTL.NumPlay);
    w.Chunk("acTL", ac);
    // fcTL and fdAT share one counter. Example: frame 0 gets fcTL 0; frame 1 gets fcTL 1 and fdAT
    // 2; frame 2 gets fcTL 3 and fdAT 4.
    uint32_t seq = 0;
    for (size_t i = 0; i < Frames.size(); ++i) {
      TFrameInfo& f = *Frames[i];
      w.Chunk("fcTL", fcTLBytes(f.fcTL, seq++));
      const Bytes& data = f.IDATMemory.Bytes();
      if (i == 0) {
        w.DataChunks("IDAT", data);
      } else {
        // Each later frame is one fdAT chunk: a 4-byte sequence number before the deflated data.
        // It is not split, so very large data throws in Chunk.
        Bytes fd(4 + data.size());
        PutBE32(fd.data(), seq++);
        std::copy(data.begin(), data.end(), fd.begin() + 4);
        w.Chunk("fdAT", fd);
      }
    }
    w.Chunk("IEND", nullptr, 0);
    return;
  }

  // Outside APNG, every frame is a complete stream with its own header and IEND. MNG then closes
  // the file with MEND.
  for (const auto& fp : Frames) {
    TFrameInfo& f = *fp;
    if (f.IsJpegFrame) {
      w.Chunk("JHDR", JHDRBytes(f.JHDR));
      if (!phys.empty()) w.Chunk("pHYs", phys);
      w.DataChunks("JDAT", f.JDATMemory.Bytes());
      // JHDR's alpha fields decide whether alpha is written and which chunk type carries it.
      if (f.JHDR.AlphaSampleDepth > 0) {
        if (f.JHDR.AlphaCompression == 0)
          w.DataChunks("IDAT", f.IDATMemory.Bytes());
        else
          w.DataChunks("JDAA", f.JDAAMemory.Bytes());
      }
    } else {
      pngHead(f);
      w.DataChunks("IDAT", f.IDATMemory.Bytes());
    }
    w.Chunk("IEND", nullptr, 0);
  }
  if (FileType == ngMNG) w.Chunk("MEND", nullptr, 0);
}

}  // namespace imaging
