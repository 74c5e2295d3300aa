/*
 * Checks the shell and system helpers against the hermetic environment. Special folders must
 * resolve below HOME and XDG_DATA_HOME, and an association notice must run the MIME and desktop
 * database tools found on PATH. Links and desktop entries must report what they start, and
 * procedure lookups in shared libraries must be cached. The fake tools are shell scripts that
 * record their arguments in files under the temporary root, and the tests poll for those files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "QtPrint.h"
#include "TestEnv.h"
#include "common/ZT_ShellAPI.h"
#include "common/ZT_WinAPI.h"
#include "common/ZT_WinOSVer.h"

using namespace viewer;

namespace {
// A stand-in tool on PATH that records its arguments in <root>/<name>.args.
std::string FakeTool(const std::string& bin, const std::string& name) {
  const std::string out = vmtest::TempRoot() + name + ".args";
  // The script writes a .tmp file and then renames it, so the .args file appears only when
  // complete and WaitFor never reads half a line.
  vmtest::WriteFile(bin + name,
                    "#!/bin/sh\necho \"$@\" > " + out + ".tmp && mv " + out + ".tmp " + out + "\n");
  // Without the execute bit the script would not be run as a tool found on PATH.
  chmod((bin + name).c_str(), 0755);
  return out;
}
std::string WaitFor(const std::string& file) {
  // Polls 500 times at 20 ms, about ten seconds, because the tools may finish after
  // NotifyAssociationChanged returns; on timeout the empty string makes the comparison fail.
  for (int i = 0; i < 500; ++i) {
    if (QFile::exists(QString::fromStdString(file))) return vmtest::ReadFile(file);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return {};
}
}  // namespace

TEST(ZT_ShellAPI, PicturesFolderEndsWithItsSeparator) {
  // The expected paths come from the environment the hermetic setup created; an unknown folder
  // number gives an empty string.
  EXPECT_EQ(GetSpecialFolderPath(39), qEnvironmentVariable("HOME") + "/Pictures/");
  EXPECT_EQ(GetSpecialFolderPath(0x1a), qEnvironmentVariable("XDG_DATA_HOME") + "/");
  EXPECT_EQ(GetSpecialFolderPath(999), "");
}

TEST(ZT_ShellAPI, AssociationNoticeRefreshesTheDatabasesWhenTheToolsExist) {
  const QString data = qEnvironmentVariable("XDG_DATA_HOME");
  NotifyAssociationChanged();  // no databases, no tools: nothing happens

  // With both database folders present, the notice should run each tool on its folder.
  QDir().mkpath(data + "/mime/packages");
  QDir().mkpath(data + "/applications");
  const std::string bin = vmtest::MakeTempDir("bin");
  const std::string mime = FakeTool(bin, "update-mime-database");
  const std::string desktop = FakeTool(bin, "update-desktop-database");
  // Prepending bin makes the fake tools shadow any real ones of the same name.
  setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
  NotifyAssociationChanged();
  // Each tool gets one argument, its folder below XDG_DATA_HOME, followed by echo's newline.
  EXPECT_EQ(WaitFor(mime), (data + "/mime\n").toStdString());
  EXPECT_EQ(WaitFor(desktop), (data + "/applications\n").toStdString());
}

TEST(ZT_ShellAPI, LinkInfoOfSymbolicLinksAndDesktopEntries) {
  const std::string dir = vmtest::MakeTempDir("links");
  vmtest::WriteFile(dir + "target.jpg", "12345");
  // For a symbolic link, the info names the target and describes the target file itself, which
  // holds five bytes.
  ASSERT_EQ(symlink((dir + "target.jpg").c_str(), (dir + "link.jpg").c_str()), 0);
  TShellLinkInfoStruct info;
  ASSERT_TRUE(GetLinkInfo(QString::fromStdString(dir + "link.jpg"), info));
  EXPECT_EQ(info.FullPathAndNameOfFileToExecute, QString::fromStdString(dir + "target.jpg"));
  EXPECT_TRUE(info.FindData.Exists);
  EXPECT_EQ(info.FindData.FileSize, 5);

  // Only the [Desktop Entry] group counts, so the action's Exec=other is ignored; the quoted
  // program path is split from its arguments even though it contains a space.
  vmtest::WriteFile(dir + "viewer.desktop",
                    "[Desktop Entry]\nType=Application\nExec=\"" + dir +
                        "my viewer\" --full %f\nPath=/srv\n"
                        "Comment=Views pictures\nIcon=vemmix\n[Desktop Action x]\nExec=other\n");
  ASSERT_TRUE(GetLinkInfo(QString::fromStdString(dir + "viewer.desktop"), info));
  EXPECT_EQ(info.FullPathAndNameOfFileToExecute, QString::fromStdString(dir + "my viewer"));
  EXPECT_EQ(info.ParamStringsOfFileToExecute, "--full %f");
  EXPECT_EQ(info.FullPathAndNameOfWorkingDirectory, "/srv");
  EXPECT_EQ(info.Description, "Views pictures");
  EXPECT_EQ(info.FullPathAndNameOfFileContainingIcon, "vemmix");
  // The program named by the entry does not exist, so FindData reports no file.
  EXPECT_FALSE(info.FindData.Exists);

  // Neither a plain file nor a missing one counts as a link.
  EXPECT_FALSE(GetLinkInfo(QString::fromStdString(dir + "target.jpg"), info));
  EXPECT_FALSE(GetLinkInfo(QString::fromStdString(dir + "missing.lnk"), info));
}

TEST(ZT_WinAPI, ProcedureLookupIsCachedAndMissesAreReported) {
  TProcCache cache;
  // The found zlibVersion is called below to show that the cached pointer is usable.
  ASSERT_TRUE(GetProcAddressCached("libz.so.1", "zlibVersion", cache));
  void* first = cache.Proc;
  EXPECT_NE(cache.Module, nullptr);
  using Fn = const char* (*)();
  EXPECT_STRNE(reinterpret_cast<Fn>(first)(), "");
  // A second lookup through the same cache yields the same pointer.
  EXPECT_TRUE(GetProcAddressCached("libz.so.1", "zlibVersion", cache));
  EXPECT_EQ(cache.Proc, first);

  TProcCache none;
  EXPECT_FALSE(GetProcAddressCached("libz.so.1", "noSuchProcedure", none));
  TProcCache noModule;
  // A module that cannot be loaded leaves the cache's Module null.
  EXPECT_FALSE(GetProcAddressCached("libno-such-module.so", "f", noModule));
  EXPECT_EQ(noModule.Module, nullptr);

  TrimWorkingSet(0);  // this process; another one is left alone
  TrimWorkingSet(1);
  EXPECT_FALSE(WindowsVersionText().isEmpty());
}
