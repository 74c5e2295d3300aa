/*
 * Application() builds the single TApplication on first use; HandleException hands a failure's
 * text to OnException when set, else shows a critical box.
 */
#include "UpdaterApplication.h"

#include <QMessageBox>

namespace updater {

TApplication& Application() {
  static TApplication app;
  return app;
}

void TApplication::HandleException(QWidget* parent, const std::exception& e) {
  const QString message = QString::fromUtf8(e.what());
  if (OnException) {
    OnException(message);
    return;
  }
  QMessageBox::critical(parent, Title, message);
}

}  // namespace updater
