#include "VM_Application.h"

#include <QHash>
#include <QMessageBox>
#include <QRegularExpression>
#include <clocale>
#include <cstring>
#include <vector>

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

// Why a library failed, by kind: each kind is one sentence of the catalogue. A reason is known
// by the words a library uses for its kind, not by its exact text, so that a reason written
// later (another codec, another version of a library) falls into its kind too; a reason of no
// kind is shown as it is. The first kind that matches wins: the narrower kinds come first.
struct TReasonKind {
  const char* Pattern;  // matched without regard to case
  const char* Sentence;
};
const TReasonKind kReasonKinds[] = {
    // The decoder program (metafiles, JPEG XR).
    {R"re(stopped unexpectedly|crash|was killed|\bSIG(SEGV|BUS|ILL|FPE|ABRT|KILL|SYS|TRAP)\b)re",
     N_("이미지를 읽는 프로그램이 비정상적으로 끝났습니다.")},
    {R"re(took too long|timed out|time limit)re",
     N_("이미지를 읽는 프로그램이 너무 오래 걸려 중지되었습니다.")},
    {R"re(\b(reply|answer|response)\b)re", N_("이미지를 읽는 프로그램이 잘못된 응답을 보냈습니다.")},
    {R"re((cannot|could not|can't|unable to|failed to) (be )?start)re",
     N_("이미지를 읽는 프로그램을 시작할 수 없습니다.")},
    {R"re(refused an operation|operation it is not allowed|system call .*refused)re",
     N_("이미지를 읽는 프로그램이 허용되지 않은 동작을 하려다 중지되었습니다.")},
    {R"re((cannot|could not) be confined)re",
     N_("이미지를 읽는 프로그램을 격리된 상태로 실행할 수 없어 파일을 읽지 않았습니다.")},
    {R"re(\bcancell?ed\b)re", N_("읽기가 취소되었습니다.")},
    {R"re(out of memory|not enough memory|bad_alloc|cannot allocate|insufficient memory|memory exhausted)re",
     N_("메모리가 부족합니다.")},
    // Less data than the file announces (a file cut short), or none at all.
    {R"re(truncated|too little|too short|premature|unexpected end|end of (the )?(file|data|stream)|\bends? (before|early)|data end|cut short|more data than|than the file holds|incomplete|\bno data\b|is empty|stream read error)re",
     N_("파일이 잘렸거나 비어 있습니다.")},
    // A variant of the format the reader does not know.
    {R"re(not supported|unsupported|cannot be shown|cannot show|a picture can show|not implemented|not configured|on this system|unknown compression)re",
     N_("이 형식에서 지원하지 않는 종류의 이미지입니다.")},
    // Over what a picture may hold.
    {R"re(limit|too large|too big|too many|larger than|more than|exceeds)re",
     N_("이미지가 처리할 수 있는 크기보다 큽니다.")},
    // Some other content under the format's name.
    {R"re(\bnot an? |not valid image in|does not contain valid image|format is not known|unknown (header|format|file|signature)|not recogni[sz]ed|wrong format)re",
     N_("파일의 내용이 이 형식의 이미지가 아닙니다.")},
    {R"re(write error|could not be written|cannot be written|failure to write|failed to write|cannot write)re",
     N_("데이터를 파일에 쓰지 못했습니다.")},
    // Anything else a reader found wrong in the data.
    {R"re(damaged|corrupt|invalid|bogus|\bbad\b|not valid|wrong|malformed|broken|illegal|inconsistent|unexpected|cannot be read|could not be read|unable to read|\berror\b)re",
     N_("파일의 데이터가 손상되었습니다.")},
};

// The system's reasons (strerror) in English, as a library may have kept them, by errno.
int SystemErrorOf(const QString& reason) {
  static const QHash<QString, int> codes = [] {
    QHash<QString, int> map;
    if (locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(nullptr))) {
      for (int e = 1; e < 134; ++e) {
        const QString text = QString::fromUtf8(strerror_l(e, c));
        if (!text.startsWith(QLatin1String("Unknown error"))) map.insert(text.toLower(), e);
      }
      freelocale(c);
    }
    return map;
  }();
  QString key = reason.trimmed().toLower();
  while (key.endsWith(QLatin1Char('.'))) key.chop(1);
  return codes.value(key, 0);
}

// A library's reason in the interface's language: the system's through strerror (its own
// catalogue follows the same language), a library's by its kind, else as it is.
QString Reason(const QString& reason) {
  const QString text = reason.trimmed();
  if (text.isEmpty()) return text;
  // "the file could not be read: No such file or directory": the system's part says most.
  for (qsizetype at = 0; at >= 0; at = text.indexOf(QLatin1String(": "), at + 1)) {
    if (const int e = SystemErrorOf(at == 0 ? text : text.mid(at + 2)))
      return QString::fromLocal8Bit(std::strerror(e));
  }
  static const std::vector<QRegularExpression> kinds = [] {
    std::vector<QRegularExpression> list;
    for (const TReasonKind& k : kReasonKinds)
      list.emplace_back(QString::fromUtf8(k.Pattern), QRegularExpression::CaseInsensitiveOption);
    return list;
  }();
  for (size_t i = 0; i < kinds.size(); ++i)
    if (kinds[i].match(text).hasMatch()) return i18n::_T(QString::fromUtf8(kReasonKinds[i].Sentence));
  return text;
}

// The libraries below the viewer (file streams, picture classes, the image library, the decoder)
// speak English and know no catalogue. Each form of theirs a user can meet becomes a sentence of
// the catalogue; the file it names and the reason follow on lines of their own.
struct TLibraryForm {
  const char* Pattern;   // the library's message; named groups "path" and "reason"
  const char* Sentence;  // catalogue id; "%1" takes the group "arg" in place of a line of its own
  bool ReasonOfLine;     // without a group "reason", the whole message tells the kind
};
const TLibraryForm kLibraryForms[] = {
    {R"re(^Cannot open file "(?<path>.*)"\.\s*(?<reason>.*)$)re", N_("파일을 열 수 없습니다."), false},
    {R"re(^Cannot create file "(?<path>.*)"\.\s*(?<reason>.*)$)re", N_("파일을 만들 수 없습니다."), false},
    {R"re(^Cannot read image file "(?<path>.*)"\.\s*(?<reason>.*)$)re", N_("이미지 파일을 읽을 수 없습니다."),
     false},
    {R"re(^Cannot read file "(?<path>.*)"\.\s*(?<reason>.*)$)re", N_("파일을 읽을 수 없습니다."), false},
    {R"re(^Cannot write file "(?<path>.*)"\.\s*(?<reason>.*)$)re", N_("파일에 쓸 수 없습니다."), false},
    {R"re(^Cannot remove file "(?<path>.*)"\.\s*(?<reason>.*)$)re", N_("파일을 지울 수 없습니다."), false},
    {R"re(^Cannot save an empty)re", N_("빈 이미지는 저장할 수 없습니다."), false},
    {R"re(^Unknown picture file extension \((?<arg>.*)\)$)re", N_("지원하지 않는 이미지 형식(%1)입니다."),
     false},
    // The image library: from a file, a stream or memory, with the codec's reason.
    {R"re(^Error while loading images? from (?:file "(?<path>.*)"|.*?)(?: \(file format: [^)]*\))?\.?(?: Exception Message: (?<reason>.*))?$)re",
     N_("이미지 파일을 읽을 수 없습니다."), false},
    {R"re(^Error while saving images? to (?:file "(?<path>.*)"|.*?)(?: \(file format: [^)]*\))?\.?(?: Exception Message: (?<reason>.*))?$)re",
     N_("이미지를 저장할 수 없습니다."), false},
    {R"re(^File "(?<path>.*)" is not valid image in)re", N_("이미지 파일을 읽을 수 없습니다."), true},
    // The picture classes: "<Format> image is not valid: <reason>" and the like; those the
    // decoder program reads say "Windows metafile", "Enhanced metafile", "JPEG XR picture",
    // "Picture".
    {R"re(^(?:.*? )?(?:[Ii]mage|[Pp]icture|[Mm]etafile) (?:"(?<path>.*)" )?(?:is not valid|could not be read)(?:: (?<reason>.*))?$)re",
     N_("이미지 파일을 읽을 수 없습니다."), false},
    {R"re(^.*? (?:"(?<path>.*)" )?could not be written(?:: (?<reason>.*))?$)re",
     N_("이미지를 저장할 수 없습니다."), false},
    {R"re(^The picture's format is not known|^Bitmap compression|cannot be read on this system|^Not a \w+ file)re",
     N_("이미지 파일을 읽을 수 없습니다."), true},
    {R"re(cannot be written on this system|^No GIF data to write|cannot be saved)re",
     N_("이미지를 저장할 수 없습니다."), true},
    {R"re(^Out of memory|^std::bad_alloc$)re", N_("메모리가 부족합니다."), false},
    {R"re(^Stream (?:read|write|size) error(?:: (?<reason>.*))?$)re", N_("파일을 읽거나 쓰지 못했습니다."),
     true},
};

// A quoted absolute path in a message of a form that has no place for it.
const QRegularExpression& QuotedPath() {
  static const QRegularExpression re(QStringLiteral(R"re("(/[^"]+)")re"));
  return re;
}

}  // namespace

TExceptionHandler SetExceptionHandler(TExceptionHandler handler) {
  TExceptionHandler old = std::move(Handler());
  Handler() = std::move(handler);
  return old;
}

QString UserMessage(const QString& message) {
  static const std::vector<QRegularExpression> forms = [] {
    std::vector<QRegularExpression> list;
    for (const TLibraryForm& f : kLibraryForms) list.emplace_back(QString::fromUtf8(f.Pattern));
    return list;
  }();
  // Line by line: a command that went over several files reports each failure on a line; a
  // sentence of the viewer's may be followed by the file and the library's message.
  QStringList out;
  QString sentence;  // the last sentence shown, the last file, and whether it was the line before
  QString lastPath;
  bool afterPath = false;
  for (const QString& line : message.split(QLatin1Char('\n'))) {
    const bool isPath = line.startsWith(QLatin1Char('/'));
    size_t f = 0;
    QRegularExpressionMatch m;
    for (; f < forms.size(); ++f)
      if ((m = forms[f].match(line)).hasMatch()) break;
    if (f == forms.size()) {
      // A reason under a file the viewer named.
      out << (afterPath && !isPath ? Reason(line) : line);
      if (!afterPath && !isPath && !line.isEmpty()) sentence = line;
      if (isPath) lastPath = line;
      afterPath = isPath;
      continue;
    }
    const TLibraryForm& form = kLibraryForms[f];
    QString text = i18n::_T(QString::fromUtf8(form.Sentence));
    if (text.contains(QLatin1String("%1"))) text = text.arg(m.captured(QStringLiteral("arg")));
    QString path = m.captured(QStringLiteral("path"));
    QString reason = m.captured(QStringLiteral("reason")).trimmed();
    if (path.isEmpty()) {
      if (const QRegularExpressionMatch p = QuotedPath().match(line); p.hasMatch()) {
        path = p.captured(1);
        reason.remove(p.captured(0));
      }
    }
    reason = reason.isEmpty() && form.ReasonOfLine ? Reason(line) : Reason(reason);
    // What the lines above said already (the sentence, the file) is not said again.
    if (!path.isEmpty() && path == lastPath) {
      path.clear();
      text = sentence;
    }
    QStringList lines;
    if (text != sentence || !path.isEmpty()) lines << text;
    if (!path.isEmpty()) lines << path;
    if (!path.isEmpty()) lastPath = path;
    if (!reason.isEmpty() && reason != text) lines << reason;
    if (lines.isEmpty()) lines << text;
    sentence = text;
    afterPath = false;
    out << lines.join(QLatin1Char('\n'));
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
