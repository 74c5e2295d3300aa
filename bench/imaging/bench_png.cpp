// PNG decode speed beside libpng, same file, same run: a 6000 x 4000 8-bit RGB picture written
// by libpng with its default compression and filters.
//  1. in process: our codec's load against libpng decoding the file into memory;
//  2. whole programs: `vm_imgtool time decode FILE -` (decode only) against png_ref_decode,
//     which does the same with libpng; then both again writing an RGB_ALPHA PAM.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "PngFile.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"

using namespace imaging;
namespace fs = std::filesystem;

namespace {

constexpr int kW = 6000, kH = 4000, kRuns = 5;

// Smooth shading with grain, which deflate treats like a photograph.
bool WritePicture(const std::string& path) {
  uint32_t seed = 12345;
  return bench::WritePng(path, kW, kH, PNG_COLOR_TYPE_RGB, [&](int y, uint8_t* row) {
    for (int x = 0; x < kW; ++x) {
      seed = seed * 1103515245u + 12345u;
      const int grain = static_cast<int>((seed >> 16) & 7) - 4;
      uint8_t* q = row + static_cast<size_t>(x) * 3;
      q[0] =
          static_cast<uint8_t>(std::clamp(static_cast<int>(120 + 90 * std::sin(x / 311.0)) + grain, 0, 255));
      q[1] =
          static_cast<uint8_t>(std::clamp(static_cast<int>(128 + 100 * std::cos(y / 197.0)) + grain, 0, 255));
      q[2] = static_cast<uint8_t>(std::clamp((x + y) * 255 / (kW + kH) + grain, 0, 255));
    }
  });
}

std::vector<uint8_t> ReadAll(const std::string& path) {
  std::vector<uint8_t> b(fs::file_size(path));
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f) {
    if (std::fread(b.data(), 1, b.size(), f) != b.size()) b.clear();
    std::fclose(f);
  }
  return b;
}

// libpng decoding a file already in memory into a new image (blue first, as ours).
void LibpngDecode(const std::vector<uint8_t>& file, TImageData& out) {
  png_image img{};
  img.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&img, file.data(), file.size())) return;
  img.format = PNG_FORMAT_BGR;
  if (NewImage(static_cast<int32_t>(img.width), static_cast<int32_t>(img.height), ifR8G8B8, out))
    png_image_finish_read(&img, nullptr, out.Bits, 0, nullptr);
  png_image_free(&img);
}

// Runs a timing program and returns the median it prints ("...: median X ms ..."), or -1.
double ProgramMedian(const std::string& cmd) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[512];
  double ms = -1;
  while (std::fgets(line, sizeof line, p)) {
    const char* m = std::strstr(line, "median ");
    if (m) ms = std::atof(m + 7);
  }
  return pclose(p) == 0 ? ms : -1;
}

}  // namespace

int main() {
  InitializeImaging();
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const fs::path dir = fs::exists("/dev/shm") ? fs::path("/dev/shm")
                       : runtime              ? fs::path(runtime)
                                              : fs::temp_directory_path();
  const std::string tag = std::to_string(::getpid());
  const std::string file = (dir / ("vm-bench-png-" + tag + ".png")).string();
  const std::string pam = (dir / ("vm-bench-png-" + tag + ".pam")).string();
  if (!WritePicture(file)) {
    std::printf("cannot write %s\n", file.c_str());
    return 1;
  }
  std::printf("%dx%d RGB PNG written by libpng %s: %.1f MB\n", kW, kH, PNG_LIBPNG_VER_STRING,
              static_cast<double>(fs::file_size(file)) / 1e6);

  const double ref = vmbench::MedianMs(kRuns, [&] {
    const std::vector<uint8_t> bytes = ReadAll(file);
    TImageData img;
    LibpngDecode(bytes, img);
    vmbench::Consume(img.Bits, static_cast<size_t>(img.Size));
    FreeImage(img);
  });
  const double ours = vmbench::MedianMs(kRuns, [&] {
    TImageData img;
    if (!LoadImageFromFile(file, img)) std::printf("our decode failed\n");
    vmbench::Consume(img.Bits, static_cast<size_t>(img.Size));
    FreeImage(img);
  });
  vmbench::Report("PNG decode in process (libpng)", ours, ref);

  const fs::path self = fs::read_symlink("/proc/self/exe").parent_path();
  const std::string runs = " --runs " + std::to_string(kRuns);
  for (const std::string& out : {std::string("-"), pam}) {
    const double tool =
        ProgramMedian((self / "vm_imgtool").string() + " time decode " + file + " " + out + runs);
    const double refTool = ProgramMedian((self / "png_ref_decode").string() + " " + file + " " + out + runs);
    const std::string name =
        out == "-" ? "vm_imgtool time decode F - (png_ref_decode)" : "vm_imgtool time decode F OUT.pam";
    if (tool > 0 && refTool > 0)
      vmbench::Report(name.c_str(), tool, refTool);
    else
      std::printf("vm_imgtool or png_ref_decode did not run\n");
  }
  fs::remove(file);
  fs::remove(pam);
  FinalizeImaging();
  return 0;
}
