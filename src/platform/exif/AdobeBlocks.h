#pragma once
// The resource blocks of an Adobe Photoshop (APP13) segment: signature, type, Pascal name and
// data of each, every length checked against the data.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct TAdobeBlock {
  std::string Signature;  // "8BIM", ...
  uint16_t TypeID = 0;
  std::string Name;
  size_t DataOffset = 0;  // within the bytes given to ReadAdobeBlocks
  size_t DataSize = 0;
  bool IsIPTCBlock() const { return TypeID == 0x0404; }
};

// `data`: the segment's bytes after "Photoshop 3.0\0". The blocks read before a damaged one
// are kept; `problem` says where reading stopped ("" when the data ended cleanly).
std::vector<TAdobeBlock> ReadAdobeBlocks(const uint8_t* data, size_t size, std::string& problem);

}  // namespace platform
