#include "imaging/ImagingGifLzw.h"

#include <algorithm>
#include <cstring>

#include "imaging/ImagingTypes.h"

namespace imaging {

namespace {

constexpr const char* kLzwError = "Error when decoding GIF LZW data";
constexpr int kMaxCodes = 4096;

[[noreturn]] void LzwError() { throw EImagingError(kLzwError); }

// Decodes into count consecutive pixels and returns how many were written. Each code's string
// is written straight into place, last pixel first, from the table's suffixes and lengths; a
// string that runs past the end is cut there.
size_t DecodeRun(const uint8_t* data, size_t size, int32_t minCodeSize, uint8_t* out, size_t count) {
  const int clearCode = 1 << minCodeSize, endCode = clearCode + 1;
  int codeWidth = minCodeSize + 1, freeCode = clearCode + 2;
  uint16_t prefix[kMaxCodes];
  uint16_t length[kMaxCodes];
  uint8_t suffix[kMaxCodes];
  uint8_t first[kMaxCodes];  // first pixel of each code's string
  for (int c = 0; c < clearCode; ++c) {
    length[c] = 1;
    suffix[c] = first[c] = static_cast<uint8_t>(c);
  }
  uint8_t* const begin = out;
  uint8_t* const end = out + count;

  uint64_t acc = 0;
  int bits = 0;
  size_t pos = 0;
  int prev = -1;  // previous code; -1 right after a clear (or at the start)

  while (out < end) {
    if (bits < codeWidth) {
      if (pos + 8 <= size) {  // refill whole bytes while at least 8 are left
        uint64_t word;
        std::memcpy(&word, data + pos, 8);
        const int take = (63 - bits) >> 3;  // 6 or 7 bytes
        acc |= (word & ((uint64_t{1} << (take * 8)) - 1)) << bits;
        pos += static_cast<size_t>(take);
        bits += take * 8;
      } else {
        while (bits < codeWidth) {
          if (pos >= size) return static_cast<size_t>(out - begin);  // data exhausted: the end code
          acc |= static_cast<uint64_t>(data[pos++]) << bits;
          bits += 8;
        }
      }
    }
    const int code = static_cast<int>(acc & ((1u << codeWidth) - 1));
    acc >>= codeWidth;
    bits -= codeWidth;

    if (code == endCode) break;
    if (code == clearCode) {
      codeWidth = minCodeSize + 1;
      freeCode = clearCode + 2;
      prev = -1;
      continue;
    }
    if (prev < 0) {
      // Nothing is defined yet: only a single character can follow.
      if (code > clearCode) LzwError();
      *out++ = static_cast<uint8_t>(code);
      prev = code;
      continue;
    }
    if (code > freeCode || (code == freeCode && freeCode >= kMaxCodes)) LzwError();

    uint8_t firstPixel;
    if (code < clearCode) {
      firstPixel = static_cast<uint8_t>(code);
      *out++ = firstPixel;
    } else {
      // The string being defined is the previous string plus its own first character.
      const bool kwk = code == freeCode;
      const int c0 = kwk ? prev : code;
      const size_t len = static_cast<size_t>(length[c0]) + (kwk ? 1 : 0);
      firstPixel = first[c0];
      const size_t room = static_cast<size_t>(end - out);
      int c = c0;
      if (len <= room) {
        uint8_t* p = out + len;
        if (kwk) *--p = firstPixel;
        while (c >= clearCode) {
          *--p = suffix[c];
          c = prefix[c];
        }
        *--p = static_cast<uint8_t>(c);
        out += len;
      } else {
        // Only the head of the string fits: skip its tail.
        size_t skip = len - room - (kwk ? 1 : 0);
        for (; skip > 0; --skip) c = prefix[c];
        uint8_t* p = end;
        while (p > out && c >= clearCode) {
          *--p = suffix[c];
          c = prefix[c];
        }
        if (p > out) *--p = static_cast<uint8_t>(c);
        out = end;
      }
    }

    if (freeCode < kMaxCodes) {
      prefix[freeCode] = static_cast<uint16_t>(prev);
      suffix[freeCode] = firstPixel;
      first[freeCode] = first[prev];
      length[freeCode] = static_cast<uint16_t>(length[prev] + 1);
      ++freeCode;
      if (freeCode == (1 << codeWidth) && codeWidth < 12) ++codeWidth;
    }
    prev = code;
  }
  return static_cast<size_t>(out - begin);
}

}  // namespace

void GifLzwDecode(const uint8_t* data, size_t size, int32_t minCodeSize, uint8_t* pixels, int32_t width,
                  int32_t height, bool interlaced) {
  if (minCodeSize < 2 || minCodeSize > 9) LzwError();
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height), count = w * h;
  const size_t done = DecodeRun(data, size, minCodeSize, pixels, count);
  std::memset(pixels + done, 0, count - done);
  if (!interlaced) return;
  // Interlaced rows arrive in four passes: the r-th row decoded belongs in row rowOf[r]. The
  // rows are moved there in place, cycle by cycle, through one spare row.
  std::vector<uint32_t> rowOf;
  rowOf.reserve(h);
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (size_t y = static_cast<size_t>(kStart[pass]); y < h; y += static_cast<size_t>(kStep[pass]))
      rowOf.push_back(static_cast<uint32_t>(y));
  std::vector<uint8_t> carry(w);
  std::vector<bool> moved(h, false);
  for (size_t start = 0; start < h; ++start) {
    if (moved[start]) continue;
    moved[start] = true;
    if (rowOf[start] == start) continue;
    std::memcpy(carry.data(), pixels + start * w, w);
    for (size_t at = rowOf[start];; at = rowOf[at]) {
      std::swap_ranges(carry.begin(), carry.end(), pixels + at * w);
      moved[at] = true;
      if (at == start) break;
    }
  }
}

// --- encoder -----------------------------------------------------------------------------------

namespace {
constexpr uint32_t kHashSize = 17777;
constexpr int kLastCode = 4094;          // the table starts again once this code is given out
constexpr uint32_t kFree = 0xFFFFFFFFu;  // no prefix code reaches 4095, so no entry is all ones
}  // namespace

GifLzwEncoder::GifLzwEncoder(int bitsPerPixel, std::vector<uint8_t>& out)
    : FOut(out), FSlots(kHashSize, kFree) {
  if (bitsPerPixel < 1 || bitsPerPixel > 8)
    throw EImagingError("GIF LZW encoding needs 1 to 8 bits per pixel");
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
