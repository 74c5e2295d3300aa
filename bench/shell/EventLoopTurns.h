#pragma once
// What the GUI thread does between two turns of its event loop. A zero-interval timer marks
// every turn; the application object times every event it delivers (the thread's own CPU
// time through CLOCK_THREAD_CPUTIME_ID, and the wall clock) and names the handler it went to.
// On a shared machine the wall-clock gap between two turns also holds the time the scheduler
// gave to other processes; the GUI thread's CPU time in the turn, and its voluntary context
// switches (it waited: a lock, a read) against the involuntary ones (it was preempted), tell
// the two apart.
#include <sys/resource.h>
#include <time.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vmbench {

inline double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

inline double WallMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The handler an event goes to, in words: what the browser's GUI thread spends a turn on.
inline std::string HandlerOf(QObject* receiver, QEvent* event) {
  auto className = [](const QObject* o) { return std::string(o ? o->metaObject()->className() : "none"); };
  // A viewport is named after the view it belongs to.
  const QObject* owner = receiver;
  if (receiver->objectName() == QLatin1String("qt_scrollarea_viewport") && receiver->parent())
    owner = receiver->parent();
  for (const QObject* o = receiver; o; o = o->parent())
    if (std::string(o->metaObject()->className()).find("FileSystemWatcher") != std::string::npos)
      return "file-system watcher";
  switch (event->type()) {
    case QEvent::MetaCall:
      if (receiver->inherits("shell::ThumbnailService")) return "thumbnail delivery";
      return "queued call to " + className(owner);
    case QEvent::Paint:
      return "paint of " + className(owner);
    case QEvent::UpdateRequest:
      return "repaint of window " + className(owner);
    case QEvent::LayoutRequest:
      return "layout of " + className(owner);
    case QEvent::Timer:
      // A QTimer stands for the object that owns it; item views lay their rows out in batches
      // from timers of their own.
      if (receiver->inherits("QTimer") && receiver->parent())
        return "timer of " + className(receiver->parent());
      if (qobject_cast<QAbstractItemView*>(receiver))
        return "item layout / update timer of " + className(owner);
      return "timer of " + className(owner);
    default:
      break;
  }
  const char* type = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
  return std::string(type ? type : "event") + " to " + className(owner);
}

// Where one turn's (or one phase's) time went.
struct HandlerTime {
  long count = 0;
  double cpu = 0, wall = 0, longestCpu = 0;
  void Add(double c, double w) {
    ++count;
    cpu += c;
    wall += w;
    longestCpu = std::max(longestCpu, c);
  }
};
using Breakdown = std::map<std::string, HandlerTime>;

struct Turn {
  double at = 0;  // seconds into the phase
  double wall = 0, cpu = 0;
  long waits = 0, preemptions = 0;
  Breakdown handlers;
};

class TurnMonitor;

// The application whose event deliveries the monitor times (made in place of QApplication).
class TimedApplication : public QApplication {
public:
  using QApplication::QApplication;
  void SetMonitor(TurnMonitor* monitor) { FMonitor = monitor; }
  bool notify(QObject* receiver, QEvent* event) override;

private:
  TurnMonitor* FMonitor = nullptr;
  int FDepth = 0;
};

class TurnMonitor {
public:
  explicit TurnMonitor(TimedApplication& app) : FApp(app) {
    FTicker.setInterval(0);
    QObject::connect(&FTicker, &QTimer::timeout, [this] { EndTurn(); });
    app.SetMonitor(this);
  }
  ~TurnMonitor() { FApp.SetMonitor(nullptr); }

  // Starts a phase: the figures so far are forgotten.
  void Start() {
    FLongestWall = FLongestCpu = Turn{};
    FPhase.clear();
    FLong.clear();
    FTurns = FOverWall = FOverCpu = 0;
    FPhaseStart = WallMs();
    BeginTurn();
    FTicker.start();
  }
  void Stop() {
    FTicker.stop();
    EndTurn();
  }
  // Runs code of the benchmark's own inside the current turn under its own name.
  void Run(const std::string& name, const std::function<void()>& code) {
    const double w0 = WallMs(), c0 = ThreadCpuMs();
    code();
    const double cpu = ThreadCpuMs() - c0;
    Account(name, cpu, WallMs() - w0);
  }
  void Account(const std::string& name, double cpu, double wall) {
    cpu = std::min(cpu, wall);  // see EndTurn
    FCurrent.handlers[name].Add(cpu, wall);
    FPhase[name].Add(cpu, wall);
  }
  bool IsTicker(QObject* receiver) const { return receiver == &FTicker; }

  const Turn& LongestWall() const { return FLongestWall; }
  const Turn& LongestCpu() const { return FLongestCpu; }
  long Turns() const { return FTurns; }
  long OverWall() const { return FOverWall; }
  long OverCpu() const { return FOverCpu; }
  const Breakdown& Phase() const { return FPhase; }

  static void PrintTurn(const char* what, const Turn& t) {
    std::printf("  %s, at %.2f s: %.1f ms wall, %.1f ms GUI-thread CPU, %ld waits, %ld preemptions\n", what,
                t.at, t.wall, t.cpu, t.waits, t.preemptions);
    std::vector<std::pair<std::string, HandlerTime>> rows(t.handlers.begin(), t.handlers.end());
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second.cpu > b.second.cpu; });
    double named = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      named += rows[i].second.cpu;
      if (i < 6)
        std::printf("      %-44s x%-4ld %7.1f ms CPU %7.1f ms wall\n", rows[i].first.c_str(),
                    rows[i].second.count, rows[i].second.cpu, rows[i].second.wall);
    }
    std::printf("      %-44s       %7.1f ms CPU\n", "(event loop itself)", std::max(0.0, t.cpu - named));
  }

  void PrintPhase(const char* name) const {
    std::printf(
        "%s: %ld turns; longest wall gap %.1f ms (GUI-thread CPU in it %.1f ms); longest GUI-thread CPU in "
        "one turn %.1f ms; turns over 50 ms: %ld by wall, %ld by GUI-thread CPU\n",
        name, FTurns, FLongestWall.wall, FLongestWall.cpu, FLongestCpu.cpu, FOverWall, FOverCpu);
    PrintTurn("longest wall gap", FLongestWall);
    PrintTurn("longest GUI-thread CPU", FLongestCpu);
    if (!FLong.empty()) std::printf("  turns over 50 ms (the first %zu at most):\n", kLongKept);
    for (const Turn& t : FLong) {
      auto top = std::max_element(t.handlers.begin(), t.handlers.end(),
                                  [](const auto& a, const auto& b) { return a.second.cpu < b.second.cpu; });
      std::printf(
          "      at %6.2f s: %6.1f ms wall, %6.1f ms GUI-thread CPU, %ld waits, %ld preemptions; %s %.1f "
          "ms\n",
          t.at, t.wall, t.cpu, t.waits, t.preemptions,
          top == t.handlers.end() ? "(event loop itself)" : top->first.c_str(),
          top == t.handlers.end() ? t.cpu : top->second.cpu);
    }
  }

  void PrintHandlers() const {
    std::vector<std::pair<std::string, HandlerTime>> rows(FPhase.begin(), FPhase.end());
    std::sort(rows.begin(), rows.end(),
              [](const auto& a, const auto& b) { return a.second.longestCpu > b.second.longestCpu; });
    std::printf("  handlers, by their longest single run:        runs   CPU total  longest\n");
    for (size_t i = 0; i < rows.size() && i < 12; ++i)
      std::printf("      %-44s %6ld %9.1f ms %6.1f ms\n", rows[i].first.c_str(), rows[i].second.count,
                  rows[i].second.cpu, rows[i].second.longestCpu);
  }

private:
  static void Switches(long& voluntary, long& involuntary) {
    rusage u{};
    getrusage(RUSAGE_THREAD, &u);
    voluntary = u.ru_nvcsw;
    involuntary = u.ru_nivcsw;
  }
  void BeginTurn() {
    FCurrent = Turn{};
    Switches(FWaits, FPreemptions);
    FTurnWall = WallMs();
    FTurnCpu = ThreadCpuMs();
  }
  void EndTurn() {
    // The CPU reading lies inside the wall-clock one.
    const double cpu = ThreadCpuMs(), wall = WallMs();
    long waits = 0, preemptions = 0;
    Switches(waits, preemptions);
    FCurrent.at = (FTurnWall - FPhaseStart) / 1e3;
    FCurrent.wall = wall - FTurnWall;
    // A virtual machine may move the thread's CPU clock on by a whole tick at once: the time
    // belongs to the turns before, and no turn can have used more than it lasted.
    FCurrent.cpu = std::min(cpu - FTurnCpu, FCurrent.wall);
    FCurrent.waits = waits - FWaits;
    FCurrent.preemptions = preemptions - FPreemptions;
    ++FTurns;
    if (FCurrent.wall > 50) ++FOverWall;
    if (FCurrent.cpu > 50) ++FOverCpu;
    if ((FCurrent.wall > 50 || FCurrent.cpu > 50) && FLong.size() < kLongKept) FLong.push_back(FCurrent);
    if (FCurrent.wall > FLongestWall.wall) FLongestWall = FCurrent;
    if (FCurrent.cpu > FLongestCpu.cpu) FLongestCpu = FCurrent;
    BeginTurn();
  }

  TimedApplication& FApp;
  QTimer FTicker;
  static constexpr size_t kLongKept = 20;
  Turn FCurrent, FLongestWall, FLongestCpu;
  std::vector<Turn> FLong;  // the first turns over 50 ms
  Breakdown FPhase;
  double FPhaseStart = 0, FTurnCpu = 0, FTurnWall = 0;
  long FWaits = 0, FPreemptions = 0;
  long FTurns = 0, FOverWall = 0, FOverCpu = 0;
};

inline bool TimedApplication::notify(QObject* receiver, QEvent* event) {
  // Only the GUI thread's outermost delivery is timed: a repaint holds the paint events it sends.
  if (QThread::currentThread() != thread()) return QApplication::notify(receiver, event);
  if (!FMonitor || FDepth > 0 || FMonitor->IsTicker(receiver)) {
    ++FDepth;
    const bool done = QApplication::notify(receiver, event);
    --FDepth;
    return done;
  }
  const std::string name = HandlerOf(receiver, event);
  const double w0 = WallMs(), c0 = ThreadCpuMs();
  ++FDepth;
  const bool done = QApplication::notify(receiver, event);
  --FDepth;
  const double cpu = ThreadCpuMs() - c0;
  if (FMonitor) FMonitor->Account(name, cpu, WallMs() - w0);
  return done;
}

}  // namespace vmbench
