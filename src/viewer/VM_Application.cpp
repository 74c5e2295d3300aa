#include "VM_Application.h"

#include <QMessageBox>
#include <QRegularExpression>

#include "i18n/GnuGetText.h"
#include "rtl/Exceptions.h"

namespace viewer {

QString Application_Title;

// Texts translated when they are shown, marked for the catalogue template.
#define N_(text) text

namespace {
TExceptionHandler& Handler() {
  static TExceptionHandler handler;
  return handler;
}

// The libraries below the viewer (file streams, picture classes, the image library) speak
// English and know no catalogue. Each form of theirs a user can meet becomes a sentence of
// the catalogue; the file it names and the system's reason follow on lines of their own.
struct TLibraryForm {
  const char* Pattern;   // the library's message; groups 1 and 2: the file and the reason
  const char* Sentence;  // catalogue id; "%1" takes group 1 in place of a line of its own
  bool KeepDetail;       // the library's own text follows as the reason
};
const TLibraryForm kLibraryForms[] = {
    {R"re(^Cannot open file "(.*)"\.\s*(.*)$)re", N_("파일을 열 수 없습니다."), false},
    {R"re(^Cannot create file "(.*)"\.\s*(.*)$)re", N_("파일을 만들 수 없습니다."), false},
    {R"re(^Cannot save an empty)re", N_("빈 이미지는 저장할 수 없습니다."), false},
    {R"re(^Unknown picture file extension \((.*)\)$)re", N_("지원하지 않는 이미지 형식(%1)입니다."), false},
    {R"re(image is not valid|^The picture's format is not known|^Bitmap compression|cannot be read on this system)re",
     N_("이미지 파일을 읽을 수 없습니다."), true},
    {R"re(could not be written|cannot be written on this system|^No GIF data to write|cannot be saved)re",
     N_("이미지를 저장할 수 없습니다."), true},
    {R"re(^Out of memory)re", N_("메모리가 부족합니다."), true},
    {R"re(^Stream (read|write|size) error)re", N_("파일을 읽거나 쓰지 못했습니다."), true},
};

}  // namespace

TExceptionHandler SetExceptionHandler(TExceptionHandler handler) {
  TExceptionHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

QString UserMessage(const QString& message) {
  // Line by line: a command that went over several files reports each failure on a line.
  QStringList out;
  for (const QString& line : message.split(QLatin1Char('\n'))) {
    QString shown = line;
    for (const TLibraryForm& form : kLibraryForms) {
      const QRegularExpressionMatch m = QRegularExpression(QString::fromUtf8(form.Pattern)).match(line);
      if (!m.hasMatch()) continue;
      QStringList lines{i18n::_T(QString::fromUtf8(form.Sentence))};
      if (lines[0].contains(QLatin1String("%1"))) {
        lines[0] = lines[0].arg(m.captured(1));
      } else if (form.KeepDetail) {
        lines << line;
      } else {
        for (int group = 1; group <= m.lastCapturedIndex(); ++group)
          if (!m.captured(group).trimmed().isEmpty()) lines << m.captured(group).trimmed();
      }
      shown = lines.join(QLatin1Char('\n'));
      break;
    }
    out << shown;
  }
  return out.join(QLatin1Char('\n'));
}

QString ExceptionBoxText(std::exception_ptr e) {
  QString msg = UserMessage(QString::fromStdString(rtl::ExceptionMessage(e)));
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
