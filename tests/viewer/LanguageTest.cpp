// Start-up languages, the language menus and the switch at run time.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>

#include "TestEnv.h"
#include "ViewerFixture.h"
#include "gr32/GR32.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingLimits.h"
#include "imaging/vcl/ImagingComponents.h"
#include "rtl/Exceptions.h"
#include "rtl/FileWrite.h"
#include "rtl/Streams.h"
#include "vcl/AtomicFile.h"
#include "vcl/DecoderProcess.h"
#include "vcl/Graphics.h"
#include "viewer/KeyRouter.h"

using namespace viewer;

namespace {

// Tests built on vmtest::ViewerTest, which provides Start, Item, started, errors, Guarded and
// toOpen. The helpers read menus of the running viewer by object name through VM_DM.
class Language : public vmtest::ViewerTest {
protected:
  // Catalogues of our own for en_US and ja.
  void UseOwnCatalogues(const QStringList& langs = {"en_US", "ja"}) {
    // Points the viewer at a folder of catalogues made for just the given codes, so the tests do
    // not depend on the catalogues of the build tree.
    i18n::SetLocaleFolder(vmtest::MakeViewerCatalogues(langs));
  }
  QString Title(const char* menu) const { return VM_DM->FindMenu(QString::fromLatin1(menu))->title(); }
  // Lists every action's text in order, the system-default item first, as the language menus show
  // them.
  QStringList LanguageItems(const char* menu) const {
    QStringList texts;
    for (QAction* a : VM_DM->FindMenu(QString::fromLatin1(menu))->actions()) texts << a->text();
    return texts;
  }
  // Adds one because the first action of a language menu is the system-default item, followed by
  // FLangList in order. For example, with FLangList en_US, ja, ko-KR, ja has index 1 and is action
  // 2. A code not in the list gives -1 and so returns the system-default item.
  QAction* LanguageItem(const char* menu, const QString& code) const {
    const int index = VM_DM->FLangList.indexOf(code);
    return VM_DM->FindMenu(QString::fromLatin1(menu))->actions().value(index + 1);
  }
};

}  // namespace

TEST_F(Language, EmptyStoreOnAPlainSystemFallsBackToEnglish) {
  // Only en_US and ja catalogues are given, yet FLangList still ends with ko-KR. The later test
  // without catalogues shows that Korean is always offered.
  UseOwnCatalogues();
  Start();
  EXPECT_EQ(Title("mnuFile1"), "&File");
  EXPECT_EQ(Application_Title, "Vemmix");
  EXPECT_EQ(VM_Main_Form->windowTitle(), "Vemmix");
  EXPECT_EQ(vmtest::StoredString("Language"), "") << "the code asked for, not the fallback";
  EXPECT_EQ(VM_DM->FLangList, (QStringList{"en_US", "ja", "ko-KR"}));
  EXPECT_EQ(LanguageItems("mnuLanguage1"),
            (QStringList{"System Default Language", "English", "Japanese", "Korean"}));
  // Nothing stored: the menus tick the system's language as the choice.
  for (const char* menu : {"mnuLanguage1", "mnuLanguage2"}) {
    // Both language menus are checked, since each keeps its own ticks, as the switch test shows.
    EXPECT_TRUE(VM_DM->FindMenu(QString::fromLatin1(menu))->actions().value(0)->isChecked()) << menu;
    EXPECT_FALSE(LanguageItem(menu, "en_US")->isChecked()) << menu;
  }
}

// Korean needs no catalogue: the ids passed to _T are themselves Korean, as the source-scan test
// below checks. The system language is given with an underscore, while the menu code uses a
// hyphen.
TEST_F(Language, KoreanSystemGetsKorean) {
  UseOwnCatalogues();
  qputenv("LANGUAGE", "ko_KR");
  Start();
  EXPECT_EQ(Title("mnuFile1"), "파일(&F)");
  EXPECT_EQ(Application_Title, "벰믹");
  // The choice came from the system and not from the store, so the automatic item is ticked rather
  // than ko-KR.
  EXPECT_TRUE(Item("mnuLangAuto1")->isChecked());
  EXPECT_FALSE(LanguageItem("mnuLanguage1", "ko-KR")->isChecked());
}

TEST_F(Language, StoredLanguageIsUsedAtStart) {
  UseOwnCatalogues();
  const struct {
    const char* stored;
    const char* file;
  } cases[] = {{"ja", "ファイル(&F)"}, {"ko-KR", "파일(&F)"}, {"de-DE", "&File"}};
  for (const auto& c : cases) {
    vmtest::Store("Language", QString::fromLatin1(c.stored));
    Start();
    EXPECT_EQ(Title("mnuFile1"), QString::fromUtf8(c.file)) << c.stored;
    EXPECT_EQ(Title("mnuFile2"), QString::fromUtf8(c.file)) << c.stored;
    EXPECT_EQ(vmtest::StoredString("Language"), c.stored) << "a language without a catalogue stays chosen";
    // Each case needs a fresh start, so the viewer is shut down and started is reset for the next
    // Start.
    viewer::ShutdownViewer();
    started = false;
  }
}

TEST_F(Language, WithoutCataloguesOnlyKorean) {
  // An empty folder leaves no catalogues, so the menu offers only the system default and Korean,
  // and the interface stays Korean.
  i18n::SetLocaleFolder(QString::fromStdString(vmtest::MakeTempDir("empty")));
  Start();
  EXPECT_EQ(LanguageItems("mnuLanguage2"), (QStringList{"시스템의 기본 언어", "Korean"}));
  EXPECT_EQ(Title("mnuFile1"), "파일(&F)");
}

TEST_F(Language, SwitchThereAndBack) {
  UseOwnCatalogues();
  vmtest::Store("Language", QStringLiteral("ko-KR"));
  Start();
  QAction* open = Item("mnuOpen1");
  EXPECT_EQ(open->text(), "열기");
  // English from the image view's menu: every menu, the main window, the twin's check.
  LanguageItem("mnuLanguage2", "en_US")->trigger();
  EXPECT_EQ(open->text(), "Open");
  EXPECT_EQ(Caption(Item("N116")), "Exit");
  EXPECT_EQ(Title("mnuFile2"), "&File");
  EXPECT_EQ(VM_Main_Form->windowTitle(), "Vemmix");
  EXPECT_EQ(Application_Title, "Vemmix") << "the caption of the message boxes";
  EXPECT_EQ(VM_Main_Form->font(), QApplication::font());
  EXPECT_TRUE(LanguageItem("mnuLanguage1", "en_US")->isChecked());
  EXPECT_FALSE(LanguageItem("mnuLanguage1", "ko-KR")->isChecked());
  EXPECT_EQ(vmtest::StoredString("Language"), "en_US");
  // The part after the tab is the shortcut text SetShortCut added. The translation must rewrite
  // only the caption before it.
  EXPECT_EQ(Item("N158")->text().section('\t', 1),
            QKeySequence(Qt::ALT | Qt::Key_Return).toString(QKeySequence::NativeText))
      << "the key text survives the translation";
  // And back to Korean from the browser's menu.
  LanguageItem("mnuLanguage1", "ko-KR")->trigger();
  EXPECT_EQ(open->text(), "열기");
  EXPECT_EQ(VM_Main_Form->windowTitle(), "벰믹");
  EXPECT_EQ(Application_Title, "벰믹");
  EXPECT_TRUE(LanguageItem("mnuLanguage2", "ko-KR")->isChecked());
  EXPECT_EQ(vmtest::StoredString("Language"), "ko-KR");
  // The system language: only the clicked menu's check changes.
  Item("mnuLangAuto1")->trigger();
  EXPECT_TRUE(Item("mnuLangAuto1")->isChecked());
  EXPECT_FALSE(LanguageItem("mnuLanguage1", "ko-KR")->isChecked());
  EXPECT_TRUE(LanguageItem("mnuLanguage2", "ko-KR")->isChecked());
  EXPECT_EQ(vmtest::StoredString("Language"), "");
}

TEST_F(Language, EnglishCatalogueCoversEveryMenuText) {
  // The catalogue of the build tree.
  vmtest::Store("Language", QStringLiteral("en_US"));
  Start();
  // U+AC00 to U+D7A3 is the block of precomposed Hangul syllables; any such character means a text
  // was left untranslated.
  const QRegularExpression hangul(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"));
  for (QAction* item : VM_DM->Items()) {
    // Submenus are judged by their title. Items are judged by their Caption, so the shortcut text
    // after the tab is left out.
    const QString text = item->menu() ? item->menu()->title() : Caption(item);
    EXPECT_FALSE(text.contains(hangul)) << item->objectName().toStdString() << ": " << text.toStdString();
  }
  // The dialog filter goes through _T as a whole, and its first field, up to the first '|', must
  // come out in English.
  EXPECT_EQ(TVM_DM::_T(VM_DM->ImageSave_Dialog.Filter).section('|', 0, 0), "All Files");
}

TEST_F(Language, QtOwnTextsFollowTheInterfaceLanguage) {
  UseOwnCatalogues();
  vmtest::Store("Language", QStringLiteral("ko-KR"));
  Start();
  // Asks Qt's own translation context for a standard button text, so this checks Qt's loaded
  // translators rather than the viewer's catalogue.
  auto yes = [] { return QCoreApplication::translate("QPlatformTheme", "&Yes"); };
  const QString korean = yes();
  EXPECT_NE(korean, "&Yes") << "Qt's Korean translations (qt6-translations-l10n)";
  LanguageItem("mnuLanguage2", "en_US")->trigger();
  EXPECT_EQ(yes(), "&Yes");
  LanguageItem("mnuLanguage1", "ko-KR")->trigger();
  EXPECT_EQ(yes(), korean);
}

TEST_F(Language, EnglishCatalogueHasEveryTextOfTheSources) {
  // The texts the viewer passes to _T on one line, against the English catalogue's ids.
  const QString root = QStringLiteral(VM_TEST_DATA_DIR "/../../");
  QFile po(root + "po/en_US.po");
  ASSERT_TRUE(po.open(QIODevice::ReadOnly));
  // Entries continued over several lines read as one.
  const QString catalogue = QString::fromUtf8(po.readAll()).replace(QStringLiteral("\"\n\""), QString());
  // Captures the literal of _T("...") or _T(QStringLiteral("...")) on one line, including
  // backslash escapes. Ids are compared as written, escapes and all.
  const QRegularExpression call(QStringLiteral("_T\\((?:QStringLiteral\\()?\"((?:[^\"\\\\]|\\\\.)*)\"\\)"));
  const QRegularExpression hangul(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"));
  for (const QFileInfo& file : QDir(root + "src/viewer").entryInfoList({"*.cpp"}, QDir::Files)) {
    QFile source(file.filePath());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(source.readAll());
    for (auto it = call.globalMatch(text); it.hasNext();) {
      const QString id = it.next().captured(1);
      // Only ids with Hangul are translatable texts of the viewer; other _T arguments are skipped.
      if (!id.contains(hangul)) continue;
      EXPECT_TRUE(catalogue.contains("msgid \"" + id + "\""))
          << file.fileName().toStdString() << ": " << id.toStdString();
    }
  }
}

// ---------------------------------------------------------------- the libraries' messages

namespace {

// The system's reason for errno in the language in use.
QString SystemText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Checks for the C library's Korean message catalogue; without it the system's reasons stay
// English even in Korean, so those checks are skipped.
bool KoreanSystemTexts() { return QFile::exists(QStringLiteral("/usr/share/locale/ko/LC_MESSAGES/libc.mo")); }

// A message as the error box shows it; "{ENOENT}" and the like stand for the system's text.
// The viewer's own lines in a message are in the language in use.
QString Shown(const char* message) {
  // Each line goes through _T on its own, so a viewer line already in the message is shown in the
  // language in use. The exception box then rewrites the joined text.
  QStringList lines = QString::fromUtf8(message).split('\n');
  for (QString& line : lines) line = i18n::_T(line);
  return ExceptionBoxText(std::make_exception_ptr(rtl::Exception(lines.join('\n').toStdString())));
}
QString Expected(const char* text) {
  // The placeholders are filled with strerror at call time, so the expected reason is in the same
  // language as the shown one.
  QString s = i18n::_T(QString::fromUtf8(text));
  s.replace(QLatin1String("{ENOENT}"), SystemText(ENOENT));
  s.replace(QLatin1String("{ENOSPC}"), SystemText(ENOSPC));
  return s;
}

}  // namespace

// Messages as the libraries give them (streams, picture classes, the image library, the decoder
// program, libjpeg's and libpng's reasons) become the catalogue's sentence, the file, and the
// reason by its kind, in Korean and in English.
TEST_F(Language, LibraryMessagesShowTheSentenceThePathAndTheReasonByKind) {
  // Each message is shown once in Korean and once in English. Most cases expect a sentence, the
  // file if one is named, and the reason by its kind. A system reason gets a closing period, and
  // when two failures are joined only the last one ends with a period.
  const struct {
    const char* message;
    const char* korean;
    const char* english;
  } cases[] = {
      // Forms a picture class may use (the decoder program's own replies are checked through it
      // below).
      {"Metafile image is not valid: the metafile's records are damaged.",
       "이미지 파일을 읽을 수 없습니다.\n파일의 데이터가 손상되었습니다.",
       "The image file cannot be read.\nThe file's data are damaged."},
      {"JPEG XR image could not be read: its decoder stopped unexpectedly (SIGSEGV).",
       "이미지 파일을 읽을 수 없습니다.\n이미지를 읽는 프로그램이 비정상적으로 끝났습니다.",
       "The image file cannot be read.\nThe program that reads the picture ended abnormally."},
      {"JPEG XR image could not be read: its decoder took too long and was stopped.",
       "이미지 파일을 읽을 수 없습니다.\n이미지를 읽는 프로그램이 너무 오래 걸려 중지되었습니다.",
       "The image file cannot be read.\nThe program that reads the picture took too long and was stopped."},
      {"Metafile image could not be read: the decoder's reply is damaged.",
       "이미지 파일을 읽을 수 없습니다.\n이미지를 읽는 프로그램이 잘못된 응답을 보냈습니다.",
       "The image file cannot be read.\nThe program that reads the picture gave a damaged reply."},
      {"Metafile image could not be read: the picture decoder cannot be started (No such file or directory).",
       "이미지 파일을 읽을 수 없습니다.\n이미지를 읽는 프로그램을 시작할 수 없습니다.",
       "The image file cannot be read.\nThe program that reads the picture cannot be started."},
      // The same with the file, in the forms a reader may name it.
      {"Metafile image \"/pics/a.wmf\" is not valid: the data are not a Windows metafile.",
       "이미지 파일을 읽을 수 없습니다.\n/pics/a.wmf\n파일의 내용이 이 형식의 이미지가 아닙니다.",
       "The image file cannot be read.\n/pics/a.wmf\nThe file's content is not a picture of this format."},
      {"Cannot read file \"/pics/a.wdp\". its decoder stopped unexpectedly (SIGSEGV)",
       "파일을 읽을 수 없습니다.\n/pics/a.wdp\n이미지를 읽는 프로그램이 비정상적으로 끝났습니다.",
       "The file cannot be read.\n/pics/a.wdp\nThe program that reads the picture ended abnormally."},
      // A picture's read that names its file, alone and under the viewer's line for the file.
      {"Cannot read image file \"/pics/a.png\". PNG image is not valid: Not a PNG file.",
       "이미지 파일을 읽을 수 없습니다.\n/pics/a.png\n파일의 내용이 이 형식의 이미지가 아닙니다.",
       "The image file cannot be read.\n/pics/a.png\nThe file's content is not a picture of this format."},
      {"이미지 파일을 읽을 수 없습니다.\n/pics/a.wmf\nCannot read image file \"/pics/a.wmf\". Metafile image "
       "is not "
       "valid: the metafile's records are damaged.",
       "이미지 파일을 읽을 수 없습니다.\n/pics/a.wmf\n파일의 데이터가 손상되었습니다.",
       "The image file cannot be read.\n/pics/a.wmf\nThe file's data are damaged."},
      // Picture classes, with libpng's and libjpeg's reasons, and under a line of the viewer's.
      {"PNG image is not valid: Not a PNG file.",
       "이미지 파일을 읽을 수 없습니다.\n파일의 내용이 이 형식의 이미지가 아닙니다.",
       "The image file cannot be read.\nThe file's content is not a picture of this format."},
      {"이미지 파일을 읽을 수 없습니다.\n/pics/broken.jpg\nJPEG image is not valid: Premature end of JPEG "
       "file",
       "이미지 파일을 읽을 수 없습니다.\n/pics/broken.jpg\n파일이 잘렸거나 비어 있습니다.",
       "The image file cannot be read.\n/pics/broken.jpg\nThe file is cut short or empty."},
      {"이미지 파일을 읽을 수 없습니다.\n/pics/broken.jpg\nBogus Huffman table definition",
       "이미지 파일을 읽을 수 없습니다.\n/pics/broken.jpg\n파일의 데이터가 손상되었습니다.",
       "The image file cannot be read.\n/pics/broken.jpg\nThe file's data are damaged."},
      {"Bitmap compression 9 is not supported",
       "이미지 파일을 읽을 수 없습니다.\n이 형식에서 지원하지 않는 종류의 이미지입니다.",
       "The image file cannot be read.\nThis kind of picture of the format is not supported."},
      {"TIFF image is not valid: Sorry, requested compression method is not configured",
       "이미지 파일을 읽을 수 없습니다.\n이 형식에서 지원하지 않는 종류의 이미지입니다.",
       "The image file cannot be read.\nThis kind of picture of the format is not supported."},
      {"PNG image is not valid: IHDR: CRC error",
       "이미지 파일을 읽을 수 없습니다.\n파일의 데이터가 손상되었습니다.",
       "The image file cannot be read.\nThe file's data are damaged."},
      {"GIF image could not be written: larger than 65535 pixels",
       "이미지를 저장할 수 없습니다.\n이미지가 처리할 수 있는 크기보다 큽니다.",
       "The picture cannot be saved.\nThe picture is larger than can be handled."},
      // The image library, from a stream (no file) and from a file.
      {"Error while loading images from stream 00007FFC1C5CA560 (file format: tga). Exception Message: The "
       "picture "
       "of 23170 x 23170 pixels is larger than the limit of 268435456 pixels.",
       "이미지 파일을 읽을 수 없습니다.\n이미지가 처리할 수 있는 크기보다 큽니다.",
       "The image file cannot be read.\nThe picture is larger than can be handled."},
      {"Error while loading images from stream 00007FFC1C5CA560 (file format: gif). Exception Message: The "
       "file "
       "holds too little data for a picture of 16000 x 16000 pixels.",
       "이미지 파일을 읽을 수 없습니다.\n파일이 잘렸거나 비어 있습니다.",
       "The image file cannot be read.\nThe file is cut short or empty."},
      {"Error while loading images from stream 00007FFC1C5CA560 (file format: jp2). Exception Message: The "
       "JPEG "
       "2000 picture has 16384 components, more than the 4 a picture can show.",
       "이미지 파일을 읽을 수 없습니다.\n이 형식에서 지원하지 않는 종류의 이미지입니다.",
       "The image file cannot be read.\nThis kind of picture of the format is not supported."},
      {"Error while loading images from file \"/pics/a.png\" (file format: png). Exception Message: Error "
       "when "
       "reading IDAT chunk data. File may be corrupted.",
       "이미지 파일을 읽을 수 없습니다.\n/pics/a.png\n파일의 데이터가 손상되었습니다.",
       "The image file cannot be read.\n/pics/a.png\nThe file's data are damaged."},
      // Streams and the system's reasons, also when a library kept them in English.
      {"Cannot open file \"/pics/gone.png\". No such file or directory",
       "파일을 열 수 없습니다.\n/pics/gone.png\n{ENOENT}.",
       "The file cannot be opened.\n/pics/gone.png\n{ENOENT}."},
      {"Cannot create file \"/full/a.png\". No space left on device",
       "파일을 만들 수 없습니다.\n/full/a.png\n{ENOSPC}.",
       "The file cannot be created.\n/full/a.png\n{ENOSPC}."},
      {"Cannot read file \"/pics/short.bmp\". Unexpected end of file",
       "파일을 읽을 수 없습니다.\n/pics/short.bmp\n파일이 잘렸거나 비어 있습니다.",
       "The file cannot be read.\n/pics/short.bmp\nThe file is cut short or empty."},
      {"Stream read error", "파일을 읽거나 쓰지 못했습니다.\n파일이 잘렸거나 비어 있습니다.",
       "The file could not be read or written.\nThe file is cut short or empty."},
      {"원본 이미지를 백업하지 못하여 이미지를 회전하지 않았습니다.\n/pics/벰믹원본/a.jpg\nFailure to write "
       "block",
       "원본 이미지를 백업하지 못하여 이미지를 회전하지 않았습니다.\n/pics/벰믹원본/a.jpg\n데이터를 파일에 "
       "쓰지 못했습니다.",
       "The original image could not be backed up, so the image was not turned.\n/pics/벰믹원본/a.jpg\n"
       "The data could not be written to the file."},
      {"Out of memory for a bitmap of 9 x 9 pixels", "메모리가 부족합니다.", "There is not enough memory."},
      {"std::bad_alloc", "메모리가 부족합니다.", "There is not enough memory."},
      // A reason of no kind is shown as it is.
      {"Icon image is not valid: 42", "이미지 파일을 읽을 수 없습니다.\n42.",
       "The image file cannot be read.\n42."},
      // Two failures of a list, each with its own file.
      {"Cannot open file \"/a\". No such file or directory\nCannot open file \"/b\". No such file or "
       "directory",
       "파일을 열 수 없습니다.\n/a\n{ENOENT}\n파일을 열 수 없습니다.\n/b\n{ENOENT}.",
       "The file cannot be opened.\n/a\n{ENOENT}\nThe file cannot be opened.\n/b\n{ENOENT}."},
  };
  vmtest::Store("Language", QStringLiteral("ko-KR"));
  Start();
  // With Korean system texts installed, strerror itself must answer in Korean once the viewer
  // starts in Korean.
  if (KoreanSystemTexts()) {
    EXPECT_TRUE(SystemText(ENOENT).contains(QRegularExpression(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"))))
        << "glibc's Korean texts (libc-l10n)";
  }
  for (const auto& c : cases) EXPECT_EQ(Shown(c.message), Expected(c.korean)) << c.message;
  // The switch also changes the language of the C library's messages, so strerror must be English
  // afterwards.
  LanguageItem("mnuLanguage1", "en_US")->trigger();
  EXPECT_EQ(SystemText(ENOENT), "No such file or directory");
  for (const auto& c : cases) EXPECT_EQ(Shown(c.message), Expected(c.english)) << c.message;
}

namespace {

// Returns the box text of whatever the call throws. A call that does not throw gives "(no error)",
// so it shows up as a mismatch and not as a crash.
QString BoxTextOf(const std::function<void()>& failing) {
  try {
    failing();
  } catch (...) {
    return ExceptionBoxText(std::current_exception());
  }
  return QStringLiteral("(no error)");
}

// Files may grow to `bytes` only, while it lives (writes beyond fail with EFBIG).
class TFileSizeLimit {
public:
  // Only the soft limit is lowered and the hard limit is kept, so the destructor can raise it
  // back.
  explicit TFileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &FOld);
    // SIGXFSZ would otherwise end the process on a write past the limit; ignoring it makes the
    // write fail with EFBIG instead.
    FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = FOld;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  // Restores the limit and the old handler, so later tests write files freely again.
  ~TFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &FOld);
    std::signal(SIGXFSZ, FOldHandler);
  }

private:
  rlimit FOld{};
  void (*FOldHandler)(int) = nullptr;
};

}  // namespace

// Real failures of the streams and of the atomic writes: the file, and the system's reason in
// the language in use, also after a switch at run time; a failed write leaves the file as it was.
TEST_F(Language, RealFailuresNameTheFileAndTheSystemsReasonInTheLanguageInUse) {
  vmtest::Store("Language", QStringLiteral("ko-KR"));
  Start();
  const std::string dir = vmtest::MakeTempDir("failures");
  const QString gone = QString::fromStdString(dir + "gone.png");
  // Building the stream throws. The same lambda is reused after the language switches below.
  auto openGone = [&] { rtl::TFileStream f(gone.toStdString(), rtl::fmOpenRead); };
  EXPECT_EQ(BoxTextOf(openGone), "파일을 열 수 없습니다.\n" + gone + "\n" + SystemText(ENOENT) + ".");

  const std::string shortFile = dir + "short.bmp";
  // Four bytes in the file against a 64-byte read, so the read runs out and is reported as cut
  // short.
  vmtest::WriteFile(shortFile, "BM12");
  EXPECT_EQ(
      BoxTextOf([&] {
        rtl::TFileStream f(shortFile, rtl::fmOpenRead);
        char buf[64];
        f.ReadBuffer(buf, sizeof buf);
      }),
      QString::fromStdString("파일을 읽을 수 없습니다.\n" + shortFile + "\n파일이 잘렸거나 비어 있습니다."));

  // A disk that takes no more: the writes give the system's reason, and the old file stays.
  const std::string target = dir + "kept.png";
  const std::string copy = dir + "copy.png";
  vmtest::WriteFile(target, "old picture");
  // 256 KiB against a limit of 64 KiB, so every write of the whole buffer fails.
  const std::vector<char> big(256 * 1024, 'x');
  {
    TFileSizeLimit full(64 * 1024);
    // The atomic write fails while creating its file. The target must still hold its old content,
    // which is checked after the limit is lifted.
    EXPECT_EQ(BoxTextOf([&] { vcl::WriteFileAtomically(target, big.data(), big.size()); }),
              QString::fromStdString("파일을 만들 수 없습니다.\n" + target + "\n") + SystemText(EFBIG) + ".");
    // 60 KiB fits under the 64 KiB limit, so this file is written. Appending 256 KiB to it then
    // fails with the write message rather than the create message.
    vmtest::WriteFile(dir + "big.png", std::string(big.begin(), big.begin() + 60 * 1024));
    vmtest::WriteFile(copy, "old copy");
    {
      rtl::TFileStream grow(dir + "big.png", rtl::fmOpenReadWrite);
      grow.Seek(0, rtl::soEnd);
      EXPECT_EQ(
          BoxTextOf([&] { grow.WriteBuffer(big.data(), big.size()); }),
          QString::fromStdString("파일에 쓸 수 없습니다.\n" + dir + "big.png\n") + SystemText(EFBIG) + ".");
    }
  }
  EXPECT_EQ(vmtest::ReadFile(target), "old picture");
  // The copy of a backup: the same reason.
  vmtest::WriteFile(dir + "source.png", std::string(big.begin(), big.end()));
  {
    TFileSizeLimit full(64 * 1024);
    // The atomic copy of the 256 KiB source fails under the limit, and copy keeps "old copy". The
    // same copy without the limit then succeeds in full.
    EXPECT_EQ(BoxTextOf([&] { rtl::CopyFileAtomically(dir + "source.png", copy); }),
              QString::fromStdString("파일을 만들 수 없습니다.\n" + copy + "\n") + SystemText(EFBIG) + ".");
  }
  EXPECT_EQ(vmtest::ReadFile(copy), "old copy");
  rtl::CopyFileAtomically(dir + "source.png", copy);
  EXPECT_EQ(vmtest::ReadFile(copy).size(), big.size());
  // Nothing of the failed writes is left beside the files.
  EXPECT_EQ(QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden).size(), 5)
      << QDir(QString::fromStdString(dir)).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();

  // A damaged picture read through the image library, its read naming the file.
  vcl::RegisterStandardGraphicClasses();
  imaging::InitializeImaging();
  imaging::RegisterPictureFormats();
  const std::string png = dir + "half.png";
  {
    // A real PNG is saved first and then cut to half its length, so its data stop midway.
    QImage picture(64, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) picture.setPixel(x, y, qRgb(x * 4, y * 5, (x * y) & 255));
    ASSERT_TRUE(picture.save(QString::fromStdString(png)));
    const std::string whole = vmtest::ReadFile(png);
    vmtest::WriteFile(png, whole.substr(0, whole.size() / 2));
  }
  EXPECT_EQ(BoxTextOf([&] {
              try {
                gr32::TBitmap32 bitmap;
                bitmap.LoadFromFile(png);
              } catch (...) {
                // Adds the file name to whatever the load threw, so the box names the file; the
                // reason expected is that the data are damaged.
                rtl::RethrowNamingImageFile(png);
              }
            }),
            QString::fromStdString("이미지 파일을 읽을 수 없습니다.\n" + png +
                                   "\n파일의 데이터가 손상되었습니다."));

  // The system's texts follow the interface's language at run time.
  LanguageItem("mnuLanguage1", "en_US")->trigger();
  EXPECT_EQ(BoxTextOf(openGone), "The file cannot be opened.\n" + gone + "\nNo such file or directory.");
  if (KoreanSystemTexts()) {
    LanguageItem("mnuLanguage1", "ko-KR")->trigger();
    // With Korean system texts, the reason must no longer be the English one after switching back.
    EXPECT_NE(BoxTextOf(openGone), "파일을 열 수 없습니다.\n" + gone + "\nNo such file or directory.");
  }
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
// In an AddressSanitizer build the case that needs system-call filtering is skipped, as the case
// table below shows.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The decoder program's stand-in (tests/decoder), started under the name of what it is to do.
std::string DecoderStandIn(const std::string& mode) {
  // Each call makes a new temporary directory, so the same mode can be linked more than once. The
  // last part of the link's path is the mode.
  const std::string path = vmtest::MakeTempDir() + mode;
  EXPECT_EQ(::symlink(VM_DECODER_STANDIN, path.c_str()), 0);
  return path;
}

}  // namespace

// Metafiles and JPEG XR pictures opened in the viewer, with every reply the decoder program (or
// its stand-in) gives and every failure of running it: the catalogue's sentence, the file, and
// the reason in the language in use.
TEST_F(Language, DecoderRepliesShowTheSentenceThePathAndTheReasonInTheLanguageInUse) {
  const std::string data = std::string(VM_TEST_DATA_DIR) + "/";
  const std::string dir = vmtest::MakeTempDir("decoded");
  const std::string emf = vmtest::WriteFile(dir + "a.emf", vmtest::ReadFile(data + "metafile/rects.emf"));
  const std::string cutWmf =
      vmtest::WriteFile(dir + "cut.wmf", vmtest::ReadFile(data + "metafile/rects.wmf").substr(0, 100));
  // A 44-byte file: a fixed four-byte start followed by zeros.
  const std::string notJxr =
      vmtest::WriteFile(dir + "text.wdp", std::string("II\xBC\x01", 4) + std::string(40, '\0'));
  const std::string crashes =
      vmtest::WriteFile(dir + "crash.wdp", vmtest::ReadFile(data + "jxr/crash-in-jxrlib.wdp"));
  const std::string wdp = vmtest::WriteFile(dir + "rects.wdp", vmtest::ReadFile(data + "jxr/rects.wdp"));
  // PR_GET_SECCOMP gives 0 when this process is not under seccomp. Only then, and outside an
  // AddressSanitizer build, is the forbidden case run; otherwise korean is null and the case is
  // skipped.
  const bool seccomp = ::prctl(PR_GET_SECCOMP) == 0 && !kSanitized;
  const struct {
    std::string file;
    std::string program;  // empty: the decoder program
    const char* korean;
    const char* english;
    // Defaults used by most cases. One case lowers maxPixels to 1000 so the picture counts as too
    // large, and another lowers timeLimit to 300 so the hanging program is stopped soon.
    int timeLimit = 600000;
    int64_t maxPixels = 0;
  } cases[] = {
      {cutWmf, "", "파일의 데이터가 손상되었습니다.", "The file's data are damaged."},
      {notJxr, "", "파일의 내용이 이 형식의 이미지가 아닙니다.",
       "The file's content is not a picture of this format."},
      {vmtest::WriteFile(dir + "b.emf", vmtest::ReadFile(data + "metafile/bitmap_outside.emf")), "",
       "이 형식에서 지원하지 않는 종류의 이미지입니다.",
       "This kind of picture of the format is not supported."},
      {vmtest::WriteFile(dir + "empty.emf", ""), "", "파일이 잘렸거나 비어 있습니다.",
       "The file is cut short or empty."},
      {wdp, "", "이미지가 처리할 수 있는 크기보다 큽니다.", "The picture is larger than can be handled.",
       600000, 1000},
      {emf, DecoderStandIn("greedy"), "메모리가 부족합니다.", "There is not enough memory."},
      {crashes, "", "이미지를 읽는 프로그램이 비정상적으로 끝났습니다.",
       "The program that reads the picture ended abnormally."},
      {emf, DecoderStandIn("crash"), "이미지를 읽는 프로그램이 비정상적으로 끝났습니다.",
       "The program that reads the picture ended abnormally."},
      {emf, DecoderStandIn("hang"), "이미지를 읽는 프로그램이 너무 오래 걸려 중지되었습니다.",
       "The program that reads the picture took too long and was stopped.", 300},
      {emf, DecoderStandIn("garbage"), "이미지를 읽는 프로그램이 잘못된 응답을 보냈습니다.",
       "The program that reads the picture gave a damaged reply."},
      {emf, dir + "no-such-decoder", "이미지를 읽는 프로그램을 시작할 수 없습니다.",
       "The program that reads the picture cannot be started."},
      {emf, seccomp ? DecoderStandIn("forbidden") : std::string(),
       seccomp ? "이미지를 읽는 프로그램이 허용되지 않은 동작을 하려다 중지되었습니다." : nullptr,
       "The program that reads the picture tried an operation it is not allowed and was stopped."},
      {emf, DecoderStandIn("threaded"),
       "이미지를 읽는 프로그램을 격리된 상태로 실행할 수 없어 파일을 읽지 않았습니다.",
       "The program that reads the picture could not be run confined, so the file was not read."},
  };
  vcl::RegisterStandardGraphicClasses();  // as the program starts
  vmtest::Store("Language", QStringLiteral("ko-KR"));
  Start();
  // The whole table runs first in Korean, then again after switching to English from the browser's
  // language menu.
  for (const bool english : {false, true}) {
    if (english) LanguageItem("mnuLanguage1", "en_US")->trigger();
    for (const auto& c : cases) {
      if (!c.korean) continue;  // a sanitizer's build filters no system calls
      SCOPED_TRACE(c.file + " " + c.program);
      // Every case sets the program, the time limit and the pixel limit, and clears them again
      // after opening, so later cases and tests run with the defaults.
      vcl::SetDecoderProgram(c.program);
      vcl::SetDecoderTimeLimit(c.timeLimit);
      imaging::SetMaxImagePixels(c.maxPixels);
      // Each open must report exactly one message: the sentence, the file, and the reason in the
      // language in use.
      errors.clear();
      Guarded([&] { VM_DM->OpenImage(QString::fromStdString(c.file), nullptr, toOpen); });
      vcl::SetDecoderProgram("");
      vcl::SetDecoderTimeLimit(0);
      imaging::SetMaxImagePixels(0);
      const QString expected = english
                                   ? "The image file cannot be read.\n" + QString::fromStdString(c.file) +
                                         "\n" + QString::fromUtf8(c.english)
                                   : "이미지 파일을 읽을 수 없습니다.\n" + QString::fromStdString(c.file) +
                                         "\n" + QString::fromUtf8(c.korean);
      EXPECT_EQ(errors, QStringList{expected});
    }
  }
  // The reading given up (Esc while the decoder runs), where a batch reports it.
  LanguageItem("mnuLanguage1", "ko-KR")->trigger();
  vcl::SetDecoderProgram(DecoderStandIn("hang"));
  // The hook yields a check that always returns true, and the expected message shows this ends the
  // wait on the hanging program as a cancelled read.
  vcl::SetDecoderWaitHook([] { return [] { return true; }; });
  EXPECT_EQ(BoxTextOf([&] {
              vcl::TPicture p;
              p.LoadFromFile(emf);
            }),
            QString::fromStdString("이미지 파일을 읽을 수 없습니다.\n" + emf + "\n읽기가 취소되었습니다."));
  // The hook and the program are cleared so nothing carries over to later tests.
  vcl::SetDecoderWaitHook({});
  vcl::SetDecoderProgram("");
}
