/*
 * Walks the marker structure of a JPEG from its start-of-image marker, recording each marker with
 * its position and, for markers that carry a length, the span of their data. After a start of
 * scan, SkipEntropyData jumps over the compressed data to the next real marker. Each failure
 * stores a Problem text, formatted by At with the hex position where one is known, and returns the
 * segments found so far. The IsXxxSegment checks match a segment's leading identifier and give its
 * length.
 */
#include "JpegSegments.h"

#include <cstdio>
#include <cstring>

namespace platform {

namespace {

// 0x00, 0x01, the restarts 0xD0 to 0xD7, and 0xD8 and 0xD9 are taken as two-byte markers with
// nothing after them.
bool LengthLess(uint8_t m) { return m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD9); }

std::string At(const char* what, size_t offset) {
  char buf[96];
  // The offset prints as hex with at least four digits: 0x2A gives $002A.
  std::snprintf(buf, sizeof buf, "%s at $%.4zX", what, offset);
  return buf;
}

bool HasPrefix(const uint8_t* data, size_t size, const char* id, size_t idSize, size_t* header) {
  if (size < idSize || std::memcmp(data, id, idSize) != 0) return false;
  if (header) *header = idSize;
  return true;
}

// After a start of scan: the position of the next marker that is not a stuffed zero byte,
// a restart marker or a fill byte; `size` when there is none.
size_t SkipEntropyData(const uint8_t* data, size_t pos, size_t size) {
  while (pos < size) {
    const void* hit = std::memchr(data + pos, 0xFF, size - pos);
    if (!hit) return size;
    const size_t q = static_cast<const uint8_t*>(hit) - data;
    // An 0xFF as the last byte cannot start a marker.
    if (q + 1 >= size) return size;
    const uint8_t next = data[q + 1];
    if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF) {
      // After FF FF the search resumes at the second FF, so a run of fill bytes still ends at the
      // marker that follows it.
      pos = next == 0xFF ? q + 1 : q + 2;
      continue;
    }
    return q;
  }
  return size;
}

}  // namespace

TJpegSegments WalkJpegSegments(const uint8_t* data, size_t size) {
  TJpegSegments out;
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) {
    out.Problem = "Not a JPEG file (no start-of-image marker)";
    return out;
  }
  out.IsJpeg = true;
  size_t pos = 2;
  for (;;) {
    if (pos >= size) {
      out.Problem = "The file ends before its end-of-image marker";
      return out;
    }
    if (data[pos] != 0xFF) {
      // Stray bytes between segments: go on at the next marker.
      const void* hit = std::memchr(data + pos, 0xFF, size - pos);
      if (!hit) {
        out.Problem = At("No marker after stray bytes", pos);
        return out;
      }
      pos = static_cast<const uint8_t*>(hit) - data;
    }
    while (pos + 1 < size && data[pos + 1] == 0xFF) ++pos;  // fill bytes
    if (pos + 1 >= size) {
      out.Problem = "The file ends before its end-of-image marker";
      return out;
    }
    TJpegSegment seg;
    seg.Marker = data[pos + 1];
    seg.Offset = pos;
    if (LengthLess(seg.Marker)) {
      seg.DataOffset = pos + 2;
      out.Segments.push_back(seg);
      pos += 2;
      if (seg.Marker == 0xD9) return out;
      continue;
    }
    if (size - pos < 4) {
      out.Problem = At("The file ends inside the length of the segment", pos);
      return out;
    }
    // The big-endian length counts its own two bytes; a length of 16 gives 14 data bytes starting
    // at pos+4.
    const size_t length = (size_t(data[pos + 2]) << 8) | data[pos + 3];
    if (length < 2) {
      out.Problem = At(length == 0 ? "Segment length 0" : "Segment length 1", pos);
      return out;
    }
    // size - pos is at least 4 here, so size - pos - 2 cannot wrap.
    if (length > size - pos - 2) {
      out.Problem = At("Segment runs past the end of the file", pos);
      return out;
    }
    seg.HasLength = true;
    seg.DataOffset = pos + 4;
    seg.DataSize = length - 2;
    out.Segments.push_back(seg);
    pos += 2 + length;
    // With no marker after the scan data, pos becomes size and the next pass reports the missing
    // end marker.
    if (seg.Marker == 0xDA) pos = SkipEntropyData(data, pos, size);
  }
}

bool IsExifSegment(const uint8_t* data, size_t size, size_t* header) {
  return HasPrefix(data, size, "Exif\0\0", 6, header);
}

bool IsXmpSegment(const uint8_t* data, size_t size, size_t* header) {
  static const char id[] = "http://ns.adobe.com/xap/1.0/";
  return HasPrefix(data, size, id, sizeof id, header);  // with its zero byte
}

bool IsAdobeSegment(const uint8_t* data, size_t size, size_t* header) {
  static const char id[] = "Photoshop 3.0";
  // As with XMP, sizeof includes the zero byte, so "Photoshop 3.0" and its zero are matched and
  // `header` becomes 14.
  return HasPrefix(data, size, id, sizeof id, header);
}

}  // namespace platform
