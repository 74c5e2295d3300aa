// Decoding a 6000 x 4000 baseline JPEG (quality 90) through the library, against libjpeg-turbo's
// djpeg on the same file in the same run (libjpeg-turbo-progs, deps/bench.txt), and against a
// plain in-process libjpeg decode into a new block of the image's size.
#include <spawn.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "PhotoJpeg.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
// clang-format off
#include <jpeglib.h>
// clang-format on

extern char** environ;

using namespace imaging;

namespace {

using bench::MakeJpeg;

void PlainDecode(const std::vector<uint8_t>& data) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, data.data(), data.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_EXT_BGR;
  jpeg_start_decompress(&d);
  // A fresh zeroed block with huge pages, as the library's image memory gets.
  const size_t size = static_cast<size_t>(d.output_width) * d.output_height * 3;
  auto* pixels = static_cast<uint8_t*>(std::calloc(size, 1));
  const uintptr_t begin = (reinterpret_cast<uintptr_t>(pixels) + 4095) & ~uintptr_t{4095};
  madvise(reinterpret_cast<void*>(begin),
          (reinterpret_cast<uintptr_t>(pixels) + size - begin) & ~uintptr_t{4095}, MADV_HUGEPAGE);
  while (d.output_scanline < d.output_height) {
    JSAMPROW p = pixels + static_cast<size_t>(d.output_scanline) * d.output_width * 3;
    jpeg_read_scanlines(&d, &p, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  vmbench::Consume(pixels, size);
  std::free(pixels);
}

// CPU time (user + system) of the last Run, in ms.
double gChildCpuMs = 0;

bool Run(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv.data()), environ) != 0)
    return false;
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  gChildCpuMs = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double CpuNowMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Median wall time and median CPU time of runs; on a busy machine the CPU times are steadier.
struct Timing {
  double wall, cpu;
};
Timing Measure(int runs, const std::function<void()>& fn, bool child) {
  std::vector<double> cpu;
  const double wall = vmbench::MedianMs(runs, [&] {
    const double a = CpuNowMs();
    fn();
    cpu.push_back(child ? gChildCpuMs : CpuNowMs() - a);
  });
  std::sort(cpu.begin(), cpu.end());
  return {wall, cpu[cpu.size() / 2]};
}

// vm_imgtool beside this program, or "" when it is not there.
std::string ImgTool() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {};
  std::string dir(self, static_cast<size_t>(n));
  dir.erase(dir.find_last_of('/') + 1);
  const std::string tool = dir + "vm_imgtool";
  return access(tool.c_str(), X_OK) == 0 ? tool : std::string();
}

}  // namespace

int main() {
  constexpr int W = 6000, H = 4000, runs = 7;
  char dir[] = "/tmp/vm-bench-jpeg-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  const std::string path = std::string(dir) + "/photo.jpg";
  const std::vector<uint8_t> jpeg = MakeJpeg(W, H);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(jpeg.data(), 1, jpeg.size(), f) != jpeg.size()) return 1;
  std::fclose(f);
  std::printf("%d x %d baseline JPEG quality 90, %zu bytes, median of %d runs\n", W, H, jpeg.size(), runs);

  InitializeImaging();
  const Timing ours = Measure(
      runs,
      [&] {
        TImageData img;
        if (!LoadImageFromFile(path, img) || img.Width != W)
          std::printf("the library did not decode the file\n");
        FreeImage(img);
      },
      false);
  FinalizeImaging();
  const Timing plain = Measure(
      runs, [&] { PlainDecode(jpeg); }, false);
  auto line = [](const char* name, const Timing& t) {
    std::printf("%-40s wall %8.2f ms  cpu %8.2f ms\n", name, t.wall, t.cpu);
  };
  line("library, in this process", ours);
  line("plain libjpeg decode into a new block", plain);
  std::printf("ratio library / plain decode: wall %.2f, cpu %.2f\n", ours.wall / plain.wall,
              ours.cpu / plain.cpu);

  // The whole program, as djpeg is timed: start, decode, end.
  const std::string tool = ImgTool();
  Timing toolTime{0, 0};
  if (!tool.empty()) {
    toolTime = Measure(
        runs,
        [&] {
          Run({tool.c_str(), "decode", path.c_str(), "-"});
        },
        true);
    line("vm_imgtool decode FILE -", toolTime);
  }
  if (!Run({"djpeg", "-outfile", "/dev/null", path.c_str()})) {
    std::printf("djpeg not found (libjpeg-turbo-progs, deps/bench.txt): no djpeg ratio\n");
  } else {
    const Timing djpeg = Measure(
        runs,
        [&] {
          Run({"djpeg", "-outfile", "/dev/null", path.c_str()});
        },
        true);
    line("djpeg -outfile /dev/null", djpeg);
    std::printf("ratio library / djpeg: wall %.2f, cpu %.2f in process", ours.wall / djpeg.wall,
                ours.cpu / djpeg.cpu);
    if (!tool.empty())
      std::printf("; wall %.2f, cpu %.2f vm_imgtool", toolTime.wall / djpeg.wall, toolTime.cpu / djpeg.cpu);
    std::printf(" (goal <= 1.15)\n");
  }
  std::remove(path.c_str());
  rmdir(dir);
  return 0;
}
