#pragma once
// The Exif data of an APP1 segment, read by our own walk over its TIFF structure: the main
// IFD, the Exif, interoperability and GPS sub-IFDs, the thumbnail IFD and a maker note of a
// known make. Every offset and count is checked against the data; an IFD already visited is
// not read again. Value texts come from exiv2 (ExivBridge.h).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum TExifSectionKind { esGeneral, esDetails, esInterop, esGPS, esThumbnail, esMakerNote };
inline constexpr int kExifSectionCount = 6;

// How a maker note's offsets count.
enum TMakerNoteOffsetSchema { mosFromExifStart, mosFromMakerNoteStart, mosFromMakerNoteIFDStart, mosNotIFD };

struct TExifTag {
  uint16_t ID = 0;
  uint16_t DataType = 0;  // TIFF type, 1 to 13 when well formed
  uint32_t ElementCount = 0;
  bool MalformedHeader = false;  // unknown type, or data outside the Exif block
  bool Padding = false;          // the padding tag $EA1C
  std::string Value;
};

struct TExifSection {
  std::vector<TExifTag> Tags;
  bool BadOffset = false;        // its IFD lies outside the data, or was visited before
  bool MoreTagsClaimed = false;  // the IFD claims more entries than the data holds
  bool MalformedTags = false;    // one or more tags have a malformed header
  bool Loaded() const { return !Tags.empty() || BadOffset || MoreTagsClaimed || MalformedTags; }
};

struct TMakerNote {
  bool Present = false;     // the Exif sub-IFD has a maker-note tag
  bool Recognised = false;  // of a make we read
  std::string Kind;         // "Canon", "Nikon", ...
  bool BigEndian = false;
  TMakerNoteOffsetSchema OffsetSchema = mosNotIFD;
};

struct TExifData {
  bool Valid = false;  // a TIFF header was found
  bool BigEndian = false;
  std::array<TExifSection, kExifSectionCount> Sections;
  TMakerNote MakerNote;
};

// `data`: the segment's bytes after "Exif\0\0" (the TIFF header first).
TExifData ReadExif(const uint8_t* data, size_t size);

}  // namespace platform
