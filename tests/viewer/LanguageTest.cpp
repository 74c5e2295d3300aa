// Start-up languages, the language menus and the switch at run time.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "TestEnv.h"
#include "ViewerFixture.h"
#include "viewer/KeyRouter.h"

using namespace viewer;

namespace {

class Language : public vmtest::ViewerTest {
protected:
  // Catalogues of our own for en_US and ja.
  void UseOwnCatalogues(const QStringList& langs = {"en_US", "ja"}) {
    i18n::SetLocaleFolder(vmtest::MakeViewerCatalogues(langs));
  }
  QString Title(const char* menu) const { return VM_DM->FindMenu(QString::fromLatin1(menu))->title(); }
  QStringList LanguageItems(const char* menu) const {
    QStringList texts;
    for (QAction* a : VM_DM->FindMenu(QString::fromLatin1(menu))->actions()) texts << a->text();
    return texts;
  }
  QAction* LanguageItem(const char* menu, const QString& code) const {
    const int index = VM_DM->FLangList.indexOf(code);
    return VM_DM->FindMenu(QString::fromLatin1(menu))->actions().value(index + 1);
  }
};

}  // namespace

TEST_F(Language, EmptyStoreOnAPlainSystemFallsBackToEnglish) {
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
    EXPECT_TRUE(VM_DM->FindMenu(QString::fromLatin1(menu))->actions().value(0)->isChecked()) << menu;
    EXPECT_FALSE(LanguageItem(menu, "en_US")->isChecked()) << menu;
  }
}

TEST_F(Language, KoreanSystemGetsKorean) {
  UseOwnCatalogues();
  qputenv("LANGUAGE", "ko_KR");
  Start();
  EXPECT_EQ(Title("mnuFile1"), "파일(&F)");
  EXPECT_EQ(Application_Title, "벰믹");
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
    viewer::ShutdownViewer();
    started = false;
  }
}

TEST_F(Language, WithoutCataloguesOnlyKorean) {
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
  const QRegularExpression hangul(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"));
  for (QAction* item : VM_DM->Items()) {
    const QString text = item->menu() ? item->menu()->title() : Caption(item);
    EXPECT_FALSE(text.contains(hangul)) << item->objectName().toStdString() << ": " << text.toStdString();
  }
  EXPECT_EQ(TVM_DM::_T(VM_DM->ImageSave_Dialog.Filter).section('|', 0, 0), "All Files");
}

TEST_F(Language, QtOwnTextsFollowTheInterfaceLanguage) {
  UseOwnCatalogues();
  vmtest::Store("Language", QStringLiteral("ko-KR"));
  Start();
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
  const QRegularExpression call(QStringLiteral("_T\\((?:QStringLiteral\\()?\"((?:[^\"\\\\]|\\\\.)*)\"\\)"));
  const QRegularExpression hangul(QStringLiteral("[\\x{AC00}-\\x{D7A3}]"));
  for (const QFileInfo& file : QDir(root + "src/viewer").entryInfoList({"*.cpp"}, QDir::Files)) {
    QFile source(file.filePath());
    ASSERT_TRUE(source.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(source.readAll());
    for (auto it = call.globalMatch(text); it.hasNext();) {
      const QString id = it.next().captured(1);
      if (!id.contains(hangul)) continue;
      EXPECT_TRUE(catalogue.contains("msgid \"" + id + "\""))
          << file.fileName().toStdString() << ": " << id.toStdString();
    }
  }
}
