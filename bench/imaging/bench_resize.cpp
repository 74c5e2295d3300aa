// Lanczos reduction of a 6000x4000 image to 1920x1280, next to ImageMagick doing the same
// on the same image when it is installed (deps/bench.txt).
#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>

#include "BenchCommon.h"
#include "Pam.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"

using namespace imaging;

int main() {
  InitializeImaging();
  constexpr int W = 6000, H = 4000;
  TImageData src;
  NewImage(W, H, ifA8R8G8B8, src);
  std::mt19937 rng(7);
  auto* p = static_cast<uint8_t*>(src.Bits);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x, p += 4) {
      int n = static_cast<int>(rng() % 17) - 8;
      p[0] = static_cast<uint8_t>(std::clamp((x / 7) % 256 + n, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp((y / 5) % 256 + n, 0, 255));
      p[2] = static_cast<uint8_t>(std::clamp(((x ^ y) >> 4) % 256 + n, 0, 255));
      p[3] = 255;
    }
  double ours = vmbench::MedianMs(3, [&] {
    TImageData img;
    CloneImage(src, img);
    ResizeImage(img, 1920, 1280, rfLanczos);
    vmbench::Consume(img.Bits, static_cast<size_t>(img.Size));
    FreeImage(img);
  });
  double clone = vmbench::MedianMs(3, [&] {
    TImageData img;
    CloneImage(src, img);
    FreeImage(img);
  });
  ours -= clone;
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp ? tmp : "/tmp";
  const std::string in = dir + "/vm_bench_resize_in.pam", out = dir + "/vm_bench_resize_out.pam";
  bool haveMagick = std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
  if (haveMagick) {
    vmtool::WritePam(in, src);
    const std::string cmd = "convert " + in + " -filter Lanczos -resize 1920x1280 " + out;
    double magick = vmbench::MedianMs(3, [&] {
      if (std::system(cmd.c_str()) != 0) std::printf("convert failed\n");
    });
    vmbench::Report("6000x4000 -> 1920x1280 Lanczos vs convert", ours, magick);
    std::remove(in.c_str());
    std::remove(out.c_str());
  } else {
    std::printf("6000x4000 -> 1920x1280 Lanczos: ours %.2f ms (ImageMagick not installed: no ratio)\n", ours);
  }
  FreeImage(src);
  FinalizeImaging();
  return 0;
}
