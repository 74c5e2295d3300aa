/*
 * Tests the gettext translation layer against small .po catalogues that msgfmt compiles into a
 * temporary locale folder. It covers switching languages, finding which languages have a
 * catalogue, normalising language codes, message contexts, and translating whole Qt widget trees.
 * Before each test the Catalogue fixture sets the C locale, binds the vemmix domain and points the
 * locale folder at fresh catalogues, so its tests call UseLanguage before looking up any text. The
 * last test uses no fixture: it resets the folder to its default and relies on the program's own
 * catalogue in the build tree.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <clocale>
#include <cstdlib>
#include <string>

#include "QtPrint.h"
#include "TestEnv.h"
#include "i18n/GnuGetText.h"

using namespace i18n;

namespace {

// Builds .po text: a header entry with an empty msgid, whose msgstr carries the Language and a
// UTF-8 charset line, followed by the given entries.
std::string Po(const std::string& lang, const std::string& entries) {
  return "msgid \"\"\nmsgstr \"\"\n\"Language: " + lang +
         "\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n" + entries;
}

// A locale folder with small catalogues of our own: en_US and ja.
QString MakeCatalogues() {
  // Each language code is appended straight to root below, so the returned path must already end
  // in a separator.
  const std::string root = vmtest::MakeTempDir("locale");
  // Only en_US has a second entry for one id, under msgctxt "menu"; the context test depends on ja
  // lacking it.
  const std::pair<std::string, std::string> cats[] = {
      {"en_US",
       "msgid \"벰믹\"\nmsgstr \"Vemmix\"\n\nmsgid \"열기\"\nmsgstr \"Open\"\n\n"
       "msgid \"파일\"\nmsgstr \"File\"\n\nmsgid \"보기\"\nmsgstr \"View\"\n\n"
       "msgid \"이름\"\nmsgstr \"Name\"\n\nmsgid \"크기\"\nmsgstr \"Size\"\n\n"
       "msgid \"닫기\"\nmsgstr \"Close\"\n\n"
       "msgctxt \"menu\"\nmsgid \"보기\"\nmsgstr \"Show\"\n"},
      {"ja",
       "msgid \"벰믹\"\nmsgstr \"ベムミク\"\n\nmsgid \"열기\"\nmsgstr \"開く\"\n\n"
       "msgid \"파일\"\nmsgstr \"ファイル\"\n\nmsgid \"보기\"\nmsgstr \"表示\"\n\n"
       "msgid \"이름\"\nmsgstr \"名前\"\n\nmsgid \"크기\"\nmsgstr \"サイズ\"\n\n"
       "msgid \"닫기\"\nmsgstr \"閉じる\"\n"},
  };
  // Each language gets LC_MESSAGES/vemmix.po and a vemmix.mo compiled from it with the msgfmt path
  // in VM_MSGFMT; a failed compile is reported but setup continues.
  for (const auto& [lang, entries] : cats) {
    const std::string dir = root + lang + "/LC_MESSAGES/";
    vmtest::WriteFile(dir + "vemmix.po", Po(lang, entries));
    const std::string cmd = std::string(VM_MSGFMT) + " -o '" + dir + "vemmix.mo' '" + dir + "vemmix.po'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  // These three empty files are decoys for the listing test, and each fails a different condition
  // for being listed.
  vmtest::WriteFile(root + "de/LC_MESSAGES/other.mo", "");    // another domain's catalogue
  vmtest::WriteFile(root + "fr/README", "");                  // no catalogue at all
  vmtest::WriteFile(root + "x y/LC_MESSAGES/vemmix.mo", "");  // not a language code
  return QString::fromStdString(root);
}

class Catalogue : public ::testing::Test {
protected:
  void SetUp() override {
    std::setlocale(LC_ALL, "C");  // the plainest process: gettext must still follow LANGUAGE
    TextDomain("vemmix");
    SetLocaleFolder(MakeCatalogues());
  }
};

}  // namespace

TEST_F(Catalogue, SwitchesLanguageThereAndBack) {
  EXPECT_EQ(GetTextDomain(), "vemmix");
  // The hyphenated code is accepted, and GetCurrentLanguage reports it normalised with an
  // underscore.
  UseLanguage("en-US");
  EXPECT_EQ(GetCurrentLanguage(), "en_US");
  EXPECT_EQ(_T("벰믹"), "Vemmix");
  EXPECT_EQ(_T("없는 글"), "없는 글");  // no translation: the id
  UseLanguage("ja");
  EXPECT_EQ(_T("벰믹"), QString::fromUtf8("ベムミク"));
  UseLanguage("ko-KR");  // the source language
  EXPECT_EQ(GetCurrentLanguage(), "ko_KR");
  EXPECT_EQ(_T("벰믹"), "벰믹");
  UseLanguage("en_US");
  EXPECT_EQ(_T("벰믹"), "Vemmix");
  EXPECT_EQ(DomainText("vemmix", "열기"), "Open");
  // A domain with no catalogue falls back to the id, as a missing entry does.
  EXPECT_EQ(DomainText("otherdomain", "열기"), "열기");
  EXPECT_EQ(_T(""), "");  // never the catalogue header
  UseLanguage("fr");      // no catalogue
  EXPECT_EQ(_T("벰믹"), "벰믹");

  // "" and malformed codes select the system's language; here the C locale: the source texts.
  UseLanguage("");
  EXPECT_EQ(_T("벰믹"), "벰믹");
  UseLanguage("../../../etc/x");
  EXPECT_EQ(_T("벰믹"), "벰믹");
}

TEST_F(Catalogue, ListsLanguagesWithACatalogueOfTheDomain) {
  // Only folders with LC_MESSAGES/vemmix.mo and a valid code are listed, in this order; the de, fr
  // and "x y" decoys are left out.
  EXPECT_EQ(GetListOfLanguages(), (QStringList{"en_US", "ja"}));
  EXPECT_EQ(GetListOfLanguages("other"), QStringList{"de"});
  // A domain name containing a path part finds nothing, even though ../vemmix would otherwise
  // reach a real file.
  EXPECT_EQ(GetListOfLanguages("../vemmix"), QStringList{});
}

// An empty normal form marks an invalid code, and the validity check is derived from that. For
// valid codes, hyphens become underscores, the language is lowercased, a script is title-cased and
// a region is uppercased: "zh-hant-tw" becomes "zh_Hant_TW". The display name falls back to the
// code itself when the code is unknown or invalid.
TEST(LanguageCodes, NormaliseValidateAndName) {
  struct {
    const char* code;
    const char* normal;
    bool korean;
    const char* name;
  } cases[] = {
      {"ko_KR", "ko_KR", true, "Korean"},
      {"ko-KR", "ko_KR", true, "Korean"},
      {"ko", "ko", true, "Korean"},
      {"KO-kr", "ko_KR", true, "Korean"},
      {"en-US", "en_US", false, "English"},
      {"ja", "ja", false, "Japanese"},
      {"zh-hant-tw", "zh_Hant_TW", false, "Chinese"},
      {"es_419", "es_419", false, "Spanish"},
      {"xq", "xq", false, "xq"},  // well-formed but unknown: the code itself
      {"", "", false, ""},
      {"e", "", false, "e"},
      {"en US", "", false, "en US"},
      {"../en", "", false, "../en"},
      {"en_US/../../x", "", false, "en_US/../../x"},
      {"en_US.UTF-8", "", false, "en_US.UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(IsValidLanguageCode(c.code), *c.normal != 0);
    EXPECT_EQ(NormalizeLanguageCode(c.code), c.normal);
    EXPECT_EQ(IsKorean(c.code), c.korean);
    EXPECT_EQ(LanguageDisplayName(c.code), c.name);
  }
  // SameLanguage compares normalised codes: case and separator do not matter, a bare language
  // differs from one with a region, and two empty (invalid) codes never match.
  EXPECT_TRUE(SameLanguage("ko-KR", "ko_kr"));
  EXPECT_FALSE(SameLanguage("ko", "ko_KR"));
  EXPECT_FALSE(SameLanguage("", ""));
}

// Translation visits window titles, button texts and tips, group titles, combo, tab, list and
// tree-header items, menu titles and actions, including an action that belongs to no menu.
TEST_F(Catalogue, TranslatesAWidgetTreeAndAgainFromTheOriginals) {
  QWidget window;
  window.setWindowTitle("벰믹");
  auto* layout = new QVBoxLayout(&window);
  auto* button = new QPushButton("열기", &window);
  button->setToolTip("파일");
  auto* label = new QLabel("보기", &window);
  auto* group = new QGroupBox("파일", &window);
  auto* combo = new QComboBox(&window);
  combo->addItems({"이름", "크기"});
  auto* tabs = new QTabWidget(&window);
  tabs->addTab(new QWidget, "보기");
  tabs->addTab(new QWidget, "파일");
  auto* list = new QListWidget(&window);
  list->addItems({"이름", "image.jpg"});
  auto* tree = new QTreeWidget(&window);
  tree->setHeaderLabels({"이름", "크기"});
  auto* menu = new QMenu("파일", &window);
  // Only the part before the tab is looked up, and the shortcut after it is kept.
  QAction* open = menu->addAction("열기\tCtrl+O");
  auto* tipped = new QAction("닫기", &window);
  tipped->setToolTip("파일");
  auto* fixed = new QLabel("열기", &window);
  // This property keeps the label out of every translation pass.
  fixed->setProperty("vmNoTranslate", true);
  for (QWidget* w : std::initializer_list<QWidget*>{button, label, group, combo, tabs, list, tree})
    layout->addWidget(w);

  // Checks every translatable text in the tree against one language's expected strings; the
  // excluded label and the non-catalogue list item must stay as they are.
  auto expectAll = [&](const char* title, const char* openT, const char* file, const char* view,
                       const char* name, const char* size, const char* close) {
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8(title));
    EXPECT_EQ(button->text(), QString::fromUtf8(openT));
    EXPECT_EQ(button->toolTip(), QString::fromUtf8(file));
    EXPECT_EQ(group->title(), QString::fromUtf8(file));
    EXPECT_EQ(combo->itemText(0), QString::fromUtf8(name));
    EXPECT_EQ(combo->itemText(1), QString::fromUtf8(size));
    EXPECT_EQ(tabs->tabText(0), QString::fromUtf8(view));
    EXPECT_EQ(tabs->tabText(1), QString::fromUtf8(file));
    EXPECT_EQ(list->item(0)->text(), QString::fromUtf8(name));
    EXPECT_EQ(list->item(1)->text(), "image.jpg");
    EXPECT_EQ(tree->headerItem()->text(1), QString::fromUtf8(size));
    EXPECT_EQ(menu->title(), QString::fromUtf8(file));
    EXPECT_EQ(open->text(), QString::fromUtf8(openT) + "\tCtrl+O");
    EXPECT_EQ(tipped->text(), QString::fromUtf8(close));
    EXPECT_EQ(tipped->toolTip(), QString::fromUtf8(file));
    EXPECT_EQ(fixed->text(), "열기");
  };

  UseLanguage("en_US");
  TranslateComponent(&window);
  expectAll("Vemmix", "Open", "File", "View", "Name", "Size", "Close");
  // The label is checked separately because the program replaces its text later in the test.
  EXPECT_EQ(label->text(), "View");

  // The ja catalogue knows only the Korean ids: this works only from the originals.
  UseLanguage("ja");
  RetranslateComponent(&window);
  expectAll("ベムミク", "開く", "ファイル", "表示", "名前", "サイズ", "閉じる");

  // A text the program changed since is left alone; a widget created since is translated.
  label->setText("벰믹 - a.jpg");
  window.setWindowTitle("벰믹 - a.jpg");
  auto* late = new QPushButton("닫기", &window);
  UseLanguage("en_US");
  RetranslateComponent(&window);
  EXPECT_EQ(label->text(), "벰믹 - a.jpg");
  EXPECT_EQ(window.windowTitle(), "벰믹 - a.jpg");
  EXPECT_EQ(late->text(), "Close");
  window.setWindowTitle("벰믹");  // and a later TranslateComponent takes the new text as its original
  TranslateComponent(&window);
  EXPECT_EQ(window.windowTitle(), "Vemmix");

  // Going back to the source language restores every original text, including the button created
  // after the first pass.
  UseLanguage("ko_KR");
  RetranslateComponent(&window);
  expectAll("벰믹", "열기", "파일", "보기", "이름", "크기", "닫기");
  EXPECT_EQ(late->text(), "닫기");
}

TEST_F(Catalogue, AMessageContextGivesOneTextASecondTranslation) {
  UseLanguage("en_US");
  EXPECT_EQ(_T("보기"), "View");
  EXPECT_EQ(ContextText("menu", "보기"), "Show");
  EXPECT_EQ(ContextText("window", "보기"), "보기")
      << "no entry under that context: the id, not the plain text";
  // An id that has an entry only without context is not found under a context, so the id comes
  // back.
  EXPECT_EQ(ContextText("menu", "열기"), "열기");
  QWidget window;
  auto* plain = new QLabel("보기", &window);
  auto* item = new QPushButton("보기\tF3", &window);
  // This property makes translation look the text up under the menu context, keeping the shortcut
  // after the tab.
  item->setProperty("vmTextContext", "menu");
  TranslateComponent(&window);
  EXPECT_EQ(plain->text(), "View");
  EXPECT_EQ(item->text(), "Show\tF3");
  UseLanguage("ja");  // its catalogue has no context entry
  RetranslateComponent(&window);
  EXPECT_EQ(plain->text(), QString::fromUtf8("表示"));
  // The button keeps its id because ja has no menu entry, even though the plain lookup of the same
  // id has a ja translation.
  EXPECT_EQ(item->text(), QString::fromUtf8("보기\tF3"));
}

TEST(BuildTreeCatalogue, TheProgramsOwnCatalogueIsFoundAndUsed) {
  SetLocaleFolder(QString());  // the default place, whatever earlier tests pointed at
  std::setlocale(LC_ALL, "C");
  TextDomain("vemmix");
  // The default folder is share/locale under the build directory.
  EXPECT_EQ(LocaleFolder(), QString::fromStdString(vmtest::BuildDir()) + "/share/locale");
  EXPECT_TRUE(GetListOfLanguages().contains("en_US"));
  UseLanguage("en_US");
  EXPECT_EQ(_T("벰믹"), "Vemmix");
  UseLanguage("ko-KR");
  EXPECT_EQ(_T("벰믹"), "벰믹");
}
