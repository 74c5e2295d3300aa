// The whole program: `vm_imgtool decode FILE OUT.pam` of a 6000x4000 photo-like JPEG (decode,
// 8-bit RGBA, written out) beside `vips bandjoin_const FILE OUT.v 255`, the same work by the
// fastest peer on this machine, in alternating runs. bench_decode_tool [file.jpg]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "PhotoJpeg.h"

namespace fs = std::filesystem;

namespace {
double RunMs(const std::string& cmd) {
  const auto a = std::chrono::steady_clock::now();
  if (std::system(cmd.c_str()) != 0) return -1;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - a).count();
}
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
  const fs::path dir = fs::temp_directory_path() / ("vm_bench_decode_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::string file = argc > 1 ? argv[1] : (dir / "photo.jpg").string();
  if (argc <= 1) {
    const std::vector<uint8_t> jpeg = bench::MakeJpeg(6000, 4000);
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  }
  const std::string tool = (fs::canonical("/proc/self/exe").parent_path() / "vm_imgtool").string();
  const std::string ours = "'" + tool + "' decode '" + file + "' '" + (dir / "out.pam").string() + "'";
  const std::string peer = "vips bandjoin_const '" + file + "' '" + (dir / "out.v").string() + "' 255";
  std::vector<double> t, r;
  for (int i = 0; i < 7; ++i) {
    t.push_back(RunMs(ours));
    r.push_back(RunMs(peer));
  }
  fs::remove_all(dir);
  if (*std::min_element(t.begin(), t.end()) < 0 || *std::min_element(r.begin(), r.end()) < 0) {
    std::printf("vm_imgtool or vips (libvips-tools) did not run\n");
    return 1;
  }
  vmbench::Report("JPEG 24 MP -> RGBA file (vips bandjoin_const)", Median(t), Median(r));
  std::printf("  aim: ratio <= 1.0\n");
  return 0;
}
