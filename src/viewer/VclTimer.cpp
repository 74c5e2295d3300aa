/*
 * Every setter leads to Update, which stops the QTimer and starts it again only when it is enabled
 * with an interval above 0. Each tick calls OnTimer, when one is set, through Guarded.
 */
#include "VclTimer.h"

#include "VM_Application.h"

namespace viewer {

TTimer::TTimer(QObject* owner, int interval, bool enabled)
    : QObject(owner), FInterval(interval), FEnabled(enabled) {
  FTimer.setTimerType(Qt::CoarseTimer);
  connect(&FTimer, &QTimer::timeout, this, [this] {
    if (OnTimer) Guarded([this] { OnTimer(this); });
  });
  Update();
}

void TTimer::SetEnabled(bool value) {
  if (value == FEnabled) return;
  FEnabled = value;
  Update();
}

void TTimer::SetInterval(int ms) {
  if (ms == FInterval) return;
  FInterval = ms;
  Update();
}

void TTimer::Update() {
  FTimer.stop();
  if (FEnabled && FInterval > 0) FTimer.start(FInterval);
}

}  // namespace viewer
