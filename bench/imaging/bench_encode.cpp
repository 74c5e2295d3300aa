// Saving photograph-like pictures, whole programs on the same pixels:
//   JPEG, quality 90, baseline, 6000x4000: `vm_imgtool encode IN.pam OUT.jpg` against `cjpeg`
//   reading a PPM;
//   PNG, level 5, Paeth rows, 3000x2000 (deflating noise is slow on both sides): `vm_imgtool encode IN.pam OUT.png` against `vips copy` from vips'
//   own memory-mapped format (vips on all cores and with VIPS_CONCURRENCY=1; vm_imgtool and
//   cjpeg use one core).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

bool Have(const char* probe) { return std::system(probe) == 0; }

double Program(const std::string& cmd, int runs = 5) {
  return vmbench::MedianMs(runs, [&] {
    if (std::system(cmd.c_str()) != 0) std::printf("failed: %s\n", cmd.c_str());
  });
}

}  // namespace

int main() {
  InitializeImaging();
  TImageData src;
  bench::MakePhoto(W, H, src);
  const char* tmp = std::getenv("TMPDIR");
  const std::string dir = tmp ? tmp : "/tmp";
  const std::string tag = dir + "/vm_bench_encode_" + std::to_string(::getpid());
  const std::string pam = tag + ".pam", ppm = tag + ".ppm",
                    raw = tag + ".raw", v = tag + ".v",
                    ourJpg = tag + "_ours.jpg", peerJpg = tag + "_peer.jpg",
                    ourPng = tag + "_ours.png", peerPng = tag + "_peer.png";
  vmtool::WritePam(pam, src);
  const std::string tool = (fs::read_symlink("/proc/self/exe").parent_path() / "vm_imgtool").string();
  std::printf("photograph-like pictures, whole programs, median of 5 (JPEG) and 3 (PNG) runs\n");

  const double ourJpeg = Program(tool + " encode " + pam + " " + ourJpg);
  if (Have("command -v cjpeg >/dev/null 2>&1")) {
    WriteBytes(ppm, src, false, "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n");
    const double cjpeg = Program("cjpeg -quality 90 -outfile " + peerJpg + " " + ppm);
    vmbench::Report("JPEG q90 encode vs cjpeg, one core", ourJpeg, cjpeg);
  } else {
    std::printf("JPEG q90 encode: ours %.2f ms (cjpeg not installed: no ratio)\n", ourJpeg);
  }

  // The PNG picture: a quarter of the pixels.
  TImageData small;
  bench::MakePhoto(W / 2, H / 2, small);
  vmtool::WritePam(pam, small);
  const double ourPngMs = Program(tool + " encode " + pam + " " + ourPng, 3);
  bool vips = Have("vips --version >/dev/null 2>&1");
  if (vips) {
    WriteBytes(raw, small, true, "");
    vips = Have(("vips rawload " + raw + " " + v + " " + std::to_string(W / 2) + " " + std::to_string(H / 2) + " 4")
                    .c_str());
  }
  if (vips) {
    const std::string save = "vips copy " + v + " '" + peerPng + "[compression=5,filter=paeth]'";
    vmbench::Report("PNG level 5 Paeth encode vs vips, all cores", ourPngMs, Program(save, 3));
    vmbench::Report("PNG level 5 Paeth encode vs vips, one core", ourPngMs, Program("VIPS_CONCURRENCY=1 " + save, 3));
  } else {
    std::printf("PNG level 5 Paeth encode: ours %.2f ms (vips not installed: no ratio)\n", ourPngMs);
  }
  FreeImage(small);
  for (const std::string& f : {pam, ppm, raw, v, ourJpg, peerJpg, ourPng, peerPng}) std::remove(f.c_str());
  FreeImage(src);
  FinalizeImaging();
  return 0;
}
