// The settings store under load.
//
// 1. One write into a store of about 100 KB (2,500 values), as a long-used profile has: our
//    TRegistry::WriteInteger against the floor of the same job, writing the same bytes to a
//    new file, flushing it and renaming it over the old one (what any atomic rewrite costs).
//    Both sides in this process, alternated in rounds, medians of the per-value time.
// 2. A store of about 30 MB (8 MB of binary data and 200,000 small values): a program that starts,
//    writes one value into it and ends (time and peak memory), one more write in a program that
//    holds it, and the floor of rewriting its bytes (`--no-large` after the rounds leaves it out).
// 3. Eight processes of this program writing 1,000 values each into that store at once: wall
//    time, writes per second and how many writes failed (the goal is none).
//
// bench_registry [rounds]; the store lives in a temporary folder of its own.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "win/RegFile.h"
#include "win/Registry.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Writes count values; returns how many writes failed.
int WriteValues(const char* key, const std::string& prefix, int count) {
  win::TRegistry reg;
  if (!reg.OpenKey(QString::fromUtf8(key), true)) return count;
  int failed = 0;
  for (int i = 0; i < count; ++i) {
    try {
      reg.WriteInteger(QString::fromStdString(prefix) + QString::number(i), i);
    } catch (const std::exception& e) {
      if (failed++ == 0) std::fprintf(stderr, "%s\n", e.what());
    }
  }
  return failed;
}

// The same bytes written the way an atomic rewrite must at least write them.
void RewriteFloor(const QString& path, const QByteArray& bytes) {
  const QByteArray tmp = QFile::encodeName(path + ".floor.new");
  const int fd = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, bytes.constData(), size_t(bytes.size())) != bytes.size() ||
      ::fdatasync(fd) != 0) {
    std::perror("floor");
    std::exit(1);
  }
  ::close(fd);
  if (::rename(tmp.constData(), QFile::encodeName(path + ".floor").constData()) != 0) std::exit(1);
}

// The process's peak resident memory so far.
long PeakKb() {
  QFile f("/proc/self/status");
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--large-write") == 0) {
    win::TRegistry reg;
    reg.OpenKey("Software\\Vemmix\\Large", true);
    reg.WriteInteger("changed", 1);
    std::printf("%ld\n", PeakKb());
    return 0;
  }
  if (argc == 5 && std::strcmp(argv[1], "--writer") == 0) {
    return WriteValues(argv[2], argv[3], std::atoi(argv[4])) == 0 ? 0 : 1;
  }
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  QTemporaryDir home(QDir::tempPath() + "/bench_registry-XXXXXX");
  qputenv("XDG_CONFIG_HOME", home.path().toUtf8());

  {
    win::TRegistryBatch batch;
    win::TRegistry reg;
    reg.OpenKey("Software\\Vemmix\\Bulk", true);
    for (int i = 0; i < 2500; ++i)
      reg.WriteString("value" + QString::number(i), QString(20, QChar('a' + i % 26)));
    batch.Commit();
  }
  const QString store = win::TRegistry::StoreFileName();
  std::printf("store: %lld bytes\n", static_cast<long long>(QFile(store).size()));

  // 1. One write, ours against the floor, alternated.
  constexpr int kPerRound = 50;
  std::vector<double> ours, floor;
  win::TRegistry reg;
  reg.OpenKey("Software\\Vemmix\\Single", true);
  for (int r = 0; r < rounds; ++r) {
    auto t0 = Clock::now();
    for (int i = 0; i < kPerRound; ++i) reg.WriteInteger("v" + QString::number(i), r * kPerRound + i);
    ours.push_back(Ms(Clock::now() - t0) / kPerRound);
    QFile f(store);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    t0 = Clock::now();
    for (int i = 0; i < kPerRound; ++i) RewriteFloor(store, bytes);
    floor.push_back(Ms(Clock::now() - t0) / kPerRound);
  }
  const double o = Median(ours), fl = Median(floor);
  std::printf(
      "one write into the store: %.3f ms per value; rewriting the same bytes: %.3f ms; ratio %.2f "
      "(goal: at most 5 ms per value)\n",
      o, fl, o / fl);

  // 2. A large store.
  if (argc <= 2 || std::strcmp(argv[2], "--no-large") != 0) {
    {
      win::TRegistryBatch batch;
      win::TRegistry big;
      big.OpenKey("Software\\Vemmix\\Large", true);
      QByteArray blob(8 << 20, '\0');
      for (qsizetype i = 0; i < blob.size(); ++i) blob[i] = char((i * 2654435761u) >> 13);
      big.WriteBinaryData("blob", blob.constData(), int(blob.size()));
      for (int i = 0; i < 200000; ++i) big.WriteString("item" + QString::number(i), QString::number(i * 7));
      batch.Commit();
    }
    std::printf("large store: %.1f MB\n", double(QFile(store).size()) / (1 << 20));
    // A program that starts, writes one value and ends: its time and its peak memory.
    std::vector<double> fresh, freshMb;
    for (int r = 0; r < std::min(rounds, 5); ++r) {
      int pipeFd[2];
      if (::pipe(pipeFd) != 0) return 1;
      const auto t0 = Clock::now();
      const pid_t pid = fork();
      if (pid == 0) {
        ::dup2(pipeFd[1], 1);
        execl("/proc/self/exe", argv[0], "--large-write", static_cast<char*>(nullptr));
        _exit(127);
      }
      ::close(pipeFd[1]);
      char buf[64] = {};
      const ssize_t n = ::read(pipeFd[0], buf, sizeof buf - 1);
      ::close(pipeFd[0]);
      int status = 0;
      waitpid(pid, &status, 0);
      fresh.push_back(Ms(Clock::now() - t0));
      freshMb.push_back(n > 0 ? std::atof(buf) / 1024 : 0);
    }
    std::vector<double> large;
    win::TRegistry one;
    one.OpenKey("Software\\Vemmix\\Large", true);
    for (int r = 0; r < std::min(rounds, 5); ++r) {
      const auto t0 = Clock::now();
      one.WriteInteger("changed", r);
      large.push_back(Ms(Clock::now() - t0));
    }
    QFile f(store);
    f.open(QIODevice::ReadOnly);
    const QByteArray bytes = f.readAll();
    std::vector<double> floorLarge;
    for (int r = 0; r < std::min(rounds, 5); ++r) {
      const auto t0 = Clock::now();
      RewriteFloor(store, bytes);
      floorLarge.push_back(Ms(Clock::now() - t0));
    }
    std::printf(
        "a program writing one value into it: %.0f ms, peak memory %.0f MB; one more write in a program that "
        "holds it: %.0f ms; rewriting the same bytes: %.0f ms\n",
        Median(fresh), Median(freshMb), Median(large), Median(floorLarge));
    win::TRegistry().DeleteKey("Software\\Vemmix\\Large");
  }

  // 3. Eight writers at once.
  constexpr int kWriters = 8, kValues = 1000;
  const auto t0 = Clock::now();
  std::vector<pid_t> pids;
  for (int p = 0; p < kWriters; ++p) {
    const pid_t pid = fork();
    if (pid == 0) {
      const std::string prefix = "w" + std::to_string(p) + "_";
      execl("/proc/self/exe", argv[0], "--writer", "Software\\Vemmix\\Eight", prefix.c_str(),
            std::to_string(kValues).c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    pids.push_back(pid);
  }
  int failedWriters = 0;
  for (pid_t pid : pids) {
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failedWriters;
  }
  const double wall = Ms(Clock::now() - t0);
  win::TRegistry check;
  int missing = 0;
  if (check.OpenKey("Software\\Vemmix\\Eight", false)) {
    for (int p = 0; p < kWriters; ++p)
      for (int i = 0; i < kValues; ++i)
        if (!check.ValueExists(QString("w%1_%2").arg(p).arg(i))) ++missing;
  } else {
    missing = kWriters * kValues;
  }
  std::printf(
      "%d programs x %d values at once: %.1f s, %.2f ms per write, %d of %d values missing, %d "
      "programs saw a failed write\n",
      kWriters, kValues, wall / 1000, wall / (kWriters * kValues), missing, kWriters * kValues,
      failedWriters);
  return missing == 0 && failedWriters == 0 ? 0 : 1;
}
