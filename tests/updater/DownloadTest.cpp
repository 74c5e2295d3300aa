/*
 * Tests TZTHTTPDownload and TDownLoadItem against a loopback server that answers fixed replies
 * through uptest::Files. Each test fills the item list through AddItem with a URL, a target folder
 * and the expected SHA-256. It then calls DownLoad, which returns only after the run and its On*
 * events, and checks ErrorMsg, the server's request log and what is left in the folder. Across the
 * cases, a failing item leaves any existing target untouched and no temporary file behind, and the
 * next item is still fetched. The deadline, an impossible length and Stop instead end the whole
 * run.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFileInfo>
#include <cstdio>
#include <string>
#include <vector>

#include "LoopbackServer.h"
#include "TestEnv.h"
#include "TestFiles.h"
#include "rtl/Exceptions.h"
#include "updater/ZT_HttpDownLoad.h"

// posix_spawn takes the environment explicitly, so the process's environ is passed through.
extern char** environ;

using updater::TDownLoadItem;
using updater::TZTHTTPDownload;
using vmtest::HttpReply;
using vmtest::HttpRequestSeen;
using vmtest::LoopbackServer;

namespace {

using uptest::Entries;
using uptest::Files;
using uptest::Pattern;
using uptest::Sha;

// Returns the new item so a test can read fields the run fills in, such as FileSize, after
// DownLoad.
TDownLoadItem* AddItem(TZTHTTPDownload& d, const QString& url, const std::string& dir, const QString& sha) {
  TDownLoadItem* item = d.DownLoadItems().Add();
  item->SetURL(url);
  item->SetLocalDir(QString::fromStdString(dir));
  item->SetSha256(sha);
  return item;
}

TEST(DownloadItemTest, AddressFolderAndAssign) {
  TDownLoadItem a;
  a.SetURL("host/dir/file.dll");
  EXPECT_EQ(a.URL(), "http://host/dir/file.dll");
  EXPECT_EQ(a.FileName(), "file.dll");
  a.SetURL("https://host/x/viewer.bin");
  EXPECT_EQ(a.URL(), "https://host/x/viewer.bin");
  EXPECT_EQ(a.FileName(), "viewer.bin");
  // The name is the path's: a query or a fragment cannot name another file.
  a.SetURL("https://host/f/d.bin?x=/../../e.bin");
  EXPECT_EQ(a.FileName(), "d.bin");
  a.SetURL("https://host/f/d.bin#/e.bin");
  EXPECT_EQ(a.FileName(), "d.bin");
  EXPECT_EQ(updater::UrlFileName("http://host/a/b.dll?v=2/c"), "b.dll");
  a.SetURL("https://host/x/viewer.bin");

  a.SetLocalDir("/opt/vm/plugins");
  // FullFileName joins folder and name with a single slash whether or not the folder ends in one.
  QString withoutSlash = a.FullFileName();
  a.SetLocalDir("/opt/vm/plugins/");
  EXPECT_EQ(a.FullFileName(), withoutSlash);
  EXPECT_EQ(a.FullFileName(), "/opt/vm/plugins/viewer.bin");

  a.SetFileSize(42);
  a.SetSha256("ab");
  a.SetFileVer(3.5);
  TDownLoadItem b;
  b.Assign(&a);
  EXPECT_EQ(b.URL(), a.URL());
  EXPECT_EQ(b.FullFileName(), a.FullFileName());
  EXPECT_EQ(b.FileSize(), 42);
  EXPECT_EQ(b.Sha256(), "ab");
  EXPECT_EQ(b.FileVer(), 0);  // not part of what Assign copies
}

TEST(DownloadTest, FetchesInBlocksOf255WithEventsInOrder) {
  struct Case {
    size_t size;
    std::vector<int> progress;
  };
  // Data arrives in 255-byte blocks and each block raises progress with the running total. For
  // example, 300 bytes give 255 and then 300, and 765 bytes give 255, 510 and 765.
  const Case cases[] = {{510, {255, 510}}, {765, {255, 510, 765}}, {300, {255, 300}}};
  for (const auto& c : cases) {
    Files files;
    const std::string body = Pattern(c.size);
    files.replies["/d/file.bin"] = HttpReply::Make(body, "200 OK", "Content-Type: application/x-bin\r\n");
    // The "sub" folder does not exist yet, and the download creates it.
    const std::string dir = vmtest::MakeTempDir("dl") + "sub";  // created on the way, one level

    TZTHTTPDownload d;
    std::vector<std::string> events;
    std::vector<int> progress;
    d.OnDownloadBegin = [&](rtl::TObject*) { events.push_back("begin"); };
    d.OnItemGetHeader = [&](rtl::TObject*, TDownLoadItem* i) {
      // The header event already carries the size from Content-Length and the Content-Type, before
      // any body bytes.
      events.push_back("header " + std::to_string(i->FileSize()) + " " + i->ContentType().toStdString());
    };
    d.OnItemDownloadBegin = [&](rtl::TObject*, TDownLoadItem*) { events.push_back("item-begin"); };
    d.OnItemDownloadProgress = [&](rtl::TObject*, TDownLoadItem*, int cur, int total) {
      EXPECT_EQ(total, static_cast<int>(c.size));
      progress.push_back(cur);
    };
    d.OnItemDownloadEnd = [&](rtl::TObject*, TDownLoadItem*) { events.push_back("item-end"); };
    d.OnDownloadEnd = [&](rtl::TObject*) { events.push_back("end"); };
    AddItem(d, files.Url("/d/file.bin"), dir, Sha(body));
    d.DownLoad();

    EXPECT_EQ(progress, c.progress) << c.size;
    EXPECT_EQ(events,
              (std::vector<std::string>{"begin", "header " + std::to_string(c.size) + " application/x-bin",
                                        "item-begin", "item-end", "end"}));
    EXPECT_TRUE(vmtest::ReadFile(dir + "/file.bin") == body);
    // Only the target is left in the folder, with no temporary file.
    EXPECT_EQ(Entries(dir), QStringList{"file.bin"});
    EXPECT_EQ(d.ErrorMsg(), "");
    auto seen = files.server.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Header("User-Agent"), "TQXWinHTTPDownload");
  }
}

TEST(DownloadTest, FailedItemLeavesTheTargetAndTheNextItemStillComes) {
  const std::string good = Pattern(400, 2);
  const std::string body = Pattern(600, 3);
  // A port no listener holds, so the connection to it fails.
  const int unused = LoopbackServer::UnusedPort();
  struct Case {
    const char* name;
    std::string path;  // what the item asks for
    HttpReply reply;
    bool rightSha;
    // Open failures have a whole message; other failures are prefixed with "Item(<url>) ".
    std::string message;  // after the "Item(<url>) " or the whole text
  };
  const Case cases[] = {
      {"digest mismatch", "/f/app.bin", HttpReply::Make(body), false, "checksum does not match."},
      {"short body", "/f/app.bin",
       HttpReply().Then(0, "HTTP/1.1 200 OK\r\nContent-Length: 600\r\n\r\n" + body.substr(0, 300)), true,
       "download is incomplete."},
      {"zero length", "/f/app.bin", HttpReply::Make(""), true, "file size is zero."},
      {"not found", "/f/app.bin", HttpReply::Make("oops", "404 Not Found"), true, "Could not open"},
      {"unreachable", "unreachable", {}, true, "Could not open"},
      {"malformed length", "/f/app.bin", HttpReply::Make(body, "200 OK", "Content-Length: twelve\r\n", true),
       true, "Could not open"},
      {"dot-dot name", "/f/..", HttpReply::Make(body), true, "file name is not allowed."},
      {"no checksum", "/f/app.bin", HttpReply::Make(body), true, "has no valid checksum."},
      {"redirect to plain http elsewhere", "/f/app.bin",
       HttpReply::Make("", "302 Found", "Location: http://192.0.2.1/f/app.bin\r\n"), true, "Could not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Files files;
    files.replies[c.path] = c.reply;
    files.replies["/f/good.bin"] = HttpReply::Make(good);
    const std::string dir = vmtest::MakeTempDir("fail");
    // The target already exists, so each case can prove that a failed item leaves it as it was.
    vmtest::WriteFile(dir + "app.bin", "old contents");

    TZTHTTPDownload d;
    // With this set, a plain-http redirect to a non-loopback address, as in the redirect case,
    // must fail to open.
    d.SetPlainHttpRedirectsToLoopbackOnly(true);
    std::vector<QString> installed;
    d.OnItemDownloadEnd = [&](rtl::TObject*, TDownLoadItem* i) { installed.push_back(i->FileName()); };
    QString url =
        c.path == "unreachable" ? QString("http://127.0.0.1:%1/f/app.bin").arg(unused) : files.Url(c.path);
    // The "no checksum" case gets an empty digest. rightSha false uses the digest of good, which
    // never matches body.
    QString sha = std::string(c.name) == "no checksum" ? QString() : c.rightSha ? Sha(body) : Sha(good);
    AddItem(d, url, dir, sha);
    AddItem(d, files.Url("/f/good.bin"), dir, Sha(good));
    d.DownLoad();

    QString expected = c.message.starts_with("Could")
                           ? "Could not open [" + url + "]"
                           : "Item(" + url + ") " + QString::fromStdString(c.message);
    // The second, good item succeeds after the failing one, yet the first failure's message
    // remains.
    EXPECT_EQ(d.ErrorMsg(), expected);  // a later success does not clear it
    EXPECT_EQ(installed, std::vector<QString>{"good.bin"});
    EXPECT_EQ(vmtest::ReadFile(dir + "app.bin"), "old contents");
    EXPECT_TRUE(vmtest::ReadFile(dir + "good.bin") == good);
    EXPECT_EQ(Entries(dir), (QStringList{"app.bin", "good.bin"}));  // no temporary file left
  }
}

// A symbolic link in the target path, whether at the file itself, at the local folder, or
// dangling, must refuse the write. Each case still fetches the file once, leaves the link in place
// and writes nothing outside.
TEST(DownloadTest, NoWriteGoesThroughASymbolicLink) {
  const std::string body = Pattern(300), good = Pattern(200, 2);
  struct Case {
    const char* name;
    std::string link;    // below the root, pointing outside
    std::string target;  // outside
    std::string localdir;
  } cases[] = {
      {"file link", "app.bin", "victim.bin", ""},
      {"folder link as the local folder", "sub", "", "sub/"},
      {"dangling link", "app.bin", "new.bin", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Files files;
    files.replies["/f/app.bin"] = HttpReply::Make(body);
    files.replies["/f/good.bin"] = HttpReply::Make(good);
    const std::string root = vmtest::MakeTempDir("root"), outside = vmtest::MakeTempDir("outside");
    if (std::string(c.name) == "file link") vmtest::WriteFile(outside + c.target, "precious");
    ASSERT_EQ(::symlink((outside + c.target).c_str(), (root + c.link).c_str()), 0);

    TZTHTTPDownload d;
    // SetRootDir gives the folder under which the links in the target path are looked for.
    d.SetRootDir(QString::fromStdString(root));
    AddItem(d, files.Url("/f/good.bin"), root, Sha(good));
    AddItem(d, files.Url("/f/app.bin"), root + c.localdir, Sha(body));
    d.DownLoad();

    EXPECT_EQ(d.ErrorMsg(), "Item(" + files.Url("/f/app.bin") + ") target path holds a symbolic link.");
    EXPECT_EQ(files.Hits("/f/app.bin"), 1);
    QStringList expectedOutside;
    if (std::string(c.name) == "file link") expectedOutside << "victim.bin";
    EXPECT_EQ(Entries(outside), expectedOutside);
    if (!expectedOutside.isEmpty()) {
      EXPECT_EQ(vmtest::ReadFile(outside + c.target), "precious");
    }
    EXPECT_TRUE(QFileInfo(QString::fromStdString(root + c.link)).isSymLink());
    EXPECT_TRUE(vmtest::ReadFile(root + "good.bin") == good);  // plain targets still come
  }
}

// Each byte comes 150 ms after the last, under the 1000 ms receive time-out, so only the 600 ms
// deadline can end the 6 s reply. It ends the whole run: good.bin is never asked for, and
// OnDownloadEnd still fires.
TEST(DownloadTest, TheDeadlineEndsARunThatATricklingServerDrawsOut) {
  const std::string good = Pattern(200, 2);
  Files files;
  HttpReply trickle;
  trickle.Then(0, "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n");
  for (int i = 0; i < 40; ++i) trickle.Then(150, "x");  // always within the read time-out
  files.replies["/f/slow.bin"] = trickle;
  files.replies["/f/good.bin"] = HttpReply::Make(good);
  const std::string dir = vmtest::MakeTempDir("slow");
  TZTHTTPDownload d;
  d.SetReceiveTimeout(1000);
  d.SetDeadline(600);
  bool ended = false;
  d.OnDownloadEnd = [&](rtl::TObject*) { ended = true; };
  AddItem(d, files.Url("/f/slow.bin"), dir, Sha(std::string(40, 'x')));
  AddItem(d, files.Url("/f/good.bin"), dir, Sha(good));
  d.DownLoad();
  EXPECT_EQ(d.ErrorMsg(), "The download ran out of time.");
  EXPECT_TRUE(ended);
  EXPECT_EQ(files.Hits("/f/good.bin"), 0);
  // The slow item leaves nothing in the folder, not even a partial or temporary file.
  EXPECT_TRUE(Entries(dir).isEmpty());
}

TEST(DownloadTest, ADownloadBelowTheRateFloorFailsAndTheNextItemStillComes) {
  const std::string good = Pattern(200, 2);
  Files files;
  HttpReply trickle;
  trickle.Then(0, "HTTP/1.1 200 OK\r\nContent-Length: 40\r\n\r\n");
  // The 40 bytes take about 4 s. The gaps never reach the receive time-out, so only the rate floor
  // set by SetMinRate can fail the item.
  for (int i = 0; i < 40; ++i) trickle.Then(100, "x");  // 10 bytes a second, never silent for long
  files.replies["/f/slow.bin"] = trickle;
  files.replies["/f/good.bin"] = HttpReply::Make(good);
  const std::string dir = vmtest::MakeTempDir("floor");
  TZTHTTPDownload d;
  d.SetReceiveTimeout(1000);
  d.SetMinRate(1000, 500);
  AddItem(d, files.Url("/f/slow.bin"), dir, Sha(std::string(40, 'x')));
  AddItem(d, files.Url("/f/good.bin"), dir, Sha(good));
  d.DownLoad();
  EXPECT_EQ(d.ErrorMsg(), "Item(" + files.Url("/f/slow.bin") + ") download is too slow.");
  EXPECT_TRUE(vmtest::ReadFile(dir + "good.bin") == good);
  EXPECT_EQ(Entries(dir), QStringList{"good.bin"});
}

TEST(DownloadTest, AReplyWithoutALengthIsReadToItsEndAndCheckedByItsDigest) {
  const std::string body = Pattern(700), small = Pattern(100, 2);
  // Wraps a body as one chunk; the size line is hexadecimal, so 700 bytes give "2bc".
  const auto chunked = [](const std::string& b) {
    char size[16];
    std::snprintf(size, sizeof size, "%zx", b.size());
    return HttpReply::Make(std::string(size) + "\r\n" + b + "\r\n0\r\n\r\n", "200 OK",
                           "Transfer-Encoding: chunked\r\n", true);
  };
  const struct {
    const char* name;
    HttpReply reply;
    bool rightSha;
    // 1 << 30 is far above the 700-byte body; 600 is below it, so those cases fail as too large.
    int most;             // the largest file taken
    std::string message;  // after "Item(<url>) "; "" when a.bin is installed
  } cases[] = {
      {"no length", HttpReply::Make(body, "200 OK", "", true), true, 1 << 30, ""},
      {"chunked", chunked(body), true, 1 << 30, ""},
      {"no length, wrong digest", HttpReply::Make(body, "200 OK", "", true), false, 1 << 30,
       "checksum does not match."},
      {"no length, over the largest file", HttpReply::Make(body, "200 OK", "", true), true, 600,
       "file is too large."},
      {"chunked, over the largest file", chunked(body), true, 600, "file is too large."},
      {"no length, nothing", HttpReply::Make("", "200 OK", "", true), true, 1 << 30, "file size is zero."},
  };
  // With no length given, the body is read to its end and accepted only by its digest and size
  // cap. Each failure leaves the old a.bin as it was, and b.bin is still fetched.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Files files;
    files.replies["/a.bin"] = c.reply;
    files.replies["/b.bin"] = HttpReply::Make(small);
    const std::string dir = vmtest::MakeTempDir("cl");
    vmtest::WriteFile(dir + "a.bin", "old");
    TZTHTTPDownload d;
    d.SetMaxFileSize(c.most);
    std::vector<QString> installed;
    d.OnItemDownloadEnd = [&](rtl::TObject*, TDownLoadItem* i) { installed.push_back(i->FileName()); };
    const QString url = files.Url("/a.bin");
    TDownLoadItem* a = AddItem(d, url, dir, c.rightSha ? Sha(body) : Sha("other"));
    AddItem(d, files.Url("/b.bin"), dir, Sha(small));
    d.DownLoad();
    EXPECT_EQ(files.Hits("/b.bin"), 1);  // the next item still comes
    EXPECT_EQ(Entries(dir), (QStringList{"a.bin", "b.bin"}));
    if (c.message.empty()) {
      EXPECT_EQ(d.ErrorMsg(), "");
      EXPECT_EQ(installed, (std::vector<QString>{"a.bin", "b.bin"}));
      EXPECT_TRUE(vmtest::ReadFile(dir + "a.bin") == body);
      // Without a Content-Length, FileSize is taken from the bytes actually received.
      EXPECT_EQ(a->FileSize(), int(body.size()));
    } else {
      EXPECT_EQ(d.ErrorMsg(), "Item(" + url + ") " + QString::fromStdString(c.message));
      EXPECT_EQ(installed, std::vector<QString>{"b.bin"});
      EXPECT_EQ(vmtest::ReadFile(dir + "a.bin"), "old");
    }
  }
}

TEST(DownloadTest, ALengthThatCannotBeRightEndsTheRun) {
  const std::string body = Pattern(300);
  // 3000000000 is above the largest 32-bit signed value, and 1000001 is one byte above the 1000000
  // cap set below.
  const std::pair<const char*, HttpReply> cases[] = {
      {"beyond an Integer", HttpReply::Make(body, "200 OK", "Content-Length: 3000000000\r\n", true)},
      {"over the largest file", HttpReply::Make(body, "200 OK", "Content-Length: 1000001\r\n", true)},
  };
  for (const auto& [name, reply] : cases) {
    SCOPED_TRACE(name);
    Files files;
    files.replies["/a.bin"] = reply;
    files.replies["/b.bin"] = HttpReply::Make(body);
    const std::string dir = vmtest::MakeTempDir("cl");
    vmtest::WriteFile(dir + "a.bin", "old");
    TZTHTTPDownload d;
    d.SetMaxFileSize(1000000);
    bool ended = false;
    d.OnDownloadEnd = [&](rtl::TObject*) { ended = true; };
    AddItem(d, files.Url("/a.bin"), dir, Sha(body));
    AddItem(d, files.Url("/b.bin"), dir, Sha(body));
    // Both cases end the whole run: OnDownloadEnd fires, b.bin is never asked for, and a.bin keeps
    // its old contents.
    d.DownLoad();  // no exception reaches the caller
    EXPECT_TRUE(ended);
    EXPECT_EQ(d.ErrorMsg(), "Item(" + files.Url("/a.bin") + ") file size is not valid.");
    EXPECT_EQ(files.Hits("/b.bin"), 0);
    EXPECT_EQ(Entries(dir), QStringList{"a.bin"});
    EXPECT_EQ(vmtest::ReadFile(dir + "a.bin"), "old");
  }
}

TEST(DownloadTest, EmptyListAndStop) {
  {
    TZTHTTPDownload d;
    int begins = 0, ends = 0;
    d.OnDownloadBegin = [&](rtl::TObject*) { ++begins; };
    d.OnDownloadEnd = [&](rtl::TObject*) { ++ends; };
    d.DownLoad();
    // An empty list still raises begin and end once each and sets this message.
    EXPECT_EQ(d.ErrorMsg(), "Could not find Item");
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(ends, 1);
  }
  // Stop from a progress handler ends the run after that block; the target stays.
  Files files;
  const std::string body = Pattern(2000);
  files.replies["/a.bin"] = HttpReply::Make(body);
  files.replies["/b.bin"] = HttpReply::Make(body);
  const std::string dir = vmtest::MakeTempDir("stop");
  vmtest::WriteFile(dir + "a.bin", "old");
  TZTHTTPDownload d;
  std::vector<int> progress;
  int stops = 0, itemEnds = 0, ends = 0;
  d.OnItemDownloadProgress = [&](rtl::TObject*, TDownLoadItem*, int cur, int) {
    progress.push_back(cur);
    // Stop is called once the second 255-byte block has arrived. No further progress follows: the
    // item is not installed, OnDownloadStop fires once, and b.bin is never requested.
    if (cur == 510) d.Stop();
  };
  d.OnDownloadStop = [&](rtl::TObject*) { ++stops; };
  d.OnItemDownloadEnd = [&](rtl::TObject*, TDownLoadItem*) { ++itemEnds; };
  d.OnDownloadEnd = [&](rtl::TObject*) { ++ends; };
  AddItem(d, files.Url("/a.bin"), dir, Sha(body));
  AddItem(d, files.Url("/b.bin"), dir, Sha(body));
  d.DownLoad();
  EXPECT_EQ(progress, (std::vector<int>{255, 510}));
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(itemEnds, 0);
  EXPECT_EQ(ends, 1);
  EXPECT_EQ(files.Hits("/b.bin"), 0);
  EXPECT_EQ(Entries(dir), QStringList{"a.bin"});
  EXPECT_EQ(vmtest::ReadFile(dir + "a.bin"), "old");
}

// A program running from the target keeps it busy; the wait for it is bounded.
TEST(DownloadTest, TargetInUseIsWaitedForWithinTheBound) {
  // Runs a copy of /bin/sleep from the target file itself, so the target is busy while the program
  // runs. A 30 s run against a 300 ms bound fails with "in use". A 0.4 s run against a 10 s bound
  // is waited out, and the file is then installed.
  const std::string body = Pattern(700);
  Files files;
  files.replies["/app.bin"] = HttpReply::Make(body);
  struct Case {
    const char* runFor;
    int bound;
    bool installed;
  };
  for (const Case c : {Case{"30", 300, false}, Case{"0.4", 10000, true}}) {
    SCOPED_TRACE(c.runFor);
    const std::string dir = vmtest::MakeTempDir("busy");
    const std::string target = dir + "app.bin";
    vmtest::WriteFile(target, vmtest::ReadFile("/bin/sleep"));
    ASSERT_EQ(::chmod(target.c_str(), 0755), 0);
    pid_t pid = 0;
    char* argv[] = {const_cast<char*>(target.c_str()), const_cast<char*>(c.runFor), nullptr};
    ASSERT_EQ(::posix_spawn(&pid, target.c_str(), nullptr, nullptr, argv, environ), 0);

    TZTHTTPDownload d;
    d.SetBusyTimeout(c.bound);
    AddItem(d, files.Url("/app.bin"), dir, Sha(body));
    // DownLoad returns before the spawned program is killed, so the outcome depends only on the
    // bound and the program's run time.
    d.DownLoad();
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    if (c.installed) {
      EXPECT_EQ(d.ErrorMsg(), "");
      EXPECT_TRUE(vmtest::ReadFile(target) == body);
    } else {
      EXPECT_EQ(d.ErrorMsg(), "Item(" + files.Url("/app.bin") + ") target file is in use.");
      EXPECT_TRUE(vmtest::ReadFile(target) == vmtest::ReadFile("/bin/sleep"));
    }
    // Either way, only the target is left in the folder, with no temporary file.
    EXPECT_EQ(Entries(dir), QStringList{"app.bin"});
  }
}

}  // namespace
