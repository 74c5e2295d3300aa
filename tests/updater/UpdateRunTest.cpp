/*
 * Drives whole updater runs by constructing TVM_Update_Form on a temporary application folder. Two
 * uptest::Files servers take part: one serves the update document at kDoc and the files it lists,
 * and the other receives the usage count at kCount. SetUp gives each test a fresh profile, removes
 * proxy variables so requests go straight to loopback, hides the main form, collects exceptions in
 * errors and puts a logging regsvr32 on PATH. Document writes the XML with the other machine's
 * section first and this machine's section last. Record and Recorded keep installed versions under
 * updater::kUpdateKey. The run is over once the form is constructed, and the count is sent when
 * the form is destroyed.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <chrono>
#include <csignal>
#include <thread>

#include "TestEnv.h"
#include "TestFiles.h"
#include "updater/ServerAddress.h"
#include "updater/UpdaterApplication.h"
#include "updater/VM_UpdateMain_Unit.h"
#include "win/Registry.h"

extern char** environ;

using updater::Application;
using updater::TVM_Update_Form;
using uptest::Entries;
using uptest::Files;
using uptest::Pattern;
using uptest::Sha;
using vmtest::HttpReply;
using vmtest::LoopbackServer;

namespace {

// The path the updater asks the update server for its document.
const char* kDoc = "/Vemmix_/app_data/updateinfo.xml";
// The counter request's target. Files matches the path with its query, so the query must be given
// exactly.
const char* kCount = "/_counter/ins.asp?mode=L&part=5";

struct Entry {
  std::string section;  // "native" or "other": the machine's section or the other one
  std::string path;     // on the server
  std::string localdir;
  std::string ver;
  QString sha;
};

// The section names follow updater::IsWindows64. Each entry is written only under the section its
// "native" flag selects, and its sha goes verbatim into the sha256 attribute.
std::string Document(const Files& files, const std::vector<Entry>& entries) {
  const std::string native = updater::IsWindows64() ? "x64" : "x32";
  const std::string other = updater::IsWindows64() ? "x32" : "x64";
  std::string xml = "<?xml version=\"1.0\"?>\n<update>\n";
  for (const std::string& section : {other, native}) {
    xml += "  <" + section + ">\n";
    for (const auto& e : entries) {
      // An entry is skipped when whether it is native disagrees with whether this section is the
      // native one.
      if ((e.section == "native") != (section == native)) continue;
      xml += "    <file downloadurl=\"" + files.Url(e.path).toStdString() + "\" localdir=\"" + e.localdir +
             "\" ver=\"" + e.ver + "\" sha256=\"" + e.sha.toStdString() + "\"/>\n";
    }
    xml += "  </" + section + ">\n";
  }
  return xml + "</update>\n";
}

bool WaitFor(const std::function<bool()>& done, int ms) {
  // Polls every 20 ms for ms / 20 rounds and checks once more at the end; 300 ms gives 15 polls.
  for (int i = 0; i < ms / 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

class UpdateRunTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Each run starts from an empty store, also when all the tests run in one process.
    vmtest::UseFreshProfile();
    // Both spellings are cleared, so a proxy in the caller's environment cannot route the loopback
    // requests elsewhere.
    for (const char* v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"})
      ::unsetenv(v);
    appDir = vmtest::MakeTempDir("app");
    // The form sets this to true once it has read a document, and tests read that as "a document
    // was read".
    Application().ShowMainForm = false;
    Application().OnException = [this](const QString& m) { errors << m; };
    // A registration tool on PATH that writes down what it was given.
    const std::string bin = vmtest::MakeTempDir("bin");
    regLog = bin + "regsvr32.log";
    // The script writes to .tmp and then renames, so Registered sees the log only when it is
    // complete.
    vmtest::WriteFile(bin + "regsvr32", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + regLog + ".tmp' && mv '" +
                                            regLog + ".tmp' '" + regLog + "'\n");
    ::chmod((bin + "regsvr32").c_str(), 0755);
    ::setenv("PATH", (bin + ":" + ::getenv("PATH")).c_str(), 1);
  }

  static void Setting(const QString& name, const QString& value) {
    win::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Vemmix", true));
    reg.WriteString(name, value);
  }
  static void Record(const QString& file, double ver) {
    win::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(updater::kUpdateKey, true));
    reg.WriteFloat(file, ver);
  }
  // Returns -1 when the key or the value is missing, which the tests read as "never recorded".
  static double Recorded(const QString& file) {
    win::TRegistry reg;
    if (!reg.OpenKey(updater::kUpdateKey, false) || !reg.ValueExists(file)) return -1;
    return reg.ReadFloat(file);
  }
  void UseServers(const Files& update, const Files& counter) {
    Setting("UpdateServer", QString::fromStdString(update.server.Base()));
    Setting("CounterServer", QString::fromStdString(counter.server.Base()));
  }
  // The registration tool's arguments once it ran; "" when it did not within the wait.
  std::string Registered(int waitMs) const {
    WaitFor([&] { return QFileInfo::exists(QString::fromStdString(regLog)); }, waitMs);
    return vmtest::ReadFile(regLog);
  }

  std::string appDir;
  std::string regLog;
  QStringList errors;
};

// a.bin's recorded 2 equals its listed 2, so it is skipped. b.bin's 1 is below 1.5 and c.bin is
// not recorded, so both are fetched, and the progress bar's maximum is 2. d.bin is in the other
// section and is ignored. Versions are recorded only after the downloads, and shellext.dll is then
// registered quietly.
TEST_F(UpdateRunTest, FetchesNewerAndMissingFilesAndRecordsThemAfterwards) {
  Files files, counter;
  const std::string a = Pattern(300, 1), b = Pattern(700, 2), c = Pattern(520, 3), d = Pattern(10, 4);
  files.replies["/f/a.bin"] = HttpReply::Make(a);
  files.replies["/f/b.bin"] = HttpReply::Make(b);
  files.replies["/f/c.bin"] = HttpReply::Make(c);
  files.replies["/f/d.bin"] = HttpReply::Make(d);
  files.replies[kDoc] = HttpReply::Make(Document(files, {
                                                            {"native", "/f/a.bin", "", "2", Sha(a)},
                                                            {"native", "/f/b.bin", "", "1.5", Sha(b)},
                                                            {"native", "/f/c.bin", "plugins", "3", Sha(c)},
                                                            {"other", "/f/d.bin", "", "1", Sha(d)},
                                                        }));
  UseServers(files, counter);
  Record("a.bin", 2.0);
  Record("b.bin", 1.0);
  vmtest::WriteFile(appDir + "a.bin", "installed a");
  vmtest::WriteFile(appDir + "shellext.dll", "library");

  auto form = std::make_unique<TVM_Update_Form>(QString::fromStdString(appDir));
  EXPECT_TRUE(errors.isEmpty()) << errors.join("; ").toStdString();
  EXPECT_EQ(form->ZTHTTPDownload1().ErrorMsg(), "");
  EXPECT_TRUE(Application().ShowMainForm);
  EXPECT_TRUE(Application().Terminated());
  EXPECT_FALSE(form->UpdatedEx());
  EXPECT_EQ(form->findChild<QProgressBar*>("ProgressBar1")->maximum(), 2);

  EXPECT_EQ(files.Hits("/f/a.bin"), 0);  // equal version: up to date
  EXPECT_EQ(files.Hits("/f/d.bin"), 0);  // the other machine's section
  EXPECT_EQ(vmtest::ReadFile(appDir + "a.bin"), "installed a");
  EXPECT_TRUE(vmtest::ReadFile(appDir + "b.bin") == b);
  EXPECT_TRUE(vmtest::ReadFile(appDir + "plugins/c.bin") == c);
  EXPECT_EQ(Recorded("a.bin"), 2.0);
  EXPECT_EQ(Recorded("b.bin"), 1.5);
  EXPECT_EQ(Recorded("c.bin"), 3.0);
  EXPECT_EQ(Recorded("d.bin"), -1);
  EXPECT_EQ(Registered(5000), "/s\n" + appDir + "shellext.dll\n");

  EXPECT_EQ(counter.Hits(kCount), 0);
  form.reset();
  // The count goes out when the form is destroyed, not during the run.
  EXPECT_EQ(counter.Hits(kCount), 1);
}

TEST_F(UpdateRunTest, UpToDateListDownloadsAndRegistersNothing) {
  Files files, counter;
  const std::string a = Pattern(300);
  files.replies["/f/a.bin"] = HttpReply::Make(a);
  files.replies[kDoc] = HttpReply::Make(Document(files, {{"native", "/f/a.bin", "", "1.25", Sha(a)}}));
  UseServers(files, counter);
  // A recorded version above the listed one also counts as up to date, and the record stays.
  Record("a.bin", 1.5);  // newer than listed counts as up to date too
  vmtest::WriteFile(appDir + "shellext.dll", "library");

  auto form = std::make_unique<TVM_Update_Form>(QString::fromStdString(appDir));
  EXPECT_TRUE(Application().ShowMainForm);  // a document was read
  EXPECT_EQ(files.Hits("/f/a.bin"), 0);
  EXPECT_EQ(Recorded("a.bin"), 1.5);
  // No download means no registration; the wait is short because nothing should appear.
  EXPECT_EQ(Registered(500), "");
  EXPECT_EQ(Entries(appDir), QStringList{"shellext.dll"});
}

TEST_F(UpdateRunTest, FailedDownloadIsNotRecordedAndComesAgainNextRun) {
  Files files, counter;
  const std::string good = Pattern(600, 5);
  // The served bytes differ from those the digest was taken of, so the install fails.
  files.replies["/f/viewer.bin"] = HttpReply::Make(Pattern(600, 6));  // tampered on the way
  files.replies[kDoc] = HttpReply::Make(Document(files, {{"native", "/f/viewer.bin", "", "2", Sha(good)}}));
  UseServers(files, counter);
  vmtest::WriteFile(appDir + "viewer.bin", "version 1");
  Record("viewer.bin", 1.0);

  std::make_unique<TVM_Update_Form>(QString::fromStdString(appDir)).reset();
  EXPECT_EQ(vmtest::ReadFile(appDir + "viewer.bin"), "version 1");
  EXPECT_EQ(Recorded("viewer.bin"), 1.0);
  EXPECT_EQ(Entries(appDir), QStringList{"viewer.bin"});

  files.replies["/f/viewer.bin"] = HttpReply::Make(good);
  auto form = std::make_unique<TVM_Update_Form>(QString::fromStdString(appDir));
  // The second run asks again, since a failed download was never recorded; with the right bytes it
  // installs and records 2.
  EXPECT_EQ(files.Hits("/f/viewer.bin"), 2);
  EXPECT_TRUE(vmtest::ReadFile(appDir + "viewer.bin") == good);
  EXPECT_EQ(Recorded("viewer.bin"), 2.0);
}

// Local folders that climb out (with either separator), absolute folders, and names that are ".."
// or empty are refused before any request. The good entry with "./sub/" still lands in app/sub,
// and nothing appears in root beside app.
TEST_F(UpdateRunTest, EntriesThatWouldWriteOutsideTheFolderAreSkipped) {
  const std::string body = Pattern(300);
  const struct {
    std::string localdir, path, message;
  } cases[] = {
      {"..", "/f/x.bin", "local folder is not allowed."},
      {"../sibling", "/f/x.bin", "local folder is not allowed."},
      {"a/../../b", "/f/x.bin", "local folder is not allowed."},
      {"a\\..\\..\\b", "/f/x.bin", "local folder is not allowed."},
      {"/tmp/abs", "/f/x.bin", "local folder is not allowed."},
      {"ok", "/f/..", "file name is not allowed."},
      {"ok", "/f/", "file name is not allowed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.localdir + " " + c.path);
    Files files, counter;
    files.replies["/f/x.bin"] = HttpReply::Make(body);
    files.replies["/f/good.bin"] = HttpReply::Make(body);
    // The bad entry comes first in the document, so it is looked at last.
    files.replies[kDoc] =
        HttpReply::Make(Document(files, {{"native", c.path, c.localdir, "1", Sha(body)},
                                         {"native", "/f/good.bin", "./sub/", "1", Sha(body)}}));
    UseServers(files, counter);
    // Clears the records from earlier cases, so the good entry is always seen as missing and
    // fetched.
    win::TRegistry().DeleteKey(updater::kUpdateKey);  // each case starts with nothing installed
    const std::string root = vmtest::MakeTempDir("root");
    appDir = root + "app/";
    QDir().mkpath(QString::fromStdString(appDir));

    auto form = std::make_unique<TVM_Update_Form>(QString::fromStdString(appDir));
    EXPECT_EQ(form->ZTHTTPDownload1().ErrorMsg(),
              "Item(" + files.Url(c.path) + ") " + QString::fromStdString(c.message));
    EXPECT_EQ(files.Hits(c.path), 0);
    EXPECT_EQ(Entries(root), QStringList{"app"});
    EXPECT_EQ(Entries(appDir), QStringList{"sub"});
    EXPECT_TRUE(vmtest::ReadFile(appDir + "sub/good.bin") == body);
    EXPECT_EQ(Recorded("x.bin"), -1);
    EXPECT_FALSE(QFileInfo::exists("/tmp/abs/x.bin"));
  }
}

// No setting, plain http to a remote host, an unreachable server, and a reply held 4000 ms all
// mean no document. ShowMainForm stays false, no list or download items are built, and the count
// is still sent on every destruction.
TEST_F(UpdateRunTest, WithoutADocumentNothingRunsButTheCountIsSent) {
  Files counter;
  LoopbackServer slow([](const vmtest::HttpRequestSeen&) {
    return HttpReply().Then(4000, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n<update/>");
  });
  const struct {
    const char* name;
    QString server;
  } cases[] = {
      {"no setting", ""},
      {"plain http to another host", "http://updates.example.invalid"},
      {"unreachable", QString("http://127.0.0.1:%1").arg(LoopbackServer::UnusedPort())},
      {"slower than 3000 ms", QString::fromStdString(slow.Base())},
  };
  int counts = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Setting("UpdateServer", c.server);
    Setting("CounterServer", QString::fromStdString(counter.server.Base()));
    Application().ShowMainForm = false;
    vmtest::WriteFile(appDir + "shellext.dll", "library");
    auto form = std::make_unique<TVM_Update_Form>(QString::fromStdString(appDir));
    // ShowMainForm is reset before each case, so false here means this run read no document.
    EXPECT_FALSE(Application().ShowMainForm);
    EXPECT_TRUE(Application().Terminated());
    EXPECT_EQ(form->UpdateList().Count(), 0);
    EXPECT_EQ(form->ZTHTTPDownload1().DownLoadItems().Count(), 0);
    form.reset();
    EXPECT_EQ(counter.Hits(kCount), ++counts);
  }
  EXPECT_EQ(Registered(300), "");
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(UpdateRunTest, ADocumentOfManyMegabytesIsReadAndOneAbove16MiBIsNot) {
  const std::string a = Pattern(300);
  // 3 MiB of padding is still read, but 16 MiB plus one byte pushes the document past the 16 MiB
  // limit. That fails like an unopenable document, and nothing is fetched.
  for (const size_t padding : {size_t(3) << 20, (size_t(16) << 20) + 1}) {
    SCOPED_TRACE(padding);
    Files files, counter;
    files.replies["/f/a.bin"] = HttpReply::Make(a);
    // A valid document that a server pads, streamed without a length.
    std::string doc = Document(files, {{"native", "/f/a.bin", "", "1", Sha(a)}});
    // The padding is an XML comment placed before <update>, so the document stays well formed.
    doc.insert(doc.find("<update>"), "<!--" + std::string(padding, ' ') + "-->");
    files.replies[kDoc] = HttpReply::Make(doc, "200 OK", "", true);
    UseServers(files, counter);
    Application().ShowMainForm = false;
    auto form = std::make_unique<TVM_Update_Form>(QString::fromStdString(appDir));
    const bool tooLarge = doc.size() > (size_t(16) << 20);
    EXPECT_EQ(form->UpdateList().Count(), tooLarge ? 0 : 1);
    EXPECT_EQ(files.Hits("/f/a.bin"), tooLarge ? 0 : 1);
    if (tooLarge) {
      EXPECT_EQ(form->ZTHTTPDownload1().ErrorMsg(), "Could not open [" + files.Url(kDoc) + "]");
    }
    EXPECT_TRUE(errors.isEmpty());
  }
}

TEST_F(UpdateRunTest, TheCountersAnswerIsNotHeldWhateverItsSize) {
  Files files, counter;
  // A 1 MiB counter reply makes SendUsageCount report false after its one request. A short reply
  // makes it report true.
  counter.replies[kCount] = HttpReply::Make(std::string(1 << 20, 'x'), "200 OK", "", true);
  UseServers(files, counter);
  EXPECT_FALSE(updater::SendUsageCount(2));
  EXPECT_EQ(counter.Hits(kCount), 1);
  counter.replies[kCount] = HttpReply::Make("ok");
  EXPECT_TRUE(updater::SendUsageCount(2));
}

TEST_F(UpdateRunTest, DamagedDocumentIsTreatedAsEmpty) {
  Files files, counter;
  const std::string a = Pattern(300);
  files.replies["/f/a.bin"] = HttpReply::Make(a);
  std::string doc = Document(files, {{"native", "/f/a.bin", "", "1", Sha(a)}});
  // Cutting the last 12 bytes breaks the XML. The document then counts as read but empty: no
  // entries, no fetch and no error box.
  files.replies[kDoc] = HttpReply::Make(doc.substr(0, doc.size() - 12));
  UseServers(files, counter);
  auto form = std::make_unique<TVM_Update_Form>(QString::fromStdString(appDir));
  EXPECT_TRUE(Application().ShowMainForm);
  EXPECT_EQ(form->UpdateList().Count(), 0);
  EXPECT_EQ(files.Hits("/f/a.bin"), 0);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(UpdateRunTest, AResponseWithoutContentLengthIsInstalledOnceItsDigestMatches) {
  Files files, counter;
  const std::string a = Pattern(300), b = Pattern(400, 2);
  files.replies["/f/a.bin"] = HttpReply::Make(a);
  // b.bin comes without a Content-Length and is installed and recorded on its digest alone, like
  // a.bin.
  files.replies["/f/b.bin"] = HttpReply::Make(b, "200 OK", "", true);
  files.replies[kDoc] = HttpReply::Make(
      Document(files, {{"native", "/f/a.bin", "", "1", Sha(a)}, {"native", "/f/b.bin", "", "1", Sha(b)}}));
  UseServers(files, counter);
  vmtest::WriteFile(appDir + "shellext.dll", "library");

  auto form = std::make_unique<TVM_Update_Form>(QString::fromStdString(appDir));
  EXPECT_EQ(errors, QStringList{});
  EXPECT_EQ(form->ZTHTTPDownload1().ErrorMsg(), "");
  EXPECT_TRUE(vmtest::ReadFile(appDir + "b.bin") == b);
  EXPECT_TRUE(vmtest::ReadFile(appDir + "a.bin") == a);
  EXPECT_EQ(Recorded("a.bin"), 1);
  EXPECT_EQ(Recorded("b.bin"), 1);
  form.reset();
  EXPECT_EQ(counter.Hits(kCount), 1);
  EXPECT_NE(Registered(5000), "");
}

TEST_F(UpdateRunTest, AnImpossibleContentLengthEndsTheRunWithoutAnErrorBox) {
  Files files, counter;
  const std::string a = Pattern(300), b = Pattern(400, 2);
  files.replies["/f/a.bin"] = HttpReply::Make(a);
  // b.bin's length is above a 32-bit signed integer, which ends the whole run. No record is
  // written, no file is installed and no exception is reported, yet the count is still sent.
  files.replies["/f/b.bin"] = HttpReply::Make(b, "200 OK", "Content-Length: 3000000000\r\n", true);
  // Entries are fetched from the last to the first: b fails, a never comes.
  files.replies[kDoc] = HttpReply::Make(
      Document(files, {{"native", "/f/a.bin", "", "1", Sha(a)}, {"native", "/f/b.bin", "", "1", Sha(b)}}));
  UseServers(files, counter);

  auto form = std::make_unique<TVM_Update_Form>(QString::fromStdString(appDir));
  EXPECT_EQ(errors, QStringList{});
  EXPECT_EQ(form->ZTHTTPDownload1().ErrorMsg(),
            "Item(" + files.Url("/f/b.bin") + ") file size is not valid.");
  EXPECT_EQ(files.Hits("/f/b.bin"), 1);
  EXPECT_EQ(files.Hits("/f/a.bin"), 0);
  EXPECT_EQ(Recorded("a.bin"), -1);
  EXPECT_EQ(Recorded("b.bin"), -1);
  EXPECT_EQ(Entries(appDir), QStringList{});
  form.reset();
  EXPECT_EQ(counter.Hits(kCount), 1);
}

// A viewer stand-in holds the main window's rendezvous; it is ended only when it runs the
// viewer executable of the updater's folder.
TEST_F(UpdateRunTest, RunningViewerIsEndedButNoOtherProgram) {
  // The same fake viewer runs twice: once from its build path, and once as a copy named vemmix
  // inside appDir. Only the copy may be ended; the build-path one must survive 300 ms.
  const std::string helper = VM_FAKE_VIEWER;
  const std::string viewer = appDir + "vemmix";
  vmtest::WriteFile(viewer, vmtest::ReadFile(helper));
  ::chmod(viewer.c_str(), 0755);

  for (bool isViewer : {false, true}) {
    SCOPED_TRACE(isViewer ? "viewer" : "unrelated");
    const std::string exe = isViewer ? viewer : helper;
    const std::string ready = vmtest::MakeTempDir("ready") + "ready";
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>(ready.c_str()), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
    // The ready file appears only after the helper holds the TVM_Main_Form lock, so the form's
    // lookup will find it.
    ASSERT_TRUE(WaitFor([&] { return QFileInfo::exists(QString::fromStdString(ready)); }, 10000));

    TVM_Update_Form form(QString::fromStdString(appDir));
    int status = 0;
    // A signalled exit status shows the form killed the copy. A survivor is killed here so the
    // next case starts clean.
    bool ended = WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, isViewer ? 5000 : 300);
    EXPECT_EQ(ended, isViewer);
    if (ended) {
      EXPECT_TRUE(WIFSIGNALED(status));
    } else {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
    }
  }
}

TEST(ServerAddressTest, BasesAreHttpsOrLoopbackHttp) {
  const std::pair<QString, QString> cases[] = {
      {"", ""},
      {"  ", ""},
      {"updates.example.com", "https://updates.example.com"},
      {"https://updates.example.com/", "https://updates.example.com"},
      {"https://updates.example.com:8443/vm", "https://updates.example.com:8443/vm"},
      {"http://updates.example.com", ""},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"http://127.9.8.7", "http://127.9.8.7"},
      {"http://localhost:81/", "http://localhost:81"},
      {"http://[::1]:81", "http://[::1]:81"},
      {"http://128.0.0.1", ""},
      {"http://127.0.0.1.example.com", ""},
      {"ftp://updates.example.com", ""},
      {"file:///etc", ""},
      {"https://", ""},
      {"https://host/?x=1", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(updater::NormalizeServerBase(in), out) << in.toStdString();
}

// The program itself, copied into a folder of its own: one whole run.
TEST_F(UpdateRunTest, ProgramRunsFromItsFolder) {
  // Copies the updater executable into appDir and runs it as its own process with the same
  // settings. It must exit 0, install a.bin into the data folder, record 4.5 and send the count
  // once.
  Files files, counter;
  const std::string a = Pattern(1000);
  files.replies["/f/a.bin"] = HttpReply::Make(a);
  files.replies[kDoc] = HttpReply::Make(Document(files, {{"native", "/f/a.bin", "data", "4.5", Sha(a)}}));
  UseServers(files, counter);
  const std::string exe = appDir + "vm_updater";
  vmtest::WriteFile(exe, vmtest::ReadFile(VM_UPDATER_EXE));
  ::chmod(exe.c_str(), 0755);

  QProcess p;
  p.start(QString::fromStdString(exe), {});
  ASSERT_TRUE(p.waitForFinished(60000));
  EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  EXPECT_TRUE(vmtest::ReadFile(appDir + "data/a.bin") == a);
  EXPECT_EQ(Recorded("a.bin"), 4.5);
  EXPECT_EQ(counter.Hits(kCount), 1);
}

}  // namespace
