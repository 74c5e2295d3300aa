/*
 * GIF LZW coding in both directions. GifLzwDecoder is resumable: Decode fills up to count bytes
 * and keeps the bit accumulator, input position, code table and any half-delivered string between
 * calls, while Feed hands it the next piece of input once the current one runs dry. GifLzwDecode
 * decodes a whole frame in one call, zero-fills what the data did not reach and moves interlaced
 * rows into place in the order GifInterlaceRows gives. GifLzwEncoder is built first, which writes
 * the code-size byte and a clear code; Add may then be called any number of times, since the open
 * string carries over between calls, and Finish closes the stream once.
 */
#include "imaging/ImagingGifLzw.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "imaging/ImagingTypes.h"

namespace imaging {

namespace {

constexpr const char* kLzwError = "Error when decoding GIF LZW data";

[[noreturn]] void LzwError() { throw EImagingError(kLzwError); }

}  // namespace

// A null pointer counts as empty input. A code size outside 2..11 sets lzwBadCode, so Decode hands
// out nothing, yet the table is still built for size 2 to keep every index in range.
GifLzwDecoder::GifLzwDecoder(const uint8_t* data, size_t size, int minCodeSize)
    : FData(data), FSize(data ? size : 0), FMinCodeSize(minCodeSize) {
  if (minCodeSize < 2 || minCodeSize > 11) {
    FStop = lzwBadCode;
    minCodeSize = 2;
  }
  // For minCodeSize 8: clear 256, end 257, first free code 258, codes 9 bits wide.
  FClear = 1 << minCodeSize;
  FCodeWidth = minCodeSize + 1;
  FFreeCode = FClear + 2;
  for (int c = 0; c < FClear; ++c) {
    FLength[c] = 1;
    FSuffix[c] = FFirst[c] = static_cast<uint8_t>(c);
  }
}

// Each code's string is written straight into place, last pixel first, from the table's
// suffixes and lengths; one that does not fit is built in FPending and handed out from there.
size_t GifLzwDecoder::Decode(uint8_t* out, size_t count) __restrict {
  uint8_t* const begin = out;
  uint8_t* const end = out + count;
  // A string cut off by the last call's end is handed out before any new code is read.
  if (FPendingAt < FPendingEnd && out < end) {
    const size_t n = std::min(static_cast<size_t>(FPendingEnd - FPendingAt), count);
    std::copy_n(FPending + FPendingAt, n, out);
    FPendingAt += static_cast<int>(n);
    out += n;
  }
  if (FStop != lzwRunning) return static_cast<size_t>(out - begin);

  const uint8_t* const data = FData;
  const size_t size = FSize;
  const int clearCode = FClear, endCode = clearCode + 1;
  uint64_t acc = FAcc;
  int bits = FBits;
  size_t pos = FPos;
  int codeWidth = FCodeWidth, freeCode = FFreeCode, prev = FPrev;
  const int minCodeSize = FMinCodeSize;
  TStop stop = lzwRunning;

  while (out < end) {
    if (bits < codeWidth) {
      // bits stays below 12 here, so take is 7 bytes for 0 to 7 bits held and 6 for 8 to 11, and
      // the accumulator never passes 63 bits; with 5 bits held, 7 bytes are added to make 61.
      if (pos + 8 <= size) {  // refill whole bytes while at least 8 are left
        uint64_t word;
        std::memcpy(&word, data + pos, 8);
        const int take = (63 - bits) >> 3;  // 6 or 7 bytes
        acc |= (word & ((uint64_t{1} << (take * 8)) - 1)) << bits;
        pos += static_cast<size_t>(take);
        bits += take * 8;
      } else {
        while (bits < codeWidth && pos < size) {
          acc |= static_cast<uint64_t>(data[pos++]) << bits;
          bits += 8;
        }
        if (bits < codeWidth) {
          stop = lzwExhausted;
          break;
        }
      }
    }
    // Codes are packed least significant bit first.
    const int code = static_cast<int>(acc & ((1u << codeWidth) - 1));
    acc >>= codeWidth;
    bits -= codeWidth;

    if (code == endCode) {
      stop = lzwEndCode;
      break;
    }
    if (code == clearCode) {
      codeWidth = minCodeSize + 1;
      freeCode = clearCode + 2;
      prev = -1;
      continue;
    }
    // Clear and end codes were taken above, so after a clear any code up to clearCode is a
    // literal.
    if (prev < 0) {
      // Nothing is defined yet: only a single character can follow.
      if (code > clearCode) {
        stop = lzwBadCode;
        break;
      }
      *out++ = static_cast<uint8_t>(code);
      prev = code;
      continue;
    }
    // code == freeCode is the string being defined right now. Once the table is full no entry is
    // being defined, so that code is invalid too.
    if (code > freeCode || (code == freeCode && freeCode >= kMaxCodes)) {
      stop = lzwBadCode;
      break;
    }

    uint8_t firstPixel;
    if (code < clearCode) {
      firstPixel = static_cast<uint8_t>(code);
      *out++ = firstPixel;
    } else {
      // The string being defined is the previous string plus its own first character.
      const bool kwk = code == freeCode;
      const int c0 = kwk ? prev : code;
      // If the previous string was "ab" and code == freeCode, the result is "aba", of length 3.
      const size_t len = static_cast<size_t>(FLength[c0]) + (kwk ? 1 : 0);
      firstPixel = FFirst[c0];
      // Writes the string backwards from p, its last pixel's successor.
      auto put = [&](auto p) {
        if (kwk) *--p = firstPixel;
        int c = c0;
        while (c >= clearCode) {
          *--p = FSuffix[c];
          c = FPrefix[c];
        }
        *--p = static_cast<uint8_t>(c);
      };
      // A string longer than the room left is built whole in FPending; its first room bytes go out
      // now and the rest at the start of the next Decode.
      const size_t room = static_cast<size_t>(end - out);
      if (len <= room) {
        put(out + len);
        out += len;
      } else {
        put(FPending + len);
        std::copy_n(FPending, room, out);
        out = end;
        FPendingAt = static_cast<int>(room);
        FPendingEnd = static_cast<int>(len);
      }
    }

    // The new entry is the previous string plus this string's first pixel. With minCodeSize 8,
    // adding entry 511 makes freeCode 512 and widens codes to 10 bits; at 12 bits the width stays,
    // so codes after a full table are still read.
    if (freeCode < kMaxCodes) {
      FPrefix[freeCode] = static_cast<uint16_t>(prev);
      FSuffix[freeCode] = firstPixel;
      FFirst[freeCode] = FFirst[prev];
      FLength[freeCode] = static_cast<uint16_t>(FLength[prev] + 1);
      ++freeCode;
      if (freeCode == (1 << codeWidth) && codeWidth < 12) ++codeWidth;
    }
    prev = code;
  }
  // The state is stored back so that a later call continues mid-code.
  FAcc = acc;
  FBits = bits;
  FPos = pos;
  FCodeWidth = codeWidth;
  FFreeCode = freeCode;
  FPrev = prev;
  FStop = stop;
  return static_cast<size_t>(out - begin);
}

// Bits still held in the accumulator are kept. Only an exhausted decoder runs again; an end code
// or a bad code stays final.
void GifLzwDecoder::Feed(const uint8_t* data, size_t size) {
  FData = data;
  FSize = data ? size : 0;
  FPos = 0;
  if (FStop == lzwExhausted) FStop = lzwRunning;
}

// Returns the rows in the order the file sends them, then -1. For height 5 and interlacing: 0, 4,
// 2, 1, 3.
int32_t GifInterlaceRows::Next() {
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  if (FPass == 4) return -1;
  if (FRow < 0) {
    FRow = 0;
  } else if (!FInterlaced) {
    ++FRow;
  } else {
    FRow += kStep[FPass];
    while (FRow >= FHeight && FPass < 3) FRow = kStart[++FPass];
  }
  if (FRow >= FHeight) {
    FRow = FHeight;
    FPass = 4;
    return -1;
  }
  return FRow;
}

void GifLzwDecode(const uint8_t* data, size_t size, int32_t minCodeSize, uint8_t* pixels, int32_t width,
                  int32_t height, bool interlaced) {
  // Truncated data or an early end code are not errors here: the rest of the frame is left zero.
  if (minCodeSize < 2 || minCodeSize > 9) LzwError();
  if (width <= 0 || height <= 0) return;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height), count = w * h;
  auto decoder = std::make_unique<GifLzwDecoder>(data, size, minCodeSize);
  const size_t done = decoder->Decode(pixels, count);
  if (decoder->Stop() == GifLzwDecoder::lzwBadCode) LzwError();
  std::memset(pixels + done, 0, count - done);
  if (!interlaced) return;
  // Interlaced rows arrive in four passes: the r-th row decoded belongs in row rowOf[r]. The
  // rows are moved there in place, cycle by cycle, through one spare row.
  std::vector<uint32_t> rowOf;
  rowOf.reserve(h);
  GifInterlaceRows order(height, true);
  // rowOf[r] is where the r-th decoded row belongs; for height 5 it is 0, 4, 2, 1, 3.
  for (int32_t y; (y = order.Next()) >= 0;) rowOf.push_back(static_cast<uint32_t>(y));
  std::vector<uint8_t> carry(w);
  std::vector<bool> moved(h, false);
  // Each cycle carries a row to its place and picks up the row stored there. For rowOf 0, 4, 2, 1,
  // 3, starting at 1: slot 1 goes to 4, slot 4 to 3, slot 3 to 1, and the loop ends.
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
// A slot holds (prefix code << 8 | pixel) above a 12-bit code. Fewer than 4096 entries are added
// before a reset, so linear probing always meets a free slot.
constexpr uint32_t kHashSize = 17777;
constexpr int kLastCode = 4094;          // the table starts again once this code is given out
constexpr uint32_t kFree = 0xFFFFFFFFu;  // no prefix code reaches 4095, so no entry is all ones
}  // namespace

// For 8 bits per pixel: 9-bit codes, clear 256, first new code 258. For 1 bit: 3-bit codes and
// clear 4.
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

// Each full 255 bytes go out as a sub-block behind its length byte.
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
  // Pixel bits above the colour depth are dropped; with 4 bits per pixel the mask is 15.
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
    // The loop stops at a free slot or at the entry for cur followed by ch.
    while ((slot = slots[h]) != kFree && slot >> 12 != key)
      if (++h == kHashSize) h = 0;
    // A match extends the current string, and the next lookup starts from this hash.
    if (slot != kFree) {
      cur = slot & 0xFFF;
      hash = start;
      ++len;
      continue;
    }
    Put(cur);
    const int code = FNext++;
    slots[h] = key << 12 | uint32_t(code);
    // The decoder defines each entry one code later than the encoder, so the width grows one entry
    // later here.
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

// The pending string, the end code (clear + 1) and any partial byte are written, then the last
// block and the empty block that ends the data.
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

// Always codes with 8 bits per pixel, so the stream's code-size byte is 8.
void GifLzwEncode(const uint8_t* pixels, size_t count, std::vector<uint8_t>& out) {
  GifLzwEncoder encoder(8, out);
  encoder.Add(pixels, count);
  encoder.Finish();
}

}  // namespace imaging
