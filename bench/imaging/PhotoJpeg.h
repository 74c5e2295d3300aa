/*
 * Compresses a w x h RGB picture at quality 90 with libjpeg into memory, one scanline at a time,
 * and returns the JPEG bytes. Each row's pixels come from sines, position ramps and noise from a
 * fixed-seed generator, so equal sizes give equal pixels.
 */
#pragma once
// The benchmarks' test picture: a photograph-like JPEG written by libjpeg itself.
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace bench {

// Photograph-like: smooth gradients with fine texture.
inline std::vector<uint8_t> MakeJpeg(int w, int h) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = static_cast<JDIMENSION>(w);
  c.image_height = static_cast<JDIMENSION>(h);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      // The top four bits less 8 give noise from -8 to 7, shared by the pixel's three channels.
      const int noise = static_cast<int>(seed >> 28) - 8;
      uint8_t* p = row.data() + 3 * static_cast<size_t>(x);
      p[0] = static_cast<uint8_t>(
          std::clamp(static_cast<int>(128 + 90 * std::sin(x * 0.002) * std::cos(y * 0.003)) + noise, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(x * 255 / w + noise, 0, 255));
      p[2] = static_cast<uint8_t>(
          std::clamp(y * 255 / h + noise + static_cast<int>(20 * std::sin(x * 0.05)), 0, 255));
    }
    JSAMPROW p = row.data();
    jpeg_write_scanlines(&c, &p, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // jpeg_mem_dest filled out with a malloc'd buffer, so it is copied out and released with free.
  std::vector<uint8_t> bytes(out, out + size);
  std::free(out);
  return bytes;
}

}  // namespace bench
