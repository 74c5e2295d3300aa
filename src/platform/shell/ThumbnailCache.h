#pragma once
// The desktop's thumbnail cache, shared with the file managers and viewers of the desktop (the
// freedesktop Thumbnail Managing Standard): $XDG_CACHE_HOME/thumbnails/<size>/<md5>.png, where
// <size> is "normal" (128 pixels), "large" (256), "x-large" (512) or "xx-large" (1024), and <md5>
// is the MD5 of the file's URI in lower-case hex. An entry is a PNG whose text chunks name the
// file (Thumb::URI) and its modification time in seconds (Thumb::MTime); an entry whose URI or
// MTime differs from the file is never used. Files that cannot be read get an entry of their
// own under fail/<program>-<version>/, so they are not read again until they change.
//
// Entries are written as the standard asks: folders 0700, files 0600, each written to a
// temporary file in its folder and renamed into place, so that no reader sees half of one.
// Safe on any thread.
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace shell {

namespace ThumbnailCache {

// A file as the cache knows it; `valid` is false when it is no regular file that can be stat'ed.
struct Source {
  bool valid = false;
  QString path;        // absolute
  QByteArray uri;      // file:///... escaped as the desktop escapes it
  QString name;        // <md5>.png
  qint64 mtime = 0;    // seconds, as Thumb::MTime has it
  qint64 mtimeNs = 0;  // the same to the nanosecond
  qint64 size = 0;
};

Source source(const QString& path);

// The cache's folder ($XDG_CACHE_HOME/thumbnails, or ~/.cache/thumbnails).
QString root();
// The file's URI as the desktop writes it (GLib's file-name escaping); empty for a relative path.
QByteArray fileUri(const QString& path);
// The name of a URI's entries: the MD5 of the URI in lower-case hex, and ".png".
QString entryName(const QByteArray& uri);

// The size folder for a thumbnail of at most box: the smallest that holds its larger side; 0 when
// the box is larger than the largest (1024), where the cache is not used.
int sizeFor(QSize box);
// 128 -> "normal", 256 -> "large", 512 -> "x-large", 1024 -> "xx-large"; empty for other sizes.
QString folderName(int size);
// Whether the file may have an entry: not one of the cache's own files.
bool cacheable(const Source& file);

// The file's valid entry in the folder of `size`, or a null image. `original`, when given, gets
// the picture's size as the entry tells it (Thumb::Image::Width/Height), or an invalid size.
QImage read(const Source& file, int size, QSize* original = nullptr);
// Writes the thumbnail (at most size x size) with the file's texts; `original` (when valid) is
// the full picture's size. False when it could not be written; the cache is then as it was.
bool write(const Source& file, int size, const QImage& thumbnail, QSize original = QSize());

// Whether this program recorded the file, as it is now, as one it cannot read.
bool failed(const Source& file);
bool writeFailure(const Source& file);

}  // namespace ThumbnailCache

}  // namespace shell
