/*
 * Tests the emulated window-class rendezvous, the checks on other processes, launching a system
 * tool and special-folder lookup, all on a POSIX host. Helper forks the helper executable with its
 * stdout piped and blocks until the child's first answer. A test therefore knows whether the child
 * won the lock before it probes FindWindow, ProcessIsExpected and TerminateProcess against it.
 * ForgeLock writes a lock file the way a holder leaves it, so the lookup can be handed a dead,
 * zero or foreign pid without running one. Helper's destructor kills and reaps its child, so no
 * holder of a class outlives its test.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QFile>
#include <QSysInfo>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>

#include "QtPrint.h"
#include "TestEnv.h"
#include "win/Process.h"
#include "win/SpecialFolders.h"
#include "win/WindowLock.h"

using namespace win;

namespace {

// A running window helper holding the lock of className; killed at the end.
struct Helper {
  // Stays -1 when pipe or fork fails. The destructor only kills a positive pid, so such a failure
  // leaves nothing to signal.
  pid_t pid = -1;
  // The helper's first output, "ready\n" or "refused\n" from a working helper; it stays empty when
  // the read returns nothing.
  std::string said;
  explicit Helper(const char* className) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      // The child's stdout becomes the pipe's write end, so the helper's printf arrives in the
      // parent's read.
      dup2(fds[1], 1);
      execl(VM_WINDOW_HELPER, VM_WINDOW_HELPER, className, static_cast<char*>(nullptr));
      // Reached only when execl fails. _exit skips the stdio buffers and atexit handlers copied
      // from the test process.
      _exit(127);
    }
    // The parent drops its write end. Otherwise a child that dies without writing would leave the
    // read below blocked forever instead of returning 0.
    close(fds[1]);
    char buf[16];
    // This blocks until the helper has printed its single flushed line, that is, until it either
    // holds the lock or was refused; 16 bytes is enough for either word.
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n > 0) said.assign(buf, static_cast<size_t>(n));
    close(fds[0]);
  }
  ~Helper() {
    if (pid > 0) {
      // SIGKILL is needed because the helper loops on pause() forever. waitpid reaps it so the pid
      // is not left as a zombie.
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
};

// Writes a lock file as a holder with pid would have left it.
void ForgeLock(const QString& className, long pid) {
  // The lock file is <rendezvous folder>/<class>.lock and holds three lines: pid, a program name
  // and this machine's host name. Only the pid varies between the forged cases.
  vmtest::WriteFile((RendezvousFolder() + "/" + className + ".lock").toStdString(),
                    std::to_string(pid) + "\nsomeapp\n" + QSysInfo::machineHostName().toStdString() + "\n");
}

// Returns the pid of a child that has already exited and been reaped, so the lock lookup finds no
// such process.
pid_t DeadPid() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

}  // namespace

TEST(WindowRendezvous, FindsTheLiveHolderVerifiesItAndTerminatesIt) {
  Helper viewer("TVM_Main_Form");
  ASSERT_EQ(viewer.said, "ready\n");

  // FindWindow resolves the class through its lock file to a handle, and GetWindowThreadProcessId
  // maps that handle back to the holder's pid, which must be the helper child.
  HWND wnd = FindWindow("TVM_Main_Form");
  ASSERT_NE(wnd, 0u);
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(viewer.pid));
  EXPECT_TRUE(ProcessIsExpected(pid, {VM_WINDOW_HELPER}));
  // ProcessIsExpected takes a list of candidates. This list matches the helper through its
  // base-name entry, although the other entry's path does not exist.
  EXPECT_TRUE(ProcessIsExpected(pid, {"/nowhere/vemmix", "win_window_helper"}));
  EXPECT_FALSE(ProcessIsExpected(pid, {"/usr/bin/vemmix", "vemmix"}));  // another executable

  // The folder is private, never /tmp itself.
  const QString dir = RendezvousFolder();
  EXPECT_TRUE(dir.startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR"))) << dir.toStdString();
  struct stat st {};
  ASSERT_EQ(stat(QFile::encodeName(dir).constData(), &st), 0);
  // Only the permission bits are compared, so the folder must be readable and writable by its
  // owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A second holder of the same class is refused while the first lives.
  Helper second("TVM_Main_Form");
  EXPECT_EQ(second.said, "refused\n");

  // Ends the holder through the emulated TerminateProcess, then reaps it here. A signalled exit
  // status shows that the call killed it.
  ASSERT_TRUE(TerminateProcess(pid, 0));
  int status = 0;
  ASSERT_EQ(waitpid(viewer.pid, &status, 0), viewer.pid);
  // The child is already reaped, so the destructor must not kill that pid again.
  viewer.pid = -1;
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(FindWindow("TVM_Main_Form"), 0u);  // the lock it left names a dead process

  Helper next("TVM_Main_Form");  // and is taken over by the next holder
  EXPECT_EQ(next.said, "ready\n");
}

// A lock taken beside the caller's work holds once it is asked for, and others find it.
TEST(WindowRendezvous, ALockTakenBesideIsFoundOnceHeld) {
  // With the second argument true, this test process itself holds the lock, so the lookup yields
  // getpid(). A second lock on the class is still refused, even within the same process.
  TWindowClassLock lock(QStringLiteral("VM_Beside_Test"), true);
  ASSERT_TRUE(lock.IsLocked());
  DWORD pid = 0;
  GetWindowThreadProcessId(FindWindow(QStringLiteral("VM_Beside_Test")), &pid);
  EXPECT_EQ(pid, static_cast<DWORD>(getpid()));
  TWindowClassLock second(QStringLiteral("VM_Beside_Test"), true);
  EXPECT_FALSE(second.IsLocked());
}

TEST(WindowRendezvous, RefusesDeadOtherUsersAndMalformedHolders) {
  // No Helper is alive at this point, so a missing or stale lock must yield 0. A class name
  // containing a path step, and an empty one, must also never resolve.
  EXPECT_EQ(FindWindow("TVM_Main_Form"), 0u);  // nothing holds it
  EXPECT_EQ(FindWindow("../TVM_Main_Form"), 0u);
  EXPECT_EQ(FindWindow(""), 0u);

  const pid_t dead = DeadPid();
  ForgeLock("TVM_Main_Form", dead);
  EXPECT_EQ(FindWindow("TVM_Main_Form"), 0u);
  EXPECT_FALSE(ProcessIsExpected(static_cast<DWORD>(dead), {VM_WINDOW_HELPER}));

  // Pid 0, like 1 and -1 below, must be neither found nor terminated; for kill() these would mean
  // a process group, init, or every process.
  ForgeLock("TVM_Main_Form", 0);
  EXPECT_EQ(FindWindow("TVM_Main_Form"), 0u);
  EXPECT_FALSE(TerminateProcess(0));
  EXPECT_FALSE(TerminateProcess(1));
  EXPECT_FALSE(TerminateProcess(static_cast<DWORD>(-1)));

  // A process of another user, even one running this very executable.
  pid_t other = -1;
  // As root, a child drops to another uid and waits, and the 100 ms sleep gives it time to do so.
  // Without root, pid 1 stands in when another user owns it; otherwise the test is skipped.
  if (getuid() == 0) {
    other = fork();
    if (other == 0) {
      if (setuid(65534) != 0) _exit(1);
      for (;;) pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } else {
    struct stat st {};
    if (stat("/proc/1", &st) != 0 || st.st_uid == getuid()) GTEST_SKIP() << "no process of another user";
  }
  const pid_t foreign = other > 0 ? other : 1;
  ForgeLock("TVM_Main_Form", foreign);
  EXPECT_EQ(FindWindow("TVM_Main_Form"), 0u);
  EXPECT_FALSE(ProcessBelongsToUser(static_cast<DWORD>(foreign)));
  char self[4096];
  // readlink does not terminate the buffer, so n is passed as the length below.
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  // Even with this test binary's own path listed, a process of another user is not expected.
  EXPECT_FALSE(ProcessIsExpected(static_cast<DWORD>(foreign), {QString::fromUtf8(self, n)}));
  if (other > 0) {
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
  }
}

// Puts a fake regsvr32 first on PATH. It writes each argument in brackets to a temporary file and
// renames it, so the poll below never reads a half-written file.
TEST(SystemTool, StartsByNameFromPathWithoutWaitingAndOnlyWhenPresent) {
  const std::string bin = vmtest::MakeTempDir("bin");
  const std::string out = vmtest::TempRoot() + "regsvr32.args";
  vmtest::WriteFile(bin + "regsvr32", "#!/bin/sh\nfor a in \"$@\"; do echo \"[$a]\"; done > " + out +
                                          ".tmp\nmv " + out + ".tmp " + out + "\n");
  chmod((bin + "regsvr32").c_str(), 0755);
  const std::string path = bin + ":" + std::getenv("PATH");
  setenv("PATH", path.c_str(), 1);

  // StartSystemTool returns without waiting for the tool. The loop polls every 20 ms, 500 times,
  // for up to about 10 s.
  ASSERT_TRUE(StartSystemTool("regsvr32", {"/s", "/opt/my apps/shellext.dll"}));
  std::string got;
  for (int i = 0; i < 500 && got.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    got = vmtest::ReadFile(out);
  }
  // The path containing a space arrives as one argument, so no shell splits the arguments on the
  // way.
  EXPECT_EQ(got, "[/s]\n[/opt/my apps/shellext.dll]\n");

  EXPECT_FALSE(StartSystemTool("no-such-tool-here", {}));
  // A path is refused even though the file exists and is executable; only a bare name is looked up
  // on PATH.
  EXPECT_FALSE(StartSystemTool(QString::fromStdString(bin + "regsvr32"), {}));  // a name, not a path
}

TEST(SpecialFolders, ComeFromTheXdgPlaces) {
  const QString home = qEnvironmentVariable("HOME");
  // CSIDL values map to XDG places. Pictures defaults to $HOME/Pictures, and an unknown CSIDL such
  // as 12345 yields an empty string.
  EXPECT_EQ(SHGetSpecialFolderPath(CSIDL_MYPICTURES), home + "/Pictures");
  EXPECT_EQ(SHGetSpecialFolderPath(CSIDL_APPDATA), qEnvironmentVariable("XDG_DATA_HOME"));
  EXPECT_EQ(SHGetSpecialFolderPath(CSIDL_PROFILE), home);
  EXPECT_EQ(SHGetSpecialFolderPath(12345), "");

  // A user-dirs.dirs entry overrides the default, with $HOME expanded. The folder it names is only
  // reported, never created.
  vmtest::WriteFile(qEnvironmentVariable("XDG_CONFIG_HOME").toStdString() + "/user-dirs.dirs",
                    "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
  EXPECT_EQ(SHGetSpecialFolderPath(CSIDL_MYPICTURES), home + "/Bilder");
  EXPECT_FALSE(QFile::exists(home + "/Bilder"));  // nothing is created
}
