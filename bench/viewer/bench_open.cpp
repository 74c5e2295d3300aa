// The next photo on screen: the viewer started on the first photo of a folder of photos of
// different sizes and orientations, on an X display with a window manager (xcb, not
// offscreen); each step is a Page Down key sent through the XTest extension, timed until the
// screen's centre shows the next photo's colour. Before each step djpeg decodes the file the
// step opens (a whole process writing its picture to /dev/null), so that a busy machine slows
// both alike; the viewer is let finish what the previous picture started before the key. Also
// printed: the time until the viewer is quiet again, the whole picture decoded.
// bench_open [passes] (DISPLAY unset: an Xvfb of 1600 x 1000 of its own).
#include "OnScreen.h"

using namespace onscreen;

namespace {

struct Size {
  int w, h;
};
// Landscape and portrait, camera and phone sizes.
constexpr Size kSizes[] = {{6000, 4000}, {4000, 6000}, {4032, 3024}, {3024, 4032},
                           {5472, 3648}, {2400, 1600}, {3648, 5472}, {4000, 3000}};
constexpr int kCount = int(sizeof kSizes / sizeof kSizes[0]);

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  TestDisplay screen;
  if (!OpenBenchDisplay(screen)) return 1;
  const fs::path folder = BenchFolder("next-photo");
  std::vector<std::string> files;
  for (int i = 0; i < kCount; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "%02d.jpg", i);
    files.push_back((folder / name).string());
    if (!EnsurePhoto(files.back(), kSizes[i].w, kSizes[i].h, i % kTintCount, uint32_t(i + 7))) {
      std::fprintf(stderr, "cannot write %s\n", files.back().c_str());
      return 1;
    }
  }
  if (std::isnan(TimeRun({"djpeg", "-outfile", "/dev/null", files[0]}))) {
    std::fprintf(stderr, "djpeg is missing (libjpeg-turbo-progs)\n");
    return 1;
  }

  FreshProfile profile;
  Process viewer = Spawn({ViewerProgram(), files[0]}, profile.Environment());
  if (!viewer.Running() || !screen.WaitFor(0, 30000, viewer.pid)) {
    std::fprintf(stderr, "the viewer did not show %s\n", files[0].c_str());
    Stop(viewer);
    return 1;
  }
  WaitIdle(viewer.pid, 300, 10000);

  const double load0 = LoadAverage();
  std::vector<double> steps, refs, ratios, wholes;
  double peak = 0, worst = 0;
  int at = 0;
  for (int s = 0; s < passes * kCount; ++s) {
    const int next = (at + 1) % kCount;
    const double ref = TimeRun({"djpeg", "-outfile", "/dev/null", files[size_t(next)]});
    WaitIdle(viewer.pid, 150, 10000);
    const auto a = Clock::now();
    screen.Key(XK_Next);
    if (!screen.WaitFor(next % kTintCount, 20000, viewer.pid)) {
      std::fprintf(stderr, "step %d: %s did not come on screen\n", s, files[size_t(next)].c_str());
      Stop(viewer);
      return 1;
    }
    const double step = MsSince(a);
    steps.push_back(step);
    refs.push_back(ref);
    ratios.push_back(step / ref);
    at = next;
    // A picture larger than its view shows its visible part first: the rest follows after the
    // paint, and the viewer is quiet once the whole picture is there.
    const double whole = std::max(
        step, std::chrono::duration<double, std::milli>(WaitIdle(viewer.pid, 300, 10000) - a).count());
    wholes.push_back(whole / ref);
    // The rule of the picture on show: 2.2 x its 32-bit pixels + 80 MB.
    const double rss = StatusBytes(viewer.pid, "VmRSS:");
    const double rule = rss / (2.2 * kSizes[next].w * kSizes[next].h * 4 + 80e6);
    peak = std::max(peak, rss);
    worst = std::max(worst, rule);
    std::printf(
        "  %s %dx%d: %.0f ms, djpeg %.0f ms, %.2f; whole picture %.0f ms; then %.0f MB = %.2f x its rule\n",
        fs::path(files[size_t(next)]).filename().c_str(), kSizes[next].w, kSizes[next].h, step, ref,
        step / ref, whole, rss / 1e6, rule);
  }
  const double load1 = LoadAverage();
  const double hwm = StatusBytes(viewer.pid, "VmHWM:");
  Stop(viewer);

  std::printf("next photo on screen, %d steps over %d photos, load %.1f-%.1f on %ld cores\n",
              int(steps.size()), kCount, load0, load1, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf(
      "  median step %.0f ms, median djpeg %.0f ms; step / djpeg of its file: median %.2f (aim <= 1.2), "
      "largest %.2f (aim <= 2)\n",
      Median(steps), Median(refs), Median(ratios), *std::max_element(ratios.begin(), ratios.end()));
  std::printf(
      "  until the viewer is quiet with the whole picture decoded: median %.2f x djpeg, largest %.2f\n",
      Median(wholes), *std::max_element(wholes.begin(), wholes.end()));
  std::printf(
      "  memory between steps at most %.0f MB, at most %.2f x (2.2 x the 32-bit picture on show + 80 MB) "
      "(aim <= 1.0); peak %.0f MB\n",
      peak / 1e6, worst, hwm / 1e6);
  return 0;
}
