#pragma once
// Camera metadata carried from a JPEG file to a new JPEG of its picture (an edited, turned or
// converted copy), through exiv2. The picture has changed, so the metadata are made to fit it:
// the orientation becomes upright (1), the Exif thumbnail (a small copy of the old picture) is
// dropped, and the Exif pixel sizes become the new picture's.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// One APPn or COM segment: its marker and the bytes after its length field.
struct TJpegAppSegment {
  uint8_t Marker = 0;
  std::vector<uint8_t> Data;
};

// The Exif, IPTC, XMP, ICC profile and comment of a JPEG file (or of its bytes) as the segments
// a new JPEG of width x height writes after its header. Empty for a file that is no JPEG, that
// carries none, or whose metadata exiv2 cannot read or write.
std::vector<TJpegAppSegment> CarriedJpegMetadata(const std::string& path, uint32_t width, uint32_t height);
std::vector<TJpegAppSegment> CarriedJpegMetadata(const uint8_t* data, size_t size, uint32_t width,
                                                 uint32_t height);

// A JPEG turned by moving its blocks kept all its markers: its orientation becomes upright, its
// thumbnail is dropped, and its Exif pixel sizes (where it has them) become the picture's
// width x height. The data stay as they are when nothing changes or exiv2 cannot read them (the
// picture is what matters).
void UprightTurnedJpeg(std::vector<uint8_t>& jpeg, uint32_t width, uint32_t height);

}  // namespace platform
