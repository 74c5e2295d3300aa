// The browser's answer to the arrow keys: the viewer started with no file shows its browser on a
// folder in the thumbnail view, on an X display with a window manager (xcb, not offscreen); each
// step is a Right key sent through the XTest extension, timed from the key until the list's
// highlight has moved on screen (the screen is read, not the program's state). Two folders: ten
// 24 MP JPEGs (detailed photos, all different) and 100 PSDs of 6000 x 4000. Two moments: while
// the thumbnails still come (fresh starts, keys pressed as soon as the list shows and again
// 100 ms after each move, each key counted as such while the list holds fewer thumbnails than
// once settled) and idle (thumbnails there, the viewer quiet before each key). Median and worst.
// In the idle steps onto files not previewed before, the preview pane under the tree is watched
// too: the time from the key to its first picture of the new file, to the picture it settles
// on (the sharp preview), and the steps on which it was empty (white) in between.
// bench_browse_keys [starts] (DISPLAY unset: an Xvfb of 1600 x 1000 of its own; VEMMIX: the
// viewer to measure, e.g. another build tree's).
#include "../shell/PsdFolder.h"
#include "OnScreen.h"
#include "imaging/ImagingInit.h"

using namespace onscreen;

namespace {

// The list's selection: the highlight colour of Qt's default palette.
constexpr uint32_t kHighlight = 0x308CC6;

bool IsHighlight(uint32_t c) { return ColourDistance(c, kHighlight) <= 6; }

// A thumbnail's pixel: a colour far from grey that is not the highlight.
bool IsColourful(uint32_t c) {
  const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF), m = (r + g + b) / 3;
  return std::abs(r - m) + std::abs(g - m) + std::abs(b - m) > 60 && !IsHighlight(c);
}

// The list in the window: right of the folder tree, whose selected folder is a long bar of the
// highlight's colour. Empty until the tree shows it.
Rect ListArea(TestDisplay& screen, const Rect& window) {
  const Pixels p = screen.Grab(window);
  int treeRight = -1;
  for (int y = 0; y < p.area.h; ++y) {
    int run = 0;
    for (int x = 0; x < p.area.w; ++x) {
      run = IsHighlight(p.rgb[size_t(y) * p.area.w + x]) ? run + 1 : 0;
      if (run >= 150) treeRight = std::max(treeRight, p.area.x + x);
    }
  }
  if (treeRight < 0) return {};
  const int left = treeRight + 20;
  return {left, window.y, window.x + window.w - left, window.h};
}

// Where the highlight is: the median of its pixels (a stray pixel of its colour in a thumbnail
// does not move it), and how many there are.
struct Highlight {
  int count = 0, x = 0, y = 0;
};
Highlight FindHighlight(const Pixels& p) {
  std::vector<int> xs, ys;
  for (int y = 0; y < p.area.h; ++y)
    for (int x = 0; x < p.area.w; ++x)
      if (IsHighlight(p.rgb[size_t(y) * p.area.w + x])) {
        xs.push_back(x);
        ys.push_back(y);
      }
  Highlight h;
  h.count = int(xs.size());
  if (h.count == 0) return h;
  std::nth_element(xs.begin(), xs.begin() + h.count / 2, xs.end());
  std::nth_element(ys.begin(), ys.begin() + h.count / 2, ys.end());
  h.x = p.area.x + xs[size_t(h.count / 2)];
  h.y = p.area.y + ys[size_t(h.count / 2)];
  return h;
}

int Colourful(const Pixels& p) { return int(std::count_if(p.rgb.begin(), p.rgb.end(), IsColourful)); }

// The profile's settings: the browser opens at folder.
bool StartAt(const FreshProfile& profile, const fs::path& folder) {
  const fs::path dir = fs::path(profile.Path()) / "config" / "vemmix";
  std::error_code ec;
  fs::create_directories(dir, ec);
  std::ofstream out(dir / "registry.reg", std::ios::binary);
  out << "Windows Registry Editor Version "
         "5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Vemmix]\r\n\"startFolder\"=\""
      << (folder.string() + "/") << "\"\r\n";
  return bool(out.flush());
}

// The viewer in its browser on a folder, its window and list found on screen.
struct Browser {
  FreshProfile profile;
  Process process;
  Rect window, list;
  Clock::time_point started;
  ~Browser() { Stop(process); }
};

// Starts the browser and waits for its list with a highlighted item; `list`, when given, is where
// an earlier start found it (the window manager places the window alike).
bool Start(Browser& b, TestDisplay& screen, const fs::path& folder, const Rect& list = {}) {
  if (!StartAt(b.profile, folder)) return false;
  b.started = Clock::now();
  b.process = Spawn({ViewerProgram()}, b.profile.Environment());
  while (b.process.Running() && MsSince(b.started) < 120000) {
    if (waitpid(b.process.pid, nullptr, WNOHANG) == b.process.pid) {
      b.process.pid = -1;
      return false;
    }
    if (b.window.Empty()) b.window = screen.WindowOf(b.process.pid);
    if (!b.window.Empty() && b.list.Empty()) b.list = list.Empty() ? ListArea(screen, b.window) : list;
    if (!b.list.Empty() && FindHighlight(screen.Grab(b.list)).count >= 100) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// One Right key: the time until the highlight has moved, NaN when it did not within 20 s.
double PressRight(TestDisplay& screen, const Browser& b, KeySym key = XK_Right) {
  const Highlight before = FindHighlight(screen.Grab(b.list));
  if (before.count < 100) return std::nan("");
  const auto a = screen.Key(key);
  while (MsSince(a) < 20000) {
    const Highlight now = FindHighlight(screen.Grab(b.list));
    if (now.count >= std::max(100, before.count / 3) &&
        (std::abs(now.x - before.x) > 20 || std::abs(now.y - before.y) > 20))
      return MsSince(a);
    if (waitpid(b.process.pid, nullptr, WNOHANG) == b.process.pid) return std::nan("");
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return std::nan("");
}

// ---------------------------------------------------------------- the preview pane

// The pane's frame (Back_Image) around the picture area, a colour of its own.
constexpr uint32_t kPaneFrame = 0xE8ECF0;
constexpr int kPaneMargin = 4;

// The preview's picture area, inside its frame in the window's left part; empty when not found.
Rect PaneArea(TestDisplay& screen, const Rect& window, const Rect& list) {
  const Pixels p = screen.Grab({window.x, window.y, list.x - window.x, window.h});
  int x0 = p.area.w, y0 = p.area.h, x1 = -1, y1 = -1;
  for (int y = 0; y < p.area.h; ++y)
    for (int x = 0; x < p.area.w; ++x)
      if (p.rgb[size_t(y) * p.area.w + x] == kPaneFrame) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
      }
  if (x1 - x0 < 40 + 2 * kPaneMargin || y1 - y0 < 40 + 2 * kPaneMargin) return {};
  return {p.area.x + x0 + kPaneMargin, p.area.y + y0 + kPaneMargin, x1 - x0 + 1 - 2 * kPaneMargin,
          y1 - y0 + 1 - 2 * kPaneMargin};
}

// What the pane shows: its colours at every third pixel both ways (an enlarged thumbnail and the
// sharp preview of a detailed photo differ there), and whether it is empty (white).
struct PaneLook {
  std::vector<uint32_t> points;
  bool blank = true;
};
PaneLook LookOf(const Pixels& p) {
  PaneLook l;
  long white = 0;
  for (int y = 0; y < p.area.h; y += 3)
    for (int x = 0; x < p.area.w; x += 3) {
      const uint32_t c = p.rgb[size_t(y) * p.area.w + x];
      white += ColourDistance(c, 0xFFFFFF) <= kSameColour;
      l.points.push_back(c);
    }
  l.blank = white >= long(l.points.size()) * 99 / 100;
  return l;
}

// The share of the points two looks have alike.
double Alike(const PaneLook& a, const PaneLook& b) {
  if (a.points.size() != b.points.size() || a.points.empty()) return 0;
  size_t same = 0;
  for (size_t i = 0; i < a.points.size(); ++i)
    same += ColourDistance(a.points[i], b.points[i]) <= kSameColour;
  return double(same) / double(a.points.size());
}

struct PaneStep {
  double highlight = std::nan(""), first = std::nan(""), sharp = std::nan("");
  bool blank = false;
};

// One Right key with the pane watched from the key until the viewer is quiet: the highlight's
// move as PressRight times it, the first picture of the new file (not empty, not the look before
// the key), the look it settles on, and whether it was empty in between.
PaneStep PressRightWatchingPane(TestDisplay& screen, const Browser& b, const Rect& pane) {
  PaneStep s;
  const Highlight before = FindHighlight(screen.Grab(b.list));
  const PaneLook was = LookOf(screen.Grab(pane));
  if (before.count < 100) return s;
  std::vector<std::pair<double, PaneLook>> looks;  // each change, with its time
  const auto a = screen.Key(XK_Right);
  auto changed = Clock::now();
  while (MsSince(a) < 20000) {
    if (std::isnan(s.highlight)) {
      const Highlight now = FindHighlight(screen.Grab(b.list));
      if (now.count >= std::max(100, before.count / 3) &&
          (std::abs(now.x - before.x) > 20 || std::abs(now.y - before.y) > 20))
        s.highlight = MsSince(a);
    }
    PaneLook look = LookOf(screen.Grab(pane));
    if (looks.empty() || Alike(look, looks.back().second) < 0.995 ||
        look.blank != looks.back().second.blank) {
      looks.emplace_back(MsSince(a), std::move(look));
      changed = Clock::now();
    }
    if (!std::isnan(s.highlight) && MsSince(changed) > 1500) break;
    if (waitpid(b.process.pid, nullptr, WNOHANG) == b.process.pid) return s;
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  WaitIdle(b.process.pid, 300, 30000);
  const PaneLook settled = LookOf(screen.Grab(pane));
  for (const auto& [ms, look] : looks) {
    if (look.blank) {
      s.blank = true;
      continue;
    }
    if (std::isnan(s.first) && Alike(look, was) < 0.5) s.first = ms;
    if (std::isnan(s.sharp) && Alike(look, settled) >= kShownShare) s.sharp = ms;
  }
  return s;
}

struct Figures {
  std::vector<double> coming, busy, idle;
  std::vector<double> paneFirst, paneSharp;
  int paneSteps = 0, paneBlank = 0;
};

void PrintLine(const char* what, const std::vector<double>& v) {
  if (v.empty()) {
    std::printf("  %-44s no keys\n", what);
    return;
  }
  std::printf("  %-44s %3zu keys: median %6.1f ms, worst %6.1f ms\n", what, v.size(), Median(v),
              *std::max_element(v.begin(), v.end()));
}

// The folder's figures; false when the viewer did not answer.
bool RunFolder(TestDisplay& screen, const char* name, const fs::path& folder, int items, int starts) {
  // Presses per start: along the first items, within what the list shows without scrolling.
  const int presses = std::min(items - 1, 20);
  Figures f;
  Rect list;
  int settled = 0;
  const double load0 = LoadAverage();
  {
    // Idle: the thumbnails there and the viewer quiet before each key; right along the items,
    // then back with Left (not timed).
    Browser b;
    if (!Start(b, screen, folder)) {
      std::fprintf(stderr, "%s: the browser did not show the folder with a highlighted item\n", name);
      return false;
    }
    list = b.list;
    WaitIdle(b.process.pid, 1000, 300000);
    settled = Colourful(screen.Grab(list));
    const Rect pane = PaneArea(screen, b.window, list);
    if (pane.Empty()) std::fprintf(stderr, "%s: the preview pane was not found\n", name);
    for (int pass = 0; pass < 2; ++pass) {
      for (int i = 0; i < presses; ++i) {
        WaitIdle(b.process.pid, 300, 30000);
        double ms;
        if (pass == 0 && !pane.Empty()) {
          // Onto a file not previewed before.
          const PaneStep step = PressRightWatchingPane(screen, b, pane);
          ms = step.highlight;
          ++f.paneSteps;
          f.paneBlank += step.blank;
          if (!std::isnan(step.first)) f.paneFirst.push_back(step.first);
          if (!std::isnan(step.sharp)) f.paneSharp.push_back(step.sharp);
        } else {
          ms = PressRight(screen, b);
        }
        if (std::isnan(ms)) {
          std::fprintf(stderr, "%s: the highlight did not move after a Right key (idle)\n", name);
          return false;
        }
        f.idle.push_back(ms);
      }
      for (int i = 0; i < presses; ++i) {
        WaitIdle(b.process.pid, 300, 30000);
        if (std::isnan(PressRight(screen, b, XK_Left))) {
          std::fprintf(stderr, "%s: the highlight did not move after a Left key\n", name);
          return false;
        }
      }
    }
  }
  for (int s = 0; s < starts; ++s) {
    // While the thumbnails come: a fresh profile has none of them yet.
    Browser b;
    if (!Start(b, screen, folder, list)) {
      std::fprintf(stderr, "%s: the browser did not show the folder with a highlighted item\n", name);
      return false;
    }
    for (int i = 0; i < presses; ++i) {
      const bool coming = Colourful(screen.Grab(list)) < settled * 95 / 100;
      const double ms = PressRight(screen, b);
      if (std::isnan(ms)) {
        std::fprintf(stderr, "%s: the highlight did not move after a Right key (%.1f s after the start)\n",
                     name, MsSince(b.started) / 1000);
        return false;
      }
      (coming ? f.coming : f.busy).push_back(ms);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const double load1 = LoadAverage();
  std::printf("%s: Right key to the highlight moved on screen, load %.1f-%.1f on %ld cores\n", name, load0,
              load1, sysconf(_SC_NPROCESSORS_ONLN));
  PrintLine("while the thumbnails come", f.coming);
  if (!f.busy.empty()) PrintLine("soon after a start, thumbnails there", f.busy);
  PrintLine("idle", f.idle);
  std::printf("  aim: median <= 30 ms, worst <= 100 ms\n");
  if (f.paneSteps > 0) {
    std::printf("  preview pane, idle steps onto files not previewed before:\n");
    PrintLine("  its first picture of the file", f.paneFirst);
    PrintLine("  the sharp preview", f.paneSharp);
    std::printf(
        "    empty (white) in between on %d of %d steps; aim: the first picture with the highlight, "
        "never empty\n",
        f.paneBlank, f.paneSteps);
  }
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int starts = argc > 1 ? std::max(1, std::atoi(argv[1])) : 4;
  TestDisplay screen;
  if (!OpenBenchDisplay(screen)) return 1;

  const fs::path jpegs = BenchFolder("browse-jpeg");
  std::vector<PhotoSpec> specs;
  for (int i = 0; i < 10; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "photo-%02d.jpg", i);
    specs.push_back({(jpegs / name).string(), 6000, 4000, i % kPhotoTintCount, uint32_t(300 + i)});
  }
  if (!EnsureDetailedPhotos(specs)) {
    std::fprintf(stderr, "cannot write the photos into %s\n", jpegs.c_str());
    return 1;
  }
  imaging::InitializeImaging();
  const bool psds = bench::MakePsdFolder(bench::PsdFolder());
  imaging::FinalizeImaging();
  if (!psds) {
    std::fprintf(stderr, "cannot write the PSDs into %s\n", bench::PsdFolder().c_str());
    return 1;
  }

  if (!RunFolder(screen, "ten 24 MP JPEGs", jpegs, 10, starts)) return 1;
  if (!RunFolder(screen, "100 PSDs of 6000x4000", bench::PsdFolder(), bench::kPsdFiles,
                 std::max(1, starts / 2)))
    return 1;
  return 0;
}
