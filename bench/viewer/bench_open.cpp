// The next photo on screen: the viewer started on the first photo of a folder of detailed photos
// (detail at every scale, a different picture each) of different sizes and orientations, from
// 24 MP camera photos down to ones that fit the view, on an X display with a window manager
// (xcb, not offscreen); each step is a Page Down key sent through the XTest extension, timed
// until the screen shows the next photo as it looks once settled (a grid of points over the
// middle of the view, taken in a first pass that is not timed: a placeholder or a reduced copy
// does not count). Before each step djpeg decodes the file the step opens (a whole process
// writing its picture to /dev/null), so that a busy machine slows both alike; the viewer is let
// finish what the previous picture started before the key. Every step's ratio to djpeg of its
// file is printed, then the median and the worst, and the same for the time until the viewer
// is quiet again with the whole picture decoded; beside them the CPU time both used, which a
// busy machine disturbs less.
// bench_open [passes] (DISPLAY unset: an Xvfb of 1600 x 1000 of its own).
#include "OnScreen.h"

using namespace onscreen;

namespace {

struct Size {
  int w, h;
};
// Landscape and portrait, camera and phone sizes, and photos that fit the view or nearly do:
// the default window's view is about 930 x 490.
constexpr Size kSizes[] = {{6000, 4000}, {4000, 6000}, {2400, 1600}, {4032, 3024}, {1280, 800},
                           {3024, 4032}, {800, 450},   {5472, 3648}, {3648, 5472}, {4000, 3000}};
constexpr int kCount = int(sizeof kSizes / sizeof kSizes[0]);

double Largest(const std::vector<double>& v) {
  return v.empty() ? std::nan("") : *std::max_element(v.begin(), v.end());
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  TestDisplay screen;
  if (!OpenBenchDisplay(screen)) return 1;
  const fs::path folder = BenchFolder("open-detailed");
  std::vector<std::string> files;
  std::vector<PhotoSpec> specs;
  for (int i = 0; i < kCount; ++i) {
    char name[48];
    std::snprintf(name, sizeof name, "%02d-%dx%d.jpg", i, kSizes[i].w, kSizes[i].h);
    files.push_back((folder / name).string());
    specs.push_back({files.back(), kSizes[i].w, kSizes[i].h, i % kPhotoTintCount, uint32_t(100 + i)});
  }
  if (!EnsureDetailedPhotos(specs)) {
    std::fprintf(stderr, "cannot write the photos into %s\n", folder.c_str());
    return 1;
  }
  if (std::isnan(TimeRun({"djpeg", "-outfile", "/dev/null", files[0]}))) {
    std::fprintf(stderr, "djpeg is missing (libjpeg-turbo-progs)\n");
    return 1;
  }

  FreshProfile profile;
  Process viewer = Spawn({ViewerProgram(), files[0]}, profile.Environment());
  auto fail = [&](const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    Stop(viewer);
    return 1;
  };
  if (!viewer.Running()) return fail("the viewer did not start");

  // The pass that is not timed: each photo settled on screen gives its probe; the files come
  // into the page cache.
  std::vector<PictureProbe> probes(kCount);
  FlatteringShares flattering{0, 0};
  for (int i = 0; i < kCount; ++i) {
    if (i > 0) screen.Key(XK_Next);
    FlatteringShares f;
    for (int tries = 0; tries < 100 && probes[size_t(i)].Empty(); ++tries) {
      WaitIdle(viewer.pid, 500, 30000);
      probes[size_t(i)] = screen.Settled(i % kPhotoTintCount, &f);
    }
    if (probes[size_t(i)].Empty()) return fail("the viewer did not show " + files[size_t(i)]);
    if (!f.Tells())
      return fail("the probe of " + files[size_t(i)] + " would pass a blurred or reduced copy (" +
                  std::to_string(f.blurred) + ", " + std::to_string(f.halved) + ")");
    flattering.blurred = std::max(flattering.blurred, f.blurred);
    flattering.halved = std::max(flattering.halved, f.halved);
  }
  std::printf(
      "probes of %zu points; the most a copy of a settled photo would match: blurred over 5 x 5 %.0f %%, "
      "at half size %.0f %% (shown: %.0f %%)\n",
      probes[0].want.size(), 100 * flattering.blurred, 100 * flattering.halved, 100 * kShownShare);
  screen.Key(XK_Next);
  if (!screen.WaitForPicture(probes[0], 20000, viewer.pid)) return fail("the first photo did not come back");

  const double load0 = LoadAverage();
  std::vector<double> steps, refs, ratios, wholes, cpuRatios, wholeCpuRatios;
  std::vector<std::vector<double>> stepsOf(kCount), wholesOf(kCount);  // ratios, photo by photo
  double peak = 0, worst = 0;
  int at = 0;
  for (int s = 0; s < passes * kCount; ++s) {
    const int next = (at + 1) % kCount;
    const RunTimes djpeg = TimeRunFully({"djpeg", "-outfile", "/dev/null", files[size_t(next)]});
    const double ref = djpeg.wall;
    WaitIdle(viewer.pid, 150, 10000);
    const double cpu0 = CpuMs(viewer.pid);
    const auto a = screen.Key(XK_Next);
    int ended = -1;
    if (!screen.WaitForPicture(probes[size_t(next)], 20000, viewer.pid, &ended)) {
      if (ended != -1) viewer.pid = -1;
      return fail("step " + std::to_string(s) + ": " + files[size_t(next)] +
                  (ended != -1 ? " did not come on screen: the viewer ended"
                               : " did not come on screen (" +
                                     std::to_string(int(100 * screen.ProbeShare(probes[size_t(next)]))) +
                                     " % of its probe)"));
    }
    const double step = MsSince(a);
    // CPU time depends less on the machine's load than the wall time: the viewer's (all its
    // threads) against djpeg's.
    const double stepCpu = CpuMs(viewer.pid) - cpu0;
    cpuRatios.push_back(stepCpu / djpeg.cpu);
    steps.push_back(step);
    refs.push_back(ref);
    ratios.push_back(step / ref);
    stepsOf[size_t(next)].push_back(step / ref);
    at = next;
    // A picture larger than its view shows its visible part first: the rest follows after the
    // paint, and the viewer is quiet once the whole picture is there.
    const double whole = std::max(
        step, std::chrono::duration<double, std::milli>(WaitIdle(viewer.pid, 300, 10000) - a).count());
    wholes.push_back(whole / ref);
    wholesOf[size_t(next)].push_back(whole / ref);
    const double wholeCpu = CpuMs(viewer.pid) - cpu0;
    wholeCpuRatios.push_back(wholeCpu / djpeg.cpu);
    // The rule of the picture on show: 2.2 x its 32-bit pixels + 80 MB.
    const double rss = StatusBytes(viewer.pid, "VmRSS:");
    const double rule = rss / (2.2 * kSizes[next].w * kSizes[next].h * 4 + 80e6);
    peak = std::max(peak, rss);
    worst = std::max(worst, rule);
    std::printf(
        "  %-20s %4.0f ms, djpeg %4.0f ms, %.2f; whole picture %4.0f ms, %.2f; CPU %3.0f / %3.0f ms, djpeg "
        "%3.0f ms; then %3.0f MB = %.2f x its rule\n",
        fs::path(files[size_t(next)]).filename().c_str(), step, ref, step / ref, whole, whole / ref, stepCpu,
        wholeCpu, djpeg.cpu, rss / 1e6, rule);
    std::fflush(stdout);
  }
  const double load1 = LoadAverage();
  const double hwm = StatusBytes(viewer.pid, "VmHWM:");
  Stop(viewer);

  std::printf("next photo on screen, %d steps over %d photos, load %.1f-%.1f on %ld cores\n",
              int(steps.size()), kCount, load0, load1, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("  photo by photo, median over the passes of step / djpeg and whole picture / djpeg:\n");
  for (int i = 0; i < kCount; ++i)
    std::printf("    %-20s %.2f  %.2f\n", fs::path(files[size_t(i)]).filename().c_str(),
                Median(stepsOf[size_t(i)]), Median(wholesOf[size_t(i)]));
  std::printf(
      "  median step %.0f ms, median djpeg %.0f ms; step / djpeg of its file: median %.2f, worst %.2f "
      "(aim: every step <= 1.0, worst <= 1.5)\n",
      Median(steps), Median(refs), Median(ratios), Largest(ratios));
  std::printf(
      "  until the viewer is quiet with the whole picture decoded / djpeg of its file: median %.2f (aim "
      "<= 2), worst %.2f\n",
      Median(wholes), Largest(wholes));
  std::printf(
      "  CPU time (the viewer's threads, djpeg's process) / djpeg's: until on screen median %.2f, worst "
      "%.2f; "
      "until quiet median %.2f, worst %.2f\n",
      Median(cpuRatios), Largest(cpuRatios), Median(wholeCpuRatios), Largest(wholeCpuRatios));
  std::printf(
      "  memory between steps at most %.0f MB, at most %.2f x (2.2 x the 32-bit picture on show + 80 MB) "
      "(aim <= 1.0); peak %.0f MB\n",
      peak / 1e6, worst, hwm / 1e6);
  return 0;
}
