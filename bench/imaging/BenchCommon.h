#pragma once
// Tiny timing helpers: each case runs a few times and reports the median, next to a
// reference doing the same work in the same run; whole programs are timed from start to exit,
// taking turns with their peers.
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace vmbench {

inline double MedianMs(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    fn();
    auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

inline void Report(const char* name, double ours, double reference) {
  std::printf("%-44s ours %9.2f ms  reference %9.2f ms  ratio %.2f\n", name, ours, reference,
              ours / reference);
}

// Keeps the optimiser from dropping results.
inline volatile unsigned gSink = 0;
inline void Consume(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  gSink = gSink + b[0] + b[n / 2] + b[n - 1];
}

// ---- whole programs

// A program run straight (no shell in between): its arguments, extra environment, where its
// input comes from and its output goes (empty: nothing in, /dev/null out), and whether it is
// held to one processor.
struct Command {
  std::vector<std::string> Args;
  std::vector<std::string> Env = {};
  std::string In = {}, Out = {};
  bool OneCore = false;
};

struct ProcessRun {
  double Ms = -1;    // from the start to the exit; -1 when it failed
  long MinFlt = 0;   // its page faults
  double CpuMs = 0;  // user and system time
};

inline ProcessRun RunProcess(const Command& c) {
  std::vector<char*> argv;
  for (const std::string& a : c.Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (c.OneCore) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(0, &one);
      sched_setaffinity(0, sizeof one, &one);
    }
    for (const std::string& e : c.Env) ::putenv(const_cast<char*>(e.c_str()));
    if (!c.In.empty()) {
      const int fd = ::open(c.In.c_str(), O_RDONLY);
      if (fd < 0 || ::dup2(fd, 0) < 0) ::_exit(127);
    }
    const int fd = ::open(c.Out.empty() ? "/dev/null" : c.Out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(127);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::printf("failed: %s\n", c.Args[0].c_str());
    return {};
  }
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double cpu =
      (ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) * 1e3 + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e3;
  return {ms, ru.ru_minflt, cpu};
}

// The commands take turns, run after run, so that a change in the machine's load falls on all
// of them alike; the median of each (Ms -1 when any run failed).
inline std::vector<ProcessRun> AlternatedMedians(const std::vector<Command>& commands, int runs) {
  std::vector<std::vector<ProcessRun>> t(commands.size());
  bool failed = false;
  for (int r = 0; r < runs && !failed; ++r)
    for (size_t i = 0; i < commands.size(); ++i) {
      t[i].push_back(RunProcess(commands[i]));
      failed = failed || t[i].back().Ms < 0;
    }
  std::vector<ProcessRun> m;
  for (auto& v : t) {
    if (failed) {
      m.push_back({});
      continue;
    }
    auto mid = [&](auto field) {
      std::vector<double> x;
      for (const ProcessRun& p : v) x.push_back(double(p.*field));
      std::sort(x.begin(), x.end());
      return x[x.size() / 2];
    };
    m.push_back({mid(&ProcessRun::Ms), long(mid(&ProcessRun::MinFlt)), mid(&ProcessRun::CpuMs)});
  }
  return m;
}

// One line of whole-program figures: what is measured, the peer, the ratio (or why none).
inline void ReportProcesses(const std::string& what, const ProcessRun& ours, const ProcessRun& peer) {
  if (ours.Ms < 0 || peer.Ms < 0) {
    std::printf("%-60s did not run (is the peer installed? deps/bench.txt)\n", what.c_str());
    return;
  }
  std::printf("%-60s ours %9.2f ms  peer %9.2f ms  ratio %.2f\n", what.c_str(), ours.Ms, peer.Ms,
              ours.Ms / peer.Ms);
}

inline bool HaveProgram(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// The machine's load while a benchmark runs, for reading its figures.
inline void PrintLoad() {
  double load[3] = {};
  if (::getloadavg(load, 3) == 3) std::printf("load average %.1f %.1f %.1f\n", load[0], load[1], load[2]);
}

}  // namespace vmbench
