#pragma once
// A temporary folder to browse, with helpers to fill it.
#include <QDateTime>
#include <QImage>
#include <QString>

namespace shelltest {

// A new empty folder (no trailing "/").
QString NewFolder();
// A file with these bytes; its modification time is set when `mtime` is valid.
QString PutFile(const QString& folder, const QString& name, const QByteArray& bytes = "x",
                const QDateTime& mtime = QDateTime());
// A picture of w by h saved in the format of the name's extension.
QString PutImage(const QString& folder, const QString& name, int w, int h, QColor color = Qt::red);
QString PutDir(const QString& folder, const QString& name);

}  // namespace shelltest
