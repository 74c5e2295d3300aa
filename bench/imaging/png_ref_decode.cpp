// Reference for the PNG decode benchmarks: what `vm_imgtool decode FILE OUT` does, with libpng
// doing the decoding: read and decode the file into a new image, then the tool's own output
// (the RGB picture as a PAM, or a PPM for a ".ppm" name), so that the two differ in the decoder
// only.
//   png_ref_decode FILE OUT.pam|OUT.ppm|- [--runs N]   prints "decode: median X ms over N runs"
//   ("-": decode only, as the tool does)
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Pam.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"

using namespace imaging;

namespace {

// An 8-bit RGB file into a new R8G8B8 image (blue first), as libpng reads it.
bool DecodeRgb(const char* in, TImageData& img) {
  FILE* f = std::fopen(in, "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_bytep> rows;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return false;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(png, info) != 8)
    png_error(png, "the reference reads 8-bit RGB files only");
  png_set_bgr(png);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const int32_t w = static_cast<int32_t>(png_get_image_width(png, info));
  const int32_t h = static_cast<int32_t>(png_get_image_height(png, info));
  if (!NewImage(w, h, ifR8G8B8, img)) png_error(png, "image too large");
  for (int32_t y = 0; y < h; ++y)
    rows.push_back(static_cast<png_bytep>(img.Bits) + static_cast<size_t>(y) * w * 3);
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: png_ref_decode FILE OUT.pam|OUT.ppm|- [--runs N]\n");
    return 2;
  }
  int runs = 5;
  if (argc >= 5 && std::string(argv[3]) == "--runs") runs = std::max(1, std::atoi(argv[4]));
  InitializeImaging();
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    const auto a = std::chrono::steady_clock::now();
    TImageData img;
    if (!DecodeRgb(argv[1], img)) {
      std::fprintf(stderr, "png_ref_decode: cannot decode %s\n", argv[1]);
      return 1;
    }
    if (std::string(argv[2]) != "-") vmtool::WritePam(argv[2], img);
    FreeImage(img);
    t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
  }
  std::sort(t.begin(), t.end());
  std::printf("decode: median %.2f ms over %d runs\n", t[t.size() / 2], runs);
  FinalizeImaging();
  return 0;
}
