#pragma once
// Small pictures made in the tests with the reference libraries, and their reference decodes.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gdiptest {

using Bytes = std::vector<uint8_t>;
// The colour (0xAARRGGBB) of pixel x, y.
using Pattern = std::function<uint32_t(int x, int y)>;

// A smooth colour picture with some detail, so that a decoder has real work.
uint32_t PhotoLike(int x, int y);

// JPEG from libjpeg: 3 components (Y'CbCr) or 1 (grey, from the green channel).
Bytes MakeJpeg(int width, int height, const Pattern& pattern, int quality = 90, int components = 3);
// libjpeg's own decode as B,G,R,A rows (alpha 255), tightly packed.
std::vector<uint32_t> DecodeJpegReference(const Bytes& jpeg, int& width, int& height);

struct TiffPage {
  int width;
  int height;
  Pattern pattern;
  bool alpha = false;
  int orientation = 1;  // the file's first row is the top (1) or the bottom (4); others as stored
  uint32_t rowsPerStrip = 4;
  uint16_t compression = 1;  // none
};
// One directory per page, 8-bit RGB(A).
Bytes MakeTiff(const std::vector<TiffPage>& pages);
// libtiff's RGBA reader on the first page, top row first, as 0xAARRGGBB values.
std::vector<uint32_t> DecodeTiffReference(const Bytes& tiff, int& width, int& height);

// PNG with alpha (8-bit RGBA) from libpng.
Bytes MakePng(int width, int height, const Pattern& pattern);

// A GIF of two frames on a 4 x 4 screen: frame 0 fills it red; frame 1 covers the left half with
// blue and leaves index 0 (transparent) on the right half.
Bytes MakeTwoFrameGif();

std::string WriteTemp(const std::string& name, const Bytes& bytes);

}  // namespace gdiptest
