// Lanczos reduction of a 6000x4000 photograph-like image to 1920x1280: the image library's
// ResizeImage and the 32-bit bitmap's kernel resampler, next to `vips resize` (the fastest
// resizer on this machine, libvips-tools) doing the same on the same pixels. Both sides run
// once on all processors and once pinned to one (vips with VIPS_CONCURRENCY=1). The vips
// figure is the whole process on an uncompressed .v file (memory-mapped, no decoding).
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "Pam.h"
#include "PhotoPixels.h"
#include "gr32/GR32_Resamplers.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "rtl/Streams.h"

using namespace imaging;

namespace {

constexpr int W = 6000, H = 4000, DW = 1920, DH = 1280;

bool Pin(bool oneCore, const cpu_set_t& all) {
  if (!oneCore) return sched_setaffinity(0, sizeof all, &all) == 0;
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &all)) {
      CPU_SET(c, &one);
      break;
    }
  return sched_setaffinity(0, sizeof one, &one) == 0;
}

}  // namespace

int main() {
  InitializeImaging();
  TImageData src;
  bench::MakePhoto(W, H, src);
  gr32::TBitmap32 bsrc(W, H), bdst(DW, DH);
  for (int y = 0; y < H; ++y)
    std::copy_n(static_cast<const uint32_t*>(src.Bits) + static_cast<size_t>(y) * W, W, bsrc.ScanLine(y));
  gr32::TKernelResampler lanczos(std::make_unique<gr32::TLanczosKernel>());

  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp ? tmp : "/tmp";
  const std::string tag = dir + "/vm_bench_resize_" + std::to_string(::getpid());
  const std::string raw = tag + "_in.raw", in = tag + "_in.v", out = tag + "_out.v", pam = tag + "_in.pam",
                    pamOut = tag + "_out.pam";
  bool haveVips = std::system("vips --version >/dev/null 2>&1") == 0;
  if (haveVips) {
    // RGBA bytes, turned into vips' own format once, outside the timing.
    std::string rgba(static_cast<size_t>(W) * H * 4, '\0');
    const auto* p = static_cast<const uint8_t*>(src.Bits);
    for (size_t i = 0; i < static_cast<size_t>(W) * H; ++i) {
      rgba[i * 4] = static_cast<char>(p[i * 4 + 2]);
      rgba[i * 4 + 1] = static_cast<char>(p[i * 4 + 1]);
      rgba[i * 4 + 2] = static_cast<char>(p[i * 4]);
      rgba[i * 4 + 3] = static_cast<char>(p[i * 4 + 3]);
    }
    {
      rtl::TFileStream f(raw, rtl::fmCreate);
      f.WriteBuffer(rgba.data(), static_cast<int64_t>(rgba.size()));
    }
    const std::string cmd = "vips rawload " + raw + " " + in + " " + std::to_string(W) + " " + std::to_string(H) + " 4";
    haveVips = std::system(cmd.c_str()) == 0;
    std::remove(raw.c_str());
  }

  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  std::printf("6000x4000 -> 1920x1280 Lanczos, median of 5 runs, %d processors\n", CPU_COUNT(&all));
  for (bool oneCore : {false, true}) {
    if (!Pin(oneCore, all)) std::printf("could not pin to one processor\n");
    const char* cores = oneCore ? "one core" : "all cores";
    // The copy that ResizeImage works on is made outside the timing.
    std::vector<double> runs;
    for (int i = 0; i < 5; ++i) {
      TImageData img;
      CloneImage(src, img);
      auto t0 = std::chrono::steady_clock::now();
      ResizeImage(img, DW, DH, rfLanczos);
      runs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      vmbench::Consume(img.Bits, static_cast<size_t>(img.Size));
      FreeImage(img);
    }
    std::sort(runs.begin(), runs.end());
    const double ours = runs[runs.size() / 2];
    double bitmap = vmbench::MedianMs(5, [&] {
      gr32::StretchTransfer(bdst, bdst.BoundsRect(), bdst.BoundsRect(), bsrc, bsrc.BoundsRect(), lanczos,
                            gr32::dmOpaque);
      vmbench::Consume(bdst.Bits(), static_cast<size_t>(DW) * DH * 4);
    });
    if (!haveVips) {
      std::printf("%s: ResizeImage %.2f ms, bitmap resampler %.2f ms (vips not installed: no ratio)\n", cores, ours,
                  bitmap);
      continue;
    }
    const std::string cmd = std::string(oneCore ? "VIPS_CONCURRENCY=1 " : "") + "vips resize " + in + " " + out +
                            " 0.32 --kernel lanczos3";
    double vips = vmbench::MedianMs(5, [&] {
      if (std::system(cmd.c_str()) != 0) std::printf("vips resize failed\n");
    });
    const std::string a = std::string("ResizeImage vs vips resize, ") + cores;
    const std::string b = std::string("bitmap Lanczos vs vips resize, ") + cores;
    vmbench::Report(a.c_str(), ours, vips);
    vmbench::Report(b.c_str(), bitmap, vips);
    // How much of the vips process is mapping the input and starting up, for reading the ratios.
    const std::string floorCmd =
        std::string(oneCore ? "VIPS_CONCURRENCY=1 " : "") + "vips avg " + in + " >/dev/null";
    std::printf("  (vips reading the same input only: %.2f ms)\n", vmbench::MedianMs(3, [&] {
                  if (std::system(floorCmd.c_str()) != 0) std::printf("vips avg failed\n");
                }));
  }
  Pin(false, all);
  std::printf("  aim: all cores <= 1.0, one core <= 1.2\n");
  if (std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0) {
    vmtool::WritePam(pam, src);
    const std::string cmd = "convert " + pam + " -filter Lanczos -resize 1920x1280 " + pamOut;
    const double magick = vmbench::MedianMs(3, [&] {
      if (std::system(cmd.c_str()) != 0) std::printf("convert failed\n");
    });
    std::printf("  (ImageMagick convert, not the fastest peer, whole process: %.2f ms)\n", magick);
  }
  for (const std::string& f : {in, out, pam, pamOut}) std::remove(f.c_str());
  FreeImage(src);
  FinalizeImaging();
  return 0;
}
