#include "DesktopDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>
#include <QStandardPaths>

namespace win {

namespace {

const char* const kGroups[] = {"Default Applications", "Added Associations", "Removed Associations"};

QString MimeAppsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/mimeapps.list";
}

// mimeapps.list as lines, changed one line at a time.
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
  }

  bool Get(const char* group, const QString& key, QString& value) const {
    const qsizetype at = KeyLine(group, key);
    if (at < 0) return false;
    const QString& line = FLines[at];
    value = line.mid(line.indexOf('=') + 1).trimmed();
    return true;
  }

  void Set(const char* group, const QString& key, const QString& value) {
    const QString line = key + '=' + value;
    if (const qsizetype at = KeyLine(group, key); at >= 0) {
      if (FLines[at] != line) {
        FLines[at] = line;
        FChanged = true;
      }
      return;
    }
    FChanged = true;
    const qsizetype header = Header(group);
    if (header < 0) {
      FLines << QStringLiteral("[%1]").arg(QLatin1String(group)) << line;
      return;
    }
    // After the group's last line that is not blank.
    qsizetype at = header;
    for (qsizetype i = header + 1; i < End(header); ++i)
      if (!FLines[i].trimmed().isEmpty()) at = i;
    FLines.insert(at + 1, line);
  }

  void Remove(const char* group, const QString& key) {
    const qsizetype at = KeyLine(group, key);
    if (at < 0) return;
    FLines.removeAt(at);
    FChanged = true;
    const qsizetype header = Header(group);
    for (qsizetype i = header + 1; i < End(header); ++i)
      if (!FLines[i].trimmed().isEmpty()) return;
    FLines.removeAt(header);  // nothing left in the group
  }

  void Save() const {
    if (!FChanged) return;
    bool empty = true;
    for (const QString& l : FLines) empty = empty && l.trimmed().isEmpty();
    const QString path = MimeAppsPath();
    if (empty) {
      if (FExisted && !QFile::remove(path)) throw rtl::EOSError(("Cannot remove " + path).toStdString());
      return;
    }
    QString text = FLines.join('\n');
    if (FFinalNewline || !FExisted) text += '\n';
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
      throw rtl::EOSError(("Cannot write " + path + ": " + file.errorString()).toStdString());
  }

private:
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
      {"image/jxr", "JPEG XR image", {"jxr", "wdp", "hdp"}},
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
  QDir().mkpath(QFileInfo(path).absolutePath());
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(xml.toUtf8()) < 0 || !file.commit())
    throw rtl::EOSError(("Cannot write " + path + ": " + file.errorString()).toStdString());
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

void WriteUserDefaultApplications(const std::vector<std::pair<QString, std::optional<QString>>>& defaults) {
  MimeAppsFile file;
  for (const auto& [type, app] : defaults) {
    if (app)
      file.Set(kGroups[TMimeAppsState::Default], type, *app);
    else
      file.Remove(kGroups[TMimeAppsState::Default], type);
  }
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
