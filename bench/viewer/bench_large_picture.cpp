// The largest picture the viewer takes (16384 x 16384, the pixel limit), plain grey, as deflate
// TIFFs in 256 strips, in 64 strips and in one strip, as a PNG and as a one-frame GIF (netpbm's
// pgmmake | pamtogif): `vemmix FILE` started on an X display with a window manager, timed until
// the screen's centre shows the grey, its peak memory (VmHWM) then and once it has gone quiet,
// against the rule of 2.2 x the 32-bit picture + 80 MB. The one-strip TIFF aims at no more than
// 2 x the time of the 64-strip one. One run of each, alternated when asked for more.
// bench_large_picture [rounds] (DISPLAY unset: an Xvfb of 1600 x 1000 of its own).
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <functional>

#include "../imaging/PngFile.h"
#include "OnScreen.h"

using namespace onscreen;

namespace {

constexpr int kSide = 16384;
constexpr uint8_t kGreyValue = 90;

bool MakeTiff(const std::string& path, uint32_t rowsPerStrip) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kSide));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kSide));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  std::vector<uint8_t> row(kSide, kGreyValue);
  bool ok = true;
  for (int y = 0; y < kSide && ok; ++y) ok = TIFFWriteScanline(t, row.data(), uint32_t(y), 0) == 1;
  TIFFClose(t);
  return ok;
}

bool MakePng(const std::string& path) {
  return bench::WritePng(path, kSide, kSide, PNG_COLOR_TYPE_GRAY,
                         [](int, uint8_t* row) { std::memset(row, kGreyValue, kSide); });
}

// The same grey as one GIF frame, written by netpbm.
bool MakeGif(const std::string& path) {
  const std::string cmd = "pgmmake " + std::to_string(kGreyValue / 255.0) + " " + std::to_string(kSide) +
                          " " + std::to_string(kSide) + " | pamtogif -quiet > '" + path + "'";
  if (std::system(cmd.c_str()) == 0 && fs::file_size(path) > 0) return true;
  fs::remove(path);
  return false;
}

struct Run {
  double shownMs = 0, peakAtShow = 0, peak = 0;
};

bool RunOnce(TestDisplay& screen, const std::string& file, Run& r) {
  screen.WaitClear();
  FreshProfile profile;
  const auto a = Clock::now();
  Process p = Spawn({ViewerProgram(), file}, profile.Environment());
  if (!p.Running()) return false;
  const bool shown = screen.WaitFor(kGrey, 300000, p.pid);
  r.shownMs = MsSince(a);
  r.peakAtShow = StatusBytes(p.pid, "VmHWM:");
  WaitIdle(p.pid, 500, 120000);
  r.peak = StatusBytes(p.pid, "VmHWM:");
  Stop(p);
  return shown;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  TestDisplay screen;
  if (!OpenBenchDisplay(screen)) return 1;
  const fs::path folder = BenchFolder("large");
  struct File {
    const char* name;
    std::string path;
    std::function<bool(const std::string&)> make;
  } files[] = {
      {"deflate TIFF, 256 strips", (folder / "grey.tif").string(), [](auto& p) { return MakeTiff(p, 64); }},
      {"deflate TIFF, 64 strips", (folder / "grey-64-strips.tif").string(),
       [](auto& p) { return MakeTiff(p, 256); }},
      {"deflate TIFF, one strip", (folder / "grey-1-strip.tif").string(),
       [](auto& p) { return MakeTiff(p, kSide); }},
      {"PNG", (folder / "grey.png").string(), MakePng},
      {"GIF", (folder / "grey.gif").string(), MakeGif},
  };
  constexpr int kFiles = int(std::size(files));
  for (const File& f : files)
    if (!fs::exists(f.path) && !f.make(f.path)) {
      std::fprintf(stderr, "cannot write %s (the GIF needs netpbm's pgmmake and pamtogif)\n", f.path.c_str());
      return 1;
    }
  const double allowed = 2.2 * double(kSide) * kSide * 4 + 80e6;
  std::vector<double> shown[kFiles], peak[kFiles];
  for (int i = 0; i < rounds; ++i)
    for (int k = 0; k < kFiles; ++k) {
      const int which = (i % 2) ? kFiles - 1 - k : k;
      Run r;
      if (!RunOnce(screen, files[which].path, r)) {
        std::fprintf(stderr, "the viewer did not show %s\n", files[which].path.c_str());
        return 1;
      }
      shown[which].push_back(r.shownMs);
      peak[which].push_back(r.peak);
    }
  std::printf(
      "%dx%d grey, %d round(s), load %.1f on %ld cores; rule 2.2 x the 32-bit picture + 80 MB = %.0f MB\n",
      kSide, kSide, rounds, LoadAverage(), sysconf(_SC_NPROCESSORS_ONLN), allowed / 1e6);
  for (int k = 0; k < kFiles; ++k)
    std::printf("  %-24s (%5.0f KB): on screen after %.1f s, peak %.0f MB = %.2f x the rule (aim <= 1.0)\n",
                files[k].name, double(fs::file_size(files[k].path)) / 1e3, Median(shown[k]) / 1e3,
                Median(peak[k]) / 1e6, Median(peak[k]) / allowed);
  std::printf("  one strip against 64 strips: %.2f x the time to screen (aim <= 2.0)\n",
              Median(shown[2]) / Median(shown[1]));
  return 0;
}
