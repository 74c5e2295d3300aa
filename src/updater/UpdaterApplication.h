#pragma once
// The few application-object duties the update program has: whether its form is shown when
// the message loop runs, the termination request, and the error box for a failure that
// leaves an event handler.
#include <QString>
#include <exception>
#include <functional>

class QWidget;

namespace updater {

class TApplication {
public:
  bool ShowMainForm = true;
  QString Title = QStringLiteral("VM_Updater");

  void Terminate() { FTerminated = true; }
  bool Terminated() const { return FTerminated; }

  // Shows the failure's message in a message box captioned with Title; OnException, when
  // set, receives the message instead (tests).
  void HandleException(QWidget* parent, const std::exception& e);
  std::function<void(const QString& message)> OnException;

private:
  bool FTerminated = false;
};

TApplication& Application();

}  // namespace updater
