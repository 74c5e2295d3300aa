/*
 * Helpers that create a new temporary folder and fill it with files, pictures and subfolders,
 * returning full paths for the tests to use. PutFile and PutImage return an empty string when
 * writing fails.
 */
#include "ShellFixture.h"

#include <QDir>
#include <QFile>

#include "TestEnv.h"

namespace shelltest {

QString NewFolder() {
  QString d = QString::fromStdString(vmtest::MakeTempDir("shell"));
  // Without the trailing slash, folder + "/" + name has a single separator.
  if (d.endsWith(QLatin1Char('/'))) d.chop(1);
  return d;
}

QString PutFile(const QString& folder, const QString& name, const QByteArray& bytes, const QDateTime& mtime) {
  const QString path = folder + QLatin1Char('/') + name;
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return QString();
  f.write(bytes);
  f.flush();
  // The time is set after the flush, so no buffered write at close can move it.
  if (mtime.isValid()) f.setFileTime(mtime, QFileDevice::FileModificationTime);
  f.close();
  return path;
}

QString PutImage(const QString& folder, const QString& name, int w, int h, QColor color) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(color);
  const QString path = folder + QLatin1Char('/') + name;
  // QImage::save picks the image format from the extension of the path.
  return image.save(path) ? path : QString();
}

QString PutDir(const QString& folder, const QString& name) {
  // The path is returned whether or not mkdir succeeded.
  QDir(folder).mkdir(name);
  return folder + QLatin1Char('/') + name;
}

}  // namespace shelltest
