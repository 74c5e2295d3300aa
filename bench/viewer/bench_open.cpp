// The next photo on screen: the viewer started on the first photo of a folder of detailed photos
// (detail at every scale, a different picture each) of different sizes and orientations, from
// 24 MP camera photos down to ones that fit the view, on an X display with a window manager
// (xcb, not offscreen); each step is a Page Down or Page Up key sent through the XTest
// extension, the keys one second apart as a user who looks at each photo presses them, timed
// until the screen shows the next photo as it looks once settled (a grid of points over the
// middle of the view, taken in a first pass that is not timed: a placeholder or a reduced copy
// does not count). The steps go seven forward and four back, over and over, so that each photo
// is reached both ways, as the step after a step the same way and as the first step after a
// change of direction: the viewer may have the photo ahead ready, never the one behind. Ten such
// rounds make a pass, after which every photo has been the first after a change both ways.
// Between two keys djpeg decodes the file of the next step (a
// whole process writing its picture to /dev/null), so that a busy machine slows both alike.
// Every step's ratio to djpeg of its file is printed, then the median and the worst of the steps
// that follow a step the same way (aim: each at most 0.3) and of the first steps after a change
// of direction (aim: each at most 1.0), photo by photo both ways; beside them the CPU time the
// viewer used until the photo was on screen and over the whole second until the next key (what
// it decoded ahead included) against djpeg's, and the viewer's memory right before each key (a
// photo decoded ahead counts) against the rule of 2.2 x the 32-bit photo on show + 80 MB.
// bench_open [passes] (default 1; DISPLAY unset: an Xvfb of 1600 x 1000 of its own).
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
constexpr double kKeysApartMs = 1000;
// A round: this many steps forward, then this many back (3 on: every photo is a turning point
// after ten rounds).
constexpr int kForward = 7, kBackward = 4, kRounds = 10;

double Largest(const std::vector<double>& v) {
  return v.empty() ? std::nan("") : *std::max_element(v.begin(), v.end());
}

double Rule(int photo) { return 2.2 * kSizes[photo].w * kSizes[photo].h * 4 + 80e6; }

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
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
  auto lastKey = screen.Key(XK_Next);
  if (!screen.WaitForPicture(probes[0], 20000, viewer.pid)) return fail("the first photo did not come back");

  const double load0 = LoadAverage();
  struct Step {
    int from, to;
    bool forward, changed;
    double ms, djpeg, ratio, cpu, djpegCpu, secondCpu = std::nan(""), rssBefore;
  };
  std::vector<Step> steps;
  // photo by photo: [0 forward, 1 backward, 2 first after a change][photo]
  std::vector<std::vector<double>> ratiosOf[3];
  for (auto& r : ratiosOf) r.resize(kCount);
  double worstMemory = 0;
  int at = 0;
  bool lastForward = true;  // the untimed pass and its return went forward
  double lastCpu = CpuMs(viewer.pid);
  for (int s = 0; s < passes * kRounds * (kForward + kBackward); ++s) {
    const bool forward = s % (kForward + kBackward) < kForward;
    const int next = forward ? (at + 1) % kCount : (at + kCount - 1) % kCount;
    const RunTimes djpeg = TimeRunFully({"djpeg", "-outfile", "/dev/null", files[size_t(next)]});
    std::this_thread::sleep_until(lastKey + std::chrono::duration<double, std::milli>(kKeysApartMs));
    const double rss = StatusBytes(viewer.pid, "VmRSS:");
    worstMemory = std::max(worstMemory, rss / Rule(at));
    const double cpu0 = CpuMs(viewer.pid);
    if (!steps.empty()) steps.back().secondCpu = cpu0 - lastCpu;
    lastCpu = cpu0;
    const auto a = screen.Key(forward ? XK_Next : XK_Prior);
    lastKey = a;
    int ended = -1;
    if (!screen.WaitForPicture(probes[size_t(next)], 20000, viewer.pid, &ended)) {
      if (ended != -1) viewer.pid = -1;
      return fail("step " + std::to_string(s) + ": " + files[size_t(next)] +
                  (ended != -1 ? " did not come on screen: the viewer ended"
                               : " did not come on screen (" +
                                     std::to_string(int(100 * screen.ProbeShare(probes[size_t(next)]))) +
                                     " % of its probe)"));
    }
    const double ms = MsSince(a);
    // CPU time depends less on the machine's load than the wall time: the viewer's (all its
    // threads) against djpeg's.
    const double cpu = CpuMs(viewer.pid) - cpu0;
    const Step st{
        at,        next,         forward, forward != lastForward, ms, djpeg.wall, ms / djpeg.wall, cpu,
        djpeg.cpu, std::nan(""), rss};
    steps.push_back(st);
    ratiosOf[st.changed ? 2 : forward ? 0 : 1][size_t(next)].push_back(st.ratio);
    std::printf(
        "  %s %-20s %4.0f ms, djpeg %4.0f ms, %.2f%s; CPU %3.0f ms, djpeg %3.0f ms; before the key %3.0f MB "
        "= %.2f x the rule\n",
        forward ? ">" : "<", fs::path(files[size_t(next)]).filename().c_str(), ms, djpeg.wall, st.ratio,
        st.changed ? " (direction changed)" : "", cpu, djpeg.cpu, rss / 1e6, rss / Rule(at));
    std::fflush(stdout);
    at = next;
    lastForward = forward;
  }
  std::this_thread::sleep_until(lastKey + std::chrono::duration<double, std::milli>(kKeysApartMs));
  steps.back().secondCpu = CpuMs(viewer.pid) - lastCpu;
  const double load1 = LoadAverage();
  const double hwm = StatusBytes(viewer.pid, "VmHWM:");
  Stop(viewer);

  std::vector<double> same, changed, cpuRatios, secondRatios;
  int over = 0;
  // The steps the same way from photo to photo: their ratios, and the viewer's CPU time until the
  // photo was on screen against djpeg's (small when the photo had been decoded ahead).
  std::vector<double> pairRatios[kCount][kCount], pairCpu[kCount][kCount];
  for (const Step& st : steps) {
    (st.changed ? changed : same).push_back(st.ratio);
    if (!st.changed) {
      over += st.ratio > 0.3;
      pairRatios[st.from][st.to].push_back(st.ratio);
      pairCpu[st.from][st.to].push_back(st.cpu / st.djpegCpu);
    }
    cpuRatios.push_back(st.cpu / st.djpegCpu);
    secondRatios.push_back(st.secondCpu / st.djpegCpu);
  }
  std::printf(
      "next photo on screen, %d steps over %d photos, keys %.0f ms apart, load %.1f-%.1f on %ld cores\n",
      int(steps.size()), kCount, kKeysApartMs, load0, load1, sysconf(_SC_NPROCESSORS_ONLN));
  std::printf(
      "  photo by photo, median step / djpeg after a step forward, after a step back, first after a "
      "change:\n");
  for (int i = 0; i < kCount; ++i)
    std::printf("    %-20s %.2f  %.2f  %.2f\n", fs::path(files[size_t(i)]).filename().c_str(),
                Median(ratiosOf[0][size_t(i)]), Median(ratiosOf[1][size_t(i)]),
                Median(ratiosOf[2][size_t(i)]));
  std::printf(
      "  step / djpeg of its file after a step the same way: median %.2f, worst %.2f, %d of %zu above 0.3 "
      "(aim: every step <= 0.3)\n",
      Median(same), Largest(same), over, same.size());
  std::printf("    the steps whose worst is above 0.3: median, worst, CPU until on screen / djpeg's CPU:\n");
  for (int from = 0; from < kCount; ++from)
    for (int to = 0; to < kCount; ++to)
      if (Largest(pairRatios[from][to]) > 0.3)
        std::printf("    %4dx%-4d -> %4dx%-4d %.2f  %.2f  CPU %.2f\n", kSizes[from].w, kSizes[from].h,
                    kSizes[to].w, kSizes[to].h, Median(pairRatios[from][to]), Largest(pairRatios[from][to]),
                    Median(pairCpu[from][to]));
  std::printf(
      "  step / djpeg of its file, first step after a change of direction: median %.2f, worst %.2f over %zu "
      "(aim: every one <= 1.0)\n",
      Median(changed), Largest(changed), changed.size());
  std::printf(
      "  CPU time (the viewer's threads, djpeg's process) / djpeg's: until on screen median %.2f, worst "
      "%.2f; "
      "over the second until the next key (decoding ahead included) median %.2f, worst %.2f\n",
      Median(cpuRatios), Largest(cpuRatios), Median(secondRatios), Largest(secondRatios));
  std::printf(
      "  memory right before a key at most %.2f x (2.2 x the 32-bit photo on show + 80 MB) (aim <= 1.0); "
      "peak "
      "%.0f MB\n",
      worstMemory, hwm / 1e6);
  return 0;
}
