// Canvas filters on a 6000x4000 ifA8R8G8B8 picture beside libvips (libvips-tools) in the same
// run: a 3x3 box convolution against `vips conv` with the same integer mask, and a gamma
// correction against `vips gamma`. The vips runs work from and to its own format in a
// RAM-backed folder; `vips copy` of the same picture is shown as the cost of that I/O. vips
// runs once with its default threads and once with one thread (our library is single-threaded);
// processor times (user + system) are shown too, as the machine may be shared.
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingCanvases.h"
#include "imaging/ImagingInit.h"

using namespace imaging;

namespace {

TImageData Picture(int w, int h) {
  TImageData img;
  NewImage(w, h, ifA8R8G8B8, img);
  auto* p = static_cast<uint8_t*>(img.Bits);
  uint32_t seed = 777;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      seed = seed * 1103515245 + 12345;
      uint8_t* q = p + (static_cast<size_t>(y) * w + x) * 4;
      q[0] = static_cast<uint8_t>(120 + 90 * std::sin(x / 311.0) + ((seed >> 16) & 7));
      q[1] = static_cast<uint8_t>(128 + 100 * std::cos(y / 197.0));
      q[2] = static_cast<uint8_t>((x + y) * 255 / (w + h));
      q[3] = 255;
    }
  return img;
}

bool Have(const char* tool) {
  return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0;
}

double ChildrenCpuMs() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}
double OwnCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Wall time of the command, and in `cpu` its processor time (user + system), both medians.
double ToolMs(const std::string& cmd, int runs, double& cpu) {
  std::vector<double> cpus;
  const double wall = vmbench::MedianMs(runs, [&] {
    const double before = ChildrenCpuMs();
    if (std::system(cmd.c_str()) != 0) std::printf("failed: %s\n", cmd.c_str());
    cpus.push_back(ChildrenCpuMs() - before);
  });
  std::sort(cpus.begin(), cpus.end());
  cpu = cpus[cpus.size() / 2];
  return wall;
}

}  // namespace

int main() {
  InitializeImaging();
  const int w = 6000, h = 4000, runs = 5;
  const std::string dir =
      (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
      "/vm_bench_canvas." + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  TImageData img = Picture(w, h);
  const bool vips = Have("vips");
  if (vips) {
    // BGRA bytes as a 4-band raw picture, then vips's own format.
    std::ofstream(dir + "/in.raw", std::ios::binary).write(static_cast<const char*>(img.Bits), img.Size);
    std::ofstream(dir + "/box.mat") << "3 3 9 0\n1 1 1\n1 1 1\n1 1 1\n";
    const std::string make = "vips rawload " + dir + "/in.raw " + dir + "/in.v " + std::to_string(w) + " " +
                             std::to_string(h) + " 4";
    if (std::system(make.c_str()) != 0) std::printf("vips rawload failed\n");
  }

  const TConvolutionFilter3x3 box{{1, 1, 1, 1, 1, 1, 1, 1, 1}, 9, 0.0f};
  struct Case {
    const char* name;
    void (*run)(TImagingCanvas&, const TConvolutionFilter3x3&);
    std::string vipsArgs;
  };
  const Case cases[] = {
      {"6000x4000 3x3 convolution",
       [](TImagingCanvas& c, const TConvolutionFilter3x3& f) { c.ApplyConvolution3x3(f); },
       "conv " + dir + "/in.v " + dir + "/out.v " + dir + "/box.mat --precision integer"},
      {"6000x4000 gamma 2.2",
       [](TImagingCanvas& c, const TConvolutionFilter3x3&) { c.GammaCorection(2.2f, 2.2f, 2.2f); },
       "gamma " + dir + "/in.v " + dir + "/out.v --exponent 2.2"},
  };
  for (const Case& k : cases) {
    TImageData work;
    CloneImage(img, work);
    TFastARGB32Canvas canvas(&work);
    std::vector<double> cpus;
    const double ours = vmbench::MedianMs(runs, [&] {
      const double before = OwnCpuMs();
      k.run(canvas, box);
      cpus.push_back(OwnCpuMs() - before);
    });
    std::sort(cpus.begin(), cpus.end());
    const double oursCpu = cpus[cpus.size() / 2];
    vmbench::Consume(work.Bits, static_cast<size_t>(work.Size));
    FreeImage(work);
    if (!vips) {
      std::printf("%-44s ours %9.2f ms (vips not installed)\n", k.name, ours);
      continue;
    }
    double cpu = 0, cpu1 = 0;
    const double ref = ToolMs("vips " + k.vipsArgs, runs, cpu);
    const double ref1 = ToolMs("VIPS_CONCURRENCY=1 vips " + k.vipsArgs, runs, cpu1);
    vmbench::Report((std::string(k.name) + " vs vips").c_str(), ours, ref);
    vmbench::Report((std::string(k.name) + " vs vips, 1 thread").c_str(), ours, ref1);
    vmbench::Report((std::string(k.name) + " CPU vs vips CPU, 1 thread").c_str(), oursCpu, cpu1);
  }
  if (vips) {
    double cpu = 0;
    const double copy = ToolMs("VIPS_CONCURRENCY=1 vips copy " + dir + "/in.v " + dir + "/out.v", runs, cpu);
    std::printf("%-44s %9.2f ms, CPU %.2f ms (part of every vips figure)\n", "vips copy of the picture", copy,
                cpu);
  }
  FreeImage(img);
  std::filesystem::remove_all(dir);
  FinalizeImaging();
  return 0;
}
