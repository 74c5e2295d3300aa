/*
 * Helpers for opening files, showing sizes and titling messages. openWithDefaultProgram passes a
 * file to the desktop through QDesktopServices, after turning away missing paths and any file that
 * isLaunchable judges to be a program by its MIME type, and writes the reason into an optional
 * error string. formatByteSize gives a short size with about three digits, cut off rather than
 * rounded. The message title is one process-wide string that falls back to the application's
 * display name.
 */
#include "shell/ShellVerbs.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QUrl>

#include "i18n/GnuGetText.h"

namespace shell {

using i18n::_T;

bool isLaunchable(const QString& path) {
  const QFileInfo info(path);
  // MatchDefault uses both the file name and its content to pick the type.
  const QMimeType type = QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchDefault);
  static const char* const kPrograms[] = {"application/x-desktop",           "application/x-executable",
                                          "application/x-sharedlib",         "application/x-pie-executable",
                                          "application/x-ms-dos-executable", "application/x-msdownload",
                                          "application/vnd.appimage"};
  // inherits also matches types declared as subclasses of these.
  for (const char* name : kPrograms)
    if (type.inherits(QString::fromLatin1(name))) return true;
  // A text file marked executable would be run by some desktops instead of shown.
  return info.isFile() && info.isExecutable() && type.inherits(QStringLiteral("text/plain"));
}

bool openWithDefaultProgram(const QString& path, QString* error) {
  const QFileInfo info(path);
  auto fail = [error](const QString& why) {
    if (error) *error = why;
    return false;
  };
  if (!info.exists()) return fail(_T("파일을 찾을 수 없습니다: ") + path);
  // Only regular files are checked; folders go straight to openUrl.
  if (info.isFile() && isLaunchable(path)) return fail(_T("프로그램은 열지 않습니다: ") + info.fileName());
  if (!QDesktopServices::openUrl(QUrl::fromLocalFile(info.absoluteFilePath())))
    return fail(_T("이 파일을 열 프로그램이 없습니다: ") + info.fileName());
  return true;
}

QString formatByteSize(qint64 bytes) {
  // A negative count is shown as 0 bytes.
  if (bytes < 0) bytes = 0;
  if (bytes < 1024) return QString::number(bytes) + _T(" 바이트");
  static const char* const kUnits[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  int unit = 0;
  // value in hundredths of the unit, cut off
  unsigned long long whole = static_cast<unsigned long long>(bytes);
  // The loop divides until fewer than 1024 units remain, capped at EB: 1,572,864 bytes becomes
  // 1536 with unit MB, and 1536 * 100 / 1024 = 150 gives "1.50 MB".
  while (unit < 5 && whole >= 1024ull * 1024ull) {
    whole /= 1024;
    ++unit;
  }
  const unsigned long long hundredths = whole * 100 / 1024;
  QString number;
  // Below 10 units two decimals are shown, below 100 one, above that none.
  if (hundredths < 1000) {
    number = QStringLiteral("%1.%2").arg(hundredths / 100).arg(hundredths % 100, 2, 10, QLatin1Char('0'));
  } else if (hundredths < 10000) {
    number = QStringLiteral("%1.%2").arg(hundredths / 100).arg((hundredths % 100) / 10);
  } else {
    number = QString::number(hundredths / 100);
  }
  return number + QLatin1Char(' ') + QString::fromLatin1(kUnits[unit]);
}

namespace {
QString& MessageTitleText() {
  static QString title;
  return title;
}
}  // namespace

void setMessageTitle(const QString& title) { MessageTitleText() = title; }

QString messageTitle() {
  // Because the fallback is read on each call, a later change to the display name is seen while no
  // title is set.
  return MessageTitleText().isEmpty() ? QGuiApplication::applicationDisplayName() : MessageTitleText();
}

}  // namespace shell
