#pragma once
// The benchmarks' PNG test pictures, written by libpng itself: fill(y, row) gives each row.
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace bench {

// colorType: PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_RGB or PNG_COLOR_TYPE_PALETTE (with its colours),
// 8 bits a sample.
inline bool WritePng(const std::string& path, int w, int h, int colorType,
                     const std::function<void(int y, uint8_t* row)>& fill,
                     const std::vector<png_color>& palette = {}) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, colorType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(png, info, palette.data(), int(palette.size()));
  png_write_info(png, info);
  std::vector<uint8_t> row(size_t(w) * (colorType == PNG_COLOR_TYPE_RGB ? 3 : 1));
  for (int y = 0; y < h; ++y) {
    fill(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(f) == 0;
}

}  // namespace bench
