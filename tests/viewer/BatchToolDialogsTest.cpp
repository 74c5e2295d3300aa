// The rotate, format conversion and move and copy dialogs on the batch frame, over temporary
// folders: per-entry reset, accumulated turns, target names with the format, the written
// formats, and a move run with its report.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <functional>

#include "ImageCoreFixture.h"
#include "OrientedPictures.h"
#include "gr32/GR32_Image.h"
#include "imaging/ImagingLimits.h"
#include "jpeg/JpegLib.h"
#include "rtl/Streams.h"
#include "vcl/GIFImg.h"
#include "vcl/Graphics.h"
#include "viewer/NewImageList.h"
#include "viewer/VM_FormatChange_Unit.h"
#include "viewer/VM_ImageRotate_Unit.h"
#include "viewer/VM_ImageSize_Unit.h"
#include "viewer/VM_ListRows.h"
#include "viewer/VM_MoveAndCopy_Unit.h"
#include "viewer/VM_PictureHeader.h"
#include "viewer/VM_PreView_Unit.h"
#include "viewer/VM_ProgressBar_Unit.h"

namespace vmtest {
namespace {

using viewer::VM_DM;

class BatchToolDialogs : public ImageCoreTest {
protected:
  void SetUp() override {
    ImageCoreTest::SetUp();
    VM_DM->OnMsgBox = [this](const QString& msg, viewer::TMsgOption) {
      questions << msg;
      return answer;
    };
    VM_DM->FSubOrijinalImgList->Clear();
  }
  // A w x h PNG of one colour with a marked corner pixel at (0, 0), listed as a source.
  void AddSource(const std::string& rel, gr32::TColor32 color, int w, int h) {
    QDir().mkpath(QFileInfo(Path(rel)).absolutePath());
    gr32::TBitmap32 b;
    Plain(b, w, h, color);
    b.SetPixel(0, 0, kCorner);
    SavePng(b, Path(rel));
    VM_DM->FSubOrijinalImgList->AddItem(&b, Path(rel), w, h);
  }
  std::unique_ptr<gr32::TBitmap32> Load(const std::string& rel) {
    auto b = std::make_unique<gr32::TBitmap32>();
    b->LoadFromFile(QFile::encodeName(Path(rel)).toStdString());
    return b;
  }
  static constexpr gr32::TColor32 kCorner = 0xFF00FF00u;
  QStringList questions;
  bool answer = true;
};

// ---------------------------------------------------------------- every batch dialog

// A batch dialog as the main window opens it, and its command that runs the batch.
struct BatchKind {
  const char* name;
  std::function<std::unique_ptr<viewer::TBatchDialogBase>()> make;
  const char* run;  // the button
};
const BatchKind kSaving[] = {
    {"resize", [] { return std::make_unique<viewer::TImageSize_Change>(); }, "Button1"},
    {"rotate", [] { return std::make_unique<viewer::TImageRotate_Form>(); }, "Button1"},
    {"format", [] { return std::make_unique<viewer::TFormatChange_Form>(); }, "Button1"},
};
const BatchKind kMove = {"move", [] { return std::make_unique<viewer::TMoveAndCopy_Form>(); }, "ok_btn"};

class EveryBatchDialog : public BatchToolDialogs {
protected:
  void TearDown() override {
    viewer::TBatchDialogBase::OnFolderSearch = nullptr;
    BatchToolDialogs::TearDown();
  }
  // The dialog of that kind over the listed sources, every row in the command.
  std::unique_ptr<viewer::TBatchDialogBase> Open(const BatchKind& kind) {
    auto d = kind.make();
    d->ShowImages(*VM_DM->FSubOrijinalImgList);
    d->All_apply_CheckBox->setChecked(true);
    return d;
  }
  static void Run(const BatchKind& kind, viewer::TBatchDialogBase& d) {
    auto* button = d.findChild<QAbstractButton*>(QString::fromLatin1(kind.run));
    ASSERT_NE(button, nullptr) << kind.run;
    button->click();
  }
  // The chosen folder as the folder button gives it.
  static void ChooseFolder(viewer::TBatchDialogBase& d, const QString& folder) {
    viewer::TBatchDialogBase::OnFolderSearch = [folder] { return folder; };
    d.Point_Folder_Save_Radio->click();
  }
  // Types the prefix over the one in the edit, as an input method gives Hangul.
  static void TypePrefix(viewer::TBatchDialogBase& d, const QString& text) {
    if (!d.SaveFileName_Pre_Check->isChecked()) d.SaveFileName_Pre_Check->click();
    d.SaveFileName_Pre_Name_Edit->selectAll();
    QTest::keyClick(d.SaveFileName_Pre_Name_Edit, Qt::Key_Backspace);
    QInputMethodEvent typed;
    typed.setCommitString(text);
    QCoreApplication::sendEvent(d.SaveFileName_Pre_Name_Edit, &typed);
    ASSERT_EQ(d.SaveFileName_Pre_Name_Edit->text(), text);
  }
  // Every file below a folder, relative to it.
  QStringList FilesBelow(const std::string& rel) const {
    QStringList found;
    const QString root = Path(rel);
    for (QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories); it.hasNext();)
      found << QDir(root).relativeFilePath(it.next());
    found.sort();
    return found;
  }
};

TEST_F(EveryBatchDialog, ACancelledFolderChoiceKeepsTheChoiceBeforeIt) {
  AddSource("src/a.png", 0xFFFF0000u, 8, 6);
  for (const BatchKind& kind : kSaving) {
    SCOPED_TRACE(kind.name);
    QDir(Path("src/sub")).removeRecursively();
    auto d = Open(kind);
    d->original_PreFolder_Save_Radio->click();
    d->PreFolder_Name_Edit->setText(QStringLiteral("sub"));
    ChooseFolder(*d, QString());  // the chooser cancelled
    ASSERT_TRUE(d->original_PreFolder_Save_Radio->isChecked())
        << "an empty chosen folder must not stay ticked";
    EXPECT_TRUE(d->PreFolder_Name_Edit->isEnabled());
    EXPECT_FALSE(d->Point_Folder_Name_Edit->isEnabled());
    EXPECT_TRUE(d->Point_Folder_Name_Edit->text().isEmpty());
    answer = true;
    Run(kind, *d);
    EXPECT_EQ(FilesBelow("src/sub").size(), 1) << "the result goes where the choice before said";
    // The same from the same-folder choice.
    auto again = Open(kind);
    ChooseFolder(*again, QString());
    EXPECT_TRUE(again->original_SameFolder_Save_Radio->isChecked());
  }
}

TEST_F(EveryBatchDialog, AnEmptyOrRelativeChosenFolderWritesNothing) {
  AddSource("src/a.png", 0xFFFF0000u, 8, 6);
  QDir().mkpath(Path("cwd"));
  const QString cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(Path("cwd")));
  for (const BatchKind& kind : {kSaving[0], kSaving[1], kSaving[2], kMove}) {
    for (const QString& typed : {QString(), QStringLiteral("out"), QStringLiteral("rel/out/")}) {
      SCOPED_TRACE(std::string(kind.name) + " '" + typed.toStdString() + "'");
      auto d = Open(kind);
      ChooseFolder(*d, Path("out/"));
      d->Point_Folder_Name_Edit->setText(typed);  // typed over the chosen one
      questions.clear();
      Run(kind, *d);
      EXPECT_TRUE(d->isVisible()) << "refused: the dialog stays for a better folder";
      ASSERT_EQ(questions.size(), 1);
      EXPECT_TRUE(questions[0].contains(viewer::TVM_DM::_T(
          typed.isEmpty() ? "저장할 폴더를 지정하세요." : "저장할 폴더는 전체 경로로 지정하세요: ")))
          << questions[0].toStdString();
      EXPECT_EQ(FilesBelow("cwd"), QStringList());
      EXPECT_EQ(FilesBelow("src"), QStringList{"a.png"});
    }
  }
  QDir::setCurrent(cwd);
}

TEST_F(EveryBatchDialog, ARunNeverReplacesAFileItWroteItselfInAnyMode) {
  for (const BatchKind& kind : {kSaving[0], kSaving[1], kSaving[2], kMove}) {
    for (int mode : {0, 1, 2}) {  // ask (the user would say Yes), leave, overwrite
      SCOPED_TRACE(std::string(kind.name) + " mode " + std::to_string(mode));
      QDir(Path("out")).removeRecursively();
      QDir().mkpath(Path("out"));
      // Two pictures of one name from two folders, into one chosen folder, sources deleted.
      VM_DM->FSubOrijinalImgList->Clear();
      AddSource("one/b.png", 0xFFFF0000u, 8, 6);
      AddSource("two/b.png", 0xFF0000FFu, 8, 6);
      auto d = Open(kind);
      ChooseFolder(*d, Path("out/"));
      d->Overlap_Tran_Combo->setCurrentIndex(mode);
      d->NextSave_originaDel_Check->setChecked(true);
      answer = true;
      questions.clear();
      Run(kind, *d);
      const QStringList out = FilesBelow("out");
      ASSERT_EQ(out.size(), 1);
      const auto written = Load("out/" + out[0].toStdString());
      EXPECT_GT(gr32::RedComponent(written->Pixel(3, 3)), 200) << "the first result stays";
      EXPECT_LT(gr32::BlueComponent(written->Pixel(3, 3)), 60);
      EXPECT_FALSE(QFileInfo::exists(Path("one/b.png")));
      EXPECT_TRUE(QFileInfo::exists(Path("two/b.png"))) << "the later row keeps its source";
      // No question about the run's own file: one report after the run.
      ASSERT_EQ(questions.size(), 1) << questions.join(" | ").toStdString();
      EXPECT_TRUE(questions[0].contains(Path("two/b.png"))) << questions[0].toStdString();
      EXPECT_TRUE(questions[0].contains(
          viewer::TVM_DM::_T("이 작업에서 방금 만든 파일은 덮어쓰지 않았고 원본을 남겼습니다:")));
    }
  }
}

TEST_F(EveryBatchDialog, AskedAboutAFileFromBeforeNoKeepsBothFiles) {
  AddSource("one/b.png", 0xFFFF0000u, 8, 6);
  QDir().mkpath(Path("out"));
  QFile before(Path("out/포맷변경_b.JPG"));
  ASSERT_TRUE(before.open(QIODevice::WriteOnly));
  before.write("before");
  before.close();
  auto d = Open(kSaving[2]);
  ChooseFolder(*d, Path("out/"));
  d->NextSave_originaDel_Check->setChecked(true);
  answer = false;
  questions.clear();
  Run(kSaving[2], *d);
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains(viewer::TVM_DM::_T("파일이 이미 존재합니다. 덮어 쓰시겠습니까?")));
  EXPECT_TRUE(QFileInfo::exists(Path("one/b.png")));
  EXPECT_EQ(QFileInfo(Path("out/포맷변경_b.JPG")).size(), 6);
}

TEST_F(EveryBatchDialog, ASubFolderMayBeAPathInsideTheSourceFolderAndNothingElse) {
  AddSource("src/a.png", 0xFFFF0000u, 8, 6);
  QDir().mkpath(Path("outside"));
  ASSERT_TRUE(QFile::link(Path("outside"), Path("src/link")));
  struct Case {
    const char* typed;
    const char* folder;  // where the result lands, below src/ ("" refused)
  } const cases[] = {
      {"sub/deeper", "sub/deeper"},
      {"sub//deeper/", "sub/deeper"},
      {"../outside", ""},
      {"/abs", ""},
      {"sub/../../outside", ""},
      {"./sub", ""},
      {"link/x", ""},
  };
  for (const BatchKind& kind : {kSaving[0], kSaving[1], kSaving[2], kMove}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + " " + c.typed);
      QDir(Path("src/sub")).removeRecursively();
      if (!QFileInfo::exists(Path("src/a.png"))) AddSource("src/a.png", 0xFFFF0000u, 8, 6);
      auto d = Open(kind);
      if (std::string(kind.name) == "move")
        static_cast<viewer::TMoveAndCopy_Form&>(*d).File_Copy_radio->setChecked(true);
      d->original_PreFolder_Save_Radio->click();
      d->PreFolder_Name_Edit->setText(QString::fromUtf8(c.typed));
      questions.clear();
      Run(kind, *d);
      EXPECT_EQ(FilesBelow("outside"), QStringList());
      if (*c.folder) {
        EXPECT_EQ(FilesBelow("src/" + std::string(c.folder)).size(), 1);
        EXPECT_FALSE(d->isVisible());
      } else {
        EXPECT_EQ(FilesBelow("src"), QStringList{"a.png"});
        EXPECT_EQ(questions.size(), 1);
      }
    }
  }
}

// An earlier run's result listed with its original (red a.png, blue 크기변경_a.png, prefix
// 크기변경_): the row whose source is the other row's target is left with its file and named
// with its target, whatever the rows' order. Nothing is processed twice and the one-step
// result of a.png stays.
TEST_F(EveryBatchDialog, ARowWhoseSourceTheRunWritesIsLeftWithItsFile) {
  const QString prefix = QStringLiteral("크기변경_");
  for (const BatchKind& kind : {kSaving[0], kSaving[1], kSaving[2], kMove}) {
    const std::string name = kind.name;
    const std::string ext = name == "format" ? "PNG" : "png";  // the format dialog writes PNG
    const std::string once = "s/크기변경_a." + ext, twice = "s/크기변경_크기변경_a." + ext;
    for (bool originalFirst : {true, false}) {
      for (int mode : {2, 0}) {  // overwrite; ask, answered Yes
        for (bool deleteSource : {true, false}) {
          SCOPED_TRACE(name + (originalFirst ? " a first" : " a second") + " mode " + std::to_string(mode) +
                       (deleteSource ? " delete" : " keep"));
          QDir(Path("s")).removeRecursively();
          QDir().mkpath(Path("s"));
          gr32::TBitmap32 red, blue;
          SavePng(*Plain(red, 8, 6, 0xFFFF0000u), Path("s/a.png"));
          SavePng(*Plain(blue, 8, 6, 0xFF0000FFu), Path(once));
          // Listed as the main window lists them: read from their files when needed.
          VM_DM->FSubOrijinalImgList->Clear();
          for (const std::string& rel : originalFirst ? std::vector<std::string>{"s/a.png", once}
                                                      : std::vector<std::string>{once, "s/a.png"})
            VM_DM->OpenImage(Path(rel), nullptr, viewer::toTempImage);
          auto d = Open(kind);
          if (name == "format")
            static_cast<viewer::TFormatChange_Form&>(*d).Change_File_Format_Combo->setCurrentText("PNG");
          if (name == "rotate") static_cast<viewer::TImageRotate_Form&>(*d).Button3->click();
          TypePrefix(*d, prefix);
          d->Overlap_Tran_Combo->setCurrentIndex(mode);
          d->NextSave_originaDel_Check->setChecked(deleteSource);
          answer = true;
          questions.clear();
          Run(kind, *d);
          EXPECT_FALSE(QFileInfo::exists(Path(twice))) << "processed twice";
          if (!QFileInfo::exists(Path(once))) {
            ADD_FAILURE() << "a.png's result is gone";
            continue;
          }
          const auto result = Load(once);
          EXPECT_GT(gr32::RedComponent(result->Pixel(3, 3)), 200) << "a.png's result";
          EXPECT_LT(gr32::BlueComponent(result->Pixel(3, 3)), 60);
          EXPECT_EQ(result->Width(), name == "rotate" ? 6 : 8) << "turned once";
          EXPECT_EQ(QFileInfo::exists(Path("s/a.png")), !deleteSource && name != "move");
          if (questions.isEmpty()) {
            ADD_FAILURE() << "nothing said";
            continue;
          }
          EXPECT_TRUE(questions.last().contains(
              viewer::TVM_DM::_T("이 작업이 만드는 파일은 원본으로 읽지 않았고 그대로 두었습니다:")))
              << questions.last().toStdString();
          EXPECT_TRUE(questions.last().contains(Path(once) + " → " + Path(twice)))
              << questions.last().toStdString();
        }
      }
    }
  }
}

// A prefix holding "/" would send the results elsewhere: one refusal before anything is written,
// and the dialog stays for a better prefix.
TEST_F(EveryBatchDialog, APrefixHoldingASlashIsRefusedBeforeAnythingIsWritten) {
  AddSource("s/a.png", 0xFFFF0000u, 8, 6);
  AddSource("s/b.png", 0xFF0000FFu, 8, 6);
  for (const BatchKind& kind : {kSaving[0], kSaving[1], kSaving[2], kMove}) {
    for (const char* typed : {"../", "sub/", "/var/x/"}) {
      SCOPED_TRACE(std::string(kind.name) + " " + typed);
      auto d = Open(kind);
      TypePrefix(*d, QString::fromLatin1(typed));
      d->Overlap_Tran_Combo->setCurrentIndex(2);
      d->NextSave_originaDel_Check->setChecked(true);
      questions.clear();
      Run(kind, *d);
      ASSERT_EQ(questions.size(), 1) << questions.join(" | ").toStdString();
      EXPECT_TRUE(questions[0].contains(viewer::TVM_DM::_T("이름에는 다음 문자를 쓸 수 없습니다: /")))
          << questions[0].toStdString();
      EXPECT_TRUE(d->isVisible());
      EXPECT_EQ(FilesBelow(""), (QStringList{"s/a.png", "s/b.png"}));
    }
  }
}

// A target name that is a symbolic link is written through only when its end stays inside the
// folder the results go to; a link whose end is gone still counts as an existing file.
TEST_F(EveryBatchDialog, ATargetThatIsALinkOutOfTheFolderIsRefused) {
  enum Dest { Same, Sub, Chosen };
  struct Case {
    Dest dest;
    bool dangling;  // the link's end does not exist
    int mode;       // 0 ask (Yes), 1 leave, 2 overwrite
  };
  std::vector<Case> cases;
  for (Dest dest : {Same, Sub, Chosen})
    for (bool dangling : {true, false}) cases.push_back({dest, dangling, dangling ? 0 : 2});
  for (const BatchKind& kind : kSaving) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(kind.name) + " dest " + std::to_string(c.dest) +
                   (c.dangling ? " dangling" : " existing"));
      for (const char* f : {"src", "out", "outside"}) QDir(Path(f)).removeRecursively();
      QDir().mkpath(Path("src/sub"));
      QDir().mkpath(Path("out"));
      QDir().mkpath(Path("outside"));
      VM_DM->FSubOrijinalImgList->Clear();
      AddSource("src/a.png", 0xFFFF0000u, 8, 6);
      auto d = Open(kind);
      if (!d->SaveFileName_Pre_Check->isChecked()) d->SaveFileName_Pre_Check->click();
      const std::string name = viewer::RowSubItem(d->File_Name_Listview->topLevelItem(0), 0).toStdString();
      const std::string folder = c.dest == Same ? "src/" : c.dest == Sub ? "src/sub/" : "out/";
      if (c.dest == Sub) {
        d->original_PreFolder_Save_Radio->click();
        d->PreFolder_Name_Edit->setText(QStringLiteral("sub"));
      } else if (c.dest == Chosen) {
        ChooseFolder(*d, Path("out/"));
      }
      if (!c.dangling) {
        QFile f(Path("outside/x"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("theirs");
      }
      ASSERT_TRUE(QFile::link(Path("outside/x"), Path(folder + name)));
      d->Overlap_Tran_Combo->setCurrentIndex(c.mode);
      d->NextSave_originaDel_Check->setChecked(true);
      answer = true;
      questions.clear();
      Run(kind, *d);
      if (c.dangling)
        EXPECT_FALSE(QFileInfo::exists(Path("outside/x"))) << "nothing appears outside";
      else
        EXPECT_EQ(QFileInfo(Path("outside/x")).size(), 6) << "the file outside stays";
      EXPECT_TRUE(QFileInfo(Path(folder + name)).isSymLink());
      EXPECT_TRUE(QFileInfo::exists(Path("src/a.png"))) << "the source stays";
      EXPECT_EQ(questions.size(), 1) << questions.join(" | ").toStdString();
      if (questions.size() != 1) continue;
      EXPECT_TRUE(questions[0].contains(
          viewer::TVM_DM::_T("폴더 밖을 가리키는 링크에는 저장하지 않았고 원본을 남겼습니다:")))
          << questions[0].toStdString();
      EXPECT_TRUE(questions[0].contains(Path(folder + name)));
    }
  }
  // A dangling link inside the folder is an existing file: left alone in the leave mode, asked
  // about in the ask mode.
  for (int mode : {1, 0}) {
    SCOPED_TRACE(mode);
    for (const char* f : {"src", "out"}) QDir(Path(f)).removeRecursively();
    QDir().mkpath(Path("out"));
    VM_DM->FSubOrijinalImgList->Clear();
    AddSource("src/a.png", 0xFFFF0000u, 8, 6);
    auto d = Open(kSaving[2]);
    ChooseFolder(*d, Path("out/"));
    ASSERT_TRUE(QFile::link(Path("out/gone"), Path("out/포맷변경_a.JPG")));
    d->Overlap_Tran_Combo->setCurrentIndex(mode);
    answer = false;
    questions.clear();
    Run(kSaving[2], *d);
    EXPECT_FALSE(QFileInfo::exists(Path("out/gone")));
    EXPECT_EQ(questions.size(), mode == 0 ? 1 : 0);
  }
}

// A file the batch could not read is named after the run with the reason its reader gave.
TEST_F(EveryBatchDialog, AnUnreadFileIsReportedWithItsReason) {
  gr32::TBitmap32 b;
  Plain(b, 40, 30, 0xFF112233u);
  SavePng(b, Path("big.png"));
  VM_DM->OpenImage(Path("big.png"), nullptr, viewer::toTempImage);  // listed by its header's size
  ASSERT_EQ(VM_DM->FSubOrijinalImgList->Count(), 1);
  struct Limit {
    Limit() { imaging::SetMaxImagePixels(100); }
    ~Limit() { imaging::SetMaxImagePixels(0); }
  } limit;
  for (const BatchKind& kind : {kSaving[0], kSaving[2]}) {
    SCOPED_TRACE(kind.name);
    auto d = Open(kind);
    questions.clear();
    Run(kind, *d);
    ASSERT_EQ(questions.size(), 1);
    const QString line = questions[0].section(QLatin1Char('\n'), 1, 1);
    EXPECT_TRUE(line.startsWith(Path("big.png") + ": ") && line.size() > Path("big.png").size() + 2)
        << questions[0].toStdString();
    EXPECT_EQ(QDir(Path("")).entryList(QDir::Files), QStringList{"big.png"});
  }
}

// A GIF, however many frames it holds, is listed at its screen's size from its header and read
// as its first frame when a dialog needs it: the other frames are never read.
TEST_F(BatchToolDialogs, AGifIsListedByItsHeaderAndReadAsItsFirstFrame) {
  vcl::TGIFImage gif;
  for (gr32::TColor32 c : {0xFFFF0000u, 0xFF0000FFu, 0xFF00FF00u}) {
    gr32::TBitmap32 b;
    Plain(b, 8, 6, c);
    vcl::TBitmap frame;
    frame.Assign(&b);
    gif.Add(frame);
  }
  rtl::TMemoryStream data;
  gif.SaveToStream(data);
  // The frames after the first are damaged: only a read of the whole file would meet them.
  data.SetPosition(0);
  vcl::TGIFImage first;
  first.LoadFirstFrameFromStream(data);
  std::vector<uint8_t> bytes = data.Bytes();
  std::fill(bytes.begin() + data.Position(), bytes.end(), uint8_t(0x55));
  QFile file(Path("anim.gif"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
  file.close();

  VM_DM->OpenImage(Path("anim.gif"), nullptr, viewer::toTempImage);
  ASSERT_EQ(VM_DM->FSubOrijinalImgList->Count(), 1);
  const viewer::TNewImageItem* listed = VM_DM->FSubOrijinalImgList->GetItem(0);
  EXPECT_EQ(listed->Ori_Width(), 8);
  EXPECT_EQ(listed->Ori_Height(), 6);
  EXPECT_FALSE(listed->Image()->Held()) << "listed without reading the frames";

  viewer::TImageRotate_Form dialog;
  dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
  const gr32::TBitmap32& picture = *std::as_const(dialog.FImageList).GetItem(0)->Image()->Bitmap();
  ASSERT_EQ(picture.Width(), 8);
  EXPECT_EQ(picture.Pixel(3, 3), 0xFFFF0000u) << "the first frame";
  dialog.Button3->click();
  dialog.Button1->click();
  EXPECT_TRUE(questions.isEmpty()) << questions.join(" | ").toStdString();
  vcl::TGIFImage turned;
  turned.LoadFromFile(QFile::encodeName(Path("회전_anim.gif")).toStdString());
  EXPECT_EQ(turned.Count(), 1);
  EXPECT_EQ(turned.Width(), 6);
}

TEST_F(BatchToolDialogs, RotateResetGivesEachEntryItsOwnSource) {
  AddSource("one/a.png", 0xFFFF0000u, 8, 6);
  AddSource("two/a.png", 0xFF0000FFu, 4, 2);
  viewer::TImageRotate_Form dialog;
  dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
  auto entry = [&](int i) { return dialog.FImageList.GetItem(i)->Image()->Bitmap(); };

  dialog.All_apply_CheckBox->setChecked(true);
  dialog.Button3->click();
  EXPECT_EQ(entry(0)->Width(), 6);
  EXPECT_EQ(entry(1)->Width(), 2);
  dialog.Button8->click();
  EXPECT_EQ(entry(0)->Width(), 8);
  EXPECT_EQ(entry(0)->Pixel(1, 1), 0xFFFF0000u);
  EXPECT_EQ(entry(1)->Width(), 4);
  EXPECT_EQ(entry(1)->Pixel(1, 1), 0xFF0000FFu);

  // Unticked: only the selected row turns and resets, and the preview goes back to row 0.
  dialog.All_apply_CheckBox->setChecked(false);
  dialog.SelectRow(1);
  dialog.Button3->click();
  EXPECT_EQ(entry(0)->Width(), 8);
  EXPECT_EQ(entry(1)->Width(), 2);
  EXPECT_EQ(dialog.SelectedRow(), 0);
  EXPECT_EQ(dialog.Image_Change_PreView->Bitmap().Pixel(1, 1), 0xFFFF0000u);
  dialog.Button3->click();  // row 0 now
  dialog.SelectRow(1);
  dialog.Button8->click();
  EXPECT_EQ(entry(1)->Width(), 4);
  EXPECT_EQ(entry(1)->Pixel(1, 1), 0xFF0000FFu);
  EXPECT_EQ(entry(0)->Width(), 6) << "the other entry keeps its turn";
}

TEST_F(BatchToolDialogs, RotateTwiceAQuarterThenSaveWritesAHalfTurnUnderTheRowsName) {
  AddSource("a.png", 0xFFFF0000u, 8, 6);
  AddSource("b.png", 0xFF0000FFu, 4, 2);
  viewer::TImageRotate_Form dialog;
  dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
  dialog.SelectRow(1);
  dialog.Button3->click();
  dialog.SelectRow(1);
  dialog.Button3->click();
  // The preview's caption keeps the loaded size.
  dialog.SelectRow(0);
  dialog.Button3->click();
  dialog.SelectRow(0);
  dialog.PreView_Button->click();
  EXPECT_EQ(viewer::VM_Preview_Form->windowTitle(), QStringLiteral("미리보기 - 8X6"));
  viewer::VM_Preview_Form->hide();

  dialog.SelectRow(1);
  dialog.Button1->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_TRUE(dialog.FResult);
  const auto saved = Load("회전_b.png");
  ASSERT_EQ(saved->Width(), 4);
  EXPECT_EQ(saved->Pixel(3, 1), kCorner) << "turned by 180 degrees";
  EXPECT_FALSE(QFileInfo::exists(Path("회전_a.png"))) << "only the selected row";
  EXPECT_EQ(dialog.FTranBitmap.Pixel(3, 1), kCorner);
}

// The rotate dialog writes a JPEG saved under a JPEG name as the tool bar's turn does: from the
// file's own blocks, its orientation and the presses made one transform, tagged upright; equal
// to jpegtran's result. A size whose edge blocks the transform would move inside is encoded again
// from the file, still turned right.
TEST_F(BatchToolDialogs, RotateTurnsAJpegFromItsBlocksAsJpegtranDoes) {
  using Press = QPushButton* viewer::TImageRotate_Form::*;
  using viewer::TImageRotate_Form;
  struct Case {
    const char* name;
    int width, height;
    int orientation;  // 0: no Exif
    std::vector<Press> presses;
    QStringList jpegtran;  // the same transform of the stored blocks; empty: not lossless
  } const cases[] = {
      {"o6", 32, 16, 6, {&TImageRotate_Form::Button3}, {"-rotate", "180"}},
      {"plain", 32, 16, 0, {&TImageRotate_Form::Button3}, {"-rotate", "90"}},
      {"o6-mirrored",
       32,
       16,
       6,
       {&TImageRotate_Form::Button3, &TImageRotate_Form::Button6},
       {"-flip", "vertical"}},
      {"o6-round", 32, 16, 6, {&TImageRotate_Form::Button3, &TImageRotate_Form::Button4}, {"-copy", "none"}},
      {"o6-odd", 20, 12, 6, {&TImageRotate_Form::Button3}, {}},
  };
  const auto stored = [](const QString& path) {
    QImageReader reader(path);
    reader.setAutoTransform(false);
    return reader.read().convertToFormat(QImage::Format_RGB32);
  };
  const auto maxDifference = [](const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return 1000;
    int worst = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x)
        for (int shift : {0, 8, 16})
          worst = std::max(
              worst, std::abs(int((a.pixel(x, y) >> shift) & 0xFF) - int((b.pixel(x, y) >> shift) & 0xFF)));
    return worst;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A 4:4:4 JPEG of a pattern whose colours change at every pixel: chroma subsampling shows.
    gr32::TBitmap32 pattern;
    FillPattern(pattern, c.width, c.height);
    std::vector<uint8_t> bytes;
    platform::jpeg::TEncoder encoder(bytes);
    platform::jpeg::TEncodeOptions options;
    options.HSampling = options.VSampling = 1;
    encoder.Start(uint32_t(c.width), uint32_t(c.height), platform::jpeg::TPixelLayout::BGRX, options);
    encoder.WriteRows(reinterpret_cast<const uint8_t*>(pattern.Bits()), ptrdiff_t(c.width) * 4,
                      uint32_t(c.height));
    encoder.Finish();
    QByteArray jpeg(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
    if (c.orientation) jpeg = Tagged(jpeg, c.orientation);
    const QString source = Path(std::string(c.name) + ".jpg");
    QFile file(source);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(jpeg);
    file.close();

    VM_DM->FSubOrijinalImgList->Clear();
    VM_DM->OpenImage(source, nullptr, viewer::toTempImage);
    TImageRotate_Form dialog;
    dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
    for (Press press : c.presses) (dialog.*press)->click();
    questions.clear();
    dialog.Button1->click();
    EXPECT_TRUE(questions.isEmpty()) << questions.join(" | ").toStdString();
    const QString target = Path(std::string("회전_") + c.name + ".jpg");
    QFile written(target);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray out = written.readAll();
    viewer::image::TPictureHeader header;
    ASSERT_TRUE(viewer::image::ReadJpegHeader(reinterpret_cast<const uint8_t*>(out.constData()),
                                              size_t(out.size()), header));
    EXPECT_EQ(header.Orientation, 1);
    if (c.jpegtran.isEmpty()) {
      // Encoded again: the upright picture turned a quarter, within what JPEG keeps.
      const QImage upright = stored(source).transformed(QTransform().rotate(90));
      const QImage turned = upright.transformed(QTransform().rotate(90));
      EXPECT_LE(maxDifference(stored(target), turned), 24);
      continue;
    }
    const QString reference = Path(std::string("jpegtran_") + c.name + ".jpg");
    ASSERT_EQ(QProcess::execute("jpegtran", c.jpegtran + QStringList{"-outfile", reference, source}), 0);
    EXPECT_EQ(maxDifference(stored(target), stored(reference)), 0);
  }
}

TEST_F(BatchToolDialogs, RotateThatWroteNothingHasNoResult) {
  AddSource("a.png", 0xFFFF0000u, 8, 6);
  viewer::TImageRotate_Form dialog;
  dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
  dialog.SaveFileName_Pre_Check->click();  // the target is the source itself: asked
  dialog.Button3->click();
  answer = false;
  dialog.Button1->click();
  EXPECT_EQ(questions.size(), 1);
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_FALSE(dialog.FResult);
  EXPECT_EQ(Load("a.png")->Width(), 8);
}

TEST_F(BatchToolDialogs, FormatTargetsKeepTheirFolderAndTheWriterFollowsTheFormat) {
  AddSource("a.b.png", 0xFFFF0000u, 8, 6);
  AddSource("c.png", 0xFF0000FFu, 8, 6);
  viewer::TFormatChange_Form dialog;
  dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
  auto row = [&](int i) { return dialog.File_Name_Listview->topLevelItem(i); };
  EXPECT_EQ(viewer::RowSubItem(row(0), 0), QStringLiteral("포맷변경_a.b.JPG"));

  // Unticked: a new format renames only the selected row; the folder stays with every row,
  // so that touching the prefix afterwards renames all of them.
  dialog.All_apply_CheckBox->setChecked(false);
  dialog.SelectRow(1);
  dialog.Change_File_Format_Combo->setCurrentText("GIF");
  EXPECT_EQ(viewer::RowSubItem(row(0), 0), QStringLiteral("포맷변경_a.b.JPG"));
  EXPECT_EQ(viewer::RowSubItem(row(1), 0), QStringLiteral("포맷변경_c.GIF"));
  EXPECT_EQ(viewer::RowSubItem(row(1), 1), Path(""));
  dialog.SaveFileName_Pre_Check->click();
  EXPECT_EQ(viewer::RowSubItem(row(0), 0), QStringLiteral("a.b.GIF"));
  EXPECT_EQ(viewer::RowSubItem(row(1), 0), QStringLiteral("c.GIF"));
  EXPECT_EQ(viewer::RowSubItem(row(1), 1), Path(""));
  dialog.File_Name_Listview->clearSelection();
  dialog.ShowSelectedImage();
  EXPECT_EQ(dialog.Label8->text(), QStringLiteral("PNG"));

  // Each format's own bytes, under the upper-case extension the combo shows.
  const struct {
    const char* format;
    QByteArray magic;
  } cases[] = {{"JPG", "\xFF\xD8"}, {"GIF", "GIF8"}, {"BMP", "BM"}, {"PNG", "\x89PNG"}, {"TIF", "II*"}};
  dialog.All_apply_CheckBox->setChecked(true);
  dialog.Overlap_Tran_Combo->setCurrentIndex(2);
  for (const auto& c : cases) {
    dialog.show();
    dialog.Change_File_Format_Combo->setCurrentText(c.format);
    dialog.Button1->click();
    QFile f(Path(std::string("a.b.") + c.format));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << c.format;
    const QByteArray head = f.read(4);
    EXPECT_TRUE(head.startsWith(c.magic) || (c.magic == "II*" && head.startsWith("MM\0*"))) << c.format;
  }
  EXPECT_EQ(Load("c.TIF")->Pixel(1, 1), 0xFF0000FFu);
}

TEST_F(BatchToolDialogs, MoveRunRenamesInPlaceReportsFailuresAndStopsWithoutAFolder) {
  AddSource("a.png", 0xFFFF0000u, 8, 6);
  AddSource("b.png", 0xFF0000FFu, 8, 6);
  viewer::TMoveAndCopy_Form dialog;
  dialog.ImageFileGet(*VM_DM->FSubOrijinalImgList);
  // A chosen folder left empty: nothing moves and the dialog stays open.
  dialog.Point_Folder_Save_Radio->setChecked(true);
  dialog.ok_btn->click();
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_TRUE(dialog.LastRun.Stopped);
  EXPECT_TRUE(QFileInfo::exists(Path("a.png")));
  ASSERT_EQ(questions.size(), 1) << "said why";
  questions.clear();

  // Same folder with the prefix: each file is renamed in place; a vanished one is reported.
  QFile::remove(Path("b.png"));
  dialog.original_SameFolder_Save_Radio->setChecked(true);
  dialog.ok_btn->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.LastRun.Done, 1);
  EXPECT_TRUE(QFileInfo::exists(Path("파일_a.png")));
  EXPECT_FALSE(QFileInfo::exists(Path("a.png")));
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].contains("b.png"));
  EXPECT_EQ(dialog.ProgressBar1->Position(), 2);
}

}  // namespace
}  // namespace vmtest
