// Decoding a frame: GIF variable-length LZW straight into the rows of an indexed bitmap.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "GifAnim.h"
#include "GifAnimInput.h"
#include "rtl/Exceptions.h"

namespace imaging {

namespace {

// Codes packed least significant bit first across the data sub-blocks; the length bytes are
// consumed here. Never reads past the frame's data.
class CodeReader {
public:
  CodeReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}

  bool Next(int width, int& code) {
    while (FBits < width) {
      if (FBlockLeft == 0) {
        if (FPos >= FSize) return false;
        FBlockLeft = FData[FPos++];
        if (FBlockLeft == 0) {
          FPos = FSize;
          return false;
        }
      }
      if (FPos >= FSize) return false;
      FBuffer |= uint32_t(FData[FPos++]) << FBits;
      FBits += 8;
      --FBlockLeft;
    }
    code = static_cast<int>(FBuffer & ((1u << width) - 1));
    FBuffer >>= width;
    FBits -= width;
    return true;
  }

  size_t Position() const { return FPos; }

private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
  size_t FBlockLeft = 0;
  uint32_t FBuffer = 0;
  int FBits = 0;
};

// Places pixels left to right, rows top to bottom or in the four interlace passes. Every pixel is
// checked against the frame: nothing is written once the last row is complete.
template <int BitCount>
class PixelSink {
public:
  PixelSink(vcl::TBitmap& bitmap, bool interlaced)
      : FBitmap(bitmap), FWidth(bitmap.Width()), FHeight(bitmap.Height()), FInterlaced(interlaced) {
    FDone = FWidth <= 0 || FHeight <= 0;
    if (!FDone) FLine = FBitmap.ScanLine(0);
  }

  bool Done() const { return FDone; }

  void Put(uint8_t v) {
    if constexpr (BitCount == 8)
      FLine[FX] = v;
    else if constexpr (BitCount == 4)
      FLine[FX >> 1] |= (FX & 1) ? v : uint8_t(v << 4);
    else
      FLine[FX >> 3] |= uint8_t(v << (7 - (FX & 7)));
    if (++FX == FWidth) {
      FX = 0;
      NextRow();
    }
  }

  // The pixels st[n - 1] down to st[0]: whole runs into the current row for 8-bit rows.
  void PutReversed(const uint8_t* st, int n) {
    if constexpr (BitCount == 8) {
      while (n > 0 && !FDone) {
        const int run = std::min(n, FWidth - FX);
        uint8_t* o = FLine + FX;
        for (int k = 0; k < run; ++k) o[k] = st[n - 1 - k];
        n -= run;
        FX += run;
        if (FX == FWidth) {
          FX = 0;
          NextRow();
        }
      }
    } else {
      while (n > 0 && !FDone) Put(st[--n]);
    }
  }

private:
  void NextRow() {
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    if (!FInterlaced) {
      ++FRow;
    } else {
      FRow += kStep[FPass];
      while (FRow >= FHeight) {
        if (++FPass == 4) break;
        FRow = kStart[FPass];
      }
    }
    if (FRow >= FHeight) {
      FDone = true;
      return;
    }
    FLine = FBitmap.ScanLine(FRow);
  }

  vcl::TBitmap& FBitmap;
  int FWidth, FHeight;
  bool FInterlaced;
  bool FDone = false;
  uint8_t* FLine = nullptr;
  int FX = 0, FRow = 0, FPass = 0;
};

// Largest frame bitmap.
constexpr int64_t kMaxFrameBytes = INT32_MAX;

enum class LzwResult { Complete, Corrupt, Short };

template <class Sink, class OnCode>
LzwResult DecodeLzw(const std::vector<uint8_t>& data, int codeSize, int bitsPerPixel, Sink& sink,
                    OnCode onCode) {
  const int clear = 1 << codeSize, end = clear + 1;
  const int mask = (1 << bitsPerPixel) - 1;
  int width = codeSize + 1, limit = 1 << width, freeCode = clear + 2;
  // Zeroed so that no stream, however damaged, reaches undefined entries.
  std::vector<uint16_t> prefix(4096, 0);
  std::vector<uint8_t> suffix(4096, 0);
  std::vector<uint8_t> stack(4097, 0);
  int prev = -1;
  uint8_t first = 0;

  CodeReader in(data.data() + 1, data.size() - 1);
  while (!sink.Done()) {
    int code;
    if (!in.Next(width, code)) return LzwResult::Short;
    onCode(in.Position() + 1);
    if (code == clear) {
      width = codeSize + 1;
      limit = 1 << width;
      freeCode = clear + 2;
      prev = -1;
      continue;
    }
    if (code == end) break;
    if (prev < 0) {
      if (code > end) return LzwResult::Corrupt;  // a string code with an empty table
      first = static_cast<uint8_t>(code & mask);
      sink.Put(first);
      prev = code;
      continue;
    }
    if (code > freeCode) return LzwResult::Corrupt;
    int sp = 0, c = code;
    if (code == freeCode) {  // the previous string plus its own first pixel
      stack[sp++] = first;
      c = prev;
    }
    while (c > end) {
      if (sp >= 4096) return LzwResult::Corrupt;
      stack[sp++] = suffix[c];
      c = prefix[c];
    }
    first = static_cast<uint8_t>(c & mask);
    stack[sp++] = first;
    sink.PutReversed(stack.data(), sp);
    if (freeCode < 4096) {
      prefix[freeCode] = static_cast<uint16_t>(prev);
      suffix[freeCode] = first;
      if (++freeCode >= limit && width < 12) {
        ++width;
        limit <<= 1;
      }
    }
    prev = code;
  }
  return LzwResult::Complete;
}

}  // namespace

std::unique_ptr<vcl::TBitmap> TGifAnimFrame::Decode() {
  TGIFItem& item = *FImage;
  int bitCount;
  vcl::TPixelFormat pf;
  if (item.FBitsPerPixel == 1) {
    bitCount = 1;
    pf = vcl::pf1bit;
  } else if (item.FBitsPerPixel >= 2 && item.FBitsPerPixel <= 4) {
    bitCount = 4;
    pf = vcl::pf4bit;
  } else if (item.FBitsPerPixel >= 5 && item.FBitsPerPixel <= 8) {
    bitCount = 8;
    pf = vcl::pf8bit;
  } else {
    GifError("Wrong number of colors; must be a power of 2");
  }
  const int width = item.FSize.X, height = item.FSize.Y;
  if (vcl::BytesPerScanLine(width, bitCount) * height > kMaxFrameBytes ||
      !vcl::PictureSizeAllowed(width, height))
    GifError("GIF image is too large");
  // Each code takes at least 3 bits and stands for at most 4096 pixels: a frame its data could not
  // fill an eighth of is no damaged frame but a header that claims a picture, refused before its
  // bitmap is made.
  const int64_t dataBytes = static_cast<int64_t>(item.FImageData.Bytes().size());
  if (int64_t(width) * height > std::max<int64_t>(int64_t(1) << 16, dataBytes * 8 / 3 * 4096 * 8))
    GifError("GIF frame is larger than its data could fill");

  // Entries the frame's table does not fill are grey.
  std::vector<vcl::TPaletteEntry> palette(size_t(1) << bitCount, vcl::TPaletteEntry{0x80, 0x80, 0x80, 0});
  for (int i = 0; i < item.FColorMap.Count && i < int(palette.size()); ++i) {
    const TGIFColorItem& c = item.FColorMap.Colors[i];
    palette[i] = {c.Red, c.Green, c.Blue, 0};
  }
  auto bitmap = std::make_unique<vcl::TBitmap>();
  bitmap->SetPixelFormat(pf);
  bitmap->SetSize(width, height);
  bitmap->SetPalette(palette);

  TGifAnimImage* owner = FOwner;
  auto progress = [owner](vcl::TProgressStage stage, uint8_t percent, const std::string& message) {
    if (owner) owner->FrameProgress(stage, percent, message);
  };
  const std::vector<uint8_t>& data = item.FImageData.Bytes();
  bool ending = false;
  try {
    progress(vcl::psStarting, 0, {});
    int codeSize = data[0];
    if (codeSize < 2 || codeSize > 9) {
      if (!GifAcceptDamagedFrames()) GifError("GIF code size not in range 2 to 9");
      FCorrupted = true;
      codeSize = std::clamp(codeSize, 2, 9);
    }
    // Reported when the whole percentage of the data read changes.
    size_t nextReport = 0;
    auto onCode = [&](size_t position) {
      if (position < nextReport) return;
      const size_t percent = position * 100 / data.size();
      nextReport = ((percent + 1) * data.size() + 99) / 100;
      if (percent > 0) progress(vcl::psRunning, static_cast<uint8_t>(percent), {});
    };
    auto decode = [&](auto&& sink) { return DecodeLzw(data, codeSize, item.FBitsPerPixel, sink, onCode); };
    const LzwResult result = bitCount == 8   ? decode(PixelSink<8>(*bitmap, FInterlaced))
                             : bitCount == 4 ? decode(PixelSink<4>(*bitmap, FInterlaced))
                                             : decode(PixelSink<1>(*bitmap, FInterlaced));
    if (result == LzwResult::Corrupt) {
      if (!GifAcceptDamagedFrames()) GifError("GIF encoded data is corrupt");
      FCorrupted = true;
    } else if (result == LzwResult::Short) {
      // The rest of the picture keeps index 0.
      if (!GifAcceptDamagedFrames()) GifError("Stream read error");
      FCorrupted = true;
    }
    ending = true;
    progress(vcl::psEnding, 100, {});
  } catch (const std::exception& e) {
    if (!ending) progress(vcl::psEnding, 0, e.what());
    throw;
  }
  return bitmap;
}

}  // namespace imaging
