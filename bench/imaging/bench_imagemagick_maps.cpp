// Portable maps as ImageMagick writes them (`convert photo.jpg OUT.ppm`, and OUT.pam), from a
// photograph-like 6000x4000 JPEG, whole programs taking turns, medians of 9, CPU beside the
// wall time, output into a RAM-backed folder:
//   decode  `vm_imgtool decode F.ppm OUT.ppm` against netpbm's `ppmtoppm < F.ppm > OUT.ppm`
//   encode  `vm_imgtool encode F.ppm OUT.jpg` (and from the PAM) against `cjpeg -quality 90
//           -outfile OUT.jpg F.ppm` (both at the codec's default quality 90; the files compared)
// vm_imgtool and the peers use one core. bench_imagemagick_maps [--photo FILE.jpg]
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "PhotoJpeg.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 6000, kH = 4000, kRuns = 9;

void Row(const std::string& what, const vmbench::Command& ours, const vmbench::Command& peer) {
  const auto m = vmbench::AlternatedMedians({ours, peer}, kRuns);
  vmbench::ReportProcesses(what, m[0], m[1]);
  if (m[0].Ms >= 0 && m[1].Ms >= 0)
    std::printf("  CPU: ours %.0f ms (%.0f %% of its time)  peer %.0f ms (%.0f %%)\n", m[0].CpuMs,
                100 * m[0].CpuMs / m[0].Ms, m[1].CpuMs, 100 * m[1].CpuMs / m[1].Ms);
}

bool SameBytes(const std::string& a, const std::string& b) {
  return std::system(("cmp -s '" + a + "' '" + b + "'").c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string photo;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::string(argv[i]) == "--photo") photo = argv[i + 1];
  for (const char* p : {"/usr/bin/convert", "ppmtoppm", "cjpeg"})
    if (!vmbench::HaveProgram(p)) {
      std::printf("%s is not installed (deps/bench.txt)\n", p);
      return 1;
    }
  const fs::path out = (fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
                       ("vm_bench_maps_" + std::to_string(::getpid()));
  fs::create_directories(out);
  if (photo.empty()) {
    photo = (out / "photo.jpg").string();
    const std::vector<uint8_t> jpeg = bench::MakeJpeg(kW, kH);
    std::ofstream(photo, std::ios::binary)
        .write(reinterpret_cast<const char*>(jpeg.data()), static_cast<std::streamsize>(jpeg.size()));
  }
  const std::string ppm = (out / "im.ppm").string(), pam = (out / "im.pam").string();
  if (std::system(
          ("/usr/bin/convert '" + photo + "' '" + ppm + "' && /usr/bin/convert '" + photo + "' '" + pam + "'")
              .c_str()) != 0) {
    std::printf("ImageMagick could not write the maps\n");
    return 1;
  }
  const std::string tool = (fs::read_symlink("/proc/self/exe").parent_path() / "vm_imgtool").string();
  const std::string ourMap = (out / "ours.ppm").string(), peerMap = (out / "peer.ppm").string();
  const std::string ourJpg = (out / "ours.jpg").string(), peerJpg = (out / "peer.jpg").string();
  std::printf("maps ImageMagick wrote of %s, whole programs taking turns, median of %d\n", photo.c_str(),
              kRuns);
  vmbench::PrintLoad();
  Row("PPM -> PPM (ppmtoppm), one core", {{tool, "decode", ppm, ourMap}, {}, {}, {}, true},
      {{"ppmtoppm"}, {}, ppm, peerMap, true});
  std::printf("  the same pixels: %s\n", SameBytes(ourMap, peerMap) ? "yes" : "NO");
  const vmbench::Command cjpeg{{"cjpeg", "-quality", "90", "-outfile", peerJpg, ppm}, {}, {}, {}, true};
  Row("PPM -> JPEG q90 (cjpeg of the PPM), one core", {{tool, "encode", ppm, ourJpg}, {}, {}, {}, true},
      cjpeg);
  std::printf("  byte for byte cjpeg's: %s\n", SameBytes(ourJpg, peerJpg) ? "yes" : "NO");
  Row("PAM -> JPEG q90 (cjpeg of the PPM), one core", {{tool, "encode", pam, ourJpg}, {}, {}, {}, true},
      cjpeg);
  std::printf("  byte for byte cjpeg's: %s\n", SameBytes(ourJpg, peerJpg) ? "yes" : "NO");
  std::printf("  aim: ratio <= 1.0\n");
  fs::remove_all(out);
  return 0;
}
