// The TIFF and JPEG 2000 codecs beside the libraries' own tools (libtiff-tools and
// libopenjp2-tools, see deps/bench.txt), whole program against whole program writing the same
// output to a RAM-backed folder, taking turns, median of 5:
//   a 6000x4000 uncompressed TIFF and an LZW one, each read and written uncompressed:
//     `vm_imgtool encode IN.tif OUT.tif --option 65 0` against `tiffcp -c none IN.tif OUT.tif`;
//   a 6000x4000 lossless JP2 that opj_compress wrote, decoded to a PPM:
//     `vm_imgtool decode IN.jp2 OUT.ppm` against `opj_decompress -i IN.jp2 -o OUT.ppm`, on all
//     cores (opj_decompress -threads ALL_CPUS) and both held to one.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
      q[0] =
          static_cast<uint8_t>(std::clamp(static_cast<int>(120 + 90 * std::sin(x / 311.0)) + grain, 0, 255));
      q[1] =
          static_cast<uint8_t>(std::clamp(static_cast<int>(128 + 100 * std::cos(y / 197.0)) + grain, 0, 255));
      q[2] = static_cast<uint8_t>(std::clamp((x + y) * 255 / (w + h) + grain, 0, 255));
    }
  return img;
}

}  // namespace

int main() {
  InitializeImaging();
  namespace fs = std::filesystem;
  const std::string dir = (fs::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
                          "/vm_bench_tiff_jp2." + std::to_string(::getpid());
  fs::create_directories(dir);
  const std::string tool = (fs::canonical("/proc/self/exe").parent_path() / "vm_imgtool").string();
  const int runs = 5;
  vmbench::PrintLoad();

  for (int compression : {0, 1}) {
    TImageData img = Picture(6000, 4000);
    SetOption(OptTiffCompression, compression);
    const std::string tif = dir + (compression ? "/lzw.tif" : "/plain.tif");
    if (!SaveImageToFile(tif, img)) std::printf("saving the TIFF failed\n");
    FreeImage(img);
    const std::string what = std::string("6000x4000 ") + (compression ? "LZW" : "uncompressed") +
                             " TIFF -> uncompressed TIFF vs tiffcp -c none";
    const vmbench::Command ours{
        {tool, "encode", tif, dir + "/ours.tif", "--option", std::to_string(OptTiffCompression), "0"}};
    const vmbench::Command peer{{"tiffcp", "-c", "none", tif, dir + "/peer.tif"}};
    if (vmbench::HaveProgram("tiffcp")) {
      const auto m = vmbench::AlternatedMedians({ours, peer}, runs);
      vmbench::ReportProcesses(what, m[0], m[1]);
    } else {
      std::printf("%s: tiffcp not installed\n", what.c_str());
    }
  }
  SetOption(OptTiffCompression, 1);
  std::printf("  aim: ratio <= 1.5\n");
  {
    // A lossless 6000x4000 file written by opj_compress itself.
    TImageData img = Picture(6000, 4000);
    const std::string ppm = dir + "/photo.ppm", jp2 = dir + "/photo.jp2";
    if (!SaveImageToFile(ppm, img)) std::printf("saving the PPM failed\n");
    FreeImage(img);
    if (vmbench::HaveProgram("opj_compress") && vmbench::HaveProgram("opj_decompress") &&
        std::system(("opj_compress -i " + ppm + " -o " + jp2 + " >/dev/null").c_str()) == 0) {
      for (bool oneCore : {false, true}) {
        const vmbench::Command ours{{tool, "decode", jp2, dir + "/ours.ppm"}, {}, {}, {}, oneCore};
        vmbench::Command peer{{"opj_decompress", "-i", jp2, "-o", dir + "/peer.ppm"}, {}, {}, {}, oneCore};
        if (!oneCore) peer.Args.insert(peer.Args.begin() + 1, {"-threads", "ALL_CPUS"});
        const auto m = vmbench::AlternatedMedians({ours, peer}, runs);
        vmbench::ReportProcesses(std::string("6000x4000 lossless JP2 -> PPM vs opj_decompress, ") +
                                     (oneCore ? "one core" : "all cores"),
                                 m[0], m[1]);
      }
      std::printf("  aim: ratio <= 1.1 (peer: opj_decompress)\n");
    } else {
      std::printf("6000x4000 JP2 decode: opj_compress or opj_decompress not installed (libopenjp2-tools)\n");
    }
  }
  std::filesystem::remove_all(dir);
  FinalizeImaging();
  return 0;
}
