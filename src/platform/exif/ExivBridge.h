#pragma once
// The little this library takes from exiv2: value texts of Exif tags and the records of IPTC
// data. exiv2's errors come back as a "***" text and its log output is muted.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Silences exiv2's log output, once for the process; every entry point into exiv2 calls it.
void MuteExivLog();

// The value of `size` bytes of TIFF type `type` (1 to 13) in the given byte order, as text;
// a value of more than kMaxValueBytes is shown by its first elements and " ...".
inline constexpr size_t kMaxValueBytes = 4096;
std::string ExifValueText(uint16_t type, const uint8_t* data, size_t size, bool bigEndian);

struct TIptcRecord {
  int Section = 0;  // the record number
  int TagID = 0;
  std::string Value;
};

// The records of IPTC data (false, with `problem`, when it cannot be read).
bool ReadIptcRecords(const uint8_t* data, size_t size, std::vector<TIptcRecord>& records,
                     std::string& problem);

}  // namespace platform
