#include "imaging/ImagingGifLzw.h"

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

namespace {

// Packs codes least-significant bit first into 255-byte sub-blocks.
class CodeWriter {
public:
  explicit CodeWriter(std::vector<uint8_t>& out) : FOut(out) {}
  void Put(int code, int width) {
    FAcc |= static_cast<uint32_t>(code) << FBits;
    FBits += width;
    while (FBits >= 8) {
      Byte(static_cast<uint8_t>(FAcc));
      FAcc >>= 8;
      FBits -= 8;
    }
  }
  void Finish() {
    if (FBits > 0) Byte(static_cast<uint8_t>(FAcc));
    FAcc = 0;
    FBits = 0;
    if (FCount > 0) Flush();
    FOut.push_back(0);
  }

private:
  void Byte(uint8_t b) {
    FBlock[FCount++] = b;
    if (FCount == 255) Flush();
  }
  void Flush() {
    FOut.push_back(static_cast<uint8_t>(FCount));
    FOut.insert(FOut.end(), FBlock, FBlock + FCount);
    FCount = 0;
  }
  std::vector<uint8_t>& FOut;
  uint32_t FAcc = 0;
  int FBits = 0;
  uint8_t FBlock[255];
  int FCount = 0;
};

constexpr int kHashSize = 17777;

struct HashEntry {
  uint16_t Prefix;
  uint8_t Char;
  uint16_t Code;
};

}  // namespace

void GifLzwEncode(const uint8_t* pixels, size_t count, std::vector<uint8_t>& out) {
  constexpr int kBitsPerPixel = 8;
  const int initWidth = kBitsPerPixel + 1 == 2 ? 3 : kBitsPerPixel + 1;
  out.push_back(static_cast<uint8_t>(initWidth - 1));
  const int clearCode = 1 << (initWidth - 1), endCode = clearCode + 1;
  int width = initWidth, freeCode = endCode + 1;

  std::vector<int16_t> slots(kHashSize, -1);
  std::vector<HashEntry> entries;
  entries.reserve(kMaxCodes);
  CodeWriter writer(out);
  writer.Put(clearCode, width);

  bool haveString = false;
  int cur = 0;        // code of the current string
  int64_t curHash = 0;
  int curLen = 0;
  auto startString = [&](uint8_t ch) {
    cur = ch;
    curHash = (static_cast<int64_t>(ch) + 3) * 301;
    curLen = 1;
    haveString = true;
  };

  for (size_t i = 0; i < count; ++i) {
    const uint8_t ch = pixels[i];
    if (!haveString) {
      startString(ch);
      continue;
    }
    const int64_t hash = ((ch + curLen + 4) * curHash) % kHashSize;
    int h = static_cast<int>(hash);
    int found = -1;
    while (slots[static_cast<size_t>(h)] >= 0) {
      const HashEntry& e = entries[static_cast<size_t>(slots[static_cast<size_t>(h)])];
      if (e.Prefix == cur && e.Char == ch) {
        found = e.Code;
        break;
      }
      if (++h == kHashSize) h = 0;
    }
    if (found >= 0) {
      cur = found;
      curHash = hash;
      ++curLen;
      continue;
    }
    writer.Put(cur, width);
    const int newCode = freeCode++;
    slots[static_cast<size_t>(h)] = static_cast<int16_t>(entries.size());
    entries.push_back(HashEntry{static_cast<uint16_t>(cur), ch, static_cast<uint16_t>(newCode)});
    if (newCode == (1 << width)) {
      ++width;
      startString(ch);
    } else if (newCode == 4094) {
      writer.Put(ch, width);
      writer.Put(clearCode, width);
      width = initWidth;
      freeCode = endCode + 1;
      std::fill(slots.begin(), slots.end(), int16_t(-1));
      entries.clear();
      haveString = false;
    } else {
      startString(ch);
    }
  }
  if (haveString) writer.Put(cur, width);
  writer.Put(endCode, width);
  writer.Finish();
}

}  // namespace imaging
