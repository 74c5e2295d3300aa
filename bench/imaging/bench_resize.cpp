// Lanczos reduction of a 6000x4000 photograph-like picture to 1920x1280, whole program against
// whole program, taking turns, median of 5: `vm_imgtool resize IN.ppm OUT.ppm 1920 1280 lanczos`
// against `vips resize IN.ppm OUT.ppm 0.32 --kernel lanczos3` (libvips-tools): both start, read
// the same PPM, resize and write a PPM. Then vips on its own memory-mapped format (.v in, .v
// out), which saves it the PPM parsing: a second peer line. Both sides on all processors and
// held to one (vips with VIPS_CONCURRENCY=1).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchCommon.h"
#include "PhotoPixels.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"

using namespace imaging;
namespace fs = std::filesystem;

int main() {
  InitializeImaging();
  const fs::path dir = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                       ("vm_bench_resize_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string ppm = (dir / "in.ppm").string(), v = (dir / "in.v").string();
  {
    TImageData src;
    bench::MakePhoto(6000, 4000, src);
    ConvertImage(src, ifR8G8B8);
    if (!SaveImageToFile(ppm, src)) std::printf("cannot write %s\n", ppm.c_str());
    FreeImage(src);
  }
  const std::string tool = (fs::canonical("/proc/self/exe").parent_path() / "vm_imgtool").string();
  const bool vips = vmbench::HaveProgram("vips") &&
                    std::system(("vips copy " + ppm + " " + v + " >/dev/null 2>&1").c_str()) == 0;
  vmbench::PrintLoad();
  std::printf("6000x4000 -> 1920x1280 Lanczos, whole programs taking turns, median of 5\n");
  for (bool oneCore : {false, true}) {
    const std::string cores = oneCore ? "one core" : "all cores";
    std::vector<std::string> env;
    if (oneCore) env.push_back("VIPS_CONCURRENCY=1");
    const vmbench::Command ours{
        {tool, "resize", ppm, (dir / "ours.ppm").string(), "1920", "1280", "lanczos"}, {}, {}, {}, oneCore};
    if (!vips) {
      std::printf("%s: ours %.2f ms (vips not installed: apt-get install libvips-tools)\n", cores.c_str(),
                  vmbench::AlternatedMedians({ours}, 5)[0].Ms);
      continue;
    }
    const vmbench::Command samePpm{
        {"vips", "resize", ppm, (dir / "vips.ppm").string(), "0.32", "--kernel", "lanczos3"},
        env,
        {},
        {},
        oneCore};
    const vmbench::Command ownFormat{
        {"vips", "resize", v, (dir / "vips.v").string(), "0.32", "--kernel", "lanczos3"},
        env,
        {},
        {},
        oneCore};
    const auto m = vmbench::AlternatedMedians({ours, samePpm, ownFormat}, 5);
    vmbench::ReportProcesses("resize PPM -> PPM vs vips resize PPM -> PPM, " + cores, m[0], m[1]);
    vmbench::ReportProcesses("resize PPM -> PPM vs vips resize .v -> .v, " + cores, m[0], m[2]);
  }
  std::printf("  aim: all cores <= 1.0, one core <= 1.2\n");
  fs::remove_all(dir);
  FinalizeImaging();
  return 0;
}
