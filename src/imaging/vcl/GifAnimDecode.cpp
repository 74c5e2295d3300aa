// Decoding a frame: the image library's GIF LZW decoder, row by row into an indexed bitmap.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "GifAnim.h"
#include "GifAnimInput.h"
#include "imaging/ImagingGifLzw.h"
#include "imaging/ImagingLimits.h"
#include "rtl/Exceptions.h"

namespace imaging {

namespace {

// Largest frame bitmap.
constexpr int64_t kMaxFrameBytes = INT32_MAX;

// The code bytes of the data sub-blocks after the code size byte, up to the terminator; a
// sub-block cut short gives what it holds.
std::vector<uint8_t> CodeBytes(const std::vector<uint8_t>& data) {
  std::vector<uint8_t> codes;
  codes.reserve(data.size());
  for (size_t pos = 1; pos < data.size();) {
    const size_t declared = data[pos++];
    const size_t n = std::min(declared, data.size() - pos);
    if (n == 0) break;
    codes.insert(codes.end(), data.begin() + ptrdiff_t(pos), data.begin() + ptrdiff_t(pos + n));
    pos += n;
  }
  return codes;
}

// Pixels of a row into a 1- or 4-bit scan line, leftmost in the high bits.
void PackRow(const uint8_t* px, int width, int bitCount, uint8_t* line) {
  if (bitCount == 4) {
    for (int x = 0; x + 1 < width; x += 2) line[x >> 1] = uint8_t(px[x] << 4 | px[x + 1]);
    if (width & 1) line[width >> 1] = uint8_t(px[width - 1] << 4);
    return;
  }
  for (int x = 0; x < width; x += 8) {
    uint8_t b = 0;
    for (int k = 0; k < 8 && x + k < width; ++k) b |= uint8_t(px[x + k] << (7 - k));
    line[x >> 3] = b;
  }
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
  // A frame its data could not fill an eighth of is no damaged frame but a header that claims a
  // picture, refused before its bitmap is made.
  const int64_t dataBytes = static_cast<int64_t>(item.FImageData.Bytes().size());
  if (!DataCanHold(int64_t(width) * height, GifPixelsEncodable(dataBytes)))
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
    const std::vector<uint8_t> codes = CodeBytes(data);
    GifLzwDecoder lzw(codes.data(), codes.size(), codeSize);
    // A pixel past the frame's table is read modulo the table's size.
    const uint8_t mask = static_cast<uint8_t>((1u << item.FBitsPerPixel) - 1);
    std::vector<uint8_t> row(bitCount == 8 ? 0 : size_t(width));
    GifInterlaceRows order(height, FInterlaced);
    int percentDone = 0;
    bool complete = true;
    for (int y; complete && (y = order.Next()) >= 0;) {
      uint8_t* line = bitmap->ScanLine(y);
      uint8_t* px = bitCount == 8 ? line : row.data();
      const size_t n = lzw.Decode(px, size_t(width));
      complete = n == size_t(width);
      if (mask != 0xFF)
        for (size_t x = 0; x < n; ++x) px[x] &= mask;
      if (bitCount != 8) {
        std::fill(row.begin() + ptrdiff_t(n), row.end(), uint8_t(0));
        PackRow(px, width, bitCount, line);
      }
      // Reported when the whole percentage of the data read grows.
      const int percent = codes.empty() ? 100 : int(lzw.Position() * 100 / codes.size());
      if (percent > percentDone && complete) {
        percentDone = percent;
        progress(vcl::psRunning, static_cast<uint8_t>(percent), {});
      }
    }
    if (lzw.Stop() == GifLzwDecoder::lzwBadCode) {
      if (!GifAcceptDamagedFrames()) GifError("GIF encoded data is corrupt");
      FCorrupted = true;
    } else if (!complete && lzw.Stop() == GifLzwDecoder::lzwExhausted) {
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
