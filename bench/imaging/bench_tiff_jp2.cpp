// Decode speed of the TIFF and JPEG 2000 codecs beside the libraries' own tools in the same run:
// a 6000x4000 LZW TIFF against tiff2rgba, an uncompressed one against tiffcp, a 6000x4000
// lossless JP2 against opj_decompress (libtiff-tools and libopenjp2-tools, see deps/bench.txt). The tools' times include starting
// the process and writing their output to a RAM-backed folder when there is one.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sched.h>
#include <unistd.h>

#include "BenchCommon.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingJpeg2000.h"
#include "imaging/ImagingTiff.h"

using namespace imaging;

namespace {

// A photo-like picture: smooth shading with grain, which LZW and JPEG 2000 treat realistically.
TImageData Picture(int w, int h) {
  TImageData img;
  NewImage(w, h, ifR8G8B8, img);
  auto* p = static_cast<uint8_t*>(img.Bits);
  uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      const int grain = static_cast<int>((seed >> 16) & 7) - 4;
      uint8_t* q = p + (static_cast<size_t>(y) * w + x) * 3;
      q[0] = static_cast<uint8_t>(std::clamp(static_cast<int>(120 + 90 * std::sin(x / 311.0)) + grain, 0, 255));
      q[1] = static_cast<uint8_t>(std::clamp(static_cast<int>(128 + 100 * std::cos(y / 197.0)) + grain, 0, 255));
      q[2] = static_cast<uint8_t>(std::clamp((x + y) * 255 / (w + h) + grain, 0, 255));
    }
  return img;
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

double DecodeMs(const std::string& file, int runs) {
  return vmbench::MedianMs(runs, [&] {
    TImageData img;
    if (!LoadImageFromFile(file, img)) std::printf("decode of %s failed\n", file.c_str());
    vmbench::Consume(img.Bits, static_cast<size_t>(img.Size));
    FreeImage(img);
  });
}

double ToolMs(const std::string& cmd, int runs) {
  return vmbench::MedianMs(runs, [&] {
    if (std::system(cmd.c_str()) != 0) std::printf("failed: %s\n", cmd.c_str());
  });
}

}  // namespace

int main() {
  InitializeImaging();
  const std::string dir = (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
                          "/vm_bench_tiff_jp2." + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  const int runs = 5;

  {
    TImageData img = Picture(6000, 4000);
    SetOption(OptTiffCompression, 1);
    const std::string tif = dir + "/lzw.tif";
    if (!SaveImageToFile(tif, img)) std::printf("saving the TIFF failed\n");
    FreeImage(img);
    const double ours = DecodeMs(tif, runs);
    if (Have("tiff2rgba")) {
      const double ref = ToolMs("tiff2rgba -c none " + tif + " " + dir + "/rgba.tif", runs);
      vmbench::Report("6000x4000 LZW TIFF decode vs tiff2rgba", ours, ref);
    } else {
      std::printf("6000x4000 LZW TIFF decode: ours %.2f ms (tiff2rgba not installed)\n", ours);
    }
  }
  {
    TImageData img = Picture(6000, 4000);
    SetOption(OptTiffCompression, 0);
    const std::string tif = dir + "/plain.tif";
    if (!SaveImageToFile(tif, img)) std::printf("saving the TIFF failed\n");
    FreeImage(img);
    SetOption(OptTiffCompression, 1);
    const double ours = DecodeMs(tif, runs);
    if (Have("tiffcp")) {
      const double ref = ToolMs("tiffcp -c none " + tif + " " + dir + "/copy.tif", runs);
      vmbench::Report("6000x4000 uncompressed TIFF decode vs tiffcp", ours, ref);
      std::printf("  aim: ratio <= 1.5\n");
    } else {
      std::printf("6000x4000 uncompressed TIFF decode: ours %.2f ms (tiffcp not installed)\n", ours);
    }
  }
  {
    // A lossless 6000x4000 file written by opj_compress itself; opj_decompress with all threads,
    // and both sides held to one core.
    TImageData img = Picture(6000, 4000);
    const std::string ppm = dir + "/photo.ppm", jp2 = dir + "/photo.jp2";
    if (!SaveImageToFile(ppm, img)) std::printf("saving the PPM failed\n");
    FreeImage(img);
    if (Have("opj_compress") && Have("opj_decompress") &&
        std::system(("opj_compress -i " + ppm + " -o " + jp2 + " >/dev/null").c_str()) == 0) {
      const std::string out = " -o " + dir + "/out.ppm >/dev/null";
      const double ours = DecodeMs(jp2, runs);
      const double ref = ToolMs("opj_decompress -threads ALL_CPUS -i " + jp2 + out, runs);
      vmbench::Report("6000x4000 lossless JP2, all cores", ours, ref);
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(0, &one);
      cpu_set_t all;
      sched_getaffinity(0, sizeof all, &all);
      sched_setaffinity(0, sizeof one, &one);
      const double ours1 = DecodeMs(jp2, runs);
      sched_setaffinity(0, sizeof all, &all);
      const double ref1 = ToolMs("taskset -c 0 opj_decompress -i " + jp2 + out, runs);
      vmbench::Report("6000x4000 lossless JP2, one core", ours1, ref1);
      std::printf("  aim: ratio <= 1.1 (peer: opj_decompress)\n");
    } else {
      std::printf("6000x4000 JP2 decode: opj_compress or opj_decompress not installed (libopenjp2-tools)\n");
    }
  }
  std::filesystem::remove_all(dir);
  FinalizeImaging();
  return 0;
}
