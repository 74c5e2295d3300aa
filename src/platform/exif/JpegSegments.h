#pragma once
// The segments of a JPEG file in file order, found by our own walk over the bytes. Every
// length is checked against the data; the walk stops at the end-of-image marker, at the end
// of the data, or at the first segment whose length cannot be right (Problem says which).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TJpegSegment {
  uint8_t Marker = 0;
  size_t Offset = 0;       // file position of the marker's 0xFF
  bool HasLength = false;  // false for the markers without a length ($00, $01, $D0 to $D9)
  size_t DataOffset = 0;   // the bytes after the length field
  size_t DataSize = 0;
};

struct TJpegSegments {
  bool IsJpeg = false;  // the data starts with a start-of-image marker
  std::vector<TJpegSegment> Segments;
  std::string Problem;  // "" when the walk ended at the end-of-image marker
};

// The start-of-image marker itself is not listed; the entropy-coded data after a start of scan
// (with its restart markers) is skipped up to the next marker.
TJpegSegments WalkJpegSegments(const uint8_t* data, size_t size);

// What an APP1 or APP13 segment holds, by its identifier; `header` is the identifier's length.
bool IsExifSegment(const uint8_t* data, size_t size, size_t* header = nullptr);
bool IsXmpSegment(const uint8_t* data, size_t size, size_t* header = nullptr);
bool IsAdobeSegment(const uint8_t* data, size_t size, size_t* header = nullptr);

}  // namespace platform
