#include "imaging/ImagingGifLzw.h"

#include <algorithm>
#include <cstring>

#include "imaging/ImagingTypes.h"

namespace imaging {

namespace {

constexpr const char* kLzwError = "Error when decoding GIF LZW data";
constexpr int kMaxCodes = 4096;
constexpr int kStackSize = 4097;

[[noreturn]] void LzwError() { throw EImagingError(kLzwError); }

// Places pixels row by row, or in the four interlace passes; anything past the last row is dropped.
class PixelSink {
public:
  PixelSink(uint8_t* pixels, int32_t width, int32_t height, bool interlaced)
      : FPixels(pixels), FWidth(width), FHeight(height), FInterlaced(interlaced) {
    FDone = width <= 0 || height <= 0;
  }
  bool Done() const { return FDone; }
  void Put(uint8_t v) {
    if (FDone) return;
    FPixels[static_cast<size_t>(FY) * static_cast<size_t>(FWidth) + static_cast<size_t>(FX)] = v;
    if (++FX < FWidth) return;
    FX = 0;
    NextRow();
  }

private:
  void NextRow() {
    if (!FInterlaced) {
      if (++FY >= FHeight) FDone = true;
      return;
    }
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    FY += kStep[FPass];
    while (FY >= FHeight) {
      if (++FPass >= 4) {
        FDone = true;
        return;
      }
      FY = kStart[FPass];
    }
  }

  uint8_t* FPixels;
  int32_t FWidth, FHeight;
  bool FInterlaced;
  int32_t FX = 0, FY = 0, FPass = 0;
  bool FDone = false;
};

}  // namespace

void GifLzwDecode(const uint8_t* data, size_t size, int32_t minCodeSize, uint8_t* pixels, int32_t width,
                  int32_t height, bool interlaced) {
  if (minCodeSize < 2 || minCodeSize > 9) LzwError();
  const int clearCode = 1 << minCodeSize, endCode = clearCode + 1;
  int codeWidth = minCodeSize + 1, freeCode = clearCode + 2;
  uint16_t prefix[kMaxCodes], suffix[kMaxCodes], stack[kStackSize];
  PixelSink sink(pixels, width, height, interlaced);

  uint32_t acc = 0;
  int bits = 0;
  size_t pos = 0;
  int prev = -1;           // previous code; -1 right after a clear (or at the start)
  uint16_t prevFirst = 0;  // first character of the previous code's string

  while (!sink.Done()) {
    while (bits < codeWidth) {
      if (pos >= size) return;  // data exhausted: treated as the end code
      acc |= static_cast<uint32_t>(data[pos++]) << bits;
      bits += 8;
    }
    const int code = static_cast<int>(acc & ((1u << codeWidth) - 1));
    acc >>= codeWidth;
    bits -= codeWidth;

    if (code == endCode) return;
    if (code == clearCode) {
      codeWidth = minCodeSize + 1;
      freeCode = clearCode + 2;
      prev = -1;
      continue;
    }
    if (prev < 0) {
      // Nothing is defined yet: only a single character can follow.
      if (code > clearCode) LzwError();
      sink.Put(static_cast<uint8_t>(code));
      prev = code;
      prevFirst = static_cast<uint16_t>(code);
      continue;
    }
    if (code > freeCode || (code == freeCode && freeCode >= kMaxCodes)) LzwError();

    int sp = 0;
    int c = code;
    if (code == freeCode) {  // the string being defined: previous string plus its first character
      stack[sp++] = prevFirst;
      c = prev;
    }
    while (c > endCode) {
      if (sp >= kMaxCodes) LzwError();
      stack[sp++] = suffix[c];
      c = prefix[c];
    }
    if (c == clearCode || c == endCode) LzwError();
    stack[sp++] = static_cast<uint16_t>(c);
    const uint16_t first = static_cast<uint16_t>(c);
    while (sp > 0 && !sink.Done()) sink.Put(static_cast<uint8_t>(stack[--sp]));

    if (freeCode < kMaxCodes) {
      prefix[freeCode] = static_cast<uint16_t>(prev);
      suffix[freeCode] = first;
      ++freeCode;
      if (freeCode == (1 << codeWidth) && codeWidth < 12) ++codeWidth;
    }
    prev = code;
    prevFirst = first;
  }
}

// --- encoder -----------------------------------------------------------------------------------

namespace {
constexpr uint32_t kHashSize = 17777;
constexpr int kLastCode = 4094;  // the table starts again once this code is given out
constexpr uint32_t kFree = 0xFFFFFFFFu;  // no prefix code reaches 4095, so no entry is all ones
}  // namespace

GifLzwEncoder::GifLzwEncoder(int bitsPerPixel, std::vector<uint8_t>& out)
    : FOut(out), FSlots(kHashSize, kFree) {
  if (bitsPerPixel < 1 || bitsPerPixel > 8) throw EImagingError("GIF LZW encoding needs 1 to 8 bits per pixel");
  // Two-colour pictures still use 2-bit literals: the format's smallest code size is 2.
  FInitWidth = bitsPerPixel == 1 ? 3 : bitsPerPixel + 1;
  FClear = 1 << (FInitWidth - 1);
  FWidth = FInitWidth;
  FNext = FClear + 2;
  FOut.push_back(static_cast<uint8_t>(FInitWidth - 1));
  Put(FClear);
}

void GifLzwEncoder::Put(uint32_t code) {
  FAcc |= uint64_t(code) << FBits;
  FBits += FWidth;
  while (FBits >= 8) {
    FBlock[FCount++] = static_cast<uint8_t>(FAcc);
    FAcc >>= 8;
    FBits -= 8;
    if (FCount == 255) FlushBlock();
  }
}

void GifLzwEncoder::FlushBlock() {
  FOut.push_back(static_cast<uint8_t>(FCount));
  FOut.insert(FOut.end(), FBlock, FBlock + FCount);
  FCount = 0;
}

void GifLzwEncoder::Reset() {
  std::fill(FSlots.begin(), FSlots.end(), kFree);
  FWidth = FInitWidth;
  FNext = FClear + 2;
}

void GifLzwEncoder::Add(const uint8_t* pixels, size_t count) {
  const uint32_t mask = (1u << (FInitWidth - 1)) - 1;  // literals never reach the clear code
  size_t i = 0;
  if (!FHaveString) {
    if (count == 0) return;
    FCur = pixels[i++] & mask;
    FHash = (FCur + 3) * 301;
    FLen = 1;
    FHaveString = true;
  }
  uint32_t cur = FCur, hash = FHash, len = FLen;
  uint32_t* slots = FSlots.data();
  for (; i < count; ++i) {
    const uint32_t ch = pixels[i] & mask;
    // The string's length is below 4096 and the hash below 17777, so the product fits 32 bits.
    uint32_t h = ((ch + len + 4) * hash) % kHashSize;
    const uint32_t key = cur << 8 | ch;
    const uint32_t start = h;
    uint32_t slot;
    while ((slot = slots[h]) != kFree && slot >> 12 != key)
      if (++h == kHashSize) h = 0;
    if (slot != kFree) {
      cur = slot & 0xFFF;
      hash = start;
      ++len;
      continue;
    }
    Put(cur);
    const int code = FNext++;
    slots[h] = key << 12 | uint32_t(code);
    if (code == (1 << FWidth)) {
      ++FWidth;  // the code just written kept the old width
    } else if (code == kLastCode) {
      Put(ch);
      Put(static_cast<uint32_t>(FClear));
      Reset();
      // The next pixel starts a new string.
      if (++i == count) {
        FHaveString = false;
        return;
      }
      cur = pixels[i] & mask;
      hash = (cur + 3) * 301;
      len = 1;
      continue;
    }
    cur = ch;
    hash = (ch + 3) * 301;
    len = 1;
  }
  FCur = cur;
  FHash = hash;
  FLen = len;
}

void GifLzwEncoder::Finish() {
  if (FHaveString) Put(FCur);
  FHaveString = false;
  Put(static_cast<uint32_t>(FClear + 1));
  if (FBits > 0) {
    FBlock[FCount++] = static_cast<uint8_t>(FAcc);
    if (FCount == 255) FlushBlock();
  }
  FAcc = 0;
  FBits = 0;
  if (FCount > 0) FlushBlock();
  FOut.push_back(0);
}

void GifLzwEncode(const uint8_t* pixels, size_t count, std::vector<uint8_t>& out) {
  GifLzwEncoder encoder(8, out);
  encoder.Add(pixels, count);
  encoder.Finish();
}

}  // namespace imaging
