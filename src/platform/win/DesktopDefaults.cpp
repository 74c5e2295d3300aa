#include "DesktopDefaults.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

#include "rtl/FileWrite.h"

namespace win {

namespace {

const char* const kGroups[] = {"Default Applications", "Added Associations", "Removed Associations"};

}  // namespace

void WriteWhole(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  rtl::WriteFileAtomically(QFile::encodeName(path).toStdString(), bytes.constData(), size_t(bytes.size()));
}

namespace {

QString MimeAppsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/mimeapps.list";
}

// mimeapps.list as lines, changed one line at a time. A line keeps its own form (indent, blanks
// around "=", its CR of a CRLF line end) when its value changes, and new lines take the file's
// line end, so that a value set and set back gives the same bytes.
class MimeAppsFile {
public:
  MimeAppsFile() {
    QFile f(MimeAppsPath());
    FExisted = f.open(QIODevice::ReadOnly);
    if (!FExisted) return;
    const QByteArray bytes = f.readAll();
    QString text = QString::fromUtf8(bytes);
    FFinalNewline = bytes.isEmpty() || text.endsWith('\n');
    if (text.endsWith('\n')) text.chop(1);
    if (!bytes.isEmpty()) FLines = text.split('\n');
    FLineEnd = text.contains(QLatin1String("\r\n")) || (text.endsWith('\r') && FFinalNewline)
                   ? QStringLiteral("\r")
                   : QString();
  }

  bool HasGroup(const char* group) const { return Header(group) >= 0; }
  // Every line of the group names `value` (a group without lines has none that does not).
  bool GroupOnlyNames(const char* group, const QString& value) const {
    const qsizetype header = Header(group);
    if (header < 0) return false;
    for (qsizetype i = header + 1; i < End(header); ++i) {
      const QString l = FLines[i].trimmed();
      if (!l.isEmpty() && ValueOf(FLines[i]) != value) return false;
    }
    return true;
  }

  bool Get(const char* group, const QString& key, QString& value) const {
    const qsizetype at = KeyLine(group, key);
    if (at < 0) return false;
    value = ValueOf(FLines[at]);
    return true;
  }

  void Set(const char* group, const QString& key, const QString& value) {
    if (const qsizetype at = KeyLine(group, key); at >= 0) {
      // Only the value between the blanks after "=" and the line's trailing blanks changes.
      QString& line = FLines[at];
      qsizetype from = line.indexOf('=') + 1;
      while (from < line.size() && IsBlank(line[from])) ++from;
      qsizetype to = line.size();
      while (to > from && (IsBlank(line[to - 1]) || line[to - 1] == '\r')) --to;
      if (line.mid(from, to - from) != value) {
        line.replace(from, to - from, value);
        FChanged = true;
      }
      return;
    }
    FChanged = true;
    const QString line = key + '=' + value + FLineEnd;
    const qsizetype header = Header(group);
    if (header < 0) {
      FLines << QStringLiteral("[%1]").arg(QLatin1String(group)) + FLineEnd << line;
      return;
    }
    // After the group's last line that is not blank.
    qsizetype at = header;
    for (qsizetype i = header + 1; i < End(header); ++i)
      if (!FLines[i].trimmed().isEmpty()) at = i;
    FLines.insert(at + 1, line);
  }

  // Removes the key's line. The group stays even when no line is left in it, unless
  // `dropEmptyGroup` (a group this program made): a header the user had is the user's.
  void Remove(const char* group, const QString& key, bool dropEmptyGroup = false) {
    const qsizetype at = KeyLine(group, key);
    if (at < 0) return;
    FLines.removeAt(at);
    FChanged = true;
    if (dropEmptyGroup) DropIfEmpty(group);
  }

  void DropIfEmpty(const char* group) {
    const qsizetype header = Header(group);
    if (header < 0) return;
    for (qsizetype i = header + 1; i < End(header); ++i)
      if (!FLines[i].trimmed().isEmpty()) return;
    FLines.removeAt(header);
    FChanged = true;
  }

  void Save() const {
    if (!FChanged) return;
    bool empty = true;
    for (const QString& l : FLines) empty = empty && l.trimmed().isEmpty();
    const QString path = MimeAppsPath();
    if (empty) {
      if (FExisted && ::unlink(QFile::encodeName(path).constData()) != 0 && errno != ENOENT)
        throw rtl::EOSError("Cannot remove file \"" + path.toStdString() + "\". " + std::strerror(errno));
      return;
    }
    QString text = FLines.join('\n');
    if (FFinalNewline || !FExisted) text += '\n';
    WriteWhole(path, text.toUtf8());
  }

private:
  static bool IsBlank(QChar c) { return c == ' ' || c == '\t'; }
  static QString ValueOf(const QString& line) { return line.mid(line.indexOf('=') + 1).trimmed(); }
  qsizetype Header(const char* group) const {
    const QString h = QStringLiteral("[%1]").arg(QLatin1String(group));
    for (qsizetype i = 0; i < FLines.size(); ++i)
      if (FLines[i].trimmed() == h) return i;
    return -1;
  }
  qsizetype End(qsizetype header) const {
    for (qsizetype i = header + 1; i < FLines.size(); ++i)
      if (FLines[i].trimmed().startsWith('[')) return i;
    return FLines.size();
  }
  qsizetype KeyLine(const char* group, const QString& key) const {
    const qsizetype header = Header(group);
    if (header < 0) return -1;
    for (qsizetype i = header + 1; i < End(header); ++i) {
      const QString l = FLines[i].trimmed();
      const qsizetype eq = l.indexOf('=');
      if (!l.startsWith('#') && eq > 0 && l.left(eq).trimmed() == key) return i;
    }
    return -1;
  }

  QStringList FLines;
  QString FLineEnd;  // "\r" in a file of CRLF lines
  bool FExisted = false;
  bool FFinalNewline = true;
  bool FChanged = false;
};

}  // namespace

namespace {

struct TOwnType {
  const char* Name;
  const char* Comment;
  QStringList Suffixes;
};

const std::vector<TOwnType>& OwnTypes() {
  static const std::vector<TOwnType> types = {
      // Only the extensions of the association list: the viewer reads ".jxr" and ".hdp" too,
      // but the user never chose to give those names to it.
      {"image/jxr", "JPEG XR image", {"wdp"}},
  };
  return types;
}

const TOwnType* OwnType(const QString& mimeType) {
  for (const TOwnType& t : OwnTypes())
    if (mimeType == QLatin1String(t.Name)) return &t;
  return nullptr;
}

QString OwnTypeFile(const TOwnType& t) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + "/mime/packages/vemmix-" +
         QString::fromLatin1(t.Name).section('/', 1) + ".xml";
}

}  // namespace

QString ImageMimeTypeOfExtension(const QString& ext) {
  const QString e = (ext.startsWith('.') ? ext.mid(1) : ext).toLower();
  if (e.isEmpty()) return {};
  for (const QMimeType& type : QMimeDatabase().mimeTypesForFileName("x." + e))
    if (type.isValid() && type.name().startsWith(QLatin1String("image/"))) return type.name();
  for (const TOwnType& t : OwnTypes())
    if (t.Suffixes.contains(e)) return QString::fromLatin1(t.Name);
  return {};
}

void InstallOwnMimeType(const QString& mimeType) {
  const TOwnType* t = OwnType(mimeType);
  if (!t) return;
  QString xml = QStringLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
                    "  <mime-type type=\"%1\">\n    <comment>%2</comment>\n")
                    .arg(QLatin1String(t->Name), QLatin1String(t->Comment));
  for (const QString& suffix : t->Suffixes)
    xml += QStringLiteral("    <glob pattern=\"*.%1\"/>\n").arg(suffix);
  xml += QStringLiteral("  </mime-type>\n</mime-info>\n");
  const QString path = OwnTypeFile(*t);
  QFile old(path);
  if (old.open(QIODevice::ReadOnly) && old.readAll() == xml.toUtf8()) return;
  WriteWhole(path, xml.toUtf8());
}

void RemoveOwnMimeTypesExcept(const QStringList& inUse) {
  for (const TOwnType& t : OwnTypes())
    if (!inUse.contains(QLatin1String(t.Name))) QFile::remove(OwnTypeFile(t));
}

TMimeAppsState ReadUserMimeApps(const QString& mimeType) {
  TMimeAppsState state;
  const MimeAppsFile file;
  for (int g = 0; g < TMimeAppsState::Count; ++g)
    state.Has[g] = file.Get(kGroups[g], mimeType, state.Value[g]);
  return state;
}

void WriteUserMimeApps(const QString& mimeType, const TMimeAppsState& state) {
  MimeAppsFile file;
  for (int g = 0; g < TMimeAppsState::Count; ++g) {
    if (state.Has[g])
      file.Set(kGroups[g], mimeType, state.Value[g]);
    else
      file.Remove(kGroups[g], mimeType);
  }
  file.Save();
}

TMimeAppsGroup UserMimeAppsGroup(int group, const QString& value) {
  const MimeAppsFile file;
  if (!file.HasGroup(kGroups[group])) return TMimeAppsGroup::Absent;
  return file.GroupOnlyNames(kGroups[group], value) ? TMimeAppsGroup::OnlyNaming : TMimeAppsGroup::Other;
}

void WriteUserDefaultApplications(const std::vector<std::pair<QString, std::optional<QString>>>& defaults,
                                  bool dropEmptyGroup) {
  MimeAppsFile file;
  const char* group = kGroups[TMimeAppsState::Default];
  for (const auto& [type, app] : defaults) {
    if (app)
      file.Set(group, type, *app);
    else
      file.Remove(group, type);
  }
  if (dropEmptyGroup) file.DropIfEmpty(group);
  file.Save();
}

QString DesktopExecValue(const QString& program, const QString& fieldCode) {
  // Inside double quotes ", `, $ and \ are escaped with a backslash; % is doubled.
  QString quoted = QStringLiteral("\"");
  for (const QChar c : program) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The value itself is a string of the desktop entry: its backslashes are escaped once more.
  quoted.replace(QStringLiteral("\\"), QStringLiteral("\\\\"));
  return quoted + " " + fieldCode;
}

}  // namespace win
