// The move and copy dialog's work on its rows: where files go, the duplicate handling, a
// failing copy over an existing target, the same-file test and the source's removal.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TestEnv.h"
#include "viewer/VM_MoveAndCopy_Run.h"

namespace vmtest {
namespace {

using namespace viewer::movecopy;
namespace movecopy = viewer::movecopy;

QByteArray Read(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

class MoveAndCopyRun : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(tmp.isValid());
    root = tmp.path();
    QDir(root).mkpath("src");
    QDir(root).mkpath("dst");
    src = root + "/src/";
    dst = root + "/dst/";
  }
  void Put(const QString& path, const QByteArray& data) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
  }
  QStringList Entries(const QString& folder) const {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
  }
  QTemporaryDir tmp;
  QString root, src, dst;
};

TEST_F(MoveAndCopyRun, TargetFolderOfEachChoice) {
  struct Case {
    viewer::TSavePathRadioType radio;
    QString rowFolder, text, folder;
  } cases[] = {
      {viewer::sprOriginal, "/p/", "ignored", "/p/"},
      {viewer::sprLowOriginal, "/p/", "new", "/p/new/"},
      {viewer::sprLowOriginal, "/p/", "", ""},
      {viewer::sprUserSelect, "/p/", "/out/", "/out/"},
      // A typed folder without its separator still takes the files inside it.
      {viewer::sprUserSelect, "/p/", "/out", "/out/"},
      {viewer::sprUserSelect, "/p/", "", ""},
      // Relative paths inside the source folder; nothing that leaves it, nor a relative chosen folder.
      {viewer::sprLowOriginal, "/p/", "sub/deeper", "/p/sub/deeper/"},
      {viewer::sprLowOriginal, "/p/", "sub//deeper/", "/p/sub/deeper/"},
      {viewer::sprLowOriginal, "/p/", "sub/../..", ""},
      {viewer::sprLowOriginal, "/p/", "/abs", ""},
      {viewer::sprUserSelect, "/p/", "out", ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TargetFolder(c.radio, c.rowFolder, c.text), c.folder) << c.radio << " " << c.text.toStdString();
  EXPECT_EQ(TargetPath("/out", "sub/파일_a.jpg"), "/out/파일_a.jpg");
}

TEST_F(MoveAndCopyRun, ExistingTargetsByDuplicateChoice) {
  // mode, combo, answer -> target afterwards, source afterwards
  struct Case {
    int type, combo;
    bool answer;
    QByteArray target, source;
  } cases[] = {
      {1, 0, false, "old", "new"},  // asked, no: nothing, the source stays
      {1, 0, true, "new", "<missing>"},
      {1, 1, true, "old", "new"},  // left alone, and the source with it
      {1, 2, false, "new", "<missing>"},
      {2, 2, false, "new", "<missing>"},  // a copy with the delete box ends as a move
      {2, 1, false, "old", "new"},
  };
  for (const Case& c : cases) {
    Put(src + "a.jpg", "new");
    Put(dst + "a.jpg", "old");
    int asked = 0;
    const auto ask = [&](const QString& t) {
      EXPECT_EQ(t, dst + "a.jpg");
      ++asked;
      return c.answer;
    };
    // The delete box must not remove a source whose target this call did not produce.
    MoveOrCopyFile(src + "a.jpg", dst + "a.jpg", c.type, c.combo, true, ask);
    EXPECT_EQ(Read(dst + "a.jpg"), c.target) << c.type << c.combo << c.answer;
    EXPECT_EQ(Read(src + "a.jpg"), c.source) << c.type << c.combo << c.answer;
    EXPECT_EQ(asked, c.combo == 0 ? 1 : 0);
    EXPECT_EQ(Entries(dst), QStringList{"a.jpg"}) << "no temporary file left";
  }
}

TEST_F(MoveAndCopyRun, FailingCopyOverAnExistingTargetLeavesItIntactAndIsReported) {
  Put(src + "big.jpg", QByteArray(256 * 1024, 'b'));
  Put(dst + "big.jpg", "old");
  vmtest::FileSizeCap cap(64 * 1024);
  ASSERT_TRUE(cap.Active());
  const TRunReport report =
      movecopy::Run({{"big.jpg", "big.jpg", src}}, viewer::sprUserSelect, dst, 2, 2, true, {});
  ASSERT_TRUE(cap.Lift());
  EXPECT_EQ(report.Done, 0);
  ASSERT_EQ(report.Failures.size(), 1);
  EXPECT_TRUE(report.Failures[0].contains("big.jpg"));
  EXPECT_EQ(Read(dst + "big.jpg"), "old");
  EXPECT_EQ(Entries(dst), QStringList{"big.jpg"});
  EXPECT_EQ(QFileInfo(src + "big.jpg").size(), 256 * 1024) << "the source of a failed copy stays";
}

TEST_F(MoveAndCopyRun, SameFileIsDecidedOnCanonicalPaths) {
  Put(src + "A.jpg", "upper");
  Put(src + "a.jpg", "lower");
  QFile::link(src + "a.jpg", dst + "link.jpg");
  // "A.jpg" and "a.jpg" are two files: the one replaces the other when asked to.
  EXPECT_EQ(MoveOrCopyFile(src + "A.jpg", src + "a.jpg", 2, 2, false, {}), TFileOutcome::Done);
  EXPECT_EQ(Read(src + "a.jpg"), "upper");
  // The same file under another spelling of its path is left alone, whatever the choice.
  for (const QString& other : {src + "./a.jpg", root + "/dst/../src/a.jpg", dst + "link.jpg"}) {
    EXPECT_EQ(MoveOrCopyFile(src + "a.jpg", other, 1, 2, true, {}), TFileOutcome::SameFile)
        << other.toStdString();
    EXPECT_EQ(Read(src + "a.jpg"), "upper");
  }
}

TEST_F(MoveAndCopyRun, RunsRowsIntoSubFolderOrTypedFolderAndCopyWithDeleteEndsAsMove) {
  Put(src + "a.jpg", "a");
  Put(src + "b.jpg", "b");
  std::vector<TRow> rows = {{"a.jpg", "파일_a.jpg", src}, {"b.jpg", "파일_b.jpg", src}};
  QList<int> progress;
  TRunReport r =
      movecopy::Run(rows, viewer::sprLowOriginal, "새폴더", 2, 0, false, {}, [&](int i) { progress << i; });
  EXPECT_EQ(r.Done, 2);
  EXPECT_EQ(progress, (QList<int>{0, 1, 2}));
  EXPECT_EQ(r.CreatedFolders, QStringList{src + "새폴더/"});
  EXPECT_EQ(Read(src + "새폴더/파일_b.jpg"), "b");
  EXPECT_EQ(Read(src + "b.jpg"), "b");
  // A typed folder without a separator: files go inside it, and the copy's sources go.
  r = movecopy::Run(rows, viewer::sprUserSelect, root + "/dst", 2, 0, true, {});
  EXPECT_EQ(r.Done, 2);
  EXPECT_EQ(Entries(dst), (QStringList{"파일_a.jpg", "파일_b.jpg"}));
  EXPECT_EQ(Entries(src), QStringList{});
  // Missing sources are reported, not passed over; a sub-folder name leading elsewhere stops all.
  r = movecopy::Run(rows, viewer::sprOriginal, {}, 1, 0, false, {});
  EXPECT_EQ(r.Failures.size(), 2);
  r = movecopy::Run(rows, viewer::sprLowOriginal, "../x", 1, 0, false, {});
  EXPECT_TRUE(r.Stopped);
  EXPECT_FALSE(QFileInfo::exists(root + "/x"));
}

TEST_F(MoveAndCopyRun, ALaterRowNeverReplacesWhatTheRunMovedThere) {
  QDir(root).mkpath("src2");
  const QString src2 = root + "/src2/";
  // Two "b.jpg" from two folders moved into one folder, in every mode; asked, the user would say
  // Yes: the question is never put, since the first file's source is gone already.
  for (int combo : {2, 1, 0}) {
    Put(src + "b.jpg", "first");
    Put(src2 + "b.jpg", "second");
    QFile::remove(dst + "b.jpg");
    int asked = 0;
    const TRunReport r = movecopy::Run({{"b.jpg", "b.jpg", src}, {"b.jpg", "b.jpg", src2}},
                                       viewer::sprUserSelect, dst, 1, combo, false, [&](const QString&) {
                                         ++asked;
                                         return true;
                                       });
    EXPECT_EQ(Read(dst + "b.jpg"), "first") << combo;
    EXPECT_EQ(Read(src2 + "b.jpg"), "second") << combo;
    EXPECT_EQ(r.Done, 1);
    EXPECT_EQ(asked, 0) << combo;
    EXPECT_EQ(r.Collisions, QStringList{src2 + "b.jpg → " + dst + "b.jpg"}) << combo;
  }
}

TEST_F(MoveAndCopyRun, SubFolderPathsAreMadeWithEveryLevelInsideTheSourceFolder) {
  Put(src + "a.jpg", "a");
  QFile::link(dst, src + "away");
  TRunReport r =
      movecopy::Run({{"a.jpg", "a.jpg", src}}, viewer::sprLowOriginal, "sub/deeper", 2, 0, false, {});
  EXPECT_EQ(r.Done, 1);
  EXPECT_EQ(Read(src + "sub/deeper/a.jpg"), "a");
  // Through a link that leads out of the source folder: refused, nothing copied.
  r = movecopy::Run({{"a.jpg", "a.jpg", src}}, viewer::sprLowOriginal, "away/x", 2, 0, false, {});
  EXPECT_EQ(r.Done, 0);
  EXPECT_EQ(r.Failures.size(), 1);
  EXPECT_EQ(Entries(dst), QStringList());
  EXPECT_FALSE(QFileInfo::exists(dst + "x"));
}

TEST_F(MoveAndCopyRun, SameFolderWithoutPrefixTouchesNothing) {
  Put(src + "a.jpg", "a");
  const TRunReport r = movecopy::Run({{"a.jpg", "a.jpg", src}}, viewer::sprOriginal, {}, 1, 2, true, {});
  EXPECT_EQ(r.Done, 0);
  EXPECT_TRUE(r.Failures.isEmpty());
  EXPECT_EQ(Read(src + "a.jpg"), "a");
}

}  // namespace
}  // namespace vmtest
