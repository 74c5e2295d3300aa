// Saving photograph-like pictures, whole programs on the same pixels:
//   JPEG, quality 90, baseline, 6000x4000: `vm_imgtool encode IN.pam OUT.jpg` (rows streamed
//   from the file to the encoder) against `cjpeg` reading a PPM, and both files compared;
//   PNG, level 5, Paeth rows, 3000x2000 (deflating noise is slow on both sides), the same colour
//   type on both sides: RGB, `vm_imgtool encode IN.ppm OUT.png` against `vips copy IN.ppm
//   OUT.png`, the same file read, and vips also from its own format (its PPM reader is slow);
//   RGBA, `vm_imgtool encode IN.pam OUT.png` against `vips copy`
//   from vips' own memory-mapped format (vips on all cores and with VIPS_CONCURRENCY=1;
//   vm_imgtool and cjpeg use one core). Taking turns, medians.
#include <unistd.h>

#include <algorithm>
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

  vmbench::PrintLoad();
  const vmbench::Command ourJpeg{{tool, "encode", pam, ourJpg}};
  if (vmbench::HaveProgram("cjpeg")) {
    WriteBytes(ppm, src, false, "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n");
    const auto m =
        vmbench::AlternatedMedians({ourJpeg, {{"cjpeg", "-quality", "90", "-outfile", peerJpg, ppm}}}, 7);
    vmbench::ReportProcesses("JPEG q90 encode vs cjpeg, one core", m[0], m[1]);
    std::printf("JPEG files byte for byte the same as cjpeg's: %s\n",
                SameBytes(ourJpg, peerJpg) ? "yes" : "NO");
  } else {
    std::printf("JPEG q90 encode: ours %.2f ms (cjpeg not installed: no ratio)\n",
                vmbench::AlternatedMedians({ourJpeg}, 7)[0].Ms);
  }

  // The PNG pictures: a quarter of the pixels.
  TImageData small;
  bench::MakePhoto(W / 2, H / 2, small);
  const std::string size = std::to_string(W / 2) + " " + std::to_string(H / 2);
  const bool vips = vmbench::HaveProgram("vips");
  auto pngRows = [&](const std::string& what, const std::string& in, const std::string& peerIn) {
    const vmbench::Command ours{{tool, "encode", in, ourPngFile}};
    if (!vips) {
      std::printf("%s: ours %.2f ms (vips not installed: no ratio)\n", what.c_str(),
                  vmbench::AlternatedMedians({ours}, 3)[0].Ms);
      return;
    }
    const vmbench::Command save{{"vips", "copy", peerIn, peerPng + "[compression=5,filter=paeth]"}};
    const vmbench::Command single{save.Args, {"VIPS_CONCURRENCY=1"}};
    const auto m = vmbench::AlternatedMedians({ours, save, single}, 3);
    vmbench::ReportProcesses(what + " vs vips, all cores", m[0], m[1]);
    vmbench::ReportProcesses(what + " vs vips, one core", m[0], m[2]);
  };
  // RGB: both read the same PPM and write an RGB PNG; vips also from its own format, which
  // spares it its PPM reader (both figures are given).
  WriteBytes(ppm, small, false, "P6\n" + size + "\n255\n");
  pngRows("PNG RGB level 5 Paeth encode, vips from the PPM", ppm, ppm);
  const std::string rgbV = tag + "_rgb.v";
  if (vips && std::system(("vips copy " + ppm + " " + rgbV).c_str()) == 0)
    pngRows("PNG RGB level 5 Paeth encode, vips from .v", ppm, rgbV);
  // RGBA: ours from a PAM, vips from its own format.
  vmtool::WritePam(pam, small);
  WriteBytes(raw, small, true, "");
  if (vips && std::system(("vips rawload " + raw + " " + v + " " + size + " 4").c_str()) == 0)
    pngRows("PNG RGBA level 5 Paeth encode", pam, v);
  FreeImage(small);
  for (const std::string& f : {pam, ppm, raw, v, rgbV, ourJpg, peerJpg, ourPngFile, peerPng})
    std::remove(f.c_str());
  FreeImage(src);
  FinalizeImaging();
  return 0;
}
