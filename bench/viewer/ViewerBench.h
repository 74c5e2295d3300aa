#pragma once
// What the viewer benchmarks share: a profile of their own, the median of timed rounds and the
// process's memory figures.
#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace vmbench {

// The viewer writes its settings while it runs: point them at a temporary folder so the user's
// own stay untouched, and use the offscreen platform unless another is asked for. Make one
// before the QApplication.
class BenchProfile {
public:
  BenchProfile() {
    for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      qputenv(v, FilePath(QString::fromLatin1(v)).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QString Path() const { return FHome.path(); }
  QString FilePath(const QString& name) const { return QDir(FHome.path()).filePath(name); }

private:
  QTemporaryDir FHome;
};

// NaN when nothing was timed, so that no ratio is printed as if it had been measured.
inline double Median(std::vector<double> v) {
  if (v.empty()) return std::nan("");
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A figure of /proc/self/status in bytes ("VmRSS:", "VmHWM:"); 0 when it is missing.
inline long StatusBytes(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + std::string(key).size()) * 1024;
  return 0;
}

}  // namespace vmbench
