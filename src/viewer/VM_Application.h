#pragma once
// The application object and its one error box: every command entry point (menu item,
// button, event handler, timer) runs guarded, so an exception ends the command with a
// message box captioned with the application title and never reaches the event loop.
#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

namespace viewer {

// The caption of every message box: the translation of "벰믹", set at start-up.
extern QString Application_Title;

// Runs `command`; an exception is shown by the error box and swallowed.
void Guarded(const std::function<void()>& command) noexcept;

// Shows an exception the way the class library's default handler did: its message, with a
// full stop added when it ends in a letter or digit, in an error box.
void ShowException(std::exception_ptr e) noexcept;
QString ExceptionBoxText(std::exception_ptr e);
// A message of the libraries in the interface's language: the catalogue's sentence for its
// kind, then the file and the system's reason it names. Other messages stay as they are.
QString UserMessage(const QString& message);

// Replaces the box (tests record the messages instead); returns the previous handler.
// An empty handler restores the message box.
using TExceptionHandler = std::function<void(const QString& message)>;
TExceptionHandler SetExceptionHandler(TExceptionHandler handler);

// QApplication whose event delivery is guarded as well (handlers Qt calls directly).
class TApplication : public QApplication {
public:
  TApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace viewer
