/*
 * Sets the GNOME desktop background by running gsettings with fixed argument lists. It first lists
 * the schema's keys and gives up unless picture-options is among them. Then it sets the picture
 * keys that exist, unless the style is None, and finally the picture options.
 */
#include "Wallpaper.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>
#include <atomic>

namespace win {

namespace {

const QString kSchema = QStringLiteral("org.gnome.desktop.background");
// Atomic, so the limit can be changed from any thread while a run reads it.
std::atomic<int> gTimeLimitMs{5000};

// Runs the tool with fixed arguments (no shell) and waits a little for it; its output.
bool Run(const QString& tool, const QStringList& args, QByteArray* output = nullptr) {
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  process.start(tool, args, QIODevice::ReadOnly);
  const int limit = gTimeLimitMs.load(std::memory_order_relaxed);
  // Each wait gets the full limit, so a run may take up to twice the limit before it is given up.
  if (!process.waitForStarted(limit)) return false;
  if (!process.waitForFinished(limit)) {
    process.kill();
    // After the kill, a short wait lets the process end before QProcess is destroyed.
    process.waitForFinished(1000);
    return false;
  }
  if (output) *output = process.readAllStandardOutput();
  return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

}  // namespace

void SetDesktopToolTimeLimit(int ms) { gTimeLimitMs.store(ms > 0 ? ms : 5000, std::memory_order_relaxed); }

bool SetDesktopWallpaper(const QString& path, TWallpaperStyle style) {
  const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
  if (tool.isEmpty()) return false;
  // The schema's keys; none when the schema is not installed.
  QByteArray listed;
  // Fails when the schema is not installed, which leaves nothing to set.
  if (!Run(tool, {QStringLiteral("list-keys"), kSchema}, &listed)) return false;
  QStringList keys;
  for (const QByteArray& line : listed.split('\n'))
    if (!line.trimmed().isEmpty()) keys << QString::fromUtf8(line.trimmed());
  if (!keys.contains(QStringLiteral("picture-options"))) return false;

  bool ok = true;
  if (style != TWallpaperStyle::None) {
    const QString uri = QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
    // Run comes before "&& ok", so each key is still tried after an earlier one failed.
    for (const char* key : {"picture-uri", "picture-uri-dark"})
      if (keys.contains(QLatin1String(key)))
        ok = Run(tool, {QStringLiteral("set"), kSchema, QLatin1String(key), uri}) && ok;
  }
  QString options;
  switch (style) {
    case TWallpaperStyle::Centered:
      options = QStringLiteral("centered");
      break;
    case TWallpaperStyle::Tiled:
      // The "wallpaper" option is the tiled style.
      options = QStringLiteral("wallpaper");
      break;
    case TWallpaperStyle::Stretched:
      options = QStringLiteral("stretched");
      break;
    case TWallpaperStyle::None:
      options = QStringLiteral("none");
      break;
  }
  return Run(tool, {QStringLiteral("set"), kSchema, QStringLiteral("picture-options"), options}) && ok;
}

}  // namespace win
