#include "shell/ThumbnailCache.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QList>
#include <QPair>
#include <cerrno>
#include <cstdlib>

#ifndef VM_PROGRAM_VERSION
#define VM_PROGRAM_VERSION "1.0"
#endif

namespace shell::ThumbnailCache {

namespace {

constexpr const char* kProgram = "vemmix";
constexpr const char* kUriKey = "Thumb::URI";
constexpr const char* kMTimeKey = "Thumb::MTime";
constexpr const char* kSizeKey = "Thumb::Size";
constexpr const char* kWidthKey = "Thumb::Image::Width";
constexpr const char* kHeightKey = "Thumb::Image::Height";

qint64 Nanoseconds(const struct timespec& t) { return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

QString FailFolder() {
  return root() + QStringLiteral("/fail/") + QLatin1String(kProgram) + QLatin1Char('-') +
         QLatin1String(VM_PROGRAM_VERSION);
}

// Creates the missing folders of `folder` from the cache root down, each 0700 (the cache holds
// pictures of the user's files); folders that exist keep their modes.
bool MakeFolders(const QString& folder) {
  const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
  if (path.isEmpty() || path[0] != '/') return false;
  struct stat there {};
  if (::stat(path.constData(), &there) == 0) return S_ISDIR(there.st_mode);
  for (qsizetype at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const QByteArray part = path.left(at);
    if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return ::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether an entry's texts name the file as it is now. An entry written before the file's last
// change is stale even when its MTime, in whole seconds, is the same.
bool Matches(const Source& file, const QString& entry, const QImage& image) {
  if (image.text(QLatin1String(kUriKey)).toUtf8() != file.uri) return false;
  bool ok = false;
  const QString mtime = image.text(QLatin1String(kMTimeKey)).trimmed();
  qint64 seconds = mtime.toLongLong(&ok);
  if (!ok) {
    const double d = mtime.toDouble(&ok);
    if (!ok) return false;
    seconds = qint64(d);
  }
  if (seconds != file.mtime) return false;
  const QString size = image.text(QLatin1String(kSizeKey)).trimmed();
  if (!size.isEmpty() && size.toLongLong() != file.size) return false;
  struct stat st {};
  if (::stat(QFile::encodeName(entry).constData(), &st) != 0) return false;
  return Nanoseconds(st.st_mtim) >= file.mtimeNs;
}

// The entry at `path` when it belongs to the file. Its texts are those of the picture read
// (the reader's own list of texts before the pixels does not keep keys that hold a colon).
bool ReadEntry(const Source& file, const QString& path, QImage* image, QSize* original) {
  // Most entries looked for are not there: a file-system call tells.
  if (::access(QFile::encodeName(path).constData(), R_OK) != 0) return false;
  QImageReader reader(path, "png");
  reader.setAutoTransform(false);
  QImage read = reader.read();
  if (read.isNull() || !Matches(file, path, read)) return false;
  if (original) {
    const QSize told(read.text(QLatin1String(kWidthKey)).toInt(),
                     read.text(QLatin1String(kHeightKey)).toInt());
    *original = told.isEmpty() ? QSize() : told;
  }
  if (image) *image = std::move(read);
  return true;
}

// ---- writing PNG files
//
// Thumbnails are written at every first visit of a folder, by every worker at once. The PNG is
// made here, with a deflate window and hash as small as a thumbnail needs: the general writer's
// compressor takes a quarter of a megabyte for each picture, which the workers then allocate and
// give back to the system over and over (a folder of small pictures took ten times as long).

void Put32(QByteArray& out, quint32 v) {
  const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
  out.append(bytes, 4);
}

void PutChunk(QByteArray& out, const char* type, const QByteArray& data) {
  Put32(out, quint32(data.size()));
  const qsizetype start = out.size();
  out.append(type, 4);
  out.append(data);
  Put32(out,
        quint32(crc32(0, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(data.size() + 4))));
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return uint8_t(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

// 8-bit RGB, or RGBA when the picture has alpha; every row Paeth-filtered; the texts uncompressed.
QByteArray EncodePng(const QImage& picture, const QList<QPair<QByteArray, QByteArray>>& texts) {
  const bool alpha = picture.hasAlphaChannel();
  const QImage image = picture.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
  if (image.isNull()) return QByteArray();
  const int w = image.width(), h = image.height(), bpp = alpha ? 4 : 3;
  const qsizetype stride = qsizetype(w) * bpp;
  QByteArray raw(qsizetype(h) * (stride + 1), Qt::Uninitialized);
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = image.constScanLine(y);
    const uint8_t* up = y > 0 ? image.constScanLine(y - 1) : nullptr;
    auto* out = reinterpret_cast<uint8_t*>(raw.data()) + qsizetype(y) * (stride + 1);
    *out++ = 4;  // Paeth
    for (qsizetype i = 0; i < stride; ++i) {
      const int a = i >= bpp ? row[i - bpp] : 0, b = up ? up[i] : 0, c = up && i >= bpp ? up[i - bpp] : 0;
      out[i] = uint8_t(row[i] - Paeth(a, b, c));
    }
  }
  z_stream z{};
  // A 4 KiB window and a small hash: some tens of kilobytes in all.
  if (deflateInit2(&z, 6, Z_DEFLATED, 12, 5, Z_DEFAULT_STRATEGY) != Z_OK) return QByteArray();
  QByteArray packed(qsizetype(deflateBound(&z, uLong(raw.size()))), Qt::Uninitialized);
  z.next_in = reinterpret_cast<Bytef*>(raw.data());
  z.avail_in = uInt(raw.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = uInt(packed.size());
  const int done = deflate(&z, Z_FINISH);
  packed.resize(qsizetype(z.total_out));
  deflateEnd(&z);
  if (done != Z_STREAM_END) return QByteArray();

  QByteArray png("\x89PNG\r\n\x1a\n", 8);
  QByteArray header;
  Put32(header, quint32(w));
  Put32(header, quint32(h));
  header.append(char(8)).append(char(alpha ? 6 : 2)).append(char(0)).append(char(0)).append(char(0));
  PutChunk(png, "IHDR", header);
  for (const auto& [key, value] : texts) PutChunk(png, "tEXt", key + '\0' + value);
  PutChunk(png, "IDAT", packed);
  PutChunk(png, "IEND", QByteArray());
  return png;
}

// Writes the PNG through a temporary file of the same folder, renamed over the entry once whole.
bool WriteEntry(const QString& folder, const QString& name, const QImage& image, const Source& file,
                QSize original) {
  if (!MakeFolders(folder)) return false;
  // The URI is escaped to ASCII, as tEXt wants.
  QList<QPair<QByteArray, QByteArray>> texts = {{kUriKey, file.uri},
                                                {kMTimeKey, QByteArray::number(file.mtime)},
                                                {kSizeKey, QByteArray::number(file.size)}};
  if (original.isValid() && !original.isEmpty()) {
    texts.append({kWidthKey, QByteArray::number(original.width())});
    texts.append({kHeightKey, QByteArray::number(original.height())});
  }
  texts.append({"Software", QByteArray("Vemmix ") + VM_PROGRAM_VERSION});
  const QByteArray png = EncodePng(image, texts);
  if (png.isEmpty()) return false;
  const QByteArray target = QFile::encodeName(folder + QLatin1Char('/') + name);
  QByteArray temp = target + ".vemmix-XXXXXX";
  const int fd = ::mkstemp(temp.data());  // mode 0600
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  for (qsizetype done = 0; ok && done < png.size();) {
    const ssize_t n = ::write(fd, png.constData() + done, size_t(png.size() - done));
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += n;
  }
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.constData(), target.constData()) == 0;
  if (!ok) ::unlink(temp.constData());
  return ok;
}

}  // namespace

Source source(const QString& path) {
  Source s;
  if (path.isEmpty() || !path.startsWith(QLatin1Char('/'))) return s;
  s.path = QDir::cleanPath(path);
  struct stat st {};
  if (::stat(QFile::encodeName(s.path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
  s.uri = fileUri(s.path);
  if (s.uri.isEmpty()) return s;
  s.name = entryName(s.uri);
  s.mtime = qint64(st.st_mtim.tv_sec);
  s.mtimeNs = Nanoseconds(st.st_mtim);
  s.size = qint64(st.st_size);
  s.valid = true;
  return s;
}

QString root() {
  QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
  if (cache.isEmpty() || !cache.startsWith(QLatin1Char('/')))
    cache = qEnvironmentVariable("HOME", QDir::homePath()) + QStringLiteral("/.cache");
  return QDir::cleanPath(cache + QStringLiteral("/thumbnails"));
}

QByteArray fileUri(const QString& path) {
  if (!path.startsWith(QLatin1Char('/'))) return QByteArray();
  gchar* uri = g_filename_to_uri(QFile::encodeName(path).constData(), nullptr, nullptr);
  if (!uri) return QByteArray();
  QByteArray out(uri);
  g_free(uri);
  return out;
}

QString entryName(const QByteArray& uri) {
  return QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) +
         QStringLiteral(".png");
}

int sizeFor(QSize box) {
  const int side = qMax(box.width(), box.height());
  if (side <= 0) return 0;
  for (int size = 128; size <= 1024; size *= 2)
    if (side <= size) return size;
  return 0;
}

QString folderName(int size) {
  switch (size) {
    case 128:
      return QStringLiteral("normal");
    case 256:
      return QStringLiteral("large");
    case 512:
      return QStringLiteral("x-large");
    case 1024:
      return QStringLiteral("xx-large");
  }
  return QString();
}

bool cacheable(const Source& file) { return file.valid && !file.path.startsWith(root() + QLatin1Char('/')); }

QImage read(const Source& file, int size, QSize* original) {
  if (original) *original = QSize();
  const QString folder = folderName(size);
  if (!cacheable(file) || folder.isEmpty()) return QImage();
  QImage image;
  if (!ReadEntry(file, root() + QLatin1Char('/') + folder + QLatin1Char('/') + file.name, &image, original))
    return QImage();
  return image;
}

bool write(const Source& file, int size, const QImage& thumbnail, QSize original) {
  const QString folder = folderName(size);
  if (!cacheable(file) || folder.isEmpty() || thumbnail.isNull() || thumbnail.width() > size ||
      thumbnail.height() > size)
    return false;
  return WriteEntry(root() + QLatin1Char('/') + folder, file.name, thumbnail, file, original);
}

bool failed(const Source& file) {
  return cacheable(file) && ReadEntry(file, FailFolder() + QLatin1Char('/') + file.name, nullptr, nullptr);
}

bool writeFailure(const Source& file) {
  if (!cacheable(file)) return false;
  QImage mark(1, 1, QImage::Format_ARGB32);
  mark.fill(Qt::transparent);
  return WriteEntry(FailFolder(), file.name, mark, file, QSize());
}

}  // namespace shell::ThumbnailCache
