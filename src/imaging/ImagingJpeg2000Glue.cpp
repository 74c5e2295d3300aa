/*
 * Adapts memory buffers to OpenJPEG's stream callbacks and measures JPEG 2000 data where it lies.
 * The input callbacks read, skip and seek within TJ2KInput's fixed span by moving Pos. The output
 * callbacks write into TJ2KOutput's vector and grow it whenever Pos passes its end.
 * J2KCodestreamExtent walks codestream markers and FindCodestreamBox walks JP2 boxes to the jp2c
 * box; the length, truncation and size-marker helpers combine the two. Every multi-byte field is
 * read big-endian through Be16 and Be32.
 */
#include "imaging/ImagingJpeg2000Glue.h"

#include <algorithm>
#include <cstring>

namespace imaging {

namespace {

constexpr OPJ_SIZE_T kChunk = OPJ_J2K_STREAM_CHUNK_SIZE;

OPJ_SIZE_T InputRead(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* in = static_cast<TJ2KInput*>(user);
  // At or past the end this returns (OPJ_SIZE_T)-1, which OpenJPEG takes as end of stream.
  // Otherwise it copies at most what is left: a request for 100 bytes with 30 left yields 30.
  if (in->Pos >= in->Size) return static_cast<OPJ_SIZE_T>(-1);
  const size_t n = std::min<size_t>(count, in->Size - in->Pos);
  std::memcpy(buffer, in->Data + in->Pos, n);
  in->Pos += n;
  return n;
}

OPJ_OFF_T InputSkip(OPJ_OFF_T count, void* user) {
  auto* in = static_cast<TJ2KInput*>(user);
  if (count < 0) {
    // A backward skip stops at the start: skipping -10 from Pos 4 moves back 4 and reports -4.
    const size_t back = std::min<size_t>(static_cast<size_t>(-count), in->Pos);
    in->Pos -= back;
    return -static_cast<OPJ_OFF_T>(back);
  }
  const size_t n = std::min<size_t>(static_cast<size_t>(count), in->Size - in->Pos);
  in->Pos += n;
  // A forward skip is clamped to the bytes left. It returns -1 only when nothing could be skipped
  // for a nonzero request, as at the very end of the data.
  return n > 0 || count == 0 ? static_cast<OPJ_OFF_T>(n) : -1;
}

OPJ_BOOL InputSeek(OPJ_OFF_T pos, void* user) {
  auto* in = static_cast<TJ2KInput*>(user);
  // Seeking to exactly Size is allowed and leaves the next read at end of data. A negative
  // position or one beyond Size fails without moving.
  if (pos < 0 || static_cast<uint64_t>(pos) > in->Size) return OPJ_FALSE;
  in->Pos = static_cast<size_t>(pos);
  return OPJ_TRUE;
}

OPJ_SIZE_T OutputWrite(void* buffer, OPJ_SIZE_T count, void* user) {
  auto* out = static_cast<TJ2KOutput*>(user);
  // A write past the current end grows the vector to Pos + count, so a write after a forward seek
  // leaves the gap filled with zeros.
  if (out->Pos + count > out->Bytes.size()) out->Bytes.resize(out->Pos + count);
  std::memcpy(out->Bytes.data() + out->Pos, buffer, count);
  out->Pos += count;
  return count;
}

OPJ_OFF_T OutputSkip(OPJ_OFF_T count, void* user) {
  auto* out = static_cast<TJ2KOutput*>(user);
  // A backward skip before the start fails. A forward skip past the end extends the buffer with
  // zeros, as OutputSeek does.
  if (count < 0 && static_cast<size_t>(-count) > out->Pos) return -1;
  out->Pos = static_cast<size_t>(static_cast<OPJ_OFF_T>(out->Pos) + count);
  if (out->Pos > out->Bytes.size()) out->Bytes.resize(out->Pos);
  return count;
}

OPJ_BOOL OutputSeek(OPJ_OFF_T pos, void* user) {
  auto* out = static_cast<TJ2KOutput*>(user);
  if (pos < 0) return OPJ_FALSE;
  out->Pos = static_cast<size_t>(pos);
  if (out->Pos > out->Bytes.size()) out->Bytes.resize(out->Pos);
  return OPJ_TRUE;
}

// The two bytes are taken high byte first: FF 4F gives 0xFF4F.
uint32_t Be16(const uint8_t* p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

opj_stream_t* CreateInputStream(TJ2KInput& input) {
  opj_stream_t* s = opj_stream_create(kChunk, OPJ_TRUE);
  if (!s) return nullptr;
  opj_stream_set_read_function(s, InputRead);
  opj_stream_set_skip_function(s, InputSkip);
  opj_stream_set_seek_function(s, InputSeek);
  // No free function is given, so destroying the stream leaves the TJ2KInput alone.
  opj_stream_set_user_data(s, &input, nullptr);
  opj_stream_set_user_data_length(s, input.Size);
  return s;
}

opj_stream_t* CreateOutputStream(TJ2KOutput& output) {
  // No user data length is set, since the output grows as it is written.
  opj_stream_t* s = opj_stream_create(kChunk, OPJ_FALSE);
  if (!s) return nullptr;
  opj_stream_set_write_function(s, OutputWrite);
  opj_stream_set_skip_function(s, OutputSkip);
  opj_stream_set_seek_function(s, OutputSeek);
  opj_stream_set_user_data(s, &output, nullptr);
  return s;
}

TJ2KExtent J2KCodestreamExtent(const uint8_t* data, size_t size) {
  // Both results cover the whole buffer; only a Complete result carries a shorter length.
  const TJ2KExtent unknown{size, TJ2KExtent::Unknown}, cut{size, TJ2KExtent::CutShort};
  if (size < 2) return cut;
  // The buffer must open with the start-of-codestream marker FF 4F.
  if (data[0] != 0xFF || data[1] != 0x4F) return unknown;
  size_t pos = 2;
  // Each pass stands on a marker, and the segment after it is skipped by its declared length.
  while (pos + 2 <= size) {
    if (data[pos] != 0xFF) return unknown;
    const uint8_t marker = data[pos + 1];
    if (marker == 0xD9) return {pos + 2, TJ2KExtent::Complete};  // end of codestream
    if (pos + 4 > size) return cut;
    if (marker == 0x90) {  // start of tile-part: Psot covers the whole tile-part
      if (pos + 12 > size) return cut;
      // Psot follows the marker, Lsot and Isot at offset 6. The whole SOT header is 12 bytes, so a
      // Psot below 12 cannot be followed.
      const uint32_t psot = Be32(data + pos + 6);
      if (psot == 0) {  // the last tile-part runs up to the end marker
        // The scan is byte by byte, and the first FF D9 pair after the SOT header ends the
        // codestream. Finding none means the data stop early.
        for (size_t i = pos + 12; i + 1 < size; ++i)
          if (data[i] == 0xFF && data[i + 1] == 0xD9) return {i + 2, TJ2KExtent::Complete};
        return cut;
      }
      if (psot < 12) return unknown;
      // pos + 12 <= size holds here, so size - pos cannot wrap. Example: a Psot of 5000 at pos 200
      // in a 4000-byte buffer exceeds 3800 and is cut short.
      if (psot > size - pos) return cut;
      pos += psot;
      continue;
    }
    // The 16-bit length counts itself but not the marker, hence the step of 2 + len. A length
    // under 2 cannot be followed.
    const uint32_t len = Be16(data + pos + 2);
    if (len < 2) return unknown;
    // pos + 4 <= size holds here, so size - pos - 2 cannot wrap.
    if (len > size - pos - 2) return cut;
    pos += 2 + len;
  }
  // Running out of bytes before an end marker counts as cut short.
  return cut;
}

size_t J2KCodestreamLength(const uint8_t* data, size_t size) {
  const TJ2KExtent e = J2KCodestreamExtent(data, size);
  return e.Kind == TJ2KExtent::Complete ? e.Length : size;
}

namespace {

// The content of the JP2 file's codestream box: [begin, end). False when there is none; `cut`
// then tells whether the boxes run past the end of the data.
bool FindCodestreamBox(const uint8_t* data, size_t size, size_t& begin, size_t& end, bool* cut = nullptr) {
  size_t pos = 0;
  if (cut) *cut = false;
  while (pos + 8 <= size) {
    // A box header is a 32-bit length and a 32-bit type. A length of 1 means a 64-bit length
    // follows, and a length of 0 means the box runs to the end of the data.
    uint64_t len = Be32(data + pos);
    const uint32_t type = Be32(data + pos + 4);
    uint64_t header = 8;
    if (len == 1) {
      if (pos + 16 > size) break;
      len = static_cast<uint64_t>(Be32(data + pos + 8)) << 32 | Be32(data + pos + 12);
      header = 16;
    } else if (len == 0) {
      len = size - pos;
    }
    // A length shorter than its own header stops the walk without marking it cut.
    if (len < header) return false;
    // A box that claims more than the data holds is clamped to the buffer end. JP2CutShort then
    // sees the codestream inside it as truncated.
    end = len > size - pos ? size : pos + static_cast<size_t>(len);
    if (type == 0x6A703263) {  // "jp2c"
      begin = pos + static_cast<size_t>(header);
      return begin <= end;
    }
    pos = end;
  }
  // Reached when the boxes run out, or a 64-bit length header is cut off, before any jp2c box.
  if (cut) *cut = true;
  return false;
}

}  // namespace

size_t JP2FileLength(const uint8_t* data, size_t size) {
  size_t begin = 0, end = 0;
  // The file is taken to end with its codestream box; boxes after jp2c are not counted.
  return FindCodestreamBox(data, size, begin, end) ? end : size;
}

bool JP2CutShort(const uint8_t* data, size_t size) {
  size_t begin = 0, end = 0;
  bool cut = false;
  // Without a codestream box, the box walk alone decides. With one, the codestream inside it
  // decides.
  if (!FindCodestreamBox(data, size, begin, end, &cut)) return cut;
  return J2KCodestreamExtent(data + begin, end - begin).Kind == TJ2KExtent::CutShort;
}

bool ReadSizeMarker(const uint8_t* data, size_t size, bool jp2, TJ2KSizeMarker& out) {
  // A raw codestream is searched over the whole buffer; a JP2 file only over its jp2c content.
  size_t begin = 0, end = size;
  if (jp2 && !FindCodestreamBox(data, size, begin, end)) return false;
  // SOC, then SIZ: Lsiz, Rsiz, the image's end and start, the tile size and the tiles' start on
  // the reference grid (32 bits each), then Csiz.
  const uint8_t* cs = data + begin;
  // 42 bytes reach Csiz: SOC 2, the SIZ marker 2, Lsiz 2, Rsiz 2, eight 32-bit fields from offset
  // 8, then Csiz at offset 40.
  if (end - begin < 42 || Be16(cs) != 0xFF4F || Be16(cs + 2) != 0xFF51) return false;
  const uint32_t x1 = Be32(cs + 8), y1 = Be32(cs + 12), x0 = Be32(cs + 16), y0 = Be32(cs + 20);
  const uint32_t tw = Be32(cs + 24), th = Be32(cs + 28), tx0 = Be32(cs + 32), ty0 = Be32(cs + 36);
  out.X0 = x0, out.Y0 = y0, out.X1 = x1, out.Y1 = y1;
  out.TileWidth = tw, out.TileHeight = th;
  // An inverted area gives 0 rather than a wrapped size.
  out.Width = x1 > x0 ? x1 - x0 : 0;
  out.Height = y1 > y0 ? y1 - y0 : 0;
  // Tiles across is the ceiling of (x1 - tx0) / tw, computed in 64 bits so the rounding add cannot
  // overflow. For example, x1 = 1000, tx0 = 0 and tw = 256 give 4. A zero tile size, or a tile
  // origin at or past the end, gives 0 tiles.
  const uint64_t across = tw && x1 > tx0 ? (uint64_t{x1} - tx0 + tw - 1) / tw : 0;
  const uint64_t down = th && y1 > ty0 ? (uint64_t{y1} - ty0 + th - 1) / th : 0;
  out.Tiles = across * down;
  out.Components = Be16(cs + 40);
  return true;
}

}  // namespace imaging
