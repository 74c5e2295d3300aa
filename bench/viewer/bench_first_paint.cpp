// From `vemmix FILE` to the picture on screen, beside `feh FILE` started the same way: a
// 6000 x 4000 photo in a folder with 50 other 24 MP photos, on an X display with a window
// manager (xcb, not offscreen), a fresh profile for every run, the two programs alternated.
// The picture counts as shown when the screen's centre has its colour; at that moment the
// program's CPU time (all threads) and resident memory are read. Medians of each.
// bench_first_paint [rounds] (DISPLAY unset: an Xvfb of 1600 x 1000 of its own).
#include "OnScreen.h"

using namespace onscreen;

namespace {

constexpr int W = 6000, H = 4000, kOthers = 50;

struct Figures {
  std::vector<double> wall, cpu, rss;
};

// One start: the wall time to the picture, and the CPU and memory at that moment.
bool RunOnce(TestDisplay& screen, const std::vector<std::string>& argv, Figures& f) {
  if (!screen.WaitClear()) {
    std::fprintf(stderr, "a picture of an earlier start is still on screen\n");
    return false;
  }
  FreshProfile profile;
  const auto a = Clock::now();
  Process p = Spawn(argv, profile.Environment());
  if (!p.Running()) return false;
  const bool shown = screen.WaitFor(0, 30000, p.pid);
  const double wall = MsSince(a);
  const double cpu = CpuMs(p.pid), rss = StatusBytes(p.pid, "VmRSS:");
  Stop(p);
  if (!shown) return false;
  f.wall.push_back(wall);
  f.cpu.push_back(cpu);
  f.rss.push_back(rss);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  TestDisplay screen;
  if (!OpenBenchDisplay(screen)) return 1;

  const fs::path folder = BenchFolder("first-paint");
  const std::string target = (folder / "photo.jpg").string();
  if (!EnsurePhoto(target, W, H, 0, 1)) {
    std::fprintf(stderr, "cannot write %s\n", target.c_str());
    return 1;
  }
  const std::string first = (folder / "other-00.jpg").string();
  if (!EnsurePhoto(first, W, H, 1, 2)) return 1;
  for (int i = 1; i < kOthers; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "other-%02d.jpg", i);
    if (!fs::exists(folder / name)) fs::copy_file(first, folder / name);
  }

  const std::vector<std::string> ours = {ViewerProgram(), target}, feh = {"feh", target};
  Figures fo, ff;
  // One start of each that is not counted: the files and programs come into the page cache.
  {
    Figures warm;
    if (!RunOnce(screen, ours, warm)) {
      std::fprintf(stderr, "the viewer did not show %s\n", target.c_str());
      return 1;
    }
    if (!RunOnce(screen, feh, warm)) {
      std::fprintf(stderr, "feh is missing or did not show %s\n", target.c_str());
      return 1;
    }
  }
  const double load0 = LoadAverage();
  for (int i = 0; i < rounds; ++i) {
    const bool oursFirst = i % 2 == 0;
    if (!RunOnce(screen, oursFirst ? ours : feh, oursFirst ? fo : ff)) return 1;
    if (!RunOnce(screen, oursFirst ? feh : ours, oursFirst ? ff : fo)) return 1;
  }
  const double load1 = LoadAverage();

  const double wo = Median(fo.wall), wf = Median(ff.wall), co = Median(fo.cpu), cf = Median(ff.cpu);
  const double ro = Median(fo.rss), rf = Median(ff.rss);
  const double allowed = 2.2 * double(W) * H * 4 + 80e6;
  std::printf("first paint of a %dx%d JPEG (folder of %d photos), %d rounds, load %.1f-%.1f on %ld cores\n",
              W, H, kOthers + 1, rounds, load0, load1, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("  wall: vemmix %.0f ms, feh %.0f ms, ratio %.2f (aim <= 0.7)\n", wo, wf, wo / wf);
  std::printf("  CPU by the paint: vemmix %.0f ms, feh %.0f ms, ratio %.2f (aim <= 1.0)\n", co, cf, co / cf);
  std::printf(
      "  memory at the paint: vemmix %.0f MB, feh %.0f MB; vemmix = %.2f x (2.2 x the 32-bit picture + "
      "80 MB) (aim <= 1.0)\n",
      ro / 1e6, rf / 1e6, ro / allowed);
  return 0;
}
