#pragma once
// What the on-screen viewer benchmarks share: an X display with a window manager, programs
// started as processes with a fresh profile, photos whose colour tells which one is on screen,
// the screen's centre read back to see when a picture has arrived, and the process figures
// (CPU time, resident memory) at that moment.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <fcntl.h>

#include <cstdio>
// jpeglib.h needs FILE first.
#include <jpeglib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The colour families the photos are made of; the screen's centre tells them apart. The last is
// the plain grey of the large pictures.
struct Tint {
  int r, g, b;
};
constexpr Tint kTints[] = {{205, 45, 195}, {45, 190, 70}, {235, 150, 25}, {90, 90, 90}};
constexpr int kTintCount = 3;  // of the photos
constexpr int kGrey = 3;

// A photo-like picture of one tint: broad gradients under fine noise, so that it costs about what
// a camera photo costs to decode. Written with libjpeg at quality 90, 4:2:0.
inline bool MakePhoto(const std::string& path, int width, int height, int tint, uint32_t seed) {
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
  const Tint t = kTints[tint % kTintCount];
  std::vector<uint8_t> row(size_t(width) * 3);
  auto clamp = [](int v) { return uint8_t(std::clamp(v, 0, 255)); };
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 28) - 8;  // -8 .. 7
      const int gx = (x * 40) / width - 20, gy = (y * 30) / height - 15;
      row[3 * size_t(x)] = clamp(t.r + gx + n);
      row[3 * size_t(x) + 1] = clamp(t.g + gy + n);
      row[3 * size_t(x) + 2] = clamp(t.b - gx + n);
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(out) == 0;
}

// The photo at path unless one of that name is already there (the photos are kept between runs).
inline bool EnsurePhoto(const std::string& path, int width, int height, int tint, uint32_t seed) {
  if (fs::exists(path) && fs::file_size(path) > 0) return true;
  const std::string part = path + ".part";
  if (!MakePhoto(part, width, height, tint, seed)) return false;
  fs::rename(part, path);
  return true;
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

// A whole run to its end, in milliseconds (NaN when it failed).
inline double TimeRun(const std::vector<std::string>& argv) {
  const auto a = Clock::now();
  Process p = Spawn(argv, {});
  if (!p.Running() || Wait(p) != 0) return std::nan("");
  return MsSince(a);
}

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

// A folder for one run's profile (settings, caches, runtime files), removed with the object.
class FreshProfile {
public:
  FreshProfile() {
    char tmpl[] = "/tmp/vm-bench-profile-XXXXXX";
    if (mkdtemp(tmpl)) FPath = tmpl;
    chmod(FPath.c_str(), 0700);
  }
  ~FreshProfile() {
    std::error_code ec;
    if (!FPath.empty()) fs::remove_all(FPath, ec);
  }
  FreshProfile(const FreshProfile&) = delete;
  FreshProfile& operator=(const FreshProfile&) = delete;
  std::vector<std::string> Environment() const {
    return {"HOME=" + FPath, "XDG_CONFIG_HOME=" + FPath + "/config", "XDG_DATA_HOME=" + FPath + "/data",
            "XDG_CACHE_HOME=" + FPath + "/cache", "XDG_RUNTIME_DIR=" + FPath};
  }

private:
  std::string FPath;
};

// ---------------------------------------------------------------- the display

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

  // A key pressed and released through the test extension, as a user's key.
  void Key(KeySym sym) {
    const KeyCode code = XKeysymToKeycode(FDisplay, sym);
    XTestFakeKeyEvent(FDisplay, code, True, 0);
    XTestFakeKeyEvent(FDisplay, code, False, 0);
    XFlush(FDisplay);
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

  std::string FName;
  Display* FDisplay = nullptr;
  Process FServer, FManager;
};

// Opens the display every on-screen benchmark uses; says why when there is none.
inline bool OpenBenchDisplay(TestDisplay& screen) {
  if (screen.Open(1600, 1000)) return true;
  std::fprintf(stderr, "no X display with a window manager (Xvfb, openbox and the XTest extension)\n");
  return false;
}

// This user's folder for a benchmark's pictures, kept between runs: making them takes longer
// than the benchmark.
inline fs::path BenchFolder(const std::string& name) {
  const fs::path folder = fs::temp_directory_path() / ("vm-bench-" + name + "-" + std::to_string(getuid()));
  fs::create_directories(folder);
  return folder;
}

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
