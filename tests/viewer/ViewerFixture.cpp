/*
 * Builds translation catalogues for the tests and gives each test a fresh viewer state. Start must
 * be called once after SetUp, and TearDown shuts the viewer down only if Start ran.
 */
#include "ViewerFixture.h"

#include <cstdlib>
#include <string>

#include "TestEnv.h"
#include "win/RegistryMode.h"

namespace vmtest {

QString MakeViewerCatalogues(const QStringList& languages) {
  const std::string root = MakeTempDir("locale");
  for (const QString& lang : languages) {
    // Languages starting with "ja" take the Japanese column, every other language the English one.
    const bool ja = lang.startsWith(QLatin1String("ja"));
    const std::string dir = root + lang.toStdString() + "/LC_MESSAGES/";
    // The header entry with the empty msgid carries the catalogue's language and UTF-8 charset.
    std::string po = "msgid \"\"\nmsgstr \"\"\n\"Language: " + lang.toStdString() +
                     "\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    const char* entries[][3] = {{"벰믹", "Vemmix", "ベムミク"},
                                {"파일(&F)", "&File", "ファイル(&F)"},
                                {"열기", "Open", "開く"},
                                {"종료", "Exit", "終了"},
                                {"언어", "Language", "言語"},
                                {"시스템의 기본 언어", "System Default Language", "システムの既定の言語"},
                                {"항상보기", "Always", "常に表示"},
                                {"원본크기", "Actual Size", "原寸"},
                                {" 연속보기 >>", " Slideshow >>", " スライドショー >>"},
                                {"총 ", "Total ", "合計 "},
                                {" 개체", " items", " 個"}};
    for (auto& e : entries)
      po += std::string("msgid \"") + e[0] + "\"\nmsgstr \"" + (ja ? e[2] : e[1]) + "\"\n\n";
    WriteFile(dir + "vemmix.po", po);
    // Paths are single-quoted so the shell passes each as one argument.
    const std::string cmd = std::string(VM_MSGFMT) + " -o '" + dir + "vemmix.mo' '" + dir + "vemmix.po'";
    // A nonzero exit from msgfmt fails the test and reports the command.
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
  }
  return QString::fromStdString(root);
}

void ViewerTest::SetUp() {
  // Each test starts as a new user's viewer would, even when several tests share one process.
  UseFreshProfile();
  ::unsetenv("LANGUAGE");
  i18n::SetLocaleFolder(QString());
  i18n::ForgetLanguage();
  win::SetRegistryStoreReadOnly(false);
  vmtest::CallLog().clear();
  // Error boxes are collected into errors instead of being shown, so tests can assert on them.
  viewer::SetExceptionHandler([this](const QString& m) { errors << m; });
}

void ViewerTest::Start() {
  // A second start in one test fails here.
  ASSERT_FALSE(started);
  viewer::StartViewer();
  started = true;
}

void ViewerTest::TearDown() {
  // Only a started viewer is shut down, so tests that stop it themselves reset started.
  if (started) viewer::ShutdownViewer();
  viewer::SetExceptionHandler({});
}

}  // namespace vmtest
