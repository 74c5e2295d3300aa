// The folder model, the history, names, renames, new folders, byte sizes and verbs.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUrl>

#include "QtPrint.h"
#include "ShellFixture.h"
#include "shell/ShellHistory.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "shell/ShellObject.h"
#include "shell/ShellVerbs.h"
#include "shell/ThumbnailService.h"

using namespace shell;
using namespace shelltest;

namespace {

// Collects display names in model order, including the ".." row.
QStringList Names(const ShellListModel& m) {
  QStringList names;
  for (int i = 0; i < m.count(); ++i) names << m.item(i).name;
  return names;
}

// A folder with folders, files of several types, sizes and dates, and a hidden file.
struct SortFolder {
  // The folder is created at member initialisation, before the constructor fills it. Dates are t0
  // plus 10, 20, 30 and 40 seconds for b2, c, b10 and A1, and sizes are 100, 50, 300 and 200
  // bytes.
  QString dir = NewFolder();
  SortFolder() {
    const QDateTime t0 = QDateTime::currentDateTime().addDays(-10);
    PutFile(dir, "b10.jpg", QByteArray(300, 'x'), t0.addSecs(30));
    PutFile(dir, "b2.jpg", QByteArray(100, 'x'), t0.addSecs(10));
    PutFile(dir, "A1.png", QByteArray(200, 'x'), t0.addSecs(40));
    PutFile(dir, "c.txt", QByteArray(50, 'x'), t0.addSecs(20));
    PutFile(dir, ".hidden.jpg");
    PutDir(dir, "zeta");
    PutDir(dir, "Alpha");
  }
};

}  // namespace

// Digit runs compare by value, so b2 comes before b10, and case is ignored, so A1.png comes before
// b2.jpg. The hidden file is left out by default. Row 0 is the ".." entry, whose fullPath is the
// parent of dir, and setPath reports the path with a trailing "/".
TEST(ShellListModel, ParentEntryFirstThenFoldersThenFilesInNaturalOrder) {
  SortFolder f;
  ShellListModel m;
  ASSERT_TRUE(m.setPath(f.dir));
  EXPECT_EQ(m.path(), f.dir + "/");
  EXPECT_EQ(Names(m), QStringList({"..", "Alpha", "zeta", "A1.png", "b2.jpg", "b10.jpg", "c.txt"}));
  const ShellItem& up = m.item(0);
  EXPECT_TRUE(up.isParentEntry);
  EXPECT_TRUE(up.isFolder);
  EXPECT_EQ(up.fullPath, QFileInfo(f.dir).path());
  EXPECT_EQ(m.item(4).fullPath, f.dir + "/b2.jpg");
  EXPECT_EQ(m.item(4).size, 100);
  EXPECT_EQ(m.rowOfPath(f.dir + "/b10.jpg"), 5);
  // A file is refused and the current path stays as it was.
  EXPECT_FALSE(m.setPath(f.dir + "/c.txt"));  // not a folder: nothing changes
  EXPECT_EQ(m.path(), f.dir + "/");
}

// Every order keeps ".." first and both folders next. Size ascending runs 50, 100, 200, 300, and
// Date ascending follows the t0 offsets 10, 20, 30, 40.
TEST(ShellListModel, SortOrders) {
  SortFolder f;
  ShellListModel m;
  m.setPath(f.dir);
  struct Case {
    SortKey key;
    Qt::SortOrder order;
    QStringList files;  // after "..", and the two folders
  } cases[] = {
      {SortKey::Name, Qt::DescendingOrder, {"c.txt", "b10.jpg", "b2.jpg", "A1.png"}},
      {SortKey::Size, Qt::AscendingOrder, {"c.txt", "b2.jpg", "A1.png", "b10.jpg"}},
      {SortKey::Size, Qt::DescendingOrder, {"b10.jpg", "A1.png", "b2.jpg", "c.txt"}},
      {SortKey::Date, Qt::AscendingOrder, {"b2.jpg", "c.txt", "b10.jpg", "A1.png"}},
      {SortKey::Date, Qt::DescendingOrder, {"A1.png", "b10.jpg", "c.txt", "b2.jpg"}},
  };
  for (const Case& c : cases) {
    m.setSort(c.key, c.order);
    const QStringList names = Names(m);
    EXPECT_EQ(names.first(), "..");
    EXPECT_EQ(QSet<QString>(names.begin() + 1, names.begin() + 3), QSet<QString>({"Alpha", "zeta"}));
    EXPECT_EQ(names.mid(3), c.files) << int(c.key) << " " << int(c.order);
  }
  // Name descending reverses the folders as well.
  m.setSort(SortKey::Name, Qt::DescendingOrder);
  EXPECT_EQ(Names(m).mid(1, 2), QStringList({"zeta", "Alpha"}));
  // By type: files of one type stay together, in name order inside the type.
  m.setSort(SortKey::Type, Qt::AscendingOrder);
  const QStringList byType = Names(m).mid(3);
  EXPECT_EQ(byType.indexOf("b10.jpg"), byType.indexOf("b2.jpg") + 1);
  m.setSort(SortKey::Type, Qt::DescendingOrder);
  const QStringList down = Names(m).mid(3);
  EXPECT_EQ(down.indexOf("b2.jpg"), down.indexOf("b10.jpg") + 1);
}

// Patterns are separated by ';' and match without case, so IMG.JPG passes *.jpg. A folder passes
// whatever its name. With "*" and hidden files shown, all five files and ".." make 6.
TEST(ShellListModel, MaskMatchesWithoutCaseAndHiddenFilesAreOptional) {
  const QString dir = NewFolder();
  PutFile(dir, "IMG.JPG");
  PutFile(dir, "b.jpeg");
  PutFile(dir, "note.txt");
  PutFile(dir, ".secret.jpg");
  PutDir(dir, "sub.txt");  // folders pass any mask
  ShellListModel m;
  m.setPath(dir);
  m.setNameFilters("*.bmp;*.jpg;*.jpeg;");
  EXPECT_EQ(Names(m), QStringList({"..", "sub.txt", "b.jpeg", "IMG.JPG"}));
  m.setShowHidden(true);
  EXPECT_EQ(Names(m), QStringList({"..", "sub.txt", ".secret.jpg", "b.jpeg", "IMG.JPG"}));
  m.setNameFilters("*");
  EXPECT_EQ(m.count(), 6);
}

// Nothing but the change itself: the model notices it and the list shows it.
TEST(ShellListModel, FolderChangesOnDiskAreReported) {
  const QString dir = NewFolder();
  PutFile(dir, "old.jpg");
  // The view owns the model that is watched here.
  ShellListView list;
  ASSERT_TRUE(list.setPath(dir));
  const ShellListModel& m = *list.model();
  QSignalSpy changed(&m, &ShellListModel::folderChanged);
  PutFile(dir, "new.jpg");
  ASSERT_TRUE(QFile::remove(dir + "/old.jpg"));
  // A minute for a busy machine; the pause that gathers a burst of changes is far shorter.
  const auto shown = [&] { return Names(m) == QStringList({"..", "new.jpg"}); };
  // qWaitFor keeps the event loop running so change notifications are delivered, and it returns as
  // soon as the list shows the new state.
  EXPECT_TRUE(QTest::qWaitFor(shown, 60000)) << Names(m).join(" ").toStdString();
  EXPECT_GE(changed.count(), 1);
}

// The spy is created after the removal, so its single count comes from refresh moving the model up
// to the parent folder.
TEST(ShellListModel, AVanishedFolderGivesWayToItsParent) {
  const QString dir = NewFolder();
  const QString sub = PutDir(dir, "gone");
  ShellListModel m;
  m.setPath(sub);
  QDir(sub).removeRecursively();
  QSignalSpy moved(&m, &ShellListModel::pathChanged);
  m.refresh();
  EXPECT_EQ(m.path(), dir + "/");
  EXPECT_EQ(moved.count(), 1);
}

// Renaming onto an existing name emits renameFailed and returns false, and b.jpg keeps its three
// bytes. Row 0, the parent entry, cannot be renamed. A successful rename updates the same row's
// fullPath.
TEST(ShellListModel, EditingANameRenamesButNeverReplaces) {
  const QString dir = NewFolder();
  PutFile(dir, "a.jpg", "AAA");
  PutFile(dir, "b.jpg", "BBB");
  ShellListModel m;
  m.setPath(dir);
  QSignalSpy failed(&m, &ShellListModel::renameFailed);
  const int a = m.rowOfPath(dir + "/a.jpg");
  EXPECT_FALSE(m.setData(m.index(a, 0), "b.jpg"));
  EXPECT_EQ(failed.count(), 1);
  EXPECT_EQ(QFile(dir + "/b.jpg").size(), 3);
  QFile b(dir + "/b.jpg");
  b.open(QIODevice::ReadOnly);
  EXPECT_EQ(b.readAll(), "BBB");
  EXPECT_FALSE(m.setData(m.index(0, 0), "x"));  // the parent entry is not a file
  EXPECT_TRUE(m.setData(m.index(a, 0), "c.jpg"));
  EXPECT_EQ(m.item(a).fullPath, dir + "/c.jpg");
  EXPECT_TRUE(QFile::exists(dir + "/c.jpg"));
  EXPECT_FALSE(QFile::exists(dir + "/a.jpg"));
}

// A new history holds two entries without a path. Visiting the current folder again adds nothing,
// and a visit made after moving back drops every entry beyond the position. From position 4, -2
// lands on "/a". A step onto an entry without a path, or past the end, is refused and leaves the
// position unchanged, so only the one successful move emits moved.
TEST(ShellHistory, VisitsAndMoves) {
  ShellHistory h;
  EXPECT_EQ(h.count(), 2);  // the two entries without a path
  EXPECT_FALSE(h.moveInHistory(-1));
  h.visit("/a");
  h.visit("/a");  // the current folder again: no entry
  h.visit("/b");
  h.visit("/c");
  EXPECT_EQ(h.entries(), QStringList({"", "", "/a", "/b", "/c"}));
  EXPECT_EQ(h.position(), 4);
  QSignalSpy moved(&h, &ShellHistory::moved);
  EXPECT_TRUE(h.moveInHistory(-2));
  EXPECT_EQ(h.current(), "/a");
  EXPECT_FALSE(h.moveInHistory(-1));  // entry 1 has no path
  EXPECT_FALSE(h.moveInHistory(3));   // past the end
  EXPECT_EQ(h.position(), 2);
  EXPECT_EQ(moved.count(), 1);
  h.visit("/d");  // drops /b and /c
  EXPECT_EQ(h.entries(), QStringList({"", "", "/a", "/d"}));
  EXPECT_EQ(h.position(), 3);
}

// Refused names include empty or blank names, names with a separator or parent reference, dot
// names, and names of an existing file or folder. Each returns ok false with a message and leaves
// the file in place. A 256-character name and a missing source are refused too, and the empty sub
// shows that nothing was moved into it.
TEST(ShellObject, RefusedNamesLeaveTheFileAsItWas) {
  const QString dir = NewFolder();
  const QString file = PutFile(dir, "photo.jpg", "P");
  PutFile(dir, "taken.jpg", "T");
  const QString sub = PutDir(dir, "sub");
  for (const char* bad : {"", "   ", "a/b.jpg", "../photo.jpg", ".", "..", "taken.jpg", "sub"}) {
    const RenameResult r = renameInPlace(file, QString::fromUtf8(bad));
    EXPECT_FALSE(r.ok) << bad;
    EXPECT_FALSE(r.error.isEmpty()) << bad;
    EXPECT_TRUE(QFile::exists(file)) << bad;
  }
  EXPECT_FALSE(renameInPlace(file, QString(256, 'n')).ok);
  EXPECT_FALSE(renameInPlace(dir + "/missing.jpg", "x.jpg").ok);
  EXPECT_TRUE(QDir(sub).isEmpty());
  QFile t(dir + "/taken.jpg");
  t.open(QIODevice::ReadOnly);
  EXPECT_EQ(t.readAll(), "T");

  // The object name holds the full path. A successful rename reports the new display name and path
  // and updates the object name to match.
  ShellObject o;
  o.setObjectName(file);
  const RenameResult ok = o.renameObject("trip.jpg");
  ASSERT_TRUE(ok.ok) << ok.error.toStdString();
  EXPECT_EQ(ok.displayName, "trip.jpg");
  EXPECT_EQ(ok.newPath, dir + "/trip.jpg");
  EXPECT_EQ(o.objectName(), dir + "/trip.jpg");
  EXPECT_FALSE(QFile::exists(file));
}

// Each repeat of the same name takes the next number, " (2)" and then " (3)". Empty, dot and
// separator names and a missing parent folder fail, leaving exactly the three folders.
TEST(ShellObject, NewFoldersTakeTheNextFreeName) {
  const QString dir = NewFolder();
  EXPECT_EQ(createFolder(dir, "새폴더").path, dir + "/새폴더");
  EXPECT_EQ(createFolder(dir, "새폴더").path, dir + "/새폴더 (2)");
  EXPECT_EQ(createFolder(dir, "새폴더").path, dir + "/새폴더 (3)");
  for (const char* bad : {"", "..", "a/b"}) EXPECT_FALSE(createFolder(dir, QString::fromUtf8(bad)).ok) << bad;
  EXPECT_FALSE(createFolder(dir + "/none", "x").ok);
  EXPECT_EQ(QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size(), 3);
}

// Below 1024 bytes the plain count is followed by the unit word. From 1024 on, three significant
// digits are shown, cut rather than rounded: 2047 / 1024 = 1.999 gives 1.99, and 123456 / 1024 =
// 120.56 gives 120.
TEST(ShellVerbs, ByteSizesAsTheShellWritesThem) {
  struct {
    qint64 bytes;
    const char* text;
  } cases[] = {
      {0, "0 바이트"},      {1023, "1023 바이트"},  {1024, "1.00 KB"},
      {2047, "1.99 KB"},    {10240, "10.0 KB"},     {123456, "120 KB"},
      {1048576, "1.00 MB"}, {5ll << 30, "5.00 GB"}, {(1ll << 40) * 3 / 2, "1.50 TB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatByteSize(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

namespace {
// Receives the URLs that QDesktopServices hands to the registered handler, so opening launches
// nothing.
class UrlCatcher : public QObject {
  Q_OBJECT
public:
  QList<QUrl> urls;
public slots:
  void open(const QUrl& url) { urls << url; }
};
}  // namespace

TEST(ShellVerbs, DefaultOpensDocumentsAndStartsNoProgram) {
  UrlCatcher catcher;
  // Routes every file: URL to catcher.open until the handler is removed at the end of the test.
  QDesktopServices::setUrlHandler("file", &catcher, "open");
  const QString dir = NewFolder();
  const QString photo = PutImage(dir, "photo.png", 4, 4);
  const QString entry = PutFile(dir, "run.desktop", "[Desktop Entry]\nType=Application\nExec=touch /tmp/x\n");
  const QString script = PutFile(dir, "run.sh", "#!/bin/sh\necho hi\n");
  QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);
  const QString elf = PutFile(dir, "prog",
                              QByteArray("\x7f"
                                         "ELF\x02\x01\x01",
                                         7) +
                                  QByteArray(64, '\0'));
  QFile::setPermissions(elf, QFile::permissions(elf) | QFileDevice::ExeOwner);

  QString why;
  // Only the picture is opened. The desktop entry, the script, the executable binary and the
  // missing file are each refused with a reason, and none of them reaches the handler, which holds
  // exactly one URL.
  EXPECT_TRUE(openWithDefaultProgram(photo, &why));
  for (const QString& p : {entry, script, elf, dir + "/missing.png"}) {
    why.clear();
    EXPECT_FALSE(openWithDefaultProgram(p, &why)) << p.toStdString();
    EXPECT_FALSE(why.isEmpty());
  }
  ASSERT_EQ(catcher.urls.size(), 1);
  EXPECT_EQ(catcher.urls.first(), QUrl::fromLocalFile(photo));
  QDesktopServices::unsetUrlHandler("file");
}

#include "ShellModelTest.moc"
