// Saving photograph-like pictures, whole programs on the same pixels:
//   JPEG, quality 90, baseline, 6000x4000: `vm_imgtool encode IN.pam OUT.jpg` (rows streamed
//   from the file to the encoder) against `cjpeg` reading a PPM, and both files compared;
//   PNG, level 5, Paeth rows, 3000x2000 (deflating noise is slow on both sides): `vm_imgtool encode IN.pam
//   OUT.png` against `vips copy` from vips' own memory-mapped format (vips on all cores and with
//   VIPS_CONCURRENCY=1; vm_imgtool and cjpeg use one core).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "Pam.h"
#include "PhotoPixels.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "rtl/Streams.h"

using namespace imaging;
namespace fs = std::filesystem;

namespace {

constexpr int W = 6000, H = 4000;

// The pixels as red-green-blue(-alpha) bytes.
void WriteBytes(const std::string& path, const TImageData& img, bool alpha, const std::string& header) {
  std::string out = header;
  const size_t head = out.size(), n = static_cast<size_t>(img.Width) * img.Height, d = alpha ? 4 : 3;
  out.resize(head + n * d);
  const auto* p = static_cast<const uint8_t*>(img.Bits);
  for (size_t i = 0; i < n; ++i) {
    out[head + i * d] = static_cast<char>(p[i * 4 + 2]);
    out[head + i * d + 1] = static_cast<char>(p[i * 4 + 1]);
    out[head + i * d + 2] = static_cast<char>(p[i * 4]);
    if (alpha) out[head + i * d + 3] = static_cast<char>(p[i * 4 + 3]);
  }
  rtl::TFileStream f(path, rtl::fmCreate);
  f.WriteBuffer(out.data(), static_cast<int64_t>(out.size()));
}

bool SameBytes(const std::string& a, const std::string& b) {
  rtl::TMemoryStream x, y;
  x.LoadFromFile(a);
  y.LoadFromFile(b);
  return x.Size() == y.Size() && std::memcmp(x.Memory(), y.Memory(), static_cast<size_t>(x.Size())) == 0;
}

bool Have(const char* probe) { return std::system(probe) == 0; }

// A program run straight (no shell in between), its arguments and extra environment.
struct Command {
  std::vector<std::string> Args;
  std::vector<std::string> Env = {};
};

double RunMs(const Command& c) {
  std::vector<char*> argv, envp;
  for (const std::string& a : c.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const std::string& e : c.Env) envp.push_back(const_cast<char*>(e.c_str()));  // found first
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  envp.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid;
  int status = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) == 0) waitpid(pid, &status, 0);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) std::printf("failed: %s\n", c.Args[0].c_str());
  return ms;
}

// The commands take turns, run after run, so that a change in the machine's load falls on all
// of them alike; the median of each.
std::vector<double> Medians(const std::vector<Command>& commands, int runs) {
  std::vector<std::vector<double>> t(commands.size());
  for (int r = 0; r < runs; ++r)
    for (size_t i = 0; i < commands.size(); ++i) t[i].push_back(RunMs(commands[i]));
  std::vector<double> m;
  for (auto& v : t) {
    std::sort(v.begin(), v.end());
    m.push_back(v[v.size() / 2]);
  }
  return m;
}

}  // namespace

int main() {
  InitializeImaging();
  TImageData src;
  bench::MakePhoto(W, H, src);
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp ? tmp : "/tmp";
  const std::string tag = dir + "/vm_bench_encode_" + std::to_string(::getpid());
  const std::string pam = tag + ".pam", ppm = tag + ".ppm", raw = tag + ".raw", v = tag + ".v",
                    ourJpg = tag + "_ours.jpg", peerJpg = tag + "_peer.jpg", ourPngFile = tag + "_ours.png",
                    peerPng = tag + "_peer.png";
  vmtool::WritePam(pam, src);
  const std::string tool = (fs::read_symlink("/proc/self/exe").parent_path() / "vm_imgtool").string();
  std::printf("photograph-like pictures, whole programs taking turns, median of 7 (JPEG) and 3 (PNG) runs\n");

  const Command ourJpeg{{tool, "encode", pam, ourJpg}};
  if (Have("command -v cjpeg >/dev/null 2>&1")) {
    WriteBytes(ppm, src, false, "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n");
    const std::vector<double> m =
        Medians({ourJpeg, {{"cjpeg", "-quality", "90", "-outfile", peerJpg, ppm}}}, 7);
    vmbench::Report("JPEG q90 encode vs cjpeg, one core", m[0], m[1]);
    std::printf("JPEG files byte for byte the same as cjpeg's: %s\n",
                SameBytes(ourJpg, peerJpg) ? "yes" : "NO");
  } else {
    std::printf("JPEG q90 encode: ours %.2f ms (cjpeg not installed: no ratio)\n", Medians({ourJpeg}, 7)[0]);
  }

  // The PNG picture: a quarter of the pixels.
  TImageData small;
  bench::MakePhoto(W / 2, H / 2, small);
  vmtool::WritePam(pam, small);
  const Command ourPng{{tool, "encode", pam, ourPngFile}};
  bool vips = Have("vips --version >/dev/null 2>&1");
  if (vips) {
    WriteBytes(raw, small, true, "");
    vips = Have(("vips rawload " + raw + " " + v + " " + std::to_string(W / 2) + " " + std::to_string(H / 2) + " 4")
                    .c_str());
  }
  if (vips) {
    const Command save{{"vips", "copy", v, peerPng + "[compression=5,filter=paeth]"}};
    const Command single{save.Args, {"VIPS_CONCURRENCY=1"}};
    const std::vector<double> m = Medians({ourPng, save, single}, 3);
    vmbench::Report("PNG level 5 Paeth encode vs vips, all cores", m[0], m[1]);
    vmbench::Report("PNG level 5 Paeth encode vs vips, one core", m[0], m[2]);
  } else {
    std::printf("PNG level 5 Paeth encode: ours %.2f ms (vips not installed: no ratio)\n",
                Medians({ourPng}, 3)[0]);
  }
  FreeImage(small);
  for (const std::string& f : {pam, ppm, raw, v, ourJpg, peerJpg, ourPngFile, peerPng})
    std::remove(f.c_str());
  FreeImage(src);
  FinalizeImaging();
  return 0;
}
