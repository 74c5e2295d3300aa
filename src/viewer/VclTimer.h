#pragma once
// The class library's timer on top of QTimer, with the semantics the callers rely on and
// QTimer lacks: an interval of 0 never fires (a QTimer of 0 fires continuously), enabling an
// enabled timer changes nothing, and changing the interval of an enabled timer re-arms it.
#include <QObject>
#include <QTimer>
#include <functional>

namespace viewer {

class TTimer : public QObject {
  Q_OBJECT
public:
  explicit TTimer(QObject* owner = nullptr, int interval = 1000, bool enabled = true);

  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool value);
  int Interval() const { return FInterval; }
  void SetInterval(int ms);
  // True while the timer really counts (enabled with an interval above 0).
  bool Active() const { return FTimer.isActive(); }

  // Runs on every tick through the application's error guard.
  std::function<void(TTimer* sender)> OnTimer;

private:
  void Update();
  QTimer FTimer;
  int FInterval;
  bool FEnabled;
};

}  // namespace viewer
