// From `vemmix FILE` to the picture on screen, beside feh started the same way, in two cases: a
// 6000 x 4000 photo in a folder of 50 other 24 MP photos, and a 1280 x 800 photo among seven
// others. The photos are detailed (detail at every scale) and all different. Both programs show
// the picture at the same size and zoom: the viewer's view at its default window size and zoom
// (100 per cent), and feh in a window of that view's size (`feh -g WxH --zoom 100`). On an X
// display with a window manager (xcb, not offscreen), a fresh profile for every run, the two
// programs alternated. The picture counts as shown when the screen has the colours of the
// settled picture (each program's own, taken from a start that is not timed) at a grid of
// points over the middle of it: a blurred, reduced or partly drawn picture does not count. At
// that moment the program's CPU time (all threads) and resident memory are read. Medians.
// bench_first_paint [rounds] (DISPLAY unset: an Xvfb of 1600 x 1000 of its own).
#include "OnScreen.h"

using namespace onscreen;

namespace {

struct Case {
  const char* name;
  const char* folder;
  int w, h, others;
  double wallAim, cpuAim;
};
constexpr Case kCases[] = {{"24 MP", "first-paint-24mp", 6000, 4000, 50, 0.7, 1.0},
                           {"1280x800", "first-paint-small", 1280, 800, 7, 1.0, 1.0}};

struct Figures {
  std::vector<double> wall, cpu, rss;
};

// A start that is not timed: the program's picture once it has settled, as a probe (empty when
// it did not come, or when a blurred or reduced copy of it would pass).
PictureProbe SettledStart(TestDisplay& screen, const std::vector<std::string>& argv) {
  if (!screen.WaitNoPhoto()) return {};
  FreshProfile profile;
  Process p = Spawn(argv, profile.Environment());
  PictureProbe probe;
  const auto a = Clock::now();
  while (p.Running() && probe.Empty() && MsSince(a) < 60000) {
    if (waitpid(p.pid, nullptr, WNOHANG) == p.pid) {
      p.pid = -1;
      break;
    }
    if (!screen.FindPicture(screen.GrabScreen(), 0).Empty()) {
      WaitIdle(p.pid, 500, 30000);
      FlatteringShares f;
      probe = screen.Settled(0, &f);
      if (!probe.Empty() && !f.Tells()) {
        std::fprintf(stderr, "the probe would pass a blurred (%.2f) or reduced (%.2f) copy\n", f.blurred,
                     f.halved);
        Stop(p);
        return {};
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  Stop(p);
  return probe;
}

// One start: the wall time to the picture, and the CPU and memory at that moment.
bool RunOnce(TestDisplay& screen, const std::vector<std::string>& argv, const PictureProbe& probe,
             Figures& f) {
  if (!screen.WaitNoPhoto()) {
    std::fprintf(stderr, "a picture of an earlier start is still on screen\n");
    return false;
  }
  FreshProfile profile;
  const auto a = Clock::now();
  Process p = Spawn(argv, profile.Environment());
  if (!p.Running()) return false;
  int ended = -1;
  const bool shown = screen.WaitForPicture(probe, 30000, p.pid, &ended);
  const double wall = MsSince(a);
  if (ended != -1) p.pid = -1;
  const double cpu = CpuMs(p.pid), rss = StatusBytes(p.pid, "VmRSS:");
  const double share = screen.ProbeShare(probe);
  Stop(p);
  if (!shown) {
    if (ended != -1)
      std::fprintf(stderr, "%s ended after %.0f ms (%s %d) before its picture came\n", argv[0].c_str(), wall,
                   WIFSIGNALED(ended) ? "signal" : "exit code",
                   WIFSIGNALED(ended) ? WTERMSIG(ended) : WEXITSTATUS(ended));
    else
      std::fprintf(stderr, "%s did not show its settled picture again in %.0f ms (%.0f %% of the probe)\n",
                   argv[0].c_str(), wall, 100 * share);
    return false;
  }
  f.wall.push_back(wall);
  f.cpu.push_back(cpu);
  f.rss.push_back(rss);
  return true;
}

bool RunCase(TestDisplay& screen, const Case& c, int rounds) {
  const fs::path folder = BenchFolder(c.folder);
  const std::string target = (folder / "photo.jpg").string();
  std::vector<PhotoSpec> specs{{target, c.w, c.h, 0, 1}};
  for (int i = 0; i < c.others; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "other-%02d.jpg", i);
    specs.push_back({(folder / name).string(), c.w, c.h, 1 + i % 2, uint32_t(1000 + i)});
  }
  if (!EnsureDetailedPhotos(specs)) {
    std::fprintf(stderr, "cannot write the photos into %s\n", folder.c_str());
    return false;
  }

  const std::vector<std::string> ours = {ViewerProgram(), target};
  const PictureProbe ourProbe = SettledStart(screen, ours);
  if (ourProbe.Empty()) {
    std::fprintf(stderr, "the viewer did not show %s\n", target.c_str());
    return false;
  }
  // feh in a window of the viewer's view: the same part of the screen to fill, at 100 per cent.
  const Rect view = ourProbe.area;
  const std::vector<std::string> feh = {
      "feh", "-g", std::to_string(view.w) + "x" + std::to_string(view.h), "--zoom", "100", target};
  const PictureProbe fehProbe = SettledStart(screen, feh);
  if (fehProbe.Empty()) {
    std::fprintf(stderr, "feh is missing or did not show %s\n", target.c_str());
    return false;
  }

  Figures fo, ff;
  const double load0 = LoadAverage();
  for (int i = 0; i < rounds; ++i) {
    const bool oursFirst = i % 2 == 0;
    if (!RunOnce(screen, oursFirst ? ours : feh, oursFirst ? ourProbe : fehProbe, oursFirst ? fo : ff))
      return false;
    if (!RunOnce(screen, oursFirst ? feh : ours, oursFirst ? fehProbe : ourProbe, oursFirst ? ff : fo))
      return false;
  }
  const double load1 = LoadAverage();

  const double wo = Median(fo.wall), wf = Median(ff.wall), co = Median(fo.cpu), cf = Median(ff.cpu);
  const double ro = Median(fo.rss), rf = Median(ff.rss);
  std::printf("first paint of a %dx%d JPEG (folder of %d photos), %d rounds, load %.1f-%.1f on %ld cores\n",
              c.w, c.h, c.others + 1, rounds, load0, load1, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("  at 100 %%: vemmix's view %dx%d, feh's window %dx%d; probes of %zu points\n", view.w, view.h,
              fehProbe.area.w, fehProbe.area.h, ourProbe.want.size());
  std::printf("  wall: vemmix %.0f ms, feh %.0f ms, ratio %.2f (aim <= %.1f)\n", wo, wf, wo / wf, c.wallAim);
  std::printf("  CPU by the paint: vemmix %.0f ms, feh %.0f ms, ratio %.2f (aim <= %.1f)\n", co, cf, co / cf,
              c.cpuAim);
  const double allowed = 2.2 * double(c.w) * c.h * 4 + 80e6;
  std::printf(
      "  memory at the paint: vemmix %.0f MB, feh %.0f MB; vemmix = %.2f x (2.2 x the 32-bit picture + 80 "
      "MB) "
      "(aim <= 1.0)\n",
      ro / 1e6, rf / 1e6, ro / allowed);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  TestDisplay screen;
  if (!OpenBenchDisplay(screen)) return 1;
  for (const Case& c : kCases)
    if (!RunCase(screen, c, rounds)) return 1;
  return 0;
}
