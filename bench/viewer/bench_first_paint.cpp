// From `vemmix FILE` to the picture on screen, beside two peers started the same way: feh, and
// the floor (first_paint_floor: a bare Qt 6 window of the viewer's size with six menus, a tool
// bar, a status bar and the picture in a label), in two cases: a 6000 x 4000 photo in a folder of
// 50 other 24 MP photos, and a 1280 x 800 photo among seven others. The photos are detailed
// (detail at every scale) and all different. The viewer's view is at its default window size
// and zoom (100 per cent), feh in a window of that view's size (`feh -g WxH --zoom 100`), the
// floor at 100 per cent in a window of the viewer's size. On an X display with a window manager
// (xcb, not offscreen), a fresh profile for every run, the programs alternated. The picture
// counts as shown when the screen has the colours of the settled picture (each program's own,
// taken from a start that is not timed) at a grid of points over the middle of it: a blurred,
// reduced or partly drawn picture does not count. At that moment the program's CPU time (all
// threads) and resident memory are read; then again once it has been idle for half a second
// (CPU until idle, peak memory until then), so that work after the paint shows too. A start
// whose picture does not come is counted as a miss and the rounds go on. Medians.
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
  std::vector<double> wall, cpu, rss, idleCpu, peak;
  int misses = 0;
};

// The programs timed: the viewer and its two peers.
struct Peer {
  const char* name;
  std::vector<std::string> argv;
  PictureProbe probe;
  Figures f;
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

// One start: the wall time to the picture, the CPU and memory at that moment, and the CPU and
// peak memory once the program is idle. False (a miss) when the picture did not come.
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
  if (!shown) {
    Stop(p);
    if (ended != -1)
      std::fprintf(stderr, "%s ended after %.0f ms (%s %d) before its picture came\n", argv[0].c_str(), wall,
                   WIFSIGNALED(ended) ? "signal" : "exit code",
                   WIFSIGNALED(ended) ? WTERMSIG(ended) : WEXITSTATUS(ended));
    else
      std::fprintf(stderr, "%s did not show its settled picture again in %.0f ms (%.0f %% of the probe)\n",
                   argv[0].c_str(), wall, 100 * share);
    return false;
  }
  // What the start goes on doing after its picture: until it has used no CPU for half a second.
  WaitIdle(p.pid, 500, 60000);
  const double idleCpu = CpuMs(p.pid), peak = StatusBytes(p.pid, "VmHWM:");
  Stop(p);
  f.wall.push_back(wall);
  f.cpu.push_back(cpu);
  f.rss.push_back(rss);
  f.idleCpu.push_back(idleCpu);
  f.peak.push_back(peak);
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

  Peer ours{"vemmix", {ViewerProgram(), target}, {}, {}};
  ours.probe = SettledStart(screen, ours.argv);
  if (ours.probe.Empty()) {
    std::fprintf(stderr, "the viewer did not show %s\n", target.c_str());
    return false;
  }
  // feh in a window of the viewer's view: the same part of the screen to fill, at 100 per cent.
  const Rect view = ours.probe.area;
  Peer feh{"feh",
           {"feh", "-g", std::to_string(view.w) + "x" + std::to_string(view.h), "--zoom", "100", target},
           {},
           {}};
  Peer floor{"floor", {VM_FLOOR_PATH, target}, {}, {}};
  for (Peer* peer : {&feh, &floor}) {
    peer->probe = SettledStart(screen, peer->argv);
    if (peer->probe.Empty()) {
      std::fprintf(stderr, "%s is missing or did not show %s\n", peer->name, target.c_str());
      return false;
    }
  }

  Peer* peers[] = {&ours, &feh, &floor};
  const double load0 = LoadAverage();
  for (int i = 0; i < rounds; ++i)
    // Each program in turn, each round beginning with another one.
    for (int k = 0; k < 3; ++k) {
      Peer& p = *peers[(i + k) % 3];
      if (!RunOnce(screen, p.argv, p.probe, p.f)) ++p.f.misses;
    }
  const double load1 = LoadAverage();

  std::printf("first paint of a %dx%d JPEG (folder of %d photos), %d rounds, load %.1f-%.1f on %ld cores\n",
              c.w, c.h, c.others + 1, rounds, load0, load1, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf(
      "  at 100 %%: vemmix's view %dx%d, feh's window %dx%d, the floor's picture %dx%d; probes of %zu "
      "points\n",
      view.w, view.h, feh.probe.area.w, feh.probe.area.h, floor.probe.area.w, floor.probe.area.h,
      ours.probe.want.size());
  std::printf("  misses (the picture did not come): vemmix %d, feh %d, floor %d of %d starts each\n",
              ours.f.misses, feh.f.misses, floor.f.misses, rounds);
  auto row = [&](const char* what, std::vector<double> Figures::*v, double scale, const char* unit) {
    const double o = Median(ours.f.*v) / scale, e = Median(feh.f.*v) / scale, l = Median(floor.f.*v) / scale;
    std::printf("  %s: vemmix %.0f %s, feh %.0f %s, floor %.0f %s; vemmix / feh %.2f, vemmix / floor %.2f\n",
                what, o, unit, e, unit, l, unit, o / e, o / l);
  };
  row("wall to the picture", &Figures::wall, 1, "ms");
  std::printf("    (aim: vemmix / feh <= %.1f, vemmix / floor <= 1.15)\n", c.wallAim);
  row("CPU at the paint", &Figures::cpu, 1, "ms");
  std::printf("    (aim: vemmix / feh <= %.1f, vemmix / floor <= 1.15)\n", c.cpuAim);
  row("CPU until idle", &Figures::idleCpu, 1, "ms");
  row("memory at the paint", &Figures::rss, 1e6, "MB");
  row("peak memory until idle", &Figures::peak, 1e6, "MB");
  const double allowed = 2.2 * double(c.w) * c.h * 4 + 80e6;
  std::printf(
      "  vemmix's memory at the paint = %.2f x (2.2 x the 32-bit picture + 80 MB) (aim <= 1.0); its peak "
      "until idle = %.2f x its memory at the paint\n",
      Median(ours.f.rss) / allowed, Median(ours.f.peak) / Median(ours.f.rss));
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
