#include "VM_Application.h"

#include <QMessageBox>

#include "rtl/Exceptions.h"

namespace viewer {

QString Application_Title;

namespace {
TExceptionHandler& Handler() {
  static TExceptionHandler handler;
  return handler;
}
}  // namespace

TExceptionHandler SetExceptionHandler(TExceptionHandler handler) {
  TExceptionHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

QString ExceptionBoxText(std::exception_ptr e) {
  QString msg = QString::fromStdString(rtl::ExceptionMessage(e));
  if (!msg.isEmpty() && msg.back() > QLatin1Char('.')) msg += QLatin1Char('.');
  return msg;
}

void ShowException(std::exception_ptr e) noexcept {
  try {
    const QString msg = ExceptionBoxText(e);
    if (Handler()) {
      Handler()(msg);
      return;
    }
    QMessageBox box(QMessageBox::Critical, Application_Title, msg, QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  } catch (...) {
    // Nothing more can be done for an error box that fails itself.
  }
}

void Guarded(const std::function<void()>& command) noexcept {
  try {
    command();
  } catch (...) {
    ShowException(std::current_exception());
  }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowException(std::current_exception());
    return true;
  }
}

}  // namespace viewer
