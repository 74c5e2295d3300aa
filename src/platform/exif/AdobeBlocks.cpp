/*
 * Splits the bytes of a Photoshop segment into resource blocks, one loop pass per block. Zero
 * bytes are skipped first. Then the signature, type, name, size and data are each checked against
 * the bytes that remain before they are read. The first check that fails sets `problem` and ends
 * the loop, so the blocks pushed before it are still returned.
 */
#include "AdobeBlocks.h"

#include <cstring>

namespace platform {

std::vector<TAdobeBlock> ReadAdobeBlocks(const uint8_t* data, size_t size, std::string& problem) {
  std::vector<TAdobeBlock> blocks;
  problem.clear();
  size_t pos = 0;
  while (pos < size) {
    // Zero bytes may pad the segment after its last block.
    if (data[pos] == 0) {
      ++pos;
      continue;
    }
    // Seven bytes is the least a block can start with: the 4-byte signature, the 2-byte type and
    // the name's length byte.
    if (size - pos < 4 + 2 + 1) {
      problem = "Truncated resource block";
      break;
    }
    TAdobeBlock b;
    b.Signature.assign(reinterpret_cast<const char*>(data + pos), 4);
    if (b.Signature != "8BIM" && b.Signature != "AgHg" && b.Signature != "DCSR" && b.Signature != "PHUT") {
      problem = "Unknown resource block signature";
      break;
    }
    b.TypeID = uint16_t(data[pos + 4] << 8 | data[pos + 5]);
    const size_t nameLength = data[pos + 6];
    size_t p = pos + 7;
    if (nameLength > size - p) {
      problem = "Resource block name runs past the end of the data";
      break;
    }
    b.Name.assign(reinterpret_cast<const char*>(data + p), nameLength);
    p += nameLength;
    if ((1 + nameLength) % 2) ++p;  // the name with its length byte is padded to an even size
    // The name's padding byte can move p one past size, so p > size is tested before size - p,
    // which would otherwise wrap.
    if (p > size || size - p < 4) {
      problem = "Truncated resource block";
      break;
    }
    const uint32_t dataSize =
        uint32_t(data[p]) << 24 | uint32_t(data[p + 1]) << 16 | uint32_t(data[p + 2]) << 8 | data[p + 3];
    p += 4;
    if (dataSize > size - p) {
      problem = "Resource block data runs past the end of the data";
      break;
    }
    b.DataOffset = p;
    b.DataSize = dataSize;
    blocks.push_back(std::move(b));
    p += dataSize;
    // Odd data sizes are padded to even: 5 data bytes starting at p end at p+5, and the next block
    // starts at p+6. The pad is skipped only while it lies inside the data.
    if (dataSize % 2 && p < size) ++p;
    pos = p;
  }
  return blocks;
}

}  // namespace platform
