// Saving: the writer by extension, the save commands and the batch save over temporary folders,
// saves onto full and read-only disks, and JPEG XR files under each of their names.
#include <QByteArray>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>
#include <cerrno>
#include <cstring>

#include "BrowserFixture.h"
#include "ImageCoreFixture.h"
#include "SmallFileSystem.h"
#include "imaging/Imaging.h"
#include "rtl/Exceptions.h"
#include "vcl/DecoderProcess.h"
#include "vcl/Graphics.h"
#include "viewer/NewImageList.h"
#include "viewer/VM_FormatChange_Unit.h"
#include "viewer/VM_ListRows.h"
#include "viewer/VM_PictureWriter.h"
#include "viewer/VM_ProgressBar_Unit.h"

namespace vmtest {
namespace {

using viewer::VM_DM;

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// What the first bytes of a file say it holds.
std::string Sniff(const QString& path) {
  const QByteArray b = Bytes(path);
  auto starts = [&](const char* magic, int n) {
    return b.size() >= n && std::equal(magic, magic + n, b.data());
  };
  if (starts("BM", 2)) return "bmp";
  if (starts("GIF8", 4)) return "gif";
  if (starts("\x89PNG\r\n\x1a\n", 8)) return "png";
  if (starts("\xFF\xD8\xFF", 3)) return "jpeg";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "tiff";
  if (starts("\0\0\0\x0cjP  \r\n\x87\n", 12)) return "jp2";
  if (starts("\xFF\x4F\xFF\x51", 4)) return "j2k";
  if (starts("8BPS", 4)) return "psd";
  // TGA has no signature: a true-colour header (type 2 or 10, 24 or 32 bits) of the 32 x 16 picture.
  if (b.size() > 18 && b[1] == 0 && (b[2] == 2 || b[2] == 10) && b[12] == 32 && b[13] == 0 && b[14] == 16 &&
      (b[16] == 24 || b[16] == 32))
    return "tga";
  return "?";
}

class SavingTest : public ImageCoreTest {
protected:
  // The picture on show in the image view, read from a file; the save dialog answers `chosen`.
  void ShowInTheView(const gr32::TBitmap32& b) {
    Present(viewer::mfsFull);
    SavePng(b, Path("shown.png"));
    VM_DM->OpenImage(Path("shown.png"), nullptr, viewer::toOpen);
    VM_DM->ImageSave_Dialog.OnExecute = [this](viewer::TFileDialog& d) {
      d.FileName = chosen;
      return true;
    };
  }
  QString chosen;
};

TEST_F(SavingTest, WriterWritesTheFormatTheExtensionNamesAndReadsBack) {
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"a.bmp", "bmp"},  {"a.GIF", "gif"},  {"a.png", "png"},   {"a.jpg", "jpeg"}, {"a.JPEG", "jpeg"},
      {"a.jpe", "jpeg"}, {"a.tif", "tiff"}, {"a.tiff", "tiff"}, {"a.jp2", "jp2"},  {"a.j2k", "j2k"},
      {"a.jpc", "j2k"},  {"a.tga", "tga"},  {"a.psd", "psd"},
  };
  gr32::TBitmap32 b;
  FillBlocks(b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Path(c.name);
    ASSERT_TRUE(viewer::CanWritePictureAs(path));
    ASSERT_TRUE(viewer::WritePictureByExtension(path, b));
    EXPECT_EQ(Sniff(path), c.content);
    // The image library reads every one back by its content, at the picture's size.
    imaging::TImageData read{};
    ASSERT_TRUE(imaging::LoadImageFromFile(path.toStdString(), read));
    EXPECT_EQ(read.Width, b.Width());
    EXPECT_EQ(read.Height, b.Height());
    imaging::FreeImage(read);
  }
  // No temporary files are left beside them.
  EXPECT_EQ(QDir(Path("")).entryList(QDir::Files).size(), qsizetype(std::size(cases)));
}

TEST_F(SavingTest, WriterRefusesNamesWithoutWriterAndTouchesNothing) {
  gr32::TBitmap32 b;
  FillBlocks(b);
  WriteBytes(Path("old.webp"), "kept");
  for (const char* name : {"old.webp", "new.webp", "a.pcx", "noext", "a.", "a.ico"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(viewer::CanWritePictureAs(Path(name)));
    EXPECT_FALSE(viewer::WritePictureByExtension(Path(name), b));
  }
  EXPECT_EQ(Bytes(Path("old.webp")), QByteArray("kept"));
  EXPECT_EQ(QDir(Path("")).entryList(QDir::Files), QStringList{"old.webp"});
}

TEST_F(SavingTest, WriterKeepsTheTargetWhenThePictureIsEmptyOrTheFolderIsMissing) {
  WriteBytes(Path("a.jpg"), "original");
  gr32::TBitmap32 empty;
  EXPECT_THROW(viewer::WritePictureByExtension(Path("a.jpg"), empty), rtl::Exception);
  EXPECT_EQ(Bytes(Path("a.jpg")), QByteArray("original"));
  gr32::TBitmap32 b;
  FillBlocks(b);
  EXPECT_THROW(viewer::WritePictureByExtension(Path("missing/a.jpg"), b), rtl::Exception);
}

TEST_F(SavingTest, WriterKeepsTranslucencyAndHonoursJpegQuality) {
  gr32::TBitmap32 b;
  FillPattern(b, 64, 48);
  b.SetPixel(3, 4, 0x80FF0000u);
  ASSERT_TRUE(viewer::WritePictureByExtension(Path("a.png"), b));
  gr32::TBitmap32 back;
  back.LoadFromFile(Path("a.png").toStdString());
  EXPECT_EQ(back.Pixel(3, 4) >> 24, 0x80u);
  EXPECT_EQ(back.Pixel(5, 5) >> 24, 0xFFu);
  // JPEG keeps the colours in their channels (two plain halves come back almost exactly).
  gr32::TBitmap32 blocks, blocksBack;
  FillBlocks(blocks);
  ASSERT_TRUE(viewer::WritePictureByExtension(Path("blocks.jpg"), blocks));
  blocksBack.LoadFromFile(Path("blocks.jpg").toStdString());
  EXPECT_TRUE(Near(blocks, blocksBack, 4));
  ASSERT_TRUE(viewer::WritePictureByExtension(Path("q100.jpg"), b));
  ASSERT_TRUE(viewer::WritePictureByExtension(Path("q10.jpg"), b, 10));
  EXPECT_LT(QFileInfo(Path("q10.jpg")).size(), QFileInfo(Path("q100.jpg")).size());
}

// ---------------------------------------------------------------- target names and rows

TEST(SubFormRows, TargetNamesTakePrefixAndFormatAndKeepTheFolder) {
  QTreeWidget list;
  list.setColumnCount(3);
  for (const char* caption : {"a.b.png", "plain", "c.jpg"})
    viewer::AddRow(&list, QString::fromUtf8(caption), {QStringLiteral("old"), QStringLiteral("/src/")});
  viewer::TVM_DM::ImgChangeCheckName(&list, QStringLiteral("포맷변경_"), QStringLiteral("jpg"));
  EXPECT_EQ(viewer::RowSubItem(list.topLevelItem(0), 0), QStringLiteral("포맷변경_a.b.jpg"));
  EXPECT_EQ(viewer::RowSubItem(list.topLevelItem(1), 0), QStringLiteral("포맷변경_plain.jpg"));
  EXPECT_EQ(viewer::RowSubItem(list.topLevelItem(2), 1), QStringLiteral("/src/"));
  viewer::TVM_DM::ImgChangeCheckName(&list, QStringLiteral("회전_"), QString());
  EXPECT_EQ(viewer::RowSubItem(list.topLevelItem(2), 0), QStringLiteral("회전_c.jpg"));
  EXPECT_EQ(viewer::RowSubItem(list.topLevelItem(2), 1), QStringLiteral("/src/"));
}

// ---------------------------------------------------------------- batch save

class SaveCompleteTest : public ImageCoreTest {
protected:
  void SetUp() override {
    ImageCoreTest::SetUp();
    list.setColumnCount(3);
    VM_DM->OnMsgBox = [this](const QString& msg, viewer::TMsgOption) {
      questions << msg;
      return msgBoxAnswer;
    };
  }
  // A source file on disk and its entry, with a row whose target is `target`.
  void AddSource(const std::string& name, const QString& target, gr32::TColor32 color) {
    gr32::TBitmap32 b;
    Plain(b, 8, 6, color);
    SavePng(b, Path(name));
    images.AddItem(&b, Path(name), 8, 6);
    viewer::AddRow(&list, QString::fromStdString(name), {target, Path("")});
  }
  int Save(viewer::TSavePathRadioType radio, int combo, bool del, const QString& folder = {},
           const QString& kind = QStringLiteral("0")) {
    return VM_DM->SaveComplete(images, &list, radio, combo, del, folder, &bar, viewer::sftFormat, kind);
  }
  gr32::TColor32 PixelOf(const std::string& name) {
    gr32::TBitmap32 b;
    b.LoadFromFile(QFile::encodeName(Path(name)).toStdString());
    return b.Pixel(1, 1);
  }
  viewer::TTNewImageList images;
  QTreeWidget list;
  viewer::TProgressBar bar;
  QStringList questions;
};

TEST_F(SaveCompleteTest, ExistingTargetsAreAskedLeftOrOverwritten) {
  struct Case {
    int combo;
    bool answer;
    bool overwritten;
    int questions;
  };
  for (const Case& c :
       {Case{0, false, false, 1}, Case{0, true, true, 1}, Case{1, true, false, 0}, Case{2, false, true, 0}}) {
    SCOPED_TRACE(c.combo * 10 + c.answer);
    images.Clear();
    list.clear();
    questions.clear();
    msgBoxAnswer = c.answer;
    AddSource("a.png", QStringLiteral("t_a.png"), gr32::clRed32);
    AddSource("b.png", QStringLiteral("t_b.png"), gr32::clLime32);
    gr32::TBitmap32 old;
    SavePng(*Plain(old, 8, 6, gr32::clBlue32), Path("t_a.png"));
    QFile::remove(Path("t_b.png"));
    // With the delete option: a source goes only once its own result is written.
    const int written = Save(viewer::sprOriginal, c.combo, true);
    EXPECT_EQ(written, c.overwritten ? 2 : 1);
    EXPECT_EQ(PixelOf("t_a.png"), c.overwritten ? gr32::clRed32 : gr32::clBlue32);
    EXPECT_EQ(PixelOf("t_b.png"), gr32::clLime32);
    EXPECT_EQ(QFileInfo::exists(Path("a.png")), !c.overwritten);
    EXPECT_FALSE(QFileInfo::exists(Path("b.png")));
    EXPECT_EQ(questions.size(), c.questions);
    if (c.questions) {
      EXPECT_EQ(questions[0], QStringLiteral("파일이 이미 존재합니다. 덮어 쓰시겠습니까?"));
    }
    EXPECT_EQ(bar.Position(), 2);
  }
}

TEST_F(SaveCompleteTest, ATargetThatIsItsSourceIsWrittenAndNeverDeleted) {
  AddSource("same.png", QStringLiteral("same.png"), gr32::clRed32);
  images.GetItem(0)->Image()->Bitmap()->Clear(gr32::clLime32);  // the edit
  msgBoxAnswer = true;
  EXPECT_EQ(Save(viewer::sprOriginal, 0, true, {}, QStringLiteral("sizeChange")), 1);
  ASSERT_TRUE(QFileInfo::exists(Path("same.png")));
  EXPECT_EQ(PixelOf("same.png"), gr32::clLime32);
  EXPECT_EQ(questions,
            QStringList{QStringLiteral("수정한 편집내용이 원본파일에 적용됩니다.\n저장하시겠습니까?")});
  // The same through another spelling of the folder ("a//b").
  questions.clear();
  viewer::SetRowSubItems(list.topLevelItem(0), {QStringLiteral("same.png"), Path("")});
  EXPECT_EQ(Save(viewer::sprUserSelect, 2, true, Path("") + "/"), 1);
  EXPECT_TRUE(QFileInfo::exists(Path("same.png")));
}

TEST_F(SaveCompleteTest, UnreadEntriesAndNamesWithoutWriterKeepTheirSources) {
  AddSource("a.png", QStringLiteral("a.jpg"), gr32::clRed32);
  images.GetItem(0)->Image()->Bitmap()->SetSize(0, 0);  // failed to pre-load
  AddSource("b.png", QStringLiteral("b.webp"), gr32::clRed32);
  AddSource("c.png", QStringLiteral("c.jpg"), gr32::clRed32);
  EXPECT_EQ(Save(viewer::sprOriginal, 2, true), 1);
  EXPECT_TRUE(QFileInfo::exists(Path("a.png")));
  EXPECT_FALSE(QFileInfo::exists(Path("a.jpg")));
  EXPECT_TRUE(QFileInfo::exists(Path("b.png")));
  EXPECT_FALSE(QFileInfo::exists(Path("b.webp")));
  EXPECT_FALSE(QFileInfo::exists(Path("c.png")));
  EXPECT_EQ(Sniff(Path("c.jpg")), "jpeg");
  ASSERT_EQ(questions.size(), 2);
  EXPECT_EQ(questions[0], QStringLiteral("지원하지 않는 포맷입니다. 변환이 실패하였습니다."));
  EXPECT_TRUE(questions[1].contains(Path("a.png")));
}

TEST_F(SaveCompleteTest, FoldersOfTheThreeDestinationsAndRefusedNames) {
  AddSource("a.png", QStringLiteral("a.bmp"), gr32::clRed32);
  EXPECT_EQ(Save(viewer::sprLowOriginal, 2, false, QStringLiteral("변환")), 1);
  EXPECT_EQ(Sniff(Path("변환/a.bmp")), "bmp");
  ASSERT_TRUE(QDir().mkpath(Path("chosen")));
  EXPECT_EQ(Save(viewer::sprUserSelect, 2, false, Path("chosen")), 1);
  EXPECT_EQ(Sniff(Path("chosen/a.bmp")), "bmp");
  // A typed sub-folder or target name that leads out of its folder writes nothing.
  EXPECT_EQ(Save(viewer::sprLowOriginal, 2, false, QStringLiteral("..")), 0);
  viewer::SetRowSubItems(list.topLevelItem(0), {QStringLiteral("../out.bmp"), Path("")});
  EXPECT_EQ(Save(viewer::sprOriginal, 2, false), 0);
  EXPECT_FALSE(QFileInfo::exists(Path("../out.bmp")));
  EXPECT_EQ(questions.size(), 2);
}

TEST_F(SaveCompleteTest, EachEntryGoesUnderItsOwnRowsName) {
  AddSource("a.png", QStringLiteral("ta.png"), gr32::clRed32);
  AddSource("b.png", QStringLiteral("tb.png"), gr32::clLime32);
  // A one-entry list holding the second row's picture.
  viewer::TTNewImageList one;
  one.AddItem(images.GetItem(1)->Image()->Bitmap(), images.GetItem(1)->Name(), 8, 6);
  EXPECT_EQ(VM_DM->SaveComplete(one, &list, QList<int>{1}, viewer::sprOriginal, 2, false, {}, nullptr,
                                viewer::sftSize, QStringLiteral("0")),
            1);
  EXPECT_FALSE(QFileInfo::exists(Path("ta.png")));
  EXPECT_EQ(PixelOf("tb.png"), gr32::clLime32);
}

TEST_F(SaveCompleteTest, AWriteFailingHalfWayLeavesTheTargetAndTheSource) {
  // A noisy picture whose JPEG is far larger than the file size the process may write.
  gr32::TBitmap32 noise(400, 300);
  uint32_t seed = 12345;
  for (int y = 0; y < 300; ++y)
    for (int x = 0; x < 400; ++x)
      noise.SetPixel(x, y, 0xFF000000u | ((seed = seed * 1664525u + 1013904223u) >> 8));
  SavePng(noise, Path("src.png"));
  images.AddItem(&noise, Path("src.png"), 400, 300);
  viewer::AddRow(&list, QStringLiteral("src.png"), {QStringLiteral("old.jpg"), Path("")});
  const QByteArray original(3000, 'x');
  WriteBytes(Path("old.jpg"), original);
  const QByteArray source = Bytes(Path("src.png"));

  vmtest::FileSizeCap cap(64 * 1024);
  ASSERT_TRUE(cap.Active());
  EXPECT_THROW(Save(viewer::sprOriginal, 2, true), rtl::Exception);
  ASSERT_TRUE(cap.Lift());

  EXPECT_EQ(Bytes(Path("old.jpg")), original);
  EXPECT_EQ(Bytes(Path("src.png")), source);
  EXPECT_EQ(QDir(Path("")).entryList(QDir::Files), (QStringList{"old.jpg", "src.png"}));
}

// ---------------------------------------------------------------- Save As

TEST_F(SavingTest, SaveAsWritesByTheChosenNameAndRefusesNamesWithoutWriter) {
  gr32::TBitmap32 b;
  FillBlocks(b);
  ShowInTheView(b);
  chosen = Path("out.jp2");
  VM_DM->N61Click(nullptr);
  EXPECT_EQ(Sniff(chosen), "jp2");
  chosen = Path("out.webp");
  msgBoxAnswer = true;
  vmtest::CallLog().clear();
  VM_DM->N61Click(nullptr);
  EXPECT_FALSE(QFileInfo::exists(chosen));
  EXPECT_TRUE(Noted(QStringLiteral("MsgBox(지원하지 않는 포맷입니다. 변환이 실패하였습니다., 0)")));
  // From the browser: the current file at its full size.
  Present(viewer::mfsNor);
  VM_DM->FOrijinal_FilePath = Path("shown.png");
  chosen = Path("copy.tga");
  VM_DM->N9Click(nullptr);
  gr32::TBitmap32 back;
  back.LoadFromFile(QFile::encodeName(chosen).toStdString());
  EXPECT_EQ(back.Width(), b.Width());
  EXPECT_EQ(Sniff(chosen), "tga");
}

TEST_F(SavingTest, BrowserSaveAsOfAnUnreadableOrVanishedFileSaysSoAndAsksForNoName) {
  Present(viewer::mfsNor);
  WriteBytes(Path("junk.png"), "not a picture");
  bool asked = false;
  VM_DM->ImageSave_Dialog.OnExecute = [&](viewer::TFileDialog&) { return asked = true; };
  msgBoxAnswer = true;
  const struct {
    const char* file;
    QString message;
  } cases[] = {{"junk.png", "이미지 파일을 읽을 수 없습니다.\n" + Path("junk.png")},
               {"gone.png", "파일을 찾을 수 없습니다: " + Path("gone.png")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    VM_DM->FOrijinal_FilePath = Path(c.file);
    vmtest::CallLog().clear();
    VM_DM->N9Click(nullptr);
    EXPECT_FALSE(asked);
    EXPECT_TRUE(Noted("MsgBox(" + c.message + ", 0)")) << vmtest::CallLog().join('\n').toStdString();
  }
}

// ---------------------------------------------------------------- full and read-only disks

// The error box of a write refused by the system: the file and the system's reason in the
// language in use.
QString CannotCreate(const QString& path, int error) {
  return "파일을 만들 수 없습니다.\n" + path + "\n" + QString::fromLocal8Bit(std::strerror(error)) + ".";
}

QStringList FilesIn(const QString& folder) {
  return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Save As onto a disk that takes no more and onto a read-only one, in every format: the box
// names the file and gives the system's reason, nothing is left beside the files, and an
// existing target keeps what it held.
TEST_F(SavingTest, SaveAsOntoAFullOrReadOnlyDiskGivesTheSystemsReason) {
  vmtest::SmallFileSystem fs(64 * 1024);
  if (!fs.Mounted()) GTEST_SKIP() << fs.Why();
  const QString folder = QString::fromStdString(fs.Path());
  const char* const names[] = {"a.png", "a.jpg", "a.bmp", "a.gif", "a.tif", "a.jp2"};
  for (const char* name : names) WriteBytes(folder + "old-" + name, "old picture");
  ASSERT_TRUE(fs.Fill());
  gr32::TBitmap32 b;
  FillPattern(b, 120, 90);
  ShowInTheView(b);
  const QStringList before = FilesIn(folder);
  for (const int error : {ENOSPC, EROFS}) {
    if (error == EROFS) {
      ASSERT_TRUE(fs.SetReadOnly(true));
    }
    for (const char* name : names)
      for (const char* kind : {"new-", "old-"}) {
        chosen = folder + kind + name;
        SCOPED_TRACE(chosen.toStdString() + " " + std::strerror(error));
        errors.clear();
        viewer::Guarded([] { VM_DM->N61Click(nullptr); });
        EXPECT_EQ(errors.join('\n').toStdString(), CannotCreate(chosen, error).toStdString());
      }
    EXPECT_EQ(FilesIn(folder), before);
    for (const char* name : names) EXPECT_EQ(Bytes(folder + "old-" + name), QByteArray("old picture"));
  }
}

// A batch conversion to PNG into a full disk: the box names the target with the system's
// reason, and the source stays though it was to be deleted.
TEST_F(SavingTest, ABatchIntoAFullDiskGivesTheSystemsReasonAndKeepsTheSource) {
  vmtest::SmallFileSystem fs(64 * 1024);
  if (!fs.Mounted()) GTEST_SKIP() << fs.Why();
  const QString folder = QString::fromStdString(fs.Path());
  ASSERT_TRUE(fs.Fill());
  gr32::TBitmap32 b;
  FillPattern(b, 120, 90);
  SavePng(b, Path("a.jpg.png"));
  const QByteArray source = Bytes(Path("a.jpg.png"));
  VM_DM->FSubOrijinalImgList->Clear();
  VM_DM->FSubOrijinalImgList->AddItem(&b, Path("a.jpg.png"), b.Width(), b.Height());
  viewer::TFormatChange_Form dialog;
  dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
  dialog.All_apply_CheckBox->setChecked(true);
  dialog.Change_File_Format_Combo->setCurrentText("PNG");
  viewer::TBatchDialogBase::OnFolderSearch = [folder] { return folder; };
  dialog.Point_Folder_Save_Radio->click();
  viewer::TBatchDialogBase::OnFolderSearch = nullptr;
  dialog.NextSave_originaDel_Check->setChecked(true);
  dialog.Overlap_Tran_Combo->setCurrentIndex(2);
  dialog.Button1->click();
  EXPECT_EQ(errors.join('\n').toStdString(),
            CannotCreate(folder + "포맷변경_a.jpg.PNG", ENOSPC).toStdString());
  EXPECT_EQ(Bytes(Path("a.jpg.png")), source);
  EXPECT_EQ(FilesIn(folder), QStringList{".filler"});
}

// ---------------------------------------------------------------- JPEG XR under its three names

// A JPEG XR file named .jxr or .hdp is what it is named .wdp: listed by the browser with the
// image mask, previewed when selected, drawn as a thumbnail, saved as another format from the
// browser, and read by the tool dialogs.
class JpegXrNames : public BrowserTest {
protected:
  void SetUp() override {
    BrowserTest::SetUp();
    vcl::RegisterStandardGraphicClasses();
    // The real decoder program, however busy the machine: the test waits for it, not its limit.
    vcl::SetDecoderTimeLimit(600000);
    VM_DM->OnMsgBox = [this](const QString& msg, viewer::TMsgOption) {
      messages << msg;
      return true;
    };
  }
  void TearDown() override {
    vcl::SetDecoderTimeLimit(0);
    vcl::UnregisterStandardGraphicClasses();
    BrowserTest::TearDown();
  }
  QStringList messages;
};

TEST_F(JpegXrNames, JxrAndHdpAreListedShownSavedAndReadAsWdpIs) {
  const QByteArray jxr = Bytes(QStringLiteral(VM_TEST_DATA_DIR "/jxr/rects.wdp"));
  ASSERT_FALSE(jxr.isEmpty());
  const QStringList names = {"a.wdp", "b.jxr", "c.HDP"};
  QStringList paths;
  for (const QString& name : names) paths << Put(name, jxr);
  Put("notes.txt", "not a picture");
  VM_DM->SetOnlyImage_Op(true);
  Browse(dir);
  viewer::VM_Main_Form->resize(1200, 800);
  List().setViewStyle(shell::ViewStyle::Icon);
  EXPECT_EQ(host.StatusPanel(3), "총 3 개체");
  for (const QString& path : paths) {
    SCOPED_TRACE(path.toStdString());
    ASSERT_GE(Row(path), 0) << "listed";
    // Selected: previewed and its size read, as any picture.
    host.opened.clear();
    const QRect r = List().iconView()->visualRect(List().model()->index(Row(path), 0));
    QTest::mouseClick(List().iconView()->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(host.opened, QStringList{path});
    QImage thumb;
    ASSERT_TRUE(viewer::TVM_NorView_Form::ProvideThumbnail(path, 32, 24, thumb));
    EXPECT_EQ(thumb.pixel(1, 1), 0xFFFF0000u);
    // Save As from the browser: the picture itself, at its size.
    const QString out = dir + "/out-" + QFileInfo(path).completeBaseName() + ".png";
    VM_DM->ImageSave_Dialog.OnExecute = [&](viewer::TFileDialog& d) {
      d.FileName = out;
      return true;
    };
    VM_DM->FOrijinal_FilePath = path;
    viewer::Guarded([] { VM_DM->N9Click(nullptr); });
    gr32::TBitmap32 saved;
    saved.LoadFromFile(QFile::encodeName(out).toStdString());
    ASSERT_EQ(saved.Width(), 64);
    EXPECT_EQ(saved.Height(), 48);
    EXPECT_EQ(saved.Pixel(2, 2), 0xFFFF0000u);
    EXPECT_EQ(saved.Pixel(61, 45), 0xFF0000FFu);
    // A tool dialog's entry.
    VM_DM->FSubOrijinalImgList->Clear();
    VM_DM->OpenImage(path, nullptr, viewer::toTempImage);
    ASSERT_EQ(VM_DM->FSubOrijinalImgList->Count(), 1);
    const gr32::TBitmap32* listed = std::as_const(*VM_DM->FSubOrijinalImgList).GetItem(0)->Image()->Bitmap();
    ASSERT_EQ(listed->Width(), 64);
    EXPECT_EQ(listed->Pixel(61, 45), 0xFF0000FFu);
  }
  EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
  EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

}  // namespace
}  // namespace vmtest
