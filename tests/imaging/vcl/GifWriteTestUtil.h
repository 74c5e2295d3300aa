#pragma once
// Helpers of the writer tests: indexed bitmaps spelled out, saving to bytes, and giflib's reading of
// the bytes written.
#include <memory>
#include <string>
#include <vector>

#include "GifBuilder.h"
#include "imaging/vcl/GifAnim.h"

namespace giftest {

// A bitmap of pixel format pf (1, 4 or 8 bits) with the palette and the indices row by row.
std::unique_ptr<vcl::TBitmap> IndexedBitmap(vcl::TPixelFormat pf, int w, int h, const Colors& palette,
                                            const std::vector<uint8_t>& indices);
std::string Save(imaging::TGifAnimImage& gif);

struct PeerFrame {
  int left = 0, top = 0, width = 0, height = 0;
  Colors local;
  std::vector<uint8_t> indices;
  int delay = -1, transparent = -1, disposal = -1;
};
struct Peer {
  bool ok = false;
  int screenWidth = 0, screenHeight = 0, background = 0;
  Colors global;
  int loop = -1;                      // -1: no loop extension
  std::vector<std::string> comments;  // every comment of the file in order, sub-blocks joined
  std::vector<PeerFrame> frames;
};
Peer DecodeWithGiflib(const std::string& bytes);

}  // namespace giftest
