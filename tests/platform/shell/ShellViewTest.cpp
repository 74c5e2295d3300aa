// The thumbnail service, the list view, the tree, the address box and their link.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QImageWriter>
#include <QListView>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTreeView>
#include <atomic>

#include "QtPrint.h"
#include "ShellFixture.h"
#include "shell/ShellAddressBox.h"
#include "shell/ShellLink.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "shell/ShellTreeView.h"
#include "shell/ThumbnailService.h"

using namespace shell;
using namespace shelltest;

namespace {
// Builds the cache key from the path, the box and the file's modification time in milliseconds, so
// the same file rewritten later yields a different key; the burst test, whose paths name no real
// file, builds its keys by hand instead.
ThumbnailKey KeyOf(const QString& path, QSize size) {
  return ThumbnailKey{path, size, QFileInfo(path).lastModified().toMSecsSinceEpoch()};
}

// Scope guard whose destructor installs an empty provider: setProvider is static, and the lambdas
// the tests install capture their own locals by reference, so the provider must not outlive the
// test that set it.
struct ProviderReset {
  ~ProviderReset() { ThumbnailService::setProvider({}); }
};
}  // namespace

TEST(ThumbnailService, ReaderFitsKeepsAspectNeverEnlargesAndRefusesNonImages) {
  const QString dir = NewFolder();
  // Each case gives a picture size, the box it is fitted into and the expected result. The scale
  // is the smaller of box/width and box/height, capped at 1: 400x200 into 70x70 takes min(0.175,
  // 0.35) = 0.175 and gives 70x35, while 20x10 is never enlarged and stays 20x10.
  struct {
    const char* name;
    int w, h;
    QSize box, expected;
  } cases[] = {
      {"wide.jpg", 400, 200, {70, 70}, {70, 35}},
      {"tall.png", 100, 400, {128, 128}, {32, 128}},
      {"small.bmp", 20, 10, {70, 70}, {20, 10}},
      {"big.jpg", 4000, 3000, {245, 220}, {245, 184}},
  };
  // For 4000x3000 into 245x220 the factor is min(0.06125, 0.0733) = 0.06125, giving 245x183.75,
  // which the expected 184 shows is rounded rather than truncated.
  for (const auto& c : cases) {
    const QString p = PutImage(dir, c.name, c.w, c.h, Qt::blue);
    const QImage t = ThumbnailService::makeThumbnail(p, c.box);
    ASSERT_FALSE(t.isNull()) << c.name;
    EXPECT_EQ(t.size(), c.expected) << c.name;
    // Samples the centre with a tolerance of 8, leaving room for the colour drift of lossy JPEG
    // encoding.
    EXPECT_NEAR(qBlue(t.pixel(t.width() / 2, t.height() / 2)), 255, 8) << c.name;
  }
  // Content, not the name, decides: a PNG named .jpg still gets its thumbnail.
  const QString misnamed = PutImage(dir, "real.png", 50, 50);
  // The rename leaves PNG bytes under a .jpg name, so only the content can tell the reader what it
  // is.
  QFile::rename(misnamed, dir + "/real.jpg");
  EXPECT_FALSE(ThumbnailService::makeThumbnail(dir + "/real.jpg", {30, 30}).isNull());
  // A plain text file and a .jpg whose bytes cannot be decoded both yield a null image rather than
  // an error.
  EXPECT_TRUE(ThumbnailService::makeThumbnail(PutFile(dir, "note.txt", "hello"), {70, 70}).isNull());
  EXPECT_TRUE(ThumbnailService::makeThumbnail(PutFile(dir, "broken.jpg", "\xFF\xD8\xFF\xE0garbage"), {70, 70})
                  .isNull());
}

TEST(ThumbnailService, TurnsByTheOrientationTag) {
  const QString dir = NewFolder();
  // A landscape 80x40 picture; the writer records a 90-degree turn in the file instead of turning
  // the pixels.
  QImage image(80, 40, QImage::Format_RGB32);
  image.fill(Qt::green);
  QImageWriter writer(dir + "/turned.jpg");
  writer.setTransformation(QImageIOHandler::TransformationRotate90);
  ASSERT_TRUE(writer.write(image));
  // Applying the tag gives 40x80, and fitting that into 70x70 scales by 70/80 = 0.875 to 35x70;
  // ignoring the tag would give 70x35.
  EXPECT_EQ(ThumbnailService::makeThumbnail(dir + "/turned.jpg", {70, 70}).size(), QSize(35, 70));
}

TEST(ThumbnailService, WorkersServeTheBestPriorityFirst) {
  const QString dir = NewFolder();
  QStringList paths;
  for (int i = 0; i < 6; ++i) paths << PutImage(dir, QStringLiteral("p%1.png").arg(i), 300, 300);
  // One worker, as the comment below says, so the delivery order follows the order in which
  // waiting requests are taken.
  ThumbnailService service(1);
  QStringList order;
  // Records each finished path in the order ready arrives; that order is what the test checks.
  QObject::connect(&service, &ThumbnailService::ready, [&](const QString& p, const QSize&) { order << p; });
  const QSize box(64, 64);
  // One worker, busy with a large picture while the others are asked for (held, so that a
  // slow machine cannot let it start one of them early): the waiting requests go best first.
  const QString large = PutImage(dir, "large.png", 4000, 3000);
  // Requested before hold(), so the single worker is already busy with it while everything after
  // waits.
  service.request(KeyOf(large, box), 0);
  service.hold();
  // Higher numbers win: with paths[5] raised from 2 to 9 the expected order is p5 (9), p2 (5), p4
  // (4), p3 (3), p1 (1), p0 (0), and the repeated request is delivered once, not twice.
  const int priorities[] = {0, 1, 5, 3, 4, 2};
  for (int i = 0; i < 6; ++i) service.request(KeyOf(paths[i], box), priorities[i]);
  service.request(KeyOf(paths[5], box), 9);  // asked again, now urgent
  service.resume();
  ASSERT_TRUE(service.waitForIdle(20000));
  // The large picture is delivered too; it is dropped so only the six queued ones are compared.
  order.removeAll(large);
  EXPECT_EQ(order, QStringList({paths[5], paths[2], paths[4], paths[3], paths[1], paths[0]}));
  EXPECT_EQ(service.state(KeyOf(paths[3], box)), ThumbnailService::State::Ready);
  // The pictures are 300x300, a square, so fitting them into the 64x64 box fills it exactly.
  EXPECT_EQ(service.cached(KeyOf(paths[3], box)).size(), box);
  // A finished key is not made again; a changed file is a new key.
  order.clear();
  service.request(KeyOf(paths[3], box), 1);
  // Asking for a Ready key queues nothing, so the service is idle at once without any waiting.
  EXPECT_TRUE(service.isIdle());
  ThumbnailKey changed = KeyOf(paths[3], box);
  // Shifting the mtime by a second stands for a rewritten file: nothing is known for that key
  // although the path and box match.
  changed.mtime += 1000;
  EXPECT_EQ(service.state(changed), ThumbnailService::State::None);
}

TEST(ThumbnailService, CancelDropsTheWaitingRequestsOfOneOwner) {
  const QString dir = NewFolder();
  ThumbnailService service(1);
  // a and b are used only for their addresses, as owner tags telling the two batches apart.
  int a = 0, b = 0;
  QStringList as, bs;
  for (int i = 0; i < 8; ++i) {
    as << PutImage(dir, QStringLiteral("a%1.png").arg(i), 200, 200);
    bs << PutImage(dir, QStringLiteral("b%1.png").arg(i), 200, 200);
  }
  // A large picture keeps the one worker busy while the others are asked for (held, so that
  // none starts before the cancel on a slow machine).
  service.request(KeyOf(PutImage(dir, "large.png", 4000, 3000), {32, 32}), 1);
  service.hold();
  for (int i = 0; i < 8; ++i) {
    service.request(KeyOf(as[i], {32, 32}), 0, &a);
    service.request(KeyOf(bs[i], {32, 32}), 0, &b);
  }
  // Cancelled while held, so all eight a requests are still waiting when they are removed; the
  // large, owner-less request and the b batch are untouched.
  service.cancel(&a);
  service.resume();
  int readyA = 0, readyB = 0;
  // Counts by the first letter of the file name; the large picture matches neither.
  QObject::connect(&service, &ThumbnailService::ready, [&](const QString& p, const QSize&) {
    const QString name = QFileInfo(p).fileName();
    if (name.startsWith('a')) ++readyA;
    if (name.startsWith('b')) ++readyB;
  });
  ASSERT_TRUE(service.waitForIdle(20000));
  EXPECT_EQ(readyA, 0);
  // All eight b pictures still arrive, so cancel removes only the entries of the owner it names.
  EXPECT_EQ(readyB, 8);
}

TEST(ThumbnailService, TheProviderRunsOnOneThreadOffTheGuiAndMayDecline) {
  ProviderReset reset;
  const QString dir = NewFolder();
  const QString psd = PutFile(dir, "layers.psd", "8BPS not really");
  const QString jpg = PutImage(dir, "photo.jpg", 100, 100);
  const QString bad = PutFile(dir, "throws.psd", "x");
  QList<QThread*> threads;
  // The provider receives a path and a width and height, and returns true after filling io, or
  // false to decline; each call logs the thread it runs on. The throwing path ends as Failed
  // below, so the exception does not escape to the test.
  ThumbnailService::setProvider([&](const QString& path, int w, int h, QImage& io) {
    threads << QThread::currentThread();
    if (path == bad) throw std::runtime_error("broken");
    if (!path.endsWith(".psd")) return false;
    io = QImage(w, h, QImage::Format_RGB32);
    io.fill(Qt::yellow);
    return true;
  });
  // Two workers, yet the checks below expect every provider call on one and the same thread.
  ThumbnailService service(2);
  const QSize box(70, 70);
  for (const QString& p : {psd, jpg, bad}) service.request(KeyOf(p, box), 0);
  ASSERT_TRUE(service.waitForIdle(20000));
  // Each of the three files reached the provider exactly once, including the .jpg it then
  // declined.
  ASSERT_EQ(threads.size(), 3);
  for (QThread* t : threads) {
    EXPECT_NE(t, QApplication::instance()->thread());  // a slow picture never stops the GUI
    EXPECT_EQ(t, threads.first());                     // and only one is decoded at a time
  }
  const QImage drawn = service.cached(KeyOf(psd, box));
  ASSERT_EQ(drawn.size(), box);  // the provider's picture fills the box
  EXPECT_EQ(drawn.pixel(5, 5), QColor(Qt::yellow).rgb());
  const QImage declined = service.cached(KeyOf(jpg, box));  // made by the workers instead
  ASSERT_FALSE(declined.isNull());
  // The .jpg's pixels come from PutImage's default fill, which this check expects to have a full
  // red channel.
  EXPECT_NEAR(qRed(declined.pixel(30, 30)), 255, 8);
  EXPECT_EQ(service.state(KeyOf(bad, box)), ThumbnailService::State::Failed);  // declined by throwing
  // The synchronous form asks the provider too, on the calling thread (at the size of the
  // desktop cache's folder, a square here, fitted into the box).
  const QString another = PutFile(dir, "another.psd", "8BPS");
  // The provider draws a square; fitted into 20x10 the factor is 10 divided by its side, giving
  // 10x10.
  EXPECT_EQ(service.thumbnailSync(another, QSize(20, 10)).size(), QSize(10, 10));
  EXPECT_EQ(threads.last(), QApplication::instance()->thread());
}

TEST(ThumbnailService, FilesTheProviderDoesNotClaimSkipItsSlowPictures) {
  ProviderReset reset;
  const QString dir = NewFolder();
  const QString psd = PutFile(dir, "slow.psd", "8BPS"), jpg = PutImage(dir, "quick.jpg", 100, 100);
  QSemaphore leave;
  QStringList asked;
  // The second function decides which paths the provider claims, here only .psd names, so the .jpg
  // is never passed to it, as the asked list confirms.
  ThumbnailService::setProvider(
      [&](const QString& path, int w, int h, QImage& io) {
        asked << path;
        leave.acquire();  // a slow picture
        io = QImage(w, h, QImage::Format_RGB32);
        io.fill(Qt::magenta);
        return true;
      },
      [](const QString& path) { return path.endsWith(".psd"); });
  ThumbnailService service(1);
  QStringList order;
  QObject::connect(&service, &ThumbnailService::ready, [&](const QString& p, const QSize&) { order << p; });
  // The claimed picture is asked for first and at the higher priority, yet with one worker the
  // .jpg finishes while the provider is still blocked, so claimed work does not occupy that
  // worker.
  service.request(KeyOf(psd, {30, 30}), 9);
  service.request(KeyOf(jpg, {30, 30}), 0);
  // Polls for up to 2000 times 10 ms, letting queued ready signals through, until the first
  // delivery.
  for (int i = 0; i < 2000 && order.isEmpty(); ++i) QTest::qWait(10);
  EXPECT_EQ(order, QStringList({jpg}));  // while the provider still draws
  // Unblocks the provider so the .psd can finish.
  leave.release();
  ASSERT_TRUE(service.waitForIdle(20000));
  EXPECT_EQ(order, QStringList({jpg, psd}));
  EXPECT_EQ(asked, QStringList({psd}));
}

TEST(ThumbnailService, HeldRequestsWaitWithTheirPrioritiesUntilReleased) {
  ProviderReset reset;
  const QString dir = NewFolder();
  QStringList paths;
  for (int i = 0; i < 5; ++i) paths << PutImage(dir, QStringLiteral("h%1.png").arg(i), 120, 120);
  paths << PutFile(dir, "drawn.psd", "8BPS");
  // Atomic because the provider runs off the GUI thread while the test reads the count.
  std::atomic<int> asked{0};
  ThumbnailService::setProvider([&](const QString& path, int w, int h, QImage& io) {
    ++asked;
    if (!path.endsWith(".psd")) return false;
    io = QImage(w, h, QImage::Format_RGB32);
    io.fill(Qt::cyan);
    return true;
  });
  ThumbnailService service(1);
  QStringList order;
  QObject::connect(&service, &ThumbnailService::ready, [&](const QString& p, const QSize&) { order << p; });
  const QSize box(40, 40);
  service.hold();
  service.hold();  // counted: two holds need two resumes
  service.resume();
  // Two holds and one resume leave the service still held.
  EXPECT_TRUE(service.held());
  const int priorities[] = {3, 1, 4, 0, 2, 5};
  // Here &order serves only as an owner tag; paths 0 to 5 get priorities 3, 1, 4, 0, 2 and 5.
  for (int i = 0; i < 6; ++i) service.request(KeyOf(paths[i], box), priorities[i], &order);
  service.request(KeyOf(paths[3], box), 9);  // raised while held
  service.cancel(&order);                    // the new owner keeps paths[3]
  service.request(KeyOf(paths[1], box), 1);  // asked again after the cancel
  // Held work keeps the service busy, so a 300 ms wait times out, and the provider has not yet
  // been asked for anything.
  EXPECT_FALSE(service.waitForIdle(300));
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(order.isEmpty());
  // Only the two owner-less requests survive the cancel: paths[3] at 9 and paths[1] at 1; paths[0]
  // was dropped, so its state is None.
  EXPECT_EQ(service.waitingCount(), 2);
  EXPECT_EQ(service.state(KeyOf(paths[3], box)), ThumbnailService::State::Waiting);
  EXPECT_EQ(service.state(KeyOf(paths[0], box)), ThumbnailService::State::None);
  // The synchronous form is never held.
  EXPECT_FALSE(service.thumbnailSync(paths[4], box).isNull());
  service.resume();
  EXPECT_FALSE(service.held());
  ASSERT_TRUE(service.waitForIdle(20000));
  // After the last resume they come out by priority, paths[3] before paths[1].
  EXPECT_EQ(order, QStringList({paths[3], paths[1]}));
  // Held while the provider draws: that one finishes, the rest waits. (New files: those made
  // above would come from the desktop's cache.)
  order.clear();
  paths.clear();
  const QString more = NewFolder();
  for (int i = 0; i < 5; ++i) paths << PutImage(more, QStringLiteral("h%1.png").arg(i), 120, 120);
  paths << PutFile(more, "drawn.psd", "8BPS");
  // entered tells the test the provider has started; leave keeps it drawing until released.
  QSemaphore entered, leave;
  ThumbnailService::setProvider([&](const QString& path, int w, int h, QImage& io) {
    if (!path.endsWith(".psd")) return false;
    entered.release();
    leave.acquire();
    io = QImage(w, h, QImage::Format_RGB32);
    io.fill(Qt::cyan);
    return true;
  });
  service.hold();  // all queued before the first starts: the PSD, best, goes first
  // Priority equals the index, so the .psd at index 5 is the best.
  for (int i = 0; i < 6; ++i) service.request(KeyOf(paths[i], QSize(20, 20)), i);
  service.resume();
  ASSERT_TRUE(entered.tryAcquire(1, 20000));
  // Held again while the .psd is still inside the provider.
  service.hold();
  leave.release();
  for (int i = 0; i < 2000 && order.isEmpty(); ++i) QTest::qWait(10);
  // Gives any other picture a further 50 ms to be delivered, so the single-entry order below means
  // something.
  QTest::qWait(50);
  EXPECT_EQ(order, QStringList({paths[5]}));
  // The five PNGs still wait: the running provider call finished, but no new work began.
  EXPECT_EQ(service.waitingCount(), 5);
  service.resume();
  ASSERT_TRUE(service.waitForIdle(20000));
  EXPECT_EQ(order.size(), 6);
  // The cyan pixel shows the .psd's picture came from this second provider.
  EXPECT_EQ(service.cached(KeyOf(paths[5], QSize(20, 20))).pixel(3, 3), QColor(Qt::cyan).rgb());
}

TEST(ThumbnailService, TheGuiThreadGetsSmallPicturesReadyToPaintWhateverTheProviderGives) {
  ProviderReset reset;
  const QString dir = NewFolder();
  // given is what the provider hands back, whatever size it is asked for; fit and format are what
  // every thumbnail must come out as.
  struct Case {
    const char* name;
    QImage given;
    QSize fit;
    QImage::Format format;
  };
  // An indexed image whose only colour table entry is blue, filled with index 0, so every pixel is
  // blue.
  QImage palette(300, 100, QImage::Format_Indexed8);
  palette.setColorTable({qRgb(0, 0, 255)});
  palette.fill(0);
  QImage alpha(20, 10, QImage::Format_ARGB32);
  alpha.fill(qRgba(255, 0, 0, 128));
  // Fits into 70x70: 4000x3000 scales by 0.0175 to 70x52.5, kept as 53; 300x100 scales by 0.2333
  // to 70x23.3, kept as 23; 20x10 is already smaller and stays. Opaque sources end as RGB32, the
  // half-transparent one as premultiplied ARGB32.
  const Case cases[] = {
      {"full.psd", QImage(4000, 3000, QImage::Format_RGB888), QSize(70, 53), QImage::Format_RGB32},
      {"palette.psd", palette, QSize(70, 23), QImage::Format_RGB32},
      {"alpha.psd", alpha, QSize(20, 10), QImage::Format_ARGB32_Premultiplied},
  };
  QHash<QString, QImage> given;
  for (const Case& c : cases) given.insert(PutFile(dir, c.name, "8BPS"), c.given);
  // Ignores the requested width and height and returns the stored image unchanged, leaving all
  // scaling and conversion to the service.
  ThumbnailService::setProvider([&](const QString& path, int, int, QImage& io) {
    io = given.value(path);
    return true;
  });
  ThumbnailService service(1);
  const QSize box(70, 70);
  for (const QString& p : given.keys()) service.request(KeyOf(p, box), 0);
  ASSERT_TRUE(service.waitForIdle(20000));
  for (const Case& c : cases) {
    const QString path = dir + "/" + c.name;
    // Checks both the worker's result from the cache and a synchronous call on a newly constructed
    // service with default arguments.
    for (const QImage& made :
         {service.cached(KeyOf(path, box)), ThumbnailService().thumbnailSync(path, box)}) {
      EXPECT_EQ(made.size(), c.fit) << c.name;
      EXPECT_EQ(made.format(), c.format) << c.name;
    }
  }
  // The indexed source keeps its colour through the conversion.
  EXPECT_EQ(QColor(service.cached(KeyOf(dir + "/palette.psd", box)).pixel(5, 5)), QColor(Qt::blue));
}

TEST(ThumbnailService, ABurstOfFinishedThumbnailsLetsTheEventLoopTurnBetweenDeliveries) {
  ProviderReset reset;
  constexpr int kCount = 200;
  std::atomic<int> drawn{0};
  ThumbnailService::setProvider([&](const QString&, int w, int h, QImage& io) {
    io = QImage(w, h, QImage::Format_RGB32);
    io.fill(Qt::green);
    ++drawn;
    return true;
  });
  ThumbnailService service(1);
  // Held so all 200 are queued before any starts.
  service.hold();
  for (int i = 0; i < kCount; ++i)
    service.request(ThumbnailKey{QStringLiteral("/burst/%1.psd").arg(i), {16, 16}, 1}, i);
  service.resume();
  // All of them finish while the GUI thread is busy elsewhere.
  for (int i = 0; i < 20000 && drawn < kCount; ++i) QThread::msleep(1);
  ASSERT_EQ(drawn, kCount);
  int delivered = 0, deliveredAtFirstTurn = -1;
  // On the first delivery, queues a zero-delay timer that records how many had been delivered when
  // the event loop next got a turn.
  QObject::connect(&service, &ThumbnailService::ready, [&] {
    if (delivered++ == 0) QTimer::singleShot(0, [&] { deliveredAtFirstTurn = delivered; });
  });
  ASSERT_TRUE(service.waitForIdle(20000));
  // Lets that timer run in case it has not yet.
  QCoreApplication::processEvents();
  EXPECT_EQ(delivered, kCount);
  EXPECT_GT(deliveredAtFirstTurn, 0);
  EXPECT_LT(deliveredAtFirstTurn, kCount);  // other events ran before the burst was through
}

// ---------------------------------------------------------------- the list view

namespace {
// Each test gets a new folder with one subfolder and files of 1000, 2000 and 500 bytes; the
// listing also holds a parent entry, so counts below are one more than the folder's own entries.
struct ListFixture : ::testing::Test {
  QString dir = NewFolder();
  ShellListView list;
  void SetUp() override {
    PutDir(dir, "sub");
    PutFile(dir, "a.jpg", QByteArray(1000, 'a'));
    PutFile(dir, "b.jpg", QByteArray(2000, 'b'));
    PutFile(dir, "c.txt", QByteArray(500, 'c'));
    list.resize(600, 400);
    // Messages are collected so tests can count the reported errors.
    list.setErrorReporter([this](const QString& m) { errors << m; });
    ASSERT_TRUE(list.setPath(dir));
  }
  QStringList errors;
};
}  // namespace

TEST_F(ListFixture, SelectionByNamesSizeAndFocus) {
  // The parent entry, sub and three files.
  EXPECT_EQ(list.count(), 5);
  EXPECT_EQ(list.selectedIndex(), -1);
  QSignalSpy changed(&list, &ShellListView::selectionChanged);
  // The missing none.jpg is skipped, leaving three selected.
  list.setSelectedFileNames({dir + "/b.jpg", dir + "/a.jpg", dir + "/sub", dir + "/none.jpg"});
  EXPECT_GT(changed.count(), 0);
  EXPECT_EQ(list.selCount(), 3);
  EXPECT_EQ(list.selectedFilesSize(), 3000);                                 // folders count nothing
  EXPECT_EQ(list.selectedIndex(), list.model()->rowOfPath(dir + "/b.jpg"));  // the first one named is focused
  // Replaces the selection with a single row; in this listing row 1 holds sub.
  list.setSelectedIndex(1);
  EXPECT_EQ(list.selectedFileNames(), QStringList({dir + "/sub"}));
  list.selectAll();
  // selectAll takes the parent entry too, all five rows.
  EXPECT_EQ(list.selCount(), 5);
  list.deselectAll();
  EXPECT_EQ(list.selCount(), 0);
}

TEST_F(ListFixture, ViewStylesShareTheSelectionAndRefreshKeepsIt) {
  list.setSelectedFileNames({dir + "/b.jpg"});
  // Icon comes last, so the icon view is the current one afterwards.
  for (ViewStyle s : {ViewStyle::Report, ViewStyle::SmallIcon, ViewStyle::Thumbnail, ViewStyle::Icon}) {
    list.setViewStyle(s);
    EXPECT_EQ(list.selectedFileNames(), QStringList({dir + "/b.jpg"}));
  }
  EXPECT_EQ(list.currentView(), static_cast<QAbstractItemView*>(list.iconView()));
  list.setViewStyle(ViewStyle::Report);
  EXPECT_EQ(list.currentView(), static_cast<QAbstractItemView*>(list.detailView()));
  // A file added on disk: one refresh announces one count change and keeps the selection by path.
  PutFile(dir, "0first.jpg");
  QSignalSpy counted(&list, &ShellListView::countChanged);
  list.smartRefresh();
  EXPECT_EQ(counted.count(), 1);
  EXPECT_EQ(list.count(), 6);
  EXPECT_EQ(list.selectedFileNames(), QStringList({dir + "/b.jpg"}));
  // clear() empties the selection as well.
  list.clear();
  EXPECT_EQ(list.selCount(), 0);
}

TEST_F(ListFixture, ASelectedFileThatVanishesLeavesTheSelectionWithASignal) {
  // The browser's "selected items" panel listens for it.
  list.setSelectedFileNames({dir + "/b.jpg"});
  QSignalSpy changed(&list, &ShellListView::selectionChanged);
  // Removed on disk; only the refresh lets the view notice.
  ASSERT_TRUE(QFile::remove(dir + "/b.jpg"));
  list.smartRefresh();
  EXPECT_EQ(list.selCount(), 0);
  // Exactly one signal for the lost item.
  EXPECT_EQ(changed.count(), 1);
}

TEST_F(ListFixture, GoUpAndPathSignals) {
  QSignalSpy path(&list, &ShellListView::pathChanged);
  ASSERT_TRUE(list.setPath(dir + "/sub"));
  EXPECT_EQ(list.count(), 1);  // only its parent entry
  list.goUp();
  // goUp returns to dir, reported with a trailing slash.
  EXPECT_EQ(list.path(), dir + "/");
  // One pathChanged per move: into sub and back up.
  EXPECT_EQ(path.count(), 2);
}

TEST_F(ListFixture, NewFolderIsSelectedAndEditedAndRenameIsRefused) {
  list.show();
  // true asks for the new folder to be selected and put into in-place editing.
  const QString made = list.createDir("새폴더", true);
  EXPECT_EQ(made, dir + "/새폴더");
  EXPECT_EQ(list.selectedFileNames(), QStringList({made}));
  EXPECT_TRUE(list.isEditing());
  // The taken name gets the suffix (2) rather than failing, and that is not reported as an error.
  EXPECT_EQ(list.createDir("새폴더", false), dir + "/새폴더 (2)");
  // A name with a separator yields an empty path and the first reported error.
  EXPECT_TRUE(list.createDir("a/b", false).isEmpty());
  EXPECT_EQ(errors.size(), 1);

  // In-place rename onto a taken name is refused and reported.
  const int a = list.model()->rowOfPath(dir + "/a.jpg");
  // Renaming a.jpg onto b.jpg through the model returns false; after events have run for 20 ms, a
  // second error has been reported and a.jpg is still there.
  EXPECT_FALSE(list.model()->setData(list.model()->index(a, 0), "b.jpg"));
  QTest::qWait(20);
  EXPECT_EQ(errors.size(), 2);
  EXPECT_TRUE(QFile::exists(dir + "/a.jpg"));
}

TEST_F(ListFixture, ThumbnailsArriveForImagesInView) {
  ThumbnailService service(2);
  // The model asks this service, with its two workers, for thumbnails.
  list.model()->setThumbnailService(&service);
  PutImage(dir, "pic.png", 300, 150);
  list.smartRefresh();
  list.setViewStyle(ViewStyle::Thumbnail);
  // 300x150 into 70x70 scales by 70/300 to 70x35.
  list.setThumbnailSize({70, 70});
  list.show();
  ASSERT_TRUE(service.waitForIdle(20000));
  const int row = list.model()->rowOfPath(dir + "/pic.png");
  EXPECT_EQ(list.model()->thumbnail(row, 0).size(), QSize(70, 35));
  // A folder gets no thumbnail.
  EXPECT_TRUE(list.model()->thumbnail(list.model()->rowOfPath(dir + "/sub"), 0).isNull());
  // The new size also resizes the icon view's icons and asks for new thumbnails: 300x150 into
  // 245x220 scales by 245/300 = 0.8167 to 245x122.5, expected as 123.
  list.setThumbnailSize({245, 220});
  EXPECT_EQ(list.iconView()->iconSize(), QSize(245, 220));
  ASSERT_TRUE(service.waitForIdle(20000));
  EXPECT_EQ(list.model()->thumbnail(row, 0).size(), QSize(245, 123));
}

// A list that is not on screen costs no decoding: not shown, or shown behind another widget
// (the browser behind the image view). In front, it gets its thumbnails; covered or hidden
// again, what it still waits for is dropped.
TEST(ShellListView, OnlyAListOnScreenMakesThumbnails) {
  const QString dir = NewFolder();
  QStringList pictures;
  for (int i = 0; i < 6; ++i) pictures << PutImage(dir, QStringLiteral("p%1.png").arg(i), 200, 100);
  ThumbnailService service(2);
  int made = 0;
  QObject::connect(&service, &ThumbnailService::ready, [&] { ++made; });
  QWidget window;
  window.resize(600, 400);
  auto* stack = new QStackedLayout(&window);
  // StackAll keeps both widgets shown, so the list counts as visible even under the cover; only
  // its place in the stack says it is covered.
  stack->setStackingMode(QStackedLayout::StackAll);
  auto* list = new ShellListView;
  auto* cover = new QWidget;
  cover->setAutoFillBackground(true);
  stack->addWidget(list);
  stack->addWidget(cover);
  list->model()->setThumbnailService(&service);
  list->setViewStyle(ViewStyle::Thumbnail);
  ASSERT_TRUE(list->setPath(dir));
  // Given a folder, but the window is not shown yet: nothing is decoded.
  QTest::qWait(200);
  EXPECT_EQ(made, 0) << "not shown";
  window.show();
  cover->raise();
  QTest::qWait(300);
  EXPECT_TRUE(list->isVisible());
  EXPECT_TRUE(service.isIdle());
  EXPECT_EQ(made, 0) << "behind the other widget";
  list->raise();
  // Brought to the front, it gets all six.
  ASSERT_TRUE(QTest::qWaitFor([&] { return made == pictures.size(); }, 20000));
  for (const QString& p : pictures)
    EXPECT_FALSE(list->model()->thumbnail(list->model()->rowOfPath(p), 0).isNull()) << p.toStdString();
  // Thumbnails of another size wait (held); covered, the list drops them.
  for (const bool hide : {false, true}) {
    SCOPED_TRACE(hide ? "hidden" : "covered");
    // Held so the requests for the new size stay waiting and can be counted.
    service.hold();
    list->setThumbnailSize(hide ? QSize(90, 90) : QSize(100, 100));
    QApplication::processEvents();
    // The size change queued new requests.
    EXPECT_GT(service.waitingCount(), 0);
    if (hide)
      list->hide();
    else
      cover->raise();
    // Covering or hiding the list removes the requests it still waits for.
    EXPECT_TRUE(QTest::qWaitFor([&] { return service.waitingCount() == 0; }, 5000));
    service.resume();
    made = 0;
    QTest::qWait(200);
    // Nothing arrives after resume, so the dropped requests are gone, not merely delayed.
    EXPECT_EQ(made, 0);
    // Back in front before the next round.
    list->raise();
  }
}

TEST_F(ListFixture, TypeIconsArriveBetweenPaintsAndTheViewIsTold) {
  const int row = list.model()->rowOfPath(dir + "/c.txt");
  const QIcon blank = list.model()->icon(row);
  EXPECT_FALSE(blank.isNull());  // something of the icons' size stands in at once
  QSignalSpy ready(list.model(), &ShellListModel::typeIconsReady);
  ASSERT_TRUE(ready.wait(20000));
  // By the time type icons are ready, the image readers are reported loaded as well.
  EXPECT_TRUE(ThumbnailService::imageReadersLoaded());
  // The real icon replaced the one shown at first.
  EXPECT_NE(list.model()->icon(row).cacheKey(), blank.cacheKey());
  EXPECT_EQ(list.model()->icon(row).cacheKey(), list.model()->icon(row).cacheKey());  // made once
}

TEST_F(ListFixture, DoubleClickAndKeysReachTheProgram) {
  list.show();
  QSignalSpy dbl(&list, &ShellListView::doubleClicked);
  QSignalSpy keys(&list, &ShellListView::keyReleased);
  QSignalSpy clicks(&list, &ShellListView::clicked);
  const QModelIndex idx = list.model()->index(list.model()->rowOfPath(dir + "/a.jpg"), 0);
  // The centre of a.jpg's cell in the icon view, where the clicks land.
  const QPoint at = list.iconView()->visualRect(idx).center();
  QTest::mouseClick(list.iconView()->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(clicks.count(), 1);
  EXPECT_EQ(list.selectedFileNames(), QStringList({dir + "/a.jpg"}));
  QTest::mouseDClick(list.iconView()->viewport(), Qt::LeftButton, {}, at);
  ASSERT_EQ(dbl.count(), 1);
  // The first argument of doubleClicked is the row.
  EXPECT_EQ(dbl.first().first().toInt(), idx.row());
  QTest::keyClick(list.iconView(), Qt::Key_Right);
  ASSERT_GE(keys.count(), 1);
  // keyReleased carries the key code.
  EXPECT_EQ(keys.last().first().toInt(), int(Qt::Key_Right));
}

// End goes to the last item of a large folder at once, while the view still lays its items out
// in batches.
TEST(ShellListView, EndGoesToTheLastItemWhileTheItemsAreStillLaidOut) {
  const QString dir = NewFolder();
  // Names padded to four digits, f0000 to f0999, so f0999 is the last.
  for (int i = 0; i < 1000; ++i) PutFile(dir, QStringLiteral("f%1.txt").arg(i, 4, 10, QLatin1Char('0')), "x");
  ShellListView list;
  list.resize(600, 400);
  list.show();
  ASSERT_TRUE(list.setPath(dir));
  list.setSelectedIndex(1);
  // End from row 1 must reach the last row at once, with no wait for the layout batches.
  QTest::keyClick(list.iconView(), Qt::Key_End);
  EXPECT_EQ(list.selectedIndex(), list.count() - 1);
  EXPECT_EQ(list.selectedFileNames(), QStringList{dir + "/f0999.txt"});
}

// ---------------------------------------------------------------- tree, box, link

TEST(ShellTreeView, AFolderSetInCodeStaysSelectedAndInViewWhileItsSiblingsLoad) {
  const QString dir = NewFolder();
  // Sixty folders, f00 to f59, padded to two digits.
  for (int i = 0; i < 60; ++i) PutDir(dir, QStringLiteral("f%1").arg(i, 2, 10, QLatin1Char('0')));
  const QString target = dir + "/f55";
  ShellTreeView tree;
  tree.resize(300, 200);
  tree.show();
  // Selected before the model has read the siblings.
  ASSERT_TRUE(tree.setSelectedFolder(target));
  QFileSystemModel* model = tree.fileSystemModel();
  // The siblings are read in the background and go in above the folder.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->rowCount(model->index(dir)) == 60; }, 10000));
  QTest::qWait(50);
  EXPECT_EQ(model->filePath(tree.currentIndex()), target);
  EXPECT_EQ(tree.selectedFolder(), target);
  // The selected row's rectangle still overlaps the viewport, so the rows inserted above did not
  // push it out of view.
  EXPECT_TRUE(tree.viewport()->rect().intersects(tree.visualRect(tree.currentIndex())));
}

TEST(ShellLink, TreeListAndBoxFollowOneAnotherAndRecordHistory) {
  const QString dir = NewFolder();
  const QString a = PutDir(dir, "a");
  const QString b = PutDir(dir, "b");
  ShellTreeView tree;
  ShellListView list;
  ShellAddressBox box;
  QStringList errors;
  box.setErrorReporter([&](const QString& m) { errors << m; });
  // Links the three so that a move in any one moves the other two.
  ShellLink link(&tree, &list, &box);
  ASSERT_TRUE(link.setPath(dir));
  EXPECT_EQ(tree.selectedFolder(), dir);
  EXPECT_EQ(box.path(), dir);

  list.setPath(a);  // the list moves: tree and box follow
  EXPECT_EQ(tree.selectedFolder(), a);
  // The box shows the path without the trailing slash the list's path has.
  EXPECT_EQ(box.currentText(), a);
  box.enterText(b);  // the box moves
  EXPECT_EQ(list.path(), b + "/");
  EXPECT_EQ(tree.selectedFolder(), b);
  // The user picks in the tree.
  tree.resize(400, 600);
  tree.show();
  const QModelIndex at = tree.fileSystemModel()->index(dir);
  tree.scrollTo(at);
  // Clicks dir's row in the tree.
  QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, tree.visualRect(at).center());
  EXPECT_EQ(list.path(), dir + "/");
  // Two empty entries, then dir from setPath, a, b and dir again from the click: each of the four
  // moves, whichever widget made it, added one entry.
  EXPECT_EQ(tree.history().entries(), QStringList({"", "", dir, a, b, dir}));

  EXPECT_TRUE(tree.moveInHistory(-2));  // back two: no new entry
  EXPECT_EQ(list.path(), a + "/");
  // Positions count from 0: index 5 minus 2 is 3, which is a; the count stays 6 because moving
  // through history adds nothing.
  EXPECT_EQ(tree.history().position(), 3);
  EXPECT_EQ(tree.history().count(), 6);

  // A missing folder is reported once and leaves the list where it was.
  box.enterText(dir + "/missing");
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(list.path(), a + "/");
  // The box's drop-down shows up to 16 items.
  EXPECT_EQ(box.maxVisibleItems(), 16);
}
