#pragma once
// What the on-screen viewer benchmarks share: an X display with a window manager, programs
// started as processes with a fresh profile, detailed photos whose tint tells which one is on
// screen, the screen read back to see when a picture has arrived (its settled colours at a grid
// of points, or for plain pictures the colour of the screen's centre), and the process figures
// (CPU time, resident memory) at that moment.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>

#include <cstdio>
// jpeglib.h needs FILE first.
#include <jpeglib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "QuietFolder.h"

namespace onscreen {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point a) {
  return std::chrono::duration<double, std::milli>(Clock::now() - a).count();
}

inline double Median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline double LoadAverage() {
  double l = 0;
  std::ifstream("/proc/loadavg") >> l;
  return l;
}

// ---------------------------------------------------------------- photos

// The colour families of plain pictures the screen's centre tells apart (TintShare); the last is
// the plain grey of the large pictures.
struct Tint {
  int r, g, b;
};
constexpr Tint kTints[] = {{205, 45, 195}, {45, 190, 70}, {235, 150, 25}, {90, 90, 90}};
constexpr int kTintCount = 3;  // of the photos
constexpr int kGrey = 3;

// ---------------------------------------------------------------- detailed photos

// The tints of the detailed photos, away from black and white so that their detail is not
// clipped. A pixel belongs to a tint by its chroma (the colour less its grey level), which the
// detail leaves alone, so the screen still tells which photo is on show.
constexpr Tint kPhotoTints[] = {{190, 70, 175}, {70, 175, 95}, {205, 145, 60}};
constexpr int kPhotoTintCount = 3;

inline bool HasPhotoTint(uint32_t rgb, int tint) {
  const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF), b = int(rgb & 0xFF);
  const Tint t = kPhotoTints[tint % kPhotoTintCount];
  const int m = (r + g + b) / 3, tm = (t.r + t.g + t.b) / 3;
  const int dr = (r - m) - (t.r - tm), dg = (g - m) - (t.g - tm), db = (b - m) - (t.b - tm);
  return dr * dr + dg * dg + db * db < 50 * 50;
}

// A photo-like picture with detail at every scale, so that a reduced or blurred copy of it looks
// different from it pixel by pixel: noise octaves from 2 to 1024 pixels, sharp-edged discs from
// a few pixels to a sixth of the picture, and grain, over the tint; a slow drift of its red and
// blue keeps it from being one flat colour. Another seed gives another picture. Rows come in
// order, red, green, blue.
class DetailedPhoto {
public:
  DetailedPhoto(int width, int height, int tint, uint32_t seed)
      : FWidth(width), FHeight(height), FTint(kPhotoTints[tint % kPhotoTintCount]), FSeed(seed) {
    for (int k = 1; k <= 10; ++k) FGrey.push_back(Octave(1 << k, 7.0f, seed * 31 + uint32_t(k)));
    for (int k : {6, 8, 10}) {
      FRed.push_back(Octave(1 << k, 5.0f, seed * 37 + uint32_t(k)));
      FBlue.push_back(Octave(1 << k, 5.0f, seed * 41 + uint32_t(k)));
    }
    MakeDiscs();
  }

  void Row(int y, uint8_t* rgb) {
    std::vector<float> grey(size_t(FWidth), 0.0f), red(size_t(FWidth), 0.0f), blue(size_t(FWidth), 0.0f);
    for (Octave& o : FGrey) o.AddRow(y, grey);
    for (Octave& o : FRed) o.AddRow(y, red);
    for (Octave& o : FBlue) o.AddRow(y, blue);
    const int8_t* disc = FDiscs.data() + size_t(y) * FWidth;
    auto clamp = [](float v) { return uint8_t(std::clamp(int(std::lround(v)), 0, 255)); };
    for (int x = 0; x < FWidth; ++x) {
      const uint32_t h = Hash(FSeed ^ 0x9E3779B9u, uint32_t(x), uint32_t(y));
      const float grain = float(int(h & 31) - 16) * 0.8f;
      const float l = grey[size_t(x)] + float(disc[x]) + grain;
      rgb[3 * size_t(x)] = clamp(float(FTint.r) + l + red[size_t(x)] + float(int(h >> 8 & 7) - 4));
      rgb[3 * size_t(x) + 1] = clamp(float(FTint.g) + l + float(int(h >> 12 & 7) - 4));
      rgb[3 * size_t(x) + 2] = clamp(float(FTint.b) + l + blue[size_t(x)] + float(int(h >> 16 & 7) - 4));
    }
  }

  // The photo's detail alone, as levels around 128 (no tint, no drift of its red and blue), for a
  // picture of 256 colours through TintedPalette. Rows come in order.
  void Levels(int y, uint8_t* levels) {
    std::vector<float> grey(size_t(FWidth), 0.0f);
    for (Octave& o : FGrey) o.AddRow(y, grey);
    const int8_t* disc = FDiscs.data() + size_t(y) * FWidth;
    for (int x = 0; x < FWidth; ++x) {
      const float grain = float(int(Hash(FSeed ^ 0x9E3779B9u, uint32_t(x), uint32_t(y)) & 31) - 16) * 0.8f;
      levels[x] =
          uint8_t(std::clamp(int(std::lround(128.0f + grey[size_t(x)] + float(disc[x]) + grain)), 0, 255));
    }
  }

private:
  static uint32_t Hash(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t h = a * 0x85EBCA6Bu ^ b * 0xC2B2AE35u ^ c * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    return h ^ (h >> 15);
  }

  // Value noise on a lattice of `cell` pixels, smoothly interpolated, -amplitude .. amplitude.
  class Octave {
  public:
    Octave(int cell, float amplitude, uint32_t seed) : FCell(cell), FAmplitude(amplitude), FSeed(seed) {}
    void AddRow(int y, std::vector<float>& out) {
      const int width = int(out.size()), cells = width / FCell + 2;
      const int j = y / FCell;
      const float fy = Smooth(float(y % FCell) / float(FCell));
      if (FRowsOf != j) {
        FRowsOf = j;
        FTop.resize(size_t(cells));
        FBottom.resize(size_t(cells));
        for (int i = 0; i < cells; ++i) {
          FTop[size_t(i)] = Lattice(i, j);
          FBottom[size_t(i)] = Lattice(i, j + 1);
        }
      }
      if (FIndex.size() != size_t(width)) {
        FIndex.resize(size_t(width));
        FWeight.resize(size_t(width));
        for (int x = 0; x < width; ++x) {
          FIndex[size_t(x)] = x / FCell;
          FWeight[size_t(x)] = Smooth(float(x % FCell) / float(FCell));
        }
      }
      for (int x = 0; x < width; ++x) {
        const size_t i = size_t(FIndex[size_t(x)]);
        const float fx = FWeight[size_t(x)];
        const float a = FTop[i] + (FBottom[i] - FTop[i]) * fy;
        const float b = FTop[i + 1] + (FBottom[i + 1] - FTop[i + 1]) * fy;
        out[size_t(x)] += a + (b - a) * fx;
      }
    }

  private:
    static float Smooth(float t) { return t * t * (3 - 2 * t); }
    float Lattice(int i, int j) const {
      return FAmplitude * (float(Hash(FSeed, uint32_t(i), uint32_t(j)) & 0xFFFF) / 32767.5f - 1.0f);
    }
    int FCell;
    float FAmplitude;
    uint32_t FSeed;
    int FRowsOf = -1;
    std::vector<float> FTop, FBottom, FWeight;
    std::vector<int> FIndex;
  };

  // Sharp-edged discs of every size, lighter or darker than what is under them.
  void MakeDiscs() {
    FDiscs.assign(size_t(FWidth) * FHeight, 0);
    uint32_t s = FSeed * 2654435761u + 1;
    auto next = [&s] { return s = s * 1664525u + 1013904223u; };
    const double largest = std::max(3.0, std::min(FWidth, FHeight) / 6.0);
    const int count = 40 + int(double(FWidth) * FHeight / 100000);
    for (int n = 0; n < count; ++n) {
      const int cx = int(next() % uint32_t(FWidth)), cy = int(next() % uint32_t(FHeight));
      const double r = 2.0 * std::pow(largest / 2.0, double(next() % 10000) / 10000.0);
      const int delta = int(next() % 37) - 18;
      const int r0 = int(std::ceil(r));
      for (int y = std::max(0, cy - r0); y <= std::min(FHeight - 1, cy + r0); ++y) {
        const double dy = y - cy, half = std::sqrt(std::max(0.0, r * r - dy * dy));
        const int x0 = std::max(0, int(std::ceil(cx - half))),
                  x1 = std::min(FWidth - 1, int(std::floor(cx + half)));
        int8_t* row = FDiscs.data() + size_t(y) * FWidth;
        for (int x = x0; x <= x1; ++x) row[x] = int8_t(std::clamp(row[x] + delta, -60, 60));
      }
    }
  }

  int FWidth, FHeight;
  Tint FTint;
  uint32_t FSeed;
  std::vector<Octave> FGrey, FRed, FBlue;
  std::vector<int8_t> FDiscs;
};

// The 256 colours of a tint from dark to light (red, green, blue each) for pictures made of
// DetailedPhoto::Levels: each keeps the tint's chroma, so HasPhotoTint knows every one but the
// few at the ends that a channel clips.
inline std::vector<uint8_t> TintedPalette(int tint) {
  const Tint t = kPhotoTints[tint % kPhotoTintCount];
  std::vector<uint8_t> palette(256 * 3);
  for (int i = 0; i < 256; ++i) {
    const int d = i - 128;
    palette[3 * size_t(i)] = uint8_t(std::clamp(t.r + d, 0, 255));
    palette[3 * size_t(i) + 1] = uint8_t(std::clamp(t.g + d, 0, 255));
    palette[3 * size_t(i) + 2] = uint8_t(std::clamp(t.b + d, 0, 255));
  }
  return palette;
}

// Writes rows given by `row` (red, green, blue) as a JPEG of libjpeg's, quality 90, 4:2:0.
template <class RowFn>
bool WriteJpeg(const std::string& path, int width, int height, RowFn&& row) {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, out);
  c.image_width = JDIMENSION(width);
  c.image_height = JDIMENSION(height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> pixels(size_t(width) * 3);
  for (int y = 0; y < height; ++y) {
    row(y, pixels.data());
    JSAMPROW r = pixels.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(out) == 0;
}

// The detailed photo at path unless one of that name is there already (kept between runs).
inline bool EnsureDetailedPhoto(const std::string& path, int width, int height, int tint, uint32_t seed) {
  if (fs::exists(path) && fs::file_size(path) > 0) return true;
  const std::string part = path + ".part";
  DetailedPhoto photo(width, height, tint, seed);
  if (!WriteJpeg(part, width, height, [&](int y, uint8_t* rgb) { photo.Row(y, rgb); })) return false;
  fs::rename(part, path);
  return true;
}

// A photo to make: where, its size, its tint and its seed.
struct PhotoSpec {
  std::string path;
  int width, height, tint;
  uint32_t seed;
};

// The photos that are missing, made on a few threads (the machine is shared); false when one
// could not be written.
inline bool EnsureDetailedPhotos(const std::vector<PhotoSpec>& photos, int threads = 3) {
  std::vector<const PhotoSpec*> missing;
  for (const PhotoSpec& p : photos)
    if (!fs::exists(p.path) || fs::file_size(p.path) == 0) missing.push_back(&p);
  if (missing.empty()) return true;
  std::printf("making %zu photos once (kept in %s)...\n", missing.size(),
              fs::path(missing[0]->path).parent_path().c_str());
  std::fflush(stdout);
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (size_t i; (i = next++) < missing.size();) {
        const PhotoSpec& p = *missing[i];
        if (!EnsureDetailedPhoto(p.path, p.width, p.height, p.tint, p.seed)) ok = false;
      }
    });
  for (std::thread& w : workers) w.join();
  return ok;
}

// ---------------------------------------------------------------- processes

// The viewer program measured: $VEMMIX when set (another build to compare), else this build's.
inline std::string ViewerProgram() {
  const char* other = std::getenv("VEMMIX");
  return other && *other ? other : VM_VIEWER_PATH;
}

struct Process {
  pid_t pid = -1;
  bool Running() const { return pid > 0; }
};

// argv[0] found on PATH (or a path); environment: ours with `extra` ("NAME=value") over it;
// output discarded.
inline Process Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string s = *e;
    const std::string name = s.substr(0, s.find('='));
    bool replaced = false;
    for (const std::string& x : extra) replaced |= x.substr(0, x.find('=')) == name;
    if (!replaced) env.push_back(s);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  std::vector<char*> a, e;
  for (const std::string& s : argv) a.push_back(const_cast<char*>(s.c_str()));
  a.push_back(nullptr);
  for (const std::string& s : env) e.push_back(const_cast<char*>(s.c_str()));
  e.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  Process p;
  if (posix_spawnp(&p.pid, a[0], &actions, nullptr, a.data(), e.data()) != 0) p.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return p;
}

inline int Wait(Process& p) {
  int status = -1;
  if (p.pid > 0) waitpid(p.pid, &status, 0);
  p.pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends the process and waits for it.
inline void Stop(Process& p) {
  if (p.pid <= 0) return;
  kill(p.pid, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    int status;
    if (waitpid(p.pid, &status, WNOHANG) == p.pid) {
      p.pid = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(p.pid, SIGKILL);
  Wait(p);
}

// A whole run to its end: its wall time and CPU time (user + system), in milliseconds; NaN when
// it failed.
struct RunTimes {
  double wall = std::nan(""), cpu = std::nan("");
};
inline RunTimes TimeRunFully(const std::vector<std::string>& argv) {
  const auto a = Clock::now();
  Process p = Spawn(argv, {});
  if (!p.Running()) return {};
  int status = -1;
  rusage ru{};
  const bool ok = wait4(p.pid, &status, 0, &ru) == p.pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!ok) return {};
  return {MsSince(a), (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 +
                          (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3};
}
inline double TimeRun(const std::vector<std::string>& argv) { return TimeRunFully(argv).wall; }

// CPU time (user + system, all threads) the process has used, in ms.
inline double CpuMs(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string s((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t close = s.rfind(')');
  if (close == std::string::npos) return std::nan("");
  std::istringstream rest(s.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::atof(field.c_str());
    if (i == 15) stime = std::atof(field.c_str());
  }
  return (utime + stime) * 1000.0 / double(sysconf(_SC_CLK_TCK));
}

// A figure of /proc/<pid>/status in bytes ("VmRSS:", "VmHWM:").
inline double StatusBytes(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key)) * 1024;
  return 0;
}

// A folder for one run's profile (settings, caches, runtime files, the home folder), removed
// with the object; where nobody else writes, as the browser watches the home folder's parents.
class FreshProfile {
public:
  FreshProfile() {
    std::string tmpl = (bench::QuietFolder("profiles") / "XXXXXX").string();
    if (mkdtemp(tmpl.data())) FPath = tmpl;
    chmod(FPath.c_str(), 0700);
  }
  ~FreshProfile() {
    std::error_code ec;
    if (!FPath.empty()) fs::remove_all(FPath, ec);
  }
  FreshProfile(const FreshProfile&) = delete;
  FreshProfile& operator=(const FreshProfile&) = delete;
  const std::string& Path() const { return FPath; }
  std::vector<std::string> Environment() const {
    return {"HOME=" + FPath, "XDG_CONFIG_HOME=" + FPath + "/config", "XDG_DATA_HOME=" + FPath + "/data",
            "XDG_CACHE_HOME=" + FPath + "/cache", "XDG_RUNTIME_DIR=" + FPath};
  }

private:
  std::string FPath;
};

// ---------------------------------------------------------------- the display

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool Empty() const { return w <= 0 || h <= 0; }
  bool operator==(const Rect&) const = default;
};

// Screen pixels of a rectangle, 0x00RRGGBB, row after row.
struct Pixels {
  Rect area;
  std::vector<uint32_t> rgb;
  uint32_t At(int x, int y) const { return rgb[size_t(y - area.y) * area.w + size_t(x - area.x)]; }
};

inline int ColourDistance(uint32_t a, uint32_t b) {
  return std::abs(int(a >> 16 & 0xFF) - int(b >> 16 & 0xFF)) +
         std::abs(int(a >> 8 & 0xFF) - int(b >> 8 & 0xFF)) + std::abs(int(a & 0xFF) - int(b & 0xFF));
}

// What a picture looks like on screen once it has settled (the program quiet, the whole picture
// decoded): its colours at a grid of points over the middle of it, away from the edges where a
// program's overlays lie. The picture counts as shown when the screen has those colours again:
// a placeholder, a blurred or a reduced copy does not.
struct PictureProbe {
  Rect area;   // the picture on screen
  Rect probe;  // the part the grid covers
  std::vector<int> xs, ys;
  std::vector<uint32_t> want;  // ys.size() rows of xs.size()
  bool Empty() const { return want.empty(); }
};

// Two colours count as the same within this (the sum over red, green and blue).
constexpr int kSameColour = 12;
// The share of the probe's points that must match.
constexpr double kShownShare = 0.98;

// How a copy that flatters would fare against the probe: the settled screen blurred over 5 x 5
// pixels, and reduced to half its size (2 x 2 averages). A probe such copies pass cannot tell
// the picture from a placeholder; a benchmark refuses to time with it.
struct FlatteringShares {
  double blurred = 1, halved = 1;
  bool Tells() const { return blurred < 0.5 && halved < 0.5; }
};
inline FlatteringShares FlatteringCopies(const Pixels& screen, const PictureProbe& p) {
  FlatteringShares f;
  if (p.Empty()) return f;
  int blurHits = 0, halfHits = 0;
  size_t k = 0;
  auto mean = [&](int x0, int y0, int n) {
    int r = 0, g = 0, b = 0;
    for (int y = y0; y < y0 + n; ++y)
      for (int x = x0; x < x0 + n; ++x) {
        const uint32_t c = screen.At(x, y);
        r += int(c >> 16 & 0xFF), g += int(c >> 8 & 0xFF), b += int(c & 0xFF);
      }
    const int m = n * n;
    return uint32_t((r + m / 2) / m) << 16 | uint32_t((g + m / 2) / m) << 8 | uint32_t((b + m / 2) / m);
  };
  for (int y : p.ys)
    for (int x : p.xs) {
      const uint32_t want = p.want[k++];
      blurHits += ColourDistance(mean(x - 2, y - 2, 5), want) <= kSameColour;
      halfHits += ColourDistance(mean(x & ~1, y & ~1, 2), want) <= kSameColour;
    }
  f.blurred = double(blurHits) / double(p.want.size());
  f.halved = double(halfHits) / double(p.want.size());
  return f;
}

// The X display to measure on: DISPLAY when set, else an Xvfb of our own. A window manager
// (openbox) runs on it in both cases unless one is there already.
class TestDisplay {
public:
  bool Open(int width, int height) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      int fds[2];
      if (pipe(fds) != 0) return false;
      const std::string size = std::to_string(width) + "x" + std::to_string(height) + "x24";
      const std::string fd = std::to_string(fds[1]);
      FServer = Spawn({"Xvfb", "-displayfd", fd, "-screen", "0", size, "-nolisten", "tcp"}, {});
      close(fds[1]);
      char buf[32] = {};
      ssize_t n = read(fds[0], buf, sizeof buf - 1);
      close(fds[0]);
      if (n <= 0 || !FServer.Running()) return false;
      FName = ":" + std::to_string(std::atoi(buf));
      setenv("DISPLAY", FName.c_str(), 1);
    } else {
      FName = display;
    }
    FDisplay = XOpenDisplay(FName.c_str());
    if (!FDisplay) return false;
    int ev, er, major, minor;
    if (!XTestQueryExtension(FDisplay, &ev, &er, &major, &minor)) return false;
    if (!WindowManagerRunning()) {
      FManager = Spawn({"openbox"}, {});
      for (int i = 0; i < 500 && !WindowManagerRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (!WindowManagerRunning()) return false;
    }
    Root = DefaultRootWindow(FDisplay);
    Width = DisplayWidth(FDisplay, DefaultScreen(FDisplay));
    Height = DisplayHeight(FDisplay, DefaultScreen(FDisplay));
    return true;
  }
  ~TestDisplay() {
    DropShmImage();
    if (FDisplay) XCloseDisplay(FDisplay);
    Stop(FManager);
    Stop(FServer);
  }

  // The share (0..1) of pixels in a square at the screen's centre that belong to tint t.
  double TintShare(int t) {
    constexpr int kSide = 48;
    XImage* img = XGetImage(FDisplay, Root, Width / 2 - kSide / 2, Height / 2 - kSide / 2, kSide, kSide,
                            AllPlanes, ZPixmap);
    if (!img) return 0;
    const Tint want = kTints[t];
    int hits = 0;
    for (int y = 0; y < kSide; ++y)
      for (int x = 0; x < kSide; ++x) {
        const unsigned long p = XGetPixel(img, x, y);
        const int r = int((p >> 16) & 0xFF), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
        hits += std::abs(r - want.r) + std::abs(g - want.g) + std::abs(b - want.b) < (t == kGrey ? 20 : 110);
      }
    XDestroyImage(img);
    return double(hits) / (kSide * kSide);
  }
  bool Shows(int t) { return TintShare(t) >= 0.9; }

  // Waits until the centre shows tint t (true) or timeoutMs passed or the process ended.
  bool WaitFor(int t, double timeoutMs, pid_t pid = -1) {
    const auto a = Clock::now();
    while (MsSince(a) < timeoutMs) {
      if (Shows(t)) return true;
      if (pid > 0 && waitpid(pid, nullptr, WNOHANG) == pid) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // Waits until no tint is on the centre any more (the last window has gone); false when one
  // stays, so that the next start is not timed against a picture already on screen.
  bool WaitClear() {
    for (int i = 0; i < 300; ++i) {
      bool any = false;
      for (int t = 0; t < kTintCount; ++t) any |= TintShare(t) > 0.2;
      if (!any) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // A key pressed and released through the test extension, as a user's key; the moment it was
  // sent.
  Clock::time_point Key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(FDisplay, sym);
    const auto at = Clock::now();
    XTestFakeKeyEvent(FDisplay, code, True, 0);
    XTestFakeKeyEvent(FDisplay, code, False, 0);
    XFlush(FDisplay);
    return at;
  }

  // The screen's pixels in r (clipped to the screen), through shared memory when the server
  // offers it: a poll then costs the server a copy, not a transfer over its socket.
  Pixels Grab(Rect r) {
    r.w = std::min(r.x + r.w, Width) - std::max(0, r.x);
    r.h = std::min(r.y + r.h, Height) - std::max(0, r.y);
    r.x = std::max(0, r.x);
    r.y = std::max(0, r.y);
    Pixels p{r, {}};
    if (r.Empty()) return p;
    p.rgb.resize(size_t(r.w) * r.h);
    XImage* img = nullptr;
    if (ShmImage(r.w, r.h) && XShmGetImage(FDisplay, Root, FShmImage, r.x, r.y, AllPlanes)) img = FShmImage;
    XImage* own =
        img ? nullptr : XGetImage(FDisplay, Root, r.x, r.y, unsigned(r.w), unsigned(r.h), AllPlanes, ZPixmap);
    if (own) img = own;
    if (!img) return Pixels{};
    for (int y = 0; y < r.h; ++y) {
      uint32_t* out = p.rgb.data() + size_t(y) * r.w;
      if (img->bits_per_pixel == 32 && img->byte_order == LSBFirst) {
        const auto* in = reinterpret_cast<const uint32_t*>(img->data + size_t(y) * img->bytes_per_line);
        for (int x = 0; x < r.w; ++x) out[x] = in[x] & 0xFFFFFF;
      } else {
        for (int x = 0; x < r.w; ++x) out[x] = uint32_t(XGetPixel(img, x, y)) & 0xFFFFFF;
      }
    }
    if (own) XDestroyImage(own);
    return p;
  }
  Pixels GrabScreen() { return Grab({0, 0, Width, Height}); }

  // The client area of the process's top-level window on screen (the window manager's list,
  // _NET_WM_PID); empty while it has none.
  Rect WindowOf(pid_t pid) {
    const Atom list = XInternAtom(FDisplay, "_NET_CLIENT_LIST", False);
    const Atom wmPid = XInternAtom(FDisplay, "_NET_WM_PID", False);
    Rect found;
    Atom type;
    int format;
    unsigned long n = 0, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(FDisplay, Root, list, 0, 4096, False, XA_WINDOW, &type, &format, &n, &after,
                           &data) != Success)
      return found;
    const auto* windows = reinterpret_cast<const Window*>(data);
    for (unsigned long i = 0; i < n && found.Empty(); ++i) {
      unsigned char* p = nullptr;
      unsigned long m = 0;
      if (XGetWindowProperty(FDisplay, windows[i], wmPid, 0, 1, False, XA_CARDINAL, &type, &format, &m,
                             &after, &p) == Success &&
          m == 1 && pid_t(*reinterpret_cast<const unsigned long*>(p)) == pid) {
        XWindowAttributes a;
        Window child;
        int x, y;
        if (XGetWindowAttributes(FDisplay, windows[i], &a) && a.map_state == IsViewable &&
            XTranslateCoordinates(FDisplay, windows[i], Root, 0, 0, &x, &y, &child))
          found = {x, y, a.width, a.height};
      }
      if (p) XFree(p);
    }
    if (data) XFree(data);
    return found;
  }

  // Where a detailed photo of the tint lies on screen: the rows and columns that have a good
  // many of its pixels. Empty when none.
  Rect FindPicture(const Pixels& screen, int tint) const {
    const Rect& a = screen.area;
    std::vector<int> rows(size_t(a.h)), cols(size_t(a.w));
    for (int y = 0; y < a.h; ++y)
      for (int x = 0; x < a.w; ++x)
        if (HasPhotoTint(screen.rgb[size_t(y) * a.w + x], tint)) ++rows[size_t(y)], ++cols[size_t(x)];
    auto span = [](const std::vector<int>& n, int& from, int& to) {
      from = -1;
      for (int i = 0; i < int(n.size()); ++i)
        if (n[size_t(i)] >= 40) {
          if (from < 0) from = i;
          to = i + 1;
        }
    };
    int x0, x1 = 0, y0, y1 = 0;
    span(cols, x0, x1);
    span(rows, y0, y1);
    if (x0 < 0 || y0 < 0) return {};
    return {a.x + x0, a.y + y0, x1 - x0, y1 - y0};
  }

  // The settled picture of the tint on screen now, as a probe (empty when it is not there);
  // with `check`, how copies that flatter would fare against it.
  PictureProbe Settled(int tint, FlatteringShares* check = nullptr);
  PictureProbe Settled(const Pixels& screen, int tint) {
    PictureProbe p;
    p.area = FindPicture(screen, tint);
    if (p.area.w < 50 || p.area.h < 50) return {};
    // The middle 60 per cent: clear of the control bar, the navigator and the window's edges.
    p.probe = {p.area.x + p.area.w / 5, p.area.y + p.area.h / 5, p.area.w * 3 / 5, p.area.h * 3 / 5};
    constexpr int kColumns = 32, kRows = 18;
    for (int i = 0; i < kColumns; ++i) p.xs.push_back(p.probe.x + (2 * i + 1) * p.probe.w / (2 * kColumns));
    for (int j = 0; j < kRows; ++j) p.ys.push_back(p.probe.y + (2 * j + 1) * p.probe.h / (2 * kRows));
    for (int y : p.ys)
      for (int x : p.xs) p.want.push_back(screen.At(x, y));
    return p;
  }

  // The share of the probe's points that show their settled colours now.
  double ProbeShare(const PictureProbe& p) {
    if (p.Empty()) return 0;
    const Pixels now = Grab(p.probe);
    if (!(now.area == p.probe)) return 0;
    int hits = 0;
    size_t k = 0;
    for (int y : p.ys)
      for (int x : p.xs) hits += ColourDistance(now.At(x, y), p.want[k++]) <= kSameColour;
    return double(hits) / double(p.want.size());
  }

  // Waits until the probe's picture is on screen (true), timeoutMs passed or the process ended
  // (then *ended, when given, is its wait status, and the process is gone).
  bool WaitForPicture(const PictureProbe& p, double timeoutMs, pid_t pid = -1, int* ended = nullptr) {
    const auto a = Clock::now();
    while (MsSince(a) < timeoutMs) {
      if (ProbeShare(p) >= kShownShare) return true;
      int status = 0;
      if (pid > 0 && waitpid(pid, &status, WNOHANG) == pid) {
        if (ended) *ended = status;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Waits until no detailed photo is on screen any more (the last window has gone).
  bool WaitNoPhoto() {
    for (int i = 0; i < 300; ++i) {
      const Pixels screen = Grab({0, 0, Width, Height});
      bool any = false;
      for (int t = 0; t < kPhotoTintCount && !any; ++t) any = !FindPicture(screen, t).Empty();
      if (!any) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  const std::string& Name() const { return FName; }
  Window Root = 0;
  int Width = 0, Height = 0;

private:
  bool WindowManagerRunning() {
    const Atom check = XInternAtom(FDisplay, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type;
    int format;
    unsigned long n, after;
    unsigned char* data = nullptr;
    const bool ok = XGetWindowProperty(FDisplay, DefaultRootWindow(FDisplay), check, 0, 1, False,
                                       AnyPropertyType, &type, &format, &n, &after, &data) == Success &&
                    n == 1;
    if (data) XFree(data);
    return ok;
  }

  // A shared-memory image of w x h, kept for the next grab of that size; false without MIT-SHM
  // (a display on another machine).
  bool ShmImage(int w, int h) {
    if (FShmImage && FShmImage->width == w && FShmImage->height == h) return true;
    DropShmImage();
    if (FNoShm || !XShmQueryExtension(FDisplay)) return !(FNoShm = true);
    const int screen = DefaultScreen(FDisplay);
    FShmImage =
        XShmCreateImage(FDisplay, DefaultVisual(FDisplay, screen), unsigned(DefaultDepth(FDisplay, screen)),
                        ZPixmap, nullptr, &FShm, unsigned(w), unsigned(h));
    if (!FShmImage) return !(FNoShm = true);
    FShm.shmid = shmget(IPC_PRIVATE, size_t(FShmImage->bytes_per_line) * h, IPC_CREAT | 0600);
    FShm.shmaddr = FShmImage->data =
        FShm.shmid >= 0 ? static_cast<char*>(shmat(FShm.shmid, nullptr, 0)) : nullptr;
    FShm.readOnly = False;
    if (!FShm.shmaddr || FShm.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(FDisplay, &FShm)) {
      if (FShm.shmid >= 0) shmctl(FShm.shmid, IPC_RMID, nullptr);
      FShmImage->data = nullptr;
      XDestroyImage(FShmImage);
      FShmImage = nullptr;
      return !(FNoShm = true);
    }
    XSync(FDisplay, False);
    // Gone with the last detach, even if this process dies.
    shmctl(FShm.shmid, IPC_RMID, nullptr);
    return true;
  }
  void DropShmImage() {
    if (!FShmImage) return;
    XShmDetach(FDisplay, &FShm);
    shmdt(FShm.shmaddr);
    FShmImage->data = nullptr;
    XDestroyImage(FShmImage);
    FShmImage = nullptr;
  }

  std::string FName;
  Display* FDisplay = nullptr;
  Process FServer, FManager;
  XImage* FShmImage = nullptr;
  XShmSegmentInfo FShm{};
  bool FNoShm = false;
};

inline PictureProbe TestDisplay::Settled(int tint, FlatteringShares* check) {
  const Pixels screen = GrabScreen();
  PictureProbe p = Settled(screen, tint);
  if (check) *check = FlatteringCopies(screen, p);
  return p;
}

// Opens the display every on-screen benchmark uses; says why when there is none.
inline bool OpenBenchDisplay(TestDisplay& screen) {
  if (screen.Open(1600, 1000)) return true;
  std::fprintf(stderr, "no X display with a window manager (Xvfb, openbox and the XTest extension)\n");
  return false;
}

// This user's folder for a benchmark's pictures, kept between runs (making them takes longer
// than the benchmark), where nobody else writes.
inline fs::path BenchFolder(const std::string& name) { return bench::QuietFolder(name); }

// Waits until the process has used no CPU for quietMs (it has finished what the picture started);
// gives the moment it was last seen busy (to within a poll of 20 ms).
inline Clock::time_point WaitIdle(pid_t pid, double quietMs, double timeoutMs) {
  const auto a = Clock::now();
  double last = CpuMs(pid);
  auto since = Clock::now();
  while (MsSince(a) < timeoutMs) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double now = CpuMs(pid);
    if (now != last) {
      last = now;
      since = Clock::now();
    } else if (MsSince(since) >= quietMs) {
      break;
    }
  }
  return since;
}

}  // namespace onscreen
