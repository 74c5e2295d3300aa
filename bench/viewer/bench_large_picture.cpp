// The largest picture the viewer takes (16384 x 16384, the pixel limit): a detailed picture
// (noise from 2 to 1024 pixels, sharp-edged discs and grain, in the 256 colours of one tint) as
// deflate TIFFs in 256 strips, in 64 strips and in one strip, as a PNG and as a one-frame GIF, all
// with those colours as their palette. `vemmix FILE` started on an X display with a window
// manager, timed until the screen shows the picture as it looks once settled (a grid of points
// over its middle, taken from a first start that is not timed: a plain or reduced copy, a
// placeholder or the window's background do not count), its peak memory (VmHWM) then and once
// it has gone quiet, against the rule of 2.2 x the 32-bit picture + 80 MB. The one-strip TIFF
// aims at no more than 2 x the time of the 64-strip one. One timed run of each, alternated when
// asked for more.
// bench_large_picture [rounds] (DISPLAY unset: an Xvfb of 1600 x 1000 of its own).
#include <gif_lib.h>
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "../imaging/PngFile.h"
#include "OnScreen.h"

using namespace onscreen;

namespace {

constexpr int kSide = 16384;
constexpr int kTint = 0;
constexpr uint32_t kSeed = 7;

// The picture's colour indices, made once for every file that is missing.
class Levels {
public:
  const uint8_t* Row(int y) {
    if (FLevels.empty()) {
      std::printf("making the %d x %d picture once...\n", kSide, kSide);
      std::fflush(stdout);
      FLevels.resize(size_t(kSide) * kSide);
      DetailedPhoto photo(kSide, kSide, kTint, kSeed);
      for (int r = 0; r < kSide; ++r) photo.Levels(r, FLevels.data() + size_t(r) * kSide);
    }
    return FLevels.data() + size_t(y) * kSide;
  }

private:
  std::vector<uint8_t> FLevels;
};

bool MakeTiff(const std::string& path, uint32_t rowsPerStrip, Levels& levels) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(kSide));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(kSide));
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_PALETTE);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rowsPerStrip);
  const std::vector<uint8_t> palette = TintedPalette(kTint);
  std::vector<uint16_t> map[3];
  for (int c = 0; c < 3; ++c)
    for (int i = 0; i < 256; ++i) map[c].push_back(uint16_t(palette[3 * size_t(i) + size_t(c)] * 257));
  TIFFSetField(t, TIFFTAG_COLORMAP, map[0].data(), map[1].data(), map[2].data());
  bool ok = true;
  for (int y = 0; y < kSide && ok; ++y)
    ok = TIFFWriteScanline(t, const_cast<uint8_t*>(levels.Row(y)), uint32_t(y), 0) == 1;
  TIFFClose(t);
  return ok;
}

bool MakePng(const std::string& path, Levels& levels) {
  const std::vector<uint8_t> palette = TintedPalette(kTint);
  std::vector<png_color> colours;
  for (int i = 0; i < 256; ++i)
    colours.push_back({palette[3 * size_t(i)], palette[3 * size_t(i) + 1], palette[3 * size_t(i) + 2]});
  return bench::WritePng(
      path, kSide, kSide, PNG_COLOR_TYPE_PALETTE,
      [&](int y, uint8_t* row) { std::memcpy(row, levels.Row(y), kSide); }, colours);
}

bool MakeGif(const std::string& path, Levels& levels) {
  int error = 0;
  GifFileType* gif = EGifOpenFileName(path.c_str(), false, &error);
  if (!gif) return false;
  const std::vector<uint8_t> palette = TintedPalette(kTint);
  GifColorType colours[256];
  for (int i = 0; i < 256; ++i)
    colours[i] = {palette[3 * size_t(i)], palette[3 * size_t(i) + 1], palette[3 * size_t(i) + 2]};
  ColorMapObject* map = GifMakeMapObject(256, colours);
  bool ok = map && EGifPutScreenDesc(gif, kSide, kSide, 8, 0, map) == GIF_OK &&
            EGifPutImageDesc(gif, 0, 0, kSide, kSide, false, nullptr) == GIF_OK;
  for (int y = 0; y < kSide && ok; ++y)
    ok = EGifPutLine(gif, const_cast<GifPixelType*>(levels.Row(y)), kSide) == GIF_OK;
  GifFreeMapObject(map);
  return EGifCloseFile(gif, &error) == GIF_OK && ok;
}

struct Run {
  double shownMs = 0, peakAtShow = 0, peak = 0;
};

bool RunOnce(TestDisplay& screen, const std::string& file, const PictureProbe& probe, Run& r) {
  screen.WaitNoPhoto();
  FreshProfile profile;
  const auto a = Clock::now();
  Process p = Spawn({ViewerProgram(), file}, profile.Environment());
  if (!p.Running()) return false;
  int ended = -1;
  const bool shown = screen.WaitForPicture(probe, 300000, p.pid, &ended);
  if (ended != -1) p.pid = -1;
  r.shownMs = MsSince(a);
  r.peakAtShow = StatusBytes(p.pid, "VmHWM:");
  WaitIdle(p.pid, 500, 120000);
  r.peak = StatusBytes(p.pid, "VmHWM:");
  Stop(p);
  return shown;
}

// The picture as it looks once settled, from a start that is not timed; empty when it did not
// come or its probe would pass a flattering copy.
PictureProbe ProbeOf(TestDisplay& screen, const std::string& file) {
  screen.WaitNoPhoto();
  FreshProfile profile;
  Process p = Spawn({ViewerProgram(), file}, profile.Environment());
  PictureProbe probe;
  FlatteringShares f;
  for (int tries = 0; tries < 100 && probe.Empty() && p.Running(); ++tries) {
    WaitIdle(p.pid, 500, 300000);
    probe = screen.Settled(kTint, &f);
  }
  Stop(p);
  if (!probe.Empty() && !f.Tells()) {
    std::fprintf(stderr, "the probe of %s would pass a blurred or reduced copy (%.2f, %.2f)\n", file.c_str(),
                 f.blurred, f.halved);
    return {};
  }
  return probe;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
  TestDisplay screen;
  if (!OpenBenchDisplay(screen)) return 1;
  const fs::path folder = BenchFolder("large");
  Levels levels;
  struct File {
    const char* name;
    std::string path;
    std::function<bool(const std::string&)> make;
  } files[] = {
      {"deflate TIFF, 256 strips", (folder / "detailed.tif").string(),
       [&](auto& p) { return MakeTiff(p, 64, levels); }},
      {"deflate TIFF, 64 strips", (folder / "detailed-64-strips.tif").string(),
       [&](auto& p) { return MakeTiff(p, 256, levels); }},
      {"deflate TIFF, one strip", (folder / "detailed-1-strip.tif").string(),
       [&](auto& p) { return MakeTiff(p, kSide, levels); }},
      {"PNG", (folder / "detailed.png").string(), [&](auto& p) { return MakePng(p, levels); }},
      {"GIF", (folder / "detailed.gif").string(), [&](auto& p) { return MakeGif(p, levels); }},
  };
  constexpr int kFiles = int(std::size(files));
  for (const File& f : files)
    if (!fs::exists(f.path) || fs::file_size(f.path) == 0) {
      const std::string part = f.path + ".part";
      if (!f.make(part)) {
        std::fprintf(stderr, "cannot write %s\n", f.path.c_str());
        return 1;
      }
      fs::rename(part, f.path);
    }
  PictureProbe probes[kFiles];
  for (int k = 0; k < kFiles; ++k) {
    probes[k] = ProbeOf(screen, files[k].path);
    if (probes[k].Empty()) {
      std::fprintf(stderr, "the viewer did not show %s\n", files[k].path.c_str());
      return 1;
    }
  }
  const double allowed = 2.2 * double(kSide) * kSide * 4 + 80e6;
  std::vector<double> shown[kFiles], peakAtShow[kFiles], peak[kFiles];
  const double load0 = LoadAverage();
  for (int i = 0; i < rounds; ++i)
    for (int k = 0; k < kFiles; ++k) {
      const int which = (i % 2) ? kFiles - 1 - k : k;
      Run r;
      if (!RunOnce(screen, files[which].path, probes[which], r)) {
        std::fprintf(stderr, "the viewer did not show %s (%.0f %% of its probe)\n", files[which].path.c_str(),
                     100 * screen.ProbeShare(probes[which]));
        return 1;
      }
      shown[which].push_back(r.shownMs);
      peakAtShow[which].push_back(r.peakAtShow);
      peak[which].push_back(r.peak);
    }
  std::printf(
      "%dx%d detailed, 256 colours, %d round(s), load %.1f-%.1f on %ld cores; probes of %zu points; rule 2.2 "
      "x the 32-bit picture + 80 MB = %.0f MB\n",
      kSide, kSide, rounds, load0, LoadAverage(), sysconf(_SC_NPROCESSORS_ONLN), probes[0].want.size(),
      allowed / 1e6);
  for (int k = 0; k < kFiles; ++k)
    std::printf(
        "  %-24s (%6.0f MB): on screen after %.1f s, peak %.0f MB then, %.0f MB once quiet = %.2f x the rule "
        "(aim <= 1.0)\n",
        files[k].name, double(fs::file_size(files[k].path)) / 1e6, Median(shown[k]) / 1e3,
        Median(peakAtShow[k]) / 1e6, Median(peak[k]) / 1e6, Median(peak[k]) / allowed);
  std::printf("  one strip against 64 strips: %.2f x the time to screen (aim <= 2.0)\n",
              Median(shown[2]) / Median(shown[1]));
  return 0;
}
