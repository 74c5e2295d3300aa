/*
 * Big-endian writers feed Chunk, which lays out length, type, data and CRC, and IHDR and Png stack
 * such chunks after a signature, with Zlib compressing the filtered rows and Cat joining the
 * pieces. On the reading side, Chunks walks a finished file back into type and data pairs, Types
 * prints their order for a single comparison, and Inflate undoes Zlib. Load and Save pass bytes
 * through the codec found for an extension, so a test can build a file, load it, save the images
 * and read the chunks of the result.
 */
#pragma once
// Building PNG, MNG and JNG files byte by byte for the codec tests, and reading chunks back.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ImageTestUtil.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingNetworkGraphics.h"

namespace ngtest {

using Bytes = std::vector<uint8_t>;

inline void Be32(Bytes& b, uint32_t v) {
  // Shifts of 24, 16, 8 and 0 put the most significant byte first: 0x01020304 appends 01 02 03 04.
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}
inline void Be16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline uint32_t GetBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const Bytes kMng = {0x8A, 'M', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
const Bytes kJng = {0x8B, 'J', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// length, type, data, CRC (zlib's, independent of the codec's); `length` overrides the field.
inline Bytes Chunk(const std::string& type, const Bytes& data, int64_t length = -1, bool badCrc = false) {
  Bytes b;
  // The default of -1 writes the real data size; any value of zero or more is written instead, so
  // a test can claim a length the data does not have.
  Be32(b, static_cast<uint32_t>(length >= 0 ? length : static_cast<int64_t>(data.size())));
  b.insert(b.end(), type.begin(), type.end());
  b.insert(b.end(), data.begin(), data.end());
  // The CRC runs over exactly four type bytes and then the data, never over the length field, so
  // type must hold at least four characters.
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  // XOR with 0x55 changes only the low byte, enough that the stored CRC no longer matches the
  // chunk.
  Be32(b, static_cast<uint32_t>(crc) ^ (badCrc ? 0x55u : 0u));
  return b;
}

inline Bytes IHDR(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0, int filter = 0) {
  Bytes d;
  Be32(d, w);
  Be32(d, h);
  // After width and height come five single bytes: bit depth, colour type, compression fixed at 0,
  // filter method and interlace method.
  for (int v : {depth, colorType, 0, filter, interlace}) d.push_back(static_cast<uint8_t>(v));
  return Chunk("IHDR", d);
}

inline Bytes Zlib(const Bytes& raw) {
  // compressBound gives the largest possible output, so compress2 has room, and n is then cut to
  // the bytes it really wrote.
  uLongf n = compressBound(static_cast<uLong>(raw.size()));
  Bytes out(n);
  compress2(out.data(), &n, raw.data(), static_cast<uLong>(raw.size()), 9);
  out.resize(n);
  return out;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// A PNG of one IHDR, the given chunks, one IDAT holding the raw (filtered) rows, and IEND.
inline Bytes Png(const Bytes& ihdr, const Bytes& raw, const Bytes& between = {}) {
  return Cat({kPng, ihdr, between, Chunk("IDAT", Zlib(raw)), Chunk("IEND", {})});
}

struct ChunkRec {
  std::string Type;
  Bytes Data;
};
// The chunks after the 8-byte signature.
inline std::vector<ChunkRec> Chunks(const Bytes& file) {
  std::vector<ChunkRec> r;
  size_t at = 8;
  // Each chunk takes 12 bytes of length, type and CRC around its data; a chunk whose data would
  // run past the end stops the walk, so a cut tail is dropped rather than read, and CRCs are not
  // checked.
  while (at + 12 <= file.size()) {
    const uint32_t n = GetBe32(file.data() + at);
    if (at + 12 + n > file.size()) break;
    r.push_back(
        {std::string(reinterpret_cast<const char*>(file.data() + at + 4), 4),
         Bytes(file.begin() + static_cast<long>(at + 8), file.begin() + static_cast<long>(at + 8 + n))});
    at += 12 + n;
  }
  return r;
}
inline std::string Types(const std::vector<ChunkRec>& c) {
  std::string s;
  for (const auto& x : c) s += (s.empty() ? "" : " ") + x.Type;
  return s;
}
inline Bytes Inflate(const Bytes& z, size_t expected) {
  // 64 spare bytes let output a little longer than expected still fit; if it is longer still or
  // the stream is bad, uncompress fails and the result is empty.
  Bytes out(expected + 64);
  uLongf n = static_cast<uLongf>(out.size());
  if (uncompress(out.data(), &n, z.data(), static_cast<uLong>(z.size())) != Z_OK) return {};
  out.resize(n);
  return out;
}

// Loads through the codec of the extension; throws what the codec throws.
inline bool Load(const std::string& ext, Bytes bytes, imaging::TDynImageDataArray& images) {
  imgtest::MaybeWriteSeed(ext, bytes);
  imaging::TImageFileFormat* codec = imaging::FindImageFileFormatByExt(ext);
  return codec->LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), images);
}

inline Bytes Save(const std::string& ext, const imaging::TDynImageDataArray& images) {
  rtl::TMemoryStream ms;
  imaging::TImageFileFormat* codec = imaging::FindImageFileFormatByExt(ext);
  // A failed save gives an empty vector, which Chunks reads as no chunks at all.
  if (!codec->SaveToStream(ms, images)) return {};
  return Bytes(ms.Memory(), ms.Memory() + ms.Size());
}

}  // namespace ngtest
