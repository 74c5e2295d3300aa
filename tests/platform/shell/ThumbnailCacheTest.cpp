// The desktop's thumbnail cache: entries found by the file's URI, used only while they match the
// file, written for the next start and for other programs, and failures recorded per program.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <atomic>

#include "QtPrint.h"
#include "ShellFixture.h"
#include "shell/ThumbnailCache.h"
#include "shell/ThumbnailService.h"

using namespace shell;
using namespace shelltest;

namespace {

QString CacheRoot() { return qEnvironmentVariable("XDG_CACHE_HOME") + "/thumbnails"; }

// The entry's name as the standard gives it, worked out here: the MD5 of "file://" + the path
// (the test's paths need no escapes).
QString HandName(const QString& path) {
  return QCryptographicHash::hash(("file://" + path).toUtf8(), QCryptographicHash::Md5).toHex() + ".png";
}

qint64 MTime(const QString& path) { return QFileInfo(path).lastModified().toSecsSinceEpoch(); }

// An entry as any program writes one: only the two texts the standard requires.
void PutEntry(const QString& folder, const QString& path, QColor colour, QSize size, qint64 mtime,
              const QString& uri = QString()) {
  QDir().mkpath(CacheRoot() + "/" + folder);
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  image.setText("Thumb::URI", uri.isEmpty() ? "file://" + path : uri);
  image.setText("Thumb::MTime", QString::number(mtime));
  ASSERT_TRUE(image.save(CacheRoot() + "/" + folder + "/" + HandName(path), "PNG"));
}

QImage Made(ThumbnailService& service, const QString& path, QSize box) {
  const ThumbnailKey key{path, box, QFileInfo(path).lastModified().toMSecsSinceEpoch()};
  service.request(key, 0);
  EXPECT_TRUE(service.waitForIdle(20000));
  return service.cached(key);
}

ThumbnailService::State StateOf(ThumbnailService& service, const QString& path, QSize box) {
  return service.state(ThumbnailKey{path, box, QFileInfo(path).lastModified().toMSecsSinceEpoch()});
}

int Mode(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

struct ProviderReset {
  ~ProviderReset() { ThumbnailService::setProvider({}); }
};

}  // namespace

TEST(ThumbnailCache, EntriesAreNamedByTheFilesUriAndFiledByTheSizeAsked) {
  // The standard's own example.
  EXPECT_EQ(ThumbnailCache::fileUri("/home/jens/photos/me.png"), "file:///home/jens/photos/me.png");
  EXPECT_EQ(ThumbnailCache::entryName("file:///home/jens/photos/me.png"),
            "c6ee772d9e49320e97ec29a7eb5b1697.png");
  // Bytes outside the URI's plain characters are escaped, as the desktop's programs do.
  EXPECT_EQ(ThumbnailCache::fileUri(QString::fromUtf8("/tmp/a b/사진#1%.jpg")),
            "file:///tmp/a%20b/%EC%82%AC%EC%A7%84%231%25.jpg");
  EXPECT_EQ(ThumbnailCache::fileUri("/tmp/it's+(1)&=,@$!~*.png"), "file:///tmp/it's+(1)&=,@$!~*.png");
  EXPECT_TRUE(ThumbnailCache::fileUri("relative.png").isEmpty());
  const struct {
    QSize box;
    int size;
  } sizes[] = {{{70, 70}, 128},   {{128, 100}, 128},  {{129, 20}, 256}, {{245, 220}, 256},
               {{300, 164}, 512}, {{40, 1024}, 1024}, {{1025, 10}, 0},  {{0, 0}, 0}};
  for (const auto& c : sizes)
    EXPECT_EQ(ThumbnailCache::sizeFor(c.box), c.size) << c.box.width() << "x" << c.box.height();
  EXPECT_EQ(ThumbnailCache::root(), CacheRoot());
}

// An entry made by any program is read before the file (these files cannot even be decoded),
// and only while its URI and MTime name the file as it is.
TEST(ThumbnailCache, AValidEntryIsUsedInsteadOfReadingTheFileAndNoOtherIs) {
  const QString dir = NewFolder();
  const struct {
    const char* name;
    const char* folder;
    qint64 mtimeOffset;
    bool otherUri;
    bool used;
  } cases[] = {
      {"valid.jpg", "normal", 0, false, true},
      {"larger-only.jpg", "large", 0, false, true},  // a larger size serves when its own is missing
      {"older.jpg", "normal", -1, false, false},
      {"newer.jpg", "normal", 1, false, false},
      {"other-uri.jpg", "normal", 0, true, false},
  };
  ThumbnailService service(1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = PutFile(dir, c.name, "\xFF\xD8 not decodable");
    PutEntry(c.folder, path, Qt::magenta, {128, 64}, MTime(path) + c.mtimeOffset,
             c.otherUri ? "file://" + dir + "/elsewhere.jpg" : QString());
    const QImage thumb = Made(service, path, {70, 70});
    if (c.used) {
      ASSERT_EQ(thumb.size(), QSize(70, 35));
      EXPECT_EQ(QColor(thumb.pixel(10, 10)), QColor(Qt::magenta));
    } else {
      EXPECT_TRUE(thumb.isNull());
      EXPECT_EQ(StateOf(service, path, {70, 70}), ThumbnailService::State::Failed);
    }
  }
  // An entry that does not match is made again and replaced.
  const QString photo = PutImage(dir, "photo.png", 200, 100, Qt::red);
  PutEntry("normal", photo, Qt::magenta, {128, 64}, MTime(photo) - 5);
  EXPECT_EQ(QColor(Made(service, photo, {70, 70}).pixel(10, 10)), QColor(Qt::red));
  const QImage entry(CacheRoot() + "/normal/" + HandName(photo));
  EXPECT_EQ(entry.text("Thumb::MTime").toLongLong(), MTime(photo));
  EXPECT_EQ(QColor(entry.pixel(10, 10)), QColor(Qt::red));
}

TEST(ThumbnailCache, MadeThumbnailsAreWrittenAsTheStandardAsksAndServeTheNextStart) {
  ProviderReset reset;
  const QString dir = NewFolder();
  const QString photo = PutImage(dir, "photo.png", 300, 150, Qt::blue);
  const QString layers = PutFile(dir, "layers.psd", "8BPS");
  std::atomic<int> drawn{0};
  ThumbnailService::setProvider(
      [&](const QString&, int w, int h, QImage& io) {
        ++drawn;
        io = QImage(w, h / 2, QImage::Format_RGB32);
        io.fill(Qt::yellow);
        return true;
      },
      [](const QString& path) { return path.endsWith(".psd"); });
  {
    ThumbnailService first(2);
    EXPECT_EQ(Made(first, photo, {70, 70}).size(), QSize(70, 35));
    EXPECT_EQ(Made(first, photo, {245, 220}).size(), QSize(245, 123));
    EXPECT_EQ(Made(first, layers, {70, 70}).size(), QSize(70, 35));
    // A picture no larger than the thumbnail is its own: no entry.
    EXPECT_EQ(Made(first, PutImage(dir, "small.png", 20, 10), {70, 70}).size(), QSize(20, 10));
  }
  EXPECT_EQ(drawn, 1);
  const struct {
    const char* folder;
    QSize size;
  } written[] = {{"normal", {128, 64}}, {"large", {256, 128}}};
  for (const auto& w : written) {
    SCOPED_TRACE(w.folder);
    const QString folder = CacheRoot() + "/" + w.folder;
    QImageReader reader(folder + "/" + HandName(photo));
    EXPECT_EQ(reader.format(), "png");
    const QImage entry = reader.read();
    EXPECT_EQ(entry.text("Thumb::URI"), "file://" + photo);
    EXPECT_EQ(entry.text("Thumb::MTime").toLongLong(), MTime(photo));
    EXPECT_EQ(entry.text("Thumb::Size").toLongLong(), QFileInfo(photo).size());
    EXPECT_EQ(entry.text("Thumb::Image::Width"), "300");
    EXPECT_EQ(entry.text("Thumb::Image::Height"), "150");
    EXPECT_FALSE(entry.text("Software").isEmpty());
    EXPECT_EQ(entry.size(), w.size);
    EXPECT_EQ(Mode(folder + "/" + HandName(photo)), 0600);
    EXPECT_EQ(Mode(folder), 0700);
    // Nothing but the entries: the temporary files were renamed into place.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), w.folder == QLatin1String("normal") ? 2 : 1);
  }
  EXPECT_EQ(Mode(CacheRoot()), 0700);
  // The next start: a new service reads what the first made, without the provider.
  ThumbnailService next(2);
  const QImage again = Made(next, layers, {70, 70});
  EXPECT_EQ(drawn, 1);
  ASSERT_EQ(again.size(), QSize(70, 35));
  EXPECT_EQ(QColor(again.pixel(5, 5)), QColor(Qt::yellow));
  EXPECT_EQ(Made(next, photo, {100, 100}).size(), QSize(100, 50));
}

// A file that cannot be read is recorded under this program's name and not read again until
// it changes; a file of no picture type is not recorded.
TEST(ThumbnailCache, AFileThatCannotBeReadIsNotReadAgainUntilItChanges) {
  ProviderReset reset;
  const QString dir = NewFolder();
  const QString bad = PutFile(dir, "bad.psd", "8BPS but broken");
  const QString text = PutFile(dir, "notes.txt", "no picture");
  std::atomic<int> asked{0};
  ThumbnailService::setProvider(
      [&](const QString&, int, int, QImage&) {
        ++asked;
        return false;
      },
      [](const QString& path) { return path.endsWith(".psd"); });
  const QString fail = CacheRoot() + "/fail/vemmix-" + QString(VM_TEST_PROGRAM_VERSION) + "/" + HandName(bad);
  {
    ThumbnailService first(1);
    EXPECT_TRUE(Made(first, bad, {70, 70}).isNull());
    EXPECT_TRUE(Made(first, text, {70, 70}).isNull());
  }
  EXPECT_EQ(asked, 1);
  const QImage entry(fail, "PNG");
  EXPECT_EQ(entry.text("Thumb::URI"), "file://" + bad);
  EXPECT_EQ(entry.text("Thumb::MTime").toLongLong(), MTime(bad));
  EXPECT_EQ(Mode(fail), 0600);
  EXPECT_FALSE(QFile::exists(QFileInfo(fail).path() + "/" + HandName(text)));
  {
    ThumbnailService next(1);
    EXPECT_TRUE(Made(next, bad, {70, 70}).isNull());
    EXPECT_EQ(StateOf(next, bad, {70, 70}), ThumbnailService::State::Failed);
    EXPECT_EQ(asked, 1) << "recorded: not read again";
  }
  // Changed since: read again.
  QFile touched(bad);
  ASSERT_TRUE(touched.open(QIODevice::ReadWrite));
  ASSERT_TRUE(
      touched.setFileTime(QFileInfo(bad).lastModified().addSecs(10), QFileDevice::FileModificationTime));
  touched.close();
  ThumbnailService changed(1);
  EXPECT_TRUE(Made(changed, bad, {70, 70}).isNull());
  EXPECT_EQ(asked, 2);
}

// A file rewritten within the second its thumbnail was made keeps its MTime: the entry, older
// than the file, is not trusted all the same.
TEST(ThumbnailCache, AnEntryOlderThanTheFileIsNotTrustedWithinTheSameSecond) {
  const QString dir = NewFolder();
  const QDateTime second = QDateTime::fromSecsSinceEpoch(1577836800);  // 2020-01-01
  const auto put = [&](QColor colour, int ms) {
    QImage image(300, 150, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(dir + "/same.bmp"));  // the same size of file whatever the colour
    QFile f(dir + "/same.bmp");
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(second.addMSecs(ms), QFileDevice::FileModificationTime));
  };
  put(Qt::red, 100);
  const QString path = dir + "/same.bmp";
  {
    ThumbnailService first(1);
    EXPECT_EQ(QColor(Made(first, path, {70, 70}).pixel(5, 5)), QColor(Qt::red));
  }
  QFile entry(CacheRoot() + "/normal/" + HandName(path));
  ASSERT_TRUE(entry.open(QIODevice::ReadWrite));
  ASSERT_TRUE(entry.setFileTime(second.addMSecs(200), QFileDevice::FileModificationTime));
  entry.close();
  put(Qt::green, 500);
  ThumbnailService next(1);
  EXPECT_EQ(QColor(Made(next, path, {70, 70}).pixel(5, 5)), QColor(Qt::green));
}

// A cache that cannot be written costs the thumbnails nothing.
TEST(ThumbnailCache, ACacheThatCannotBeWrittenStillGivesThumbnails) {
  const QString dir = NewFolder();
  const QString photo = PutImage(dir, "photo.png", 300, 150, Qt::blue);
  ASSERT_TRUE(QDir().mkpath(qEnvironmentVariable("XDG_CACHE_HOME")));
  QFile blocker(CacheRoot());  // a file where the cache's folder should be
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ThumbnailService service(1);
  EXPECT_EQ(Made(service, photo, {70, 70}).size(), QSize(70, 35));
  EXPECT_TRUE(QFileInfo(CacheRoot()).isFile());
}
