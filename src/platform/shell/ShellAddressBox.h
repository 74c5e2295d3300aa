#pragma once
// The address box: an editable folder path with suggestions as one types; Enter goes there.
#include <QComboBox>
#include <functional>

namespace shell {

class ShellAddressBox : public QComboBox {
  Q_OBJECT
public:
  explicit ShellAddressBox(QWidget* parent = nullptr);

  // Shows the folder; the drop-down lists it with its parents.
  void setPath(const QString& path);
  QString path() const { return FPath; }

  // Where "no such folder" goes; a message box by default.
  using ErrorReporter = std::function<void(const QString& message)>;
  void setErrorReporter(ErrorReporter reporter) { FReportError = std::move(reporter); }

  // Goes to the typed text: pathEntered() for a folder, a file's folder for a file, else
  // the error.
  void enterText(const QString& text);

signals:
  void pathEntered(const QString& path);

private:
  QString FPath;
  ErrorReporter FReportError;
  bool FFilling = false;
};

}  // namespace shell
