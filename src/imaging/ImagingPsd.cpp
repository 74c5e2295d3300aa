// PSD codec. Big-endian throughout. Section and row lengths come from the file and are only
// ever used to skip or to read as much as the input still holds.
#include "imaging/ImagingPsd.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "imaging/ImagingByteReader.h"
#include "imaging/ImagingCodecIO.h"
#include "imaging/ImagingColors.h"
#include "imaging/ImagingFormats.h"
#include "imaging/ImagingInternal.h"
#include "imaging/ImagingLimits.h"

namespace imaging {

namespace {

// Reads the merged picture of a Photoshop file and writes one back. A load checks the 26-byte
// header and skips the colour, resource and layer sections by their stored lengths. It then
// decodes each file channel's rows, raw or PackBits, into that channel's slot of every pixel,
// byte-swaps 16- and 32-bit samples, and converts CMYK at the end. A save writes the same header,
// then an optional one-layer section whose lengths are filled in afterwards by seeking, then the
// merged channels. SlotOf serves both directions, so a channel index maps to the same pixel slot
// on load and on save.
constexpr int32_t kHeaderSize = 26;
// Only the modes named here are told apart; FormatFor turns any other mode into ifUnknown.
constexpr uint32_t kModeBitmap = 0, kModeGray = 1, kModeIndexed = 2, kModeRGB = 3, kModeCMYK = 4,
                   kModeMultichannel = 7, kModeDuotone = 8, kModeLab = 9;
constexpr int32_t kMaxRowLength = 65535;  // row lengths are 2-byte fields

// Big-endian reads from a buffer the caller has already filled; p must hold 2 or 4 bytes.
uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 8 | p[1]; }
uint32_t Be32(const uint8_t* p) { return Be16(p) << 16 | Be16(p + 2); }

// The format a picture of this mode, depth and channel count loads into; ifUnknown refuses the
// file. Depths other than 8, 16 or 32 are refused, as is the bitmap mode; indexed is taken only at
// 8 bits. Four or more channels pick an alpha format, so a 4-channel CMYK picture lands in
// ifA8R8G8B8 with one slot per ink, which InvertCMYK relies on.
TImageFormat FormatFor(uint32_t mode, uint32_t bits, uint32_t channels) {
  const bool deep = bits == 16;
  if (bits != 8 && bits != 16 && bits != 32) return ifUnknown;
  switch (mode) {
    case kModeGray:
    case kModeDuotone:
      if (bits == 32) return ifR32F;
      return channels >= 2 ? (deep ? ifA16Gray16 : ifA8Gray8) : (deep ? ifGray16 : ifGray8);
    case kModeIndexed:
      return bits == 8 ? ifIndex8 : ifUnknown;
    case kModeRGB:
    case kModeCMYK:
    case kModeMultichannel:
    case kModeLab:
      if (bits == 32) return channels >= 4 ? ifA32R32G32B32F : ifR32G32B32F;
      return channels >= 4 ? (deep ? ifA16R16G16B16 : ifA8R8G8B8) : (deep ? ifR16G16B16 : ifR8G8B8);
    case kModeBitmap:
    default:
      return ifUnknown;
  }
}

// The pixel slot of file channel c; -1 when the channel is not used. Slots count the format's
// channels, blue (or grey) first.
int32_t SlotOf(int32_t c, int32_t formatChannels, bool hasAlpha, bool cmyk) {
  // File channels from the sixth on are never placed.
  if (c >= 5) return -1;
  // Traced: for ifA8R8G8B8 (4 slots, alpha), file channels 0..3 give slots 2, 1, 0, 3, so red
  // lands in slot 2 and alpha in slot 3. With cmyk the same format gives 3, 2, 1, 0, and a fifth
  // channel gets -1. For ifR8G8B8, channels 0..2 give 2, 1, 0, and channel 3 falls outside and is
  // skipped.
  int32_t slot;
  if (!hasAlpha || cmyk)
    slot = formatChannels - 1 - c;
  else
    slot = c == formatChannels - 1 ? c : formatChannels - 2 - c;
  return slot >= 0 && slot < formatChannels ? slot : -1;
}

// PackBits into out (size bytes); never more than either buffer holds.
void UnpackBits(const uint8_t* in, int64_t n, uint8_t* out, int64_t size) {
  // Each header byte is read as signed. A value of 0..127 copies the next count+1 bytes, -1..-127
  // repeats the next byte 1-count times, and -128 is passed over. Example: FD 41 gives four 0x41
  // bytes. Both copies stop at the input end and at size, so a short or corrupt row leaves the
  // rest of out as the caller zeroed it.
  int64_t i = 0, o = 0;
  while (i < n && o < size) {
    const int8_t count = static_cast<int8_t>(in[i++]);
    if (count >= 0) {
      const int64_t len = std::min<int64_t>({count + 1, n - i, size - o});
      std::memcpy(out + o, in + i, static_cast<size_t>(len));
      // The input index moves by the full literal length even when the copy was cut, so a literal
      // that runs past n ends the loop.
      i += count + 1;
      o += len;
    } else if (count != -128) {
      // A repeat header that is the last input byte has no value to repeat.
      if (i >= n) break;
      const int64_t len = std::min<int64_t>(1 - count, size - o);
      std::memset(out + o, in[i++], static_cast<size_t>(len));
      o += len;
    }
  }
}

// PackBits of one row: runs of three or more, literals up to the next such run; a literal
// stretch that reaches the row end leaves the last byte to a literal of its own.
void PackBits(const uint8_t* row, int64_t n, std::vector<uint8_t>& out) {
  int64_t i = 0;
  while (i < n) {
    int64_t run = 1;
    while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
    // The header 1-run is in two's complement: a run of 5 gives 0xFC, which UnpackBits reads as -4
    // and expands to 5 copies.
    if (run >= 3) {
      out.push_back(static_cast<uint8_t>(1 - run));
      out.push_back(row[i]);
      i += run;
      continue;
    }
    // The literal stops before a position where three equal bytes start, at the row end, or at 128
    // bytes. Run is below 3 here, so the byte at i never starts such a triple and the stretch
    // holds at least one byte. Example: A B C C C packs as 01 A B, then FE C.
    int64_t j = i;
    while (j < n && j - i < 128 && !(j + 2 < n && row[j] == row[j + 1] && row[j] == row[j + 2])) ++j;
    // The held-back byte becomes a one-byte literal on the next pass. A row can therefore cost one
    // header byte more than one per 128 bytes, and SaveImage's size check counts that extra byte.
    if (j == n && j - i > 1) --j;
    out.push_back(static_cast<uint8_t>(j - i - 1));
    out.insert(out.end(), row + i, row + j);
    i = j;
  }
}

// Swaps the bytes of each 2- or 4-byte sample between the file's big-endian order and the buffer's
// order; used both on load and on save. A trailing partial sample is left as it is.
void ReverseSamples(uint8_t* row, int64_t bytes, int32_t bytesPerSample) {
  if (bytesPerSample == 1) return;
  for (int64_t i = 0; i + bytesPerSample <= bytes; i += bytesPerSample)
    std::reverse(row + i, row + i + bytesPerSample);
}

// Turns loaded CMYK slots (C in slot 3 down to K in slot 0, as SlotOf places them) into BGR with
// opaque alpha. The ink passed on is the complement of each stored value.
void InvertCMYK(TImageData& img, int32_t bytesPerChannel) {
  const int64_t pixels = static_cast<int64_t>(img.Width) * img.Height;
  if (bytesPerChannel == 1) {
    auto* p = static_cast<uint8_t*>(img.Bits);
    for (int64_t i = 0; i < pixels; ++i, p += 4) {
      uint8_t r, g, b;
      CMYKToRGB(255 - p[3], 255 - p[2], 255 - p[1], 255 - p[0], r, g, b);
      p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
    }
  } else {
    auto* p = static_cast<uint16_t*>(img.Bits);
    for (int64_t i = 0; i < pixels; ++i, p += 4) {
      uint16_t r, g, b;
      CMYKToRGB16(65535 - p[3], 65535 - p[2], 65535 - p[1], 65535 - p[0], r, g, b);
      p[0] = b, p[1] = g, p[2] = r, p[3] = 65535;
    }
  }
}

// Output helpers over the I/O set.
struct Writer {
  const TIOFunctions& io;
  TImagingHandle h;
  // Cleared by any short write and never set again; later writes still go out, and SaveImage
  // returns this flag.
  bool ok = true;
  void Bytes(const void* p, size_t n) {
    if (n && io.Write(h, p, static_cast<int32_t>(n)) != static_cast<int32_t>(n)) ok = false;
  }
  void U8(uint32_t v) {
    const uint8_t b = static_cast<uint8_t>(v);
    Bytes(&b, 1);
  }
  void U16(uint32_t v) {
    const uint8_t b[2] = {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
    Bytes(b, 2);
  }
  void U32(uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  // Tell and Seek let WriteChannels and SaveImage fill in length fields after the data they
  // measure is written; the result of Seek is not checked.
  int32_t Tell() const { return io.Tell(h); }
  void Seek(int32_t pos) { io.Seek(h, pos, smFromBeginning); }
};

// What EncodeChannel needs from the image. Channels counts the format's slots, and rle is false
// for floating-point formats, which are written raw.
struct SaveLayout {
  const TImageData& img;
  int32_t channels, bytesPerChannel, bytesPerPixel;
  bool hasAlpha, rle;
};

// One file channel's rows gathered from its slot, byte-reversed and packed (or raw), appended
// to out; the packed row lengths go to lengths.
void EncodeChannel(const SaveLayout& s, int32_t c, std::vector<uint8_t>& out,
                   std::vector<uint16_t>& lengths) {
  // Saving passes cmyk as false because no CMYK format is written, so alpha goes out as the last
  // file channel.
  const int32_t slot = SlotOf(c, s.channels, s.hasAlpha, false);
  const int64_t w = s.img.Width, rowBytes = w * s.bytesPerChannel;
  std::vector<uint8_t> row(static_cast<size_t>(rowBytes));
  const auto* bits = static_cast<const uint8_t*>(s.img.Bits);
  for (int32_t y = 0; y < s.img.Height; ++y) {
    const uint8_t* src = bits + y * w * s.bytesPerPixel + static_cast<int64_t>(slot) * s.bytesPerChannel;
    for (int64_t x = 0; x < w; ++x)
      std::memcpy(row.data() + x * s.bytesPerChannel, src + x * s.bytesPerPixel,
                  static_cast<size_t>(s.bytesPerChannel));
    ReverseSamples(row.data(), rowBytes, s.bytesPerChannel);
    if (s.rle) {
      const size_t before = out.size();
      PackBits(row.data(), rowBytes, out);
      // The cast to 16 bits holds because SaveImage refuses widths whose worst packed row exceeds
      // 65535 bytes.
      lengths.push_back(static_cast<uint16_t>(out.size() - before));
    } else {
      out.insert(out.end(), row.begin(), row.end());
    }
  }
}

// Compression word, row-length table and channel data of the given channels.
void WriteChannels(Writer& wr, const SaveLayout& s, int32_t first, int32_t count) {
  // The compression word is 1 for PackBits and 0 for raw rows; raw data carries no row-length
  // table.
  wr.U16(s.rle ? 1 : 0);
  const int32_t tablePos = wr.Tell();
  // The table is first written as zeros because the lengths are known only after packing. It takes
  // 2 bytes per row of each channel, for example 600 bytes for 100 rows of 3 channels.
  const int64_t tableEntries = s.rle ? static_cast<int64_t>(s.img.Height) * count : 0;
  std::vector<uint8_t> zeros(static_cast<size_t>(tableEntries * 2), 0);
  wr.Bytes(zeros.data(), zeros.size());
  std::vector<uint16_t> lengths;
  std::vector<uint8_t> data;
  for (int32_t c = first; c < first + count; ++c) {
    data.clear();
    EncodeChannel(s, c, data, lengths);
    wr.Bytes(data.data(), data.size());
  }
  if (!s.rle) return;
  const int32_t end = wr.Tell();
  std::vector<uint8_t> table;
  table.reserve(lengths.size() * 2);
  for (uint16_t l : lengths)
    table.insert(table.end(), {static_cast<uint8_t>(l >> 8), static_cast<uint8_t>(l)});
  // The lengths run channel by channel and row by row, the same c*height+y order LoadImages reads.
  // After the fill the position returns to the end of the data.
  wr.Seek(tablePos);
  wr.Bytes(table.data(), table.size());
  wr.Seek(end);
}

}  // namespace

namespace {

// One channel's row into its slot of every pixel; the sample size is fixed at compile time so
// that each copy is a plain move, not a call.
template <int Bytes>
void SpreadSamples(const uint8_t* in, uint8_t* out, int64_t width, int32_t bpp) {
  for (int64_t x = 0; x < width; ++x) std::memcpy(out + x * bpp, in + x * Bytes, Bytes);
}

// Width and Height are 64-bit so the file's unsigned 32-bit fields stay non-negative until the
// pixel checks run.
struct PsdHeader {
  int32_t Channels = 0;
  int64_t Width = 0, Height = 0;
  uint32_t Bits = 0, Mode = 0;
  TImageFormat Format = ifUnknown;
};

// The file header; false when it describes no picture this codec reads.
bool ReadPsdHeader(TByteReader& in, PsdHeader& p) {
  // The 26 bytes are the signature, version 1 at offset 4 and six reserved bytes, then channels at
  // 12, height at 14, width at 18, bits at 22 and mode at 24. A short read fails like a mismatch.
  uint8_t h[kHeaderSize] = {};
  if (in.Read(h, kHeaderSize) != kHeaderSize || std::memcmp(h, "8BPS", 4) != 0 || Be16(h + 4) != 1)
    return false;
  p.Channels = static_cast<int32_t>(Be16(h + 12));
  p.Height = Be32(h + 14);
  p.Width = Be32(h + 18);
  p.Bits = Be16(h + 22);
  p.Mode = Be16(h + 24);
  p.Format = FormatFor(p.Mode, p.Bits, static_cast<uint32_t>(p.Channels));
  // The ink conversion works on four slots per pixel.
  return p.Format != ifUnknown && p.Channels != 0 && !(p.Mode == kModeCMYK && p.Channels < 4);
}

}  // namespace

void TPSDFileFormat::DefineFormat() {
  TImageFileFormat::DefineFormat();
  FName = "Photoshop Image";
  FFeatures = ffLoad | ffSave;
  FSupportedFormats =
      MakeImageFormats({ifIndex8, ifGray8, ifA8Gray8, ifGray16, ifA16Gray16, ifR8G8B8, ifA8R8G8B8,
                        ifR16G16B16, ifA16R16G16B16, ifR32F, ifA32R32G32B32F, ifR32G32B32F});
  // Saving as a layer is on by default; RegisterOption is given this field's address for
  // OptPSDSaveAsLayer.
  FSaveAsLayer = 1;
  AddMasks("*.psd,*.pdd");
  RegisterOption(OptPSDSaveAsLayer, &FSaveAsLayer);
}

// Checks only the signature and version; ReadHeader and LoadImages also refuse unknown modes,
// depths and channel counts.
bool TPSDFileFormat::TestFormat(TImagingHandle handle) {
  if (!handle) return false;
  uint8_t buf[kHeaderSize] = {};
  const int32_t got = codecio::PeekBytes(GetIOFunctions(), handle, buf, kHeaderSize);
  return got == kHeaderSize && std::memcmp(buf, "8BPS", 4) == 0 && Be16(buf + 4) == 1;
}

bool TPSDFileFormat::ReadHeader(TImagingHandle handle, TImageFileHeader& header, int32_t) {
  const TIOFunctions io = GetIOFunctions();  // the reader keeps a reference
  TByteReader in(io, handle);
  PsdHeader ph;
  if (!ReadPsdHeader(in, ph)) return false;
  // The size is checked before the 64-bit dimensions are narrowed to the header's 32-bit fields.
  CheckImagePixels(ph.Width, ph.Height);
  header.Format = ph.Format;
  header.Width = static_cast<int32_t>(ph.Width);
  header.Height = static_cast<int32_t>(ph.Height);
  return true;
}

bool TPSDFileFormat::LoadImages(TImagingHandle handle, TDynImageDataArray& images, bool) {
  const TIOFunctions io = GetIOFunctions();
  TByteReader in(io, handle);
  PsdHeader ph;
  if (!ReadPsdHeader(in, ph)) return false;
  const int32_t channels = ph.Channels;
  const int64_t height = ph.Height, width = ph.Width;
  const uint32_t bits = ph.Bits, mode = ph.Mode;
  const TImageFormat format = ph.Format;
  const bool cmyk = mode == kModeCMYK;

  // Run-length rows give at most 128 bytes for 2 (raw data is never denser).
  CheckImagePixels(width, height);
  // Example: 1000 × 1000 pixels of 3 channels at 8 bits need 3,000,000 bytes, so at least 46,875
  // bytes must remain (3,000,000 / 64).
  CheckDataHolds(MulClamped(MulClamped(width, height), int64_t{channels} * std::max<uint32_t>(bits / 8, 1)),
                 MulClamped(in.Left(), 64), width, height);
  images.resize(1);
  TImageData& img = images[0];
  NewImageChecked(width, height, format, img);
  const TImageFormatInfo& info = *FormatInfo(format);

  // The length is read for indexed pictures as well, where it is then not used.
  const uint32_t colorDataLength = in.BE32();
  if (format == ifIndex8) {
    // The palette is always 768 bytes, whatever the section says.
    uint8_t pal[768] = {};
    // The palette is stored as 256 red, then 256 green, then 256 blue bytes; a short read leaves
    // zeros.
    in.Read(pal, 768);
    for (int i = 0; i < 256; ++i) {
      img.Palette[i].R = pal[i];
      img.Palette[i].G = pal[256 + i];
      img.Palette[i].B = pal[512 + i];
      img.Palette[i].A = 255;
    }
  } else {
    in.Skip(colorDataLength);
  }
  in.Skip(in.BE32());  // image resources
  in.Skip(in.BE32());  // layer and mask information
  // 0 means raw rows and 1 means PackBits rows preceded by a length table.
  const uint32_t compression = in.BE16();
  if (compression > 1)
    throw EImagingError(
        rtl::Format("PSD compression %d is not supported.", static_cast<int64_t>(compression)));
  const bool rle = compression == 1;

  // fc counts the pixel format's slots and bpc the file's bytes per sample; for indexed and
  // single-channel grey, fc is 1.
  const int32_t fc = info.ChannelCount, bpc = static_cast<int32_t>(bits / 8), bpp = info.BytesPerPixel;
  const int64_t rowBytes = width * bpc;
  // Row lengths, channel after channel; a table longer than the input is cut to what is there
  // (the rows it misses are empty).
  std::vector<uint16_t> lengths;
  // maxLength sizes the buffer that one packed row is read into.
  int32_t maxLength = 0;
  if (rle) {
    // The table has one entry per row of every file channel, used or not. It is capped at what the
    // input holds, so the allocation never exceeds the data.
    const int64_t entries = std::min<int64_t>(height * channels, in.Left() / 2);
    lengths.resize(static_cast<size_t>(entries));
    for (auto& l : lengths) {
      l = static_cast<uint16_t>(in.BE16());
      maxLength = std::max<int32_t>(maxLength, l);
    }
  }
  // Rows beyond the truncated table read as length 0, so they decode to nothing and stay zero.
  auto rowLength = [&](int64_t c, int64_t y) -> int64_t {
    const int64_t i = c * height + y;
    return i < static_cast<int64_t>(lengths.size()) ? lengths[static_cast<size_t>(i)] : 0;
  };

  // Channels after the last one with a slot are never read.
  int32_t lastUsed = -1;
  for (int32_t c = 0; c < channels; ++c)
    if (SlotOf(c, fc, info.HasAlphaChannel, cmyk) >= 0) lastUsed = c;
  std::vector<uint8_t> packed(static_cast<size_t>(maxLength)), row(static_cast<size_t>(rowBytes));
  auto* dst = static_cast<uint8_t*>(img.Bits);
  for (int32_t c = 0; c <= lastUsed && !in.AtEnd(); ++c) {
    const int32_t slot = SlotOf(c, fc, info.HasAlphaChannel, cmyk);
    if (slot < 0) {
      // An unused channel before lastUsed is skipped by the sum of its row lengths (or height raw
      // rows), so the next channel starts in the right place.
      int64_t skip = 0;
      for (int64_t y = 0; y < height; ++y) skip += rle ? rowLength(c, y) : rowBytes;
      in.Skip(skip);
      continue;
    }
    for (int64_t y = 0; y < height; ++y) {
      // Zeroing first means a row cut short by the input, or a packed row that expands to less
      // than rowBytes, leaves zeros in the rest.
      std::fill(row.begin(), row.end(), 0);
      if (rle) {
        const int64_t got = in.Read(packed.data(), rowLength(c, y));
        UnpackBits(packed.data(), got, row.data(), rowBytes);
      } else {
        in.Read(row.data(), rowBytes);
      }
      ReverseSamples(row.data(), rowBytes, bpc);
      uint8_t* out = dst + y * width * bpp;
      // With one slot, the row already is the pixel row, so it is copied in one block.
      if (fc == 1) {
        std::memcpy(out, row.data(), static_cast<size_t>(rowBytes));
      } else if (bpc == 1) {
        // Otherwise each sample goes to offset slot*bpc in its pixel, because slot counts channels
        // rather than bytes.
        SpreadSamples<1>(row.data(), out + slot, width, bpp);
      } else if (bpc == 2) {
        SpreadSamples<2>(row.data(), out + slot * 2, width, bpp);
      } else {
        SpreadSamples<4>(row.data(), out + slot * 4, width, bpp);
      }
      if (in.AtEnd()) break;  // the file ended: what it did not hold stays zero
    }
  }
  // Runs only after every ink channel has been placed, since each pixel needs all four.
  if (cmyk) InvertCMYK(img, bpc);
  in.Finish();
  return true;
}

bool TPSDFileFormat::SaveImage(TImagingHandle handle, const TDynImageDataArray& images, int32_t index) {
  TImageData img;
  bool mustBeFreed = false;
  // MakeCompatible may convert into a new image; ScopedImage frees that image only in that case.
  const bool ok = MakeCompatible(images[static_cast<size_t>(index)], img, mustBeFreed);
  ScopedImage owned(mustBeFreed ? img : TImageData{});
  if (!ok) return false;
  const TImageFormatInfo& info = *FormatInfo(img.Format);
  // bpc is the bytes per channel, for example 2 for ifA16R16G16B16 (8 bytes over 4 channels).
  const int32_t channels = info.ChannelCount, bpc = info.BytesPerPixel / channels;
  const SaveLayout s{img, channels, bpc, info.BytesPerPixel, info.HasAlphaChannel, !info.IsFloatingPoint};
  // The worst packed row must fit the 2-byte row length.
  const int64_t rowBytes = static_cast<int64_t>(img.Width) * bpc;
  // The worst case is every byte in 128-byte literals plus the extra one-byte literal PackBits may
  // emit. An 8-bit row of 65,100 pixels gives 65,100 + 509 + 1 = 65,610 and is refused; 65,000
  // gives 65,509 and is written.
  if (s.rle && rowBytes + (rowBytes + 127) / 128 + 1 > kMaxRowLength) return false;

  Writer wr{GetIOFunctions(), handle};
  wr.Bytes("8BPS", 4);
  wr.U16(1);
  // Six reserved bytes, which bring the header to the 26 bytes ReadPsdHeader expects.
  wr.Bytes("\0\0\0\0\0\0", 6);
  wr.U16(static_cast<uint32_t>(channels));
  wr.U32(static_cast<uint32_t>(img.Height));
  wr.U32(static_cast<uint32_t>(img.Width));
  wr.U16(static_cast<uint32_t>(8 * bpc));
  // Indexed goes out as mode 2, any grey or single-channel format as grey (1), and everything else
  // as RGB (3).
  wr.U16(info.IsIndexed ? kModeIndexed : info.HasGrayChannel || channels == 1 ? kModeGray : kModeRGB);

  if (info.IsIndexed) {
    wr.U32(768);
    uint8_t pal[768];
    for (int i = 0; i < 256; ++i) {
      pal[i] = img.Palette[i].R;
      pal[256 + i] = img.Palette[i].G;
      pal[512 + i] = img.Palette[i].B;
    }
    wr.Bytes(pal, sizeof pal);
  } else {
    wr.U32(0);
  }
  wr.U32(0);  // image resources

  // Position of the layer-and-mask length; the field stays 0 when no layer is written.
  const int32_t layerMaskPos = wr.Tell();
  wr.U32(0);
  // Floating-point images, with 4 bytes per channel, get no layer.
  if (FSaveAsLayer != 0 && bpc < 4) {
    wr.U32(0);  // layer information length, filled in below
    // The layer count is 0xFFFF when the image has alpha, which reads as -1 in a signed 16-bit
    // field, and 1 otherwise.
    wr.U16(s.hasAlpha ? 0xFFFF : 1);
    // The layer rectangle: top 0, left 0, bottom height, right width.
    wr.U32(0);
    wr.U32(0);
    wr.U32(static_cast<uint32_t>(img.Height));
    wr.U32(static_cast<uint32_t>(img.Width));
    wr.U16(static_cast<uint32_t>(channels));
    std::vector<int32_t> lengthPos(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) {
      // The channel ids 0, 1, 2 follow the file channel order; the alpha channel gets 0xFFFF.
      wr.U16(s.hasAlpha && c == channels - 1 ? 0xFFFF : static_cast<uint32_t>(c));
      lengthPos[static_cast<size_t>(c)] = wr.Tell();
      wr.U32(0);
    }
    wr.Bytes("8BIMnorm", 8);
    wr.Bytes("\xFF\0\0\0", 4);  // opacity, clipping, flags, filler
    wr.U32(16);                 // extra data: mask and blending lengths and the name
    wr.U32(0);
    wr.U32(0);
    // Pascal name: a length byte of 7 and seven characters make 8 bytes, which with the two zero
    // lengths give the 16 declared above.
    wr.Bytes("\x07Layer 0", 8);
    std::vector<uint32_t> channelLength(static_cast<size_t>(channels));
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t start = wr.Tell();
      // Each layer channel gets its own compression word and row table, and its length, measured
      // with Tell, includes them.
      WriteChannels(wr, s, c, 1);
      channelLength[static_cast<size_t>(c)] = static_cast<uint32_t>(wr.Tell() - start);
    }
    wr.U32(0);
    const int32_t end = wr.Tell();
    wr.Seek(layerMaskPos);
    // The layer-and-mask length leaves out its own 4 bytes, and the layer-info length also leaves
    // out its own 4. Example: an end 1000 bytes past layerMaskPos gives 996 and 992.
    wr.U32(static_cast<uint32_t>(end - layerMaskPos - 4));
    wr.U32(static_cast<uint32_t>(end - layerMaskPos - 8));
    for (int32_t c = 0; c < channels; ++c) {
      wr.Seek(lengthPos[static_cast<size_t>(c)]);
      wr.U32(channelLength[static_cast<size_t>(c)]);
    }
    wr.Seek(end);
  }
  // The merged image is written in every case, in the form LoadImages reads.
  WriteChannels(wr, s, 0, channels);
  return wr.ok;
}

// Float images keep float channels and grey images widen to 16-bit grey. Others use their
// red/blue-swapped twin when this codec supports it, and otherwise fall back to 8-bit RGB with or
// without alpha.
void TPSDFileFormat::ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo& info) {
  TImageFormat target;
  if (info.IsFloatingPoint)
    target = info.ChannelCount == 1 ? ifR32F : info.HasAlphaChannel ? ifA32R32G32B32F : ifR32G32B32F;
  else if (info.HasGrayChannel)
    target = info.HasAlphaChannel ? ifA16Gray16 : ifGray16;
  else if (info.RBSwapFormat != ifUnknown && IsImageFormatValid(info.RBSwapFormat) &&
           FSupportedFormats.test(static_cast<size_t>(info.RBSwapFormat)))
    target = info.RBSwapFormat;
  else
    target = info.HasAlphaChannel ? ifA8R8G8B8 : ifR8G8B8;
  ConvertImage(image, target);
}

}  // namespace imaging
