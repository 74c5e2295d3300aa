// Lanczos reduction of a 6000x4000 image to 1920x1280, on all cores and on one, next to vips
// doing the same on the same image (libvips-tools), and ImageMagick when it is installed.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <vector>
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
  // The resize alone is timed; the copy it works on is made before.
  auto resizeMs = [&] {
    std::vector<double> t;
    for (int i = 0; i < 3; ++i) {
      TImageData img;
      CloneImage(src, img);
      const auto a = std::chrono::steady_clock::now();
      ResizeImage(img, 1920, 1280, rfLanczos);
      t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count());
      vmbench::Consume(img.Bits, static_cast<size_t>(img.Size));
      FreeImage(img);
    }
    std::sort(t.begin(), t.end());
    return t[1];
  };
  const double ours = resizeMs();
  cpu_set_t one, all;
  CPU_ZERO(&one);
  CPU_SET(0, &one);
  sched_getaffinity(0, sizeof all, &all);
  sched_setaffinity(0, sizeof one, &one);
  const double ours1 = resizeMs();
  sched_setaffinity(0, sizeof all, &all);

  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp ? tmp : "/tmp";
  const std::string tag = dir + "/vm_bench_resize_" + std::to_string(::getpid());
  const std::string in = tag + "_in.pam", out = tag + "_out.pam", ppm = tag + "_in.ppm", vin = tag + "_in.v",
                    vout = tag + "_out.v";
  auto toolMs = [](const std::string& cmd) {
    return vmbench::MedianMs(3, [&] {
      if (std::system(cmd.c_str()) != 0) std::printf("failed: %s\n", cmd.c_str());
    });
  };
  // The fastest peer: vips on its own mapped format, so that its time is the resize.
  bool haveVips = std::system("vips --version >/dev/null 2>&1") == 0;
  if (haveVips) {
    TImageData rgb;
    CloneImage(src, rgb);
    ConvertImage(rgb, ifR8G8B8);
    SaveImageToFile(ppm, rgb);
    FreeImage(rgb);
    haveVips = std::system(("vips copy " + ppm + " " + vin).c_str()) == 0;
  }
  if (haveVips) {
    const std::string cmd = "vips resize " + vin + " " + vout + " 0.32 --kernel lanczos3";
    vmbench::Report("6000x4000 -> 1920x1280 Lanczos, all cores (vips)", ours, toolMs(cmd));
    vmbench::Report("6000x4000 -> 1920x1280 Lanczos, one core (vips)", ours1,
                    toolMs("VIPS_CONCURRENCY=1 taskset -c 0 " + cmd));
    std::printf("  aim: all cores <= 1.0, one core <= 1.2\n");
  } else {
    std::printf("6000x4000 -> 1920x1280 Lanczos: ours %.2f ms, one core %.2f ms (vips not installed: no ratio)\n",
                ours, ours1);
  }
  bool haveMagick = std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
  if (haveMagick) {
    vmtool::WritePam(in, src);
    const std::string cmd = "convert " + in + " -filter Lanczos -resize 1920x1280 " + out;
    vmbench::Report("  the same vs convert (not the fastest peer)", ours, toolMs(cmd));
  }
  for (const std::string& f : {in, out, ppm, vin, vout}) std::remove(f.c_str());
  FreeImage(src);
  FinalizeImaging();
  return 0;
}
