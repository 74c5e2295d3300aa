#include "DesktopDefaults.h"

// GIO's headers use "signals" as a name, which Qt defines as a keyword.
#undef signals
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStandardPaths>
#include <memory>

namespace win {

namespace {

const char* const kGroups[] = {"Default Applications", "Added Associations", "Removed Associations"};

QString MimeAppsPath() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/mimeapps.list";
}

struct TKeyFileFree {
  void operator()(GKeyFile* k) const { g_key_file_free(k); }
};
using TKeyFile = std::unique_ptr<GKeyFile, TKeyFileFree>;

TKeyFile LoadMimeApps() {
  TKeyFile file(g_key_file_new());
  const QByteArray path = QFile::encodeName(MimeAppsPath());
  g_key_file_load_from_file(file.get(), path.constData(), G_KEY_FILE_KEEP_COMMENTS, nullptr);
  return file;
}

QString Take(GError*& error) {
  const QString why = error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error");
  if (error) g_error_free(error);
  error = nullptr;
  return why;
}

}  // namespace

QString MimeTypeOfExtension(const QString& ext) {
  QString e = ext.startsWith('.') ? ext.mid(1) : ext;
  if (e.isEmpty()) return {};
  const QMimeType type = QMimeDatabase().mimeTypeForFile("x." + e.toLower(), QMimeDatabase::MatchExtension);
  return type.isValid() && !type.isDefault() ? type.name() : QString();
}

QStringList ExtensionsOfMimeType(const QString& mimeType) {
  QStringList out;
  for (const QString& s : QMimeDatabase().mimeTypeForName(mimeType).suffixes()) out << "." + s.toUpper();
  return out;
}

TMimeAppsState ReadUserMimeApps(const QString& mimeType) {
  TMimeAppsState state;
  const TKeyFile file = LoadMimeApps();
  const QByteArray key = mimeType.toUtf8();
  for (int g = 0; g < TMimeAppsState::Count; ++g) {
    gchar* v = g_key_file_get_value(file.get(), kGroups[g], key.constData(), nullptr);
    if (!v) continue;
    state.Has[g] = true;
    state.Value[g] = QString::fromUtf8(v);
    g_free(v);
  }
  return state;
}

void WriteUserMimeApps(const QString& mimeType, const TMimeAppsState& state) {
  const TKeyFile file = LoadMimeApps();
  const QByteArray key = mimeType.toUtf8();
  for (int g = 0; g < TMimeAppsState::Count; ++g) {
    if (state.Has[g])
      g_key_file_set_value(file.get(), kGroups[g], key.constData(), state.Value[g].toUtf8().constData());
    else
      g_key_file_remove_key(file.get(), kGroups[g], key.constData(), nullptr);
  }
  QDir().mkpath(QFileInfo(MimeAppsPath()).absolutePath());
  GError* error = nullptr;
  // Written to a temporary file that then replaces the list.
  if (!g_key_file_save_to_file(file.get(), QFile::encodeName(MimeAppsPath()).constData(), &error))
    throw rtl::EOSError(("Cannot write " + MimeAppsPath() + ": " + Take(error)).toStdString());
}

void SetDefaultApplication(const QString& desktopFile, const QString& mimeType) {
  // By its file: GIO's index of desktop entries may not have seen a file written just now.
  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(QFile::encodeName(desktopFile).constData());
  if (!info) throw rtl::EOSError(("Not a usable desktop entry: " + desktopFile).toStdString());
  GError* error = nullptr;
  const gboolean ok =
      g_app_info_set_as_default_for_type(G_APP_INFO(info), mimeType.toUtf8().constData(), &error);
  g_object_unref(info);
  if (!ok)
    throw rtl::EOSError(("Cannot make the viewer open " + mimeType + ": " + Take(error)).toStdString());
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
