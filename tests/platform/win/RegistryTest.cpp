/*
 * Tests a registry emulation that keeps every key and value in one text file in the registry
 * editor's format, at TRegistry::StoreFileName(). Each test writes through TRegistry, then checks
 * the file itself, either as raw text through StoreText or as a fresh parse through ParseStore, so
 * an in-memory copy cannot hide a lost write. The RegFile tests drive ParseRegFile and
 * FormatRegFile directly. The concurrency tests start the helper program VM_REG_HELPER with fork
 * and exec, or through Child, to write at the same time, hold the store's lock, or be killed
 * partway through, and then count what reached the file.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QtPrint.h"
#include "TestEnv.h"
#include "win/RegFile.h"
#include "win/Registry.h"
#include "win/RegistryMode.h"

using namespace win;

namespace {

// Reads the file's bytes as they are now, not this process's view of the store.
std::string StoreText() { return vmtest::ReadFile(TRegistry::StoreFileName().toStdString()); }

// The store as a fresh program would read it from the file.
TRegTree ParseStore() {
  TRegTree tree;
  QString error;
  // EXPECT rather than ASSERT because gtest allows fatal assertions only in functions returning
  // void; on a failed parse the caller gets whatever the tree holds.
  EXPECT_TRUE(ParseRegFile(QByteArray::fromStdString(StoreText()), tree, error)) << error.toStdString();
  return tree;
}

// Returns the message of an ERegistryException thrown by f, or the marker "(nothing raised)" when
// f returns; tests compare against the marker to assert that a write succeeded. Exceptions of
// other types pass through and fail the test.
template <class F>
std::string RaisedMessage(F f) {
  try {
    f();
  } catch (const ERegistryException& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

}  // namespace

TEST(Registry, EveryTypeRoundTripsThroughTheFile) {
  const QString text = QString::fromUtf8("벰믹 \"quoted\" C:\\path\\");
  const QString multiLine = "line 1\nline 2";
  // Holds NUL, newline, backslash and quote bytes, which would matter if binary data were ever
  // written as text.
  const unsigned char bytes[] = {0, 1, 0x7f, 0x80, 0xff, 0x0a, 0x5c, 0x22};
  {
    TRegistry reg;
    // The trailing backslash is dropped from the key path, as CurrentPath shows next.
    ASSERT_TRUE(reg.OpenKey("Software\\Vemmix\\", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Vemmix");
    reg.WriteString("startFolder", text);
    reg.WriteString("multi", multiLine);
    // The empty name is the key's default value, written as @= in the file.
    reg.WriteString("", "default value");
    reg.WriteInteger("Left", -12345);
    reg.WriteInteger("big", 0x7fffffff);
    reg.WriteBool("onlyImage", true);
    reg.WriteBool("delAuto", false);
    ASSERT_TRUE(reg.OpenKey("Update", true));  // relative to the open key
    EXPECT_EQ(reg.CurrentPath(), "Software\\Vemmix\\Update");
    // A float is stored as the 8 bytes of the double, little-endian: 1.25 is 0x3FF4000000000000,
    // so the file holds 00,...,f4,3f and GetDataType later reports rdBinary.
    reg.WriteFloat("vemmix.exe", 1.25);
    reg.WriteFloat("third", 1.0 / 3.0);
    reg.WriteBinaryData("blob", bytes, sizeof bytes);
    reg.WriteBinaryData("empty", QByteArray());
    std::vector<unsigned char> longBlob(300);
    for (size_t i = 0; i < longBlob.size(); ++i) longBlob[i] = static_cast<unsigned char>(i * 7);
    reg.WriteBinaryData("long", longBlob.data(), static_cast<int>(longBlob.size()));
  }
  // A value of megabytes under a name longer than a line.
  const QString longName(100, QChar('n'));
  // 3 << 20 bytes is 3 MiB, filled with a varying pattern so a truncated or shifted copy would not
  // compare equal.
  QByteArray huge(3 << 20, 0);
  for (qsizetype i = 0; i < huge.size(); ++i) huge[i] = char((i * 2654435761u) >> 11);
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Vemmix\\Huge", true));
    reg.WriteBinaryData(longName, huge);
  }

  const std::string file = StoreText();
  // rfind from position 0 checks that the header is the very first line.
  EXPECT_EQ(file.rfind("Windows Registry Editor Version 5.00\n", 0), 0u);
  EXPECT_NE(file.find("[HKEY_CURRENT_USER\\Software\\Vemmix]\n"), std::string::npos);
  EXPECT_NE(file.find("\"Left\"=dword:ffffcfc7\n"), std::string::npos);
  EXPECT_NE(file.find("\"onlyImage\"=dword:00000001\n"), std::string::npos);
  EXPECT_NE(file.find("@=\"default value\"\n"), std::string::npos);
  EXPECT_NE(file.find("\"startFolder\"=\"벰믹 \\\"quoted\\\" C:\\\\path\\\\\"\n"), std::string::npos);
  EXPECT_NE(file.find("\"vemmix.exe\"=hex:00,00,00,00,00,00,f4,3f\n"), std::string::npos);

  // A fresh reading of the file gives every value back with its type.
  TRegTree tree = ParseStore();
  // The key is found with different letter case, so key lookup in the tree ignores case.
  TRegKey* k = tree.Find("HKEY_CURRENT_USER", {"software", "VEMMIX"});
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->Value("multi")->Type, REG_SZ);
  EXPECT_EQ(RegDataString(k->Value("multi")->Data), multiLine);

  TRegistry reg;
  // A leading backslash makes the path absolute from the root rather than relative to an open key.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\Vemmix"));
  EXPECT_EQ(reg.ReadString("startFolder"), text);
  EXPECT_EQ(reg.ReadString("multi"), multiLine);
  EXPECT_EQ(reg.ReadString(""), "default value");
  EXPECT_EQ(reg.ReadInteger("Left"), -12345);
  EXPECT_EQ(reg.ReadInteger("big"), 0x7fffffff);
  EXPECT_TRUE(reg.ReadBool("onlyImage"));
  EXPECT_FALSE(reg.ReadBool("delAuto"));
  EXPECT_EQ(reg.GetDataType("Left"), rdInteger);
  EXPECT_EQ(reg.GetDataType("startFolder"), rdString);
  ASSERT_TRUE(reg.OpenKey("Update", false));
  EXPECT_EQ(reg.ReadFloat("vemmix.exe"), 1.25);
  EXPECT_EQ(reg.ReadFloat("third"), 1.0 / 3.0);
  EXPECT_EQ(reg.GetDataType("third"), rdBinary);
  unsigned char back[16] = {};
  // The buffer has 16 bytes, more than the 8 stored; the call returns the data's size.
  EXPECT_EQ(reg.ReadBinaryData("blob", back, sizeof back), static_cast<int>(sizeof bytes));
  EXPECT_EQ(std::memcmp(back, bytes, sizeof bytes), 0);
  EXPECT_EQ(reg.ReadBinaryData("long").size(), 300);
  EXPECT_EQ(static_cast<unsigned char>(reg.ReadBinaryData("long")[299]), static_cast<unsigned char>(299 * 7));
  EXPECT_TRUE(reg.ValueExists("empty"));
  EXPECT_EQ(reg.GetDataSize("empty"), 0);
  // Value names come back in the order they were first written.
  EXPECT_EQ(reg.GetValueNames(), (QStringList{"vemmix.exe", "third", "blob", "empty", "long"}));
  ASSERT_TRUE(reg.OpenKey("\\Software\\Vemmix\\Huge", false));
  // Compared with == so a failure does not print two 3 MiB arrays.
  EXPECT_TRUE(reg.ReadBinaryData(longName) == huge);
}

TEST(Registry, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Vemmix", true));
  reg.WriteInteger("LastSortSequence", 1);
  reg.WriteInteger("LASTSORTSEQUENCE", 2);
  EXPECT_EQ(reg.GetValueNames(), QStringList{"LastSortSequence"});
  EXPECT_EQ(reg.ReadInteger("lastsortsequence"), 2);
  EXPECT_TRUE(reg.ValueExists("lastSortSequence"));

  ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\VEMMIX\\Update", true));
  ASSERT_TRUE(reg.OpenKey("\\software", false));
  EXPECT_EQ(reg.GetKeyNames(), QStringList{"Vemmix"});
  EXPECT_TRUE(reg.KeyExists("vemmix\\UPDATE"));
  EXPECT_NE(StoreText().find("[HKEY_CURRENT_USER\\Software\\Vemmix\\Update]"), std::string::npos);
}

TEST(Registry, WrongTypesAndMissingValuesBehaveAsTheClassLibrary) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Vemmix", true));
  reg.WriteString("s", "12");
  reg.WriteInteger("i", 7);
  reg.WriteBinaryData("b4", QByteArray(4, 'x'));

  // Reads of the wrong type throw "Invalid data type"; a 4-byte binary value is still refused as
  // an integer.
  EXPECT_EQ(RaisedMessage([&] { reg.ReadInteger("s"); }), "Invalid data type for 's'");
  EXPECT_EQ(RaisedMessage([&] { reg.ReadBool("s"); }), "Invalid data type for 's'");
  EXPECT_EQ(RaisedMessage([&] { reg.ReadString("i"); }), "Invalid data type for 'i'");
  EXPECT_EQ(RaisedMessage([&] { reg.ReadFloat("b4"); }), "Invalid data type for 'b4'");
  EXPECT_EQ(RaisedMessage([&] { reg.ReadInteger("b4"); }), "Invalid data type for 'b4'");
  EXPECT_EQ(RaisedMessage([&] { reg.ReadBinaryData("s"); }), "Invalid data type for 's'");
  char small[2];
  // A buffer smaller than the stored data makes the read throw rather than truncate.
  EXPECT_EQ(RaisedMessage([&] { reg.ReadBinaryData("b4", small, 2); }), "Failed to get data for 'b4'");

  // Missing values: integer and float reads throw, ReadString gives "", the buffer read gives 0
  // and GetDataSize gives -1.
  EXPECT_EQ(RaisedMessage([&] { reg.ReadInteger("missing"); }), "Failed to get data for 'missing'");
  EXPECT_EQ(RaisedMessage([&] { reg.ReadFloat("missing"); }), "Failed to get data for 'missing'");
  EXPECT_EQ(reg.ReadString("missing"), "");
  EXPECT_EQ(reg.ReadBinaryData("missing", small, 2), 0);
  EXPECT_EQ(reg.GetDataSize("missing"), -1);

  // A type change by a later write is what the next read sees.
  reg.WriteInteger("s", 5);
  EXPECT_EQ(reg.ReadInteger("s"), 5);
}

TEST(Registry, KeysOpenDeleteAndRefuseWritesWhereTheyMust) {
  TRegistry reg;
  // Opening a missing key without create fails and leaves no current key, so the write below is
  // refused.
  EXPECT_FALSE(reg.OpenKey("Software\\Nothing", false));
  EXPECT_FALSE(reg.HasCurrentKey());
  EXPECT_EQ(RaisedMessage([&] { reg.WriteInteger("x", 1); }), "Failed to set data for 'x'");
  EXPECT_FALSE(reg.ValueExists("x"));

  ASSERT_TRUE(reg.OpenKey("Software\\A\\B\\C", true));
  reg.WriteInteger("x", 1);
  ASSERT_TRUE(reg.OpenKey("\\Software\\A", false));
  EXPECT_EQ(reg.GetKeyNames(), QStringList{"B"});
  EXPECT_TRUE(reg.KeyExists("B\\C"));
  // The whole subtree goes; a second delete of the same key returns false and no "\B" is left in
  // the file.
  EXPECT_TRUE(reg.DeleteKey("B"));  // with everything below it
  EXPECT_FALSE(reg.KeyExists("B"));
  EXPECT_FALSE(reg.DeleteKey("B"));
  EXPECT_EQ(StoreText().find("\\B"), std::string::npos);

  // A name the file cannot hold is refused before anything is written.
  const std::string before = StoreText();
  // fromUtf16 with length 3 keeps the embedded NUL; both names are refused and the file stays byte
  // for byte the same.
  for (const QString& name : {QString::fromUtf16(u"a\0b", 3), QStringLiteral("a\nb")})
    EXPECT_EQ(RaisedMessage([&] { reg.WriteString(name, "1"); }),
              "Invalid value name '" + name.toStdString() + "'");
  EXPECT_EQ(StoreText(), before);

  reg.WriteString("v", "1");
  // Deleting ignores case; the second delete finds nothing.
  EXPECT_TRUE(reg.DeleteValue("V"));
  EXPECT_FALSE(reg.DeleteValue("v"));
  EXPECT_FALSE(reg.ValueExists("v"));

  // A read-only key refuses writes with the same message as having no key at all; CloseKey clears
  // the path.
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\Software\\A"));
  EXPECT_EQ(RaisedMessage([&] { reg.WriteString("v", "1"); }), "Failed to set data for 'v'");
  reg.CloseKey();
  EXPECT_EQ(reg.CurrentPath(), "");
  EXPECT_EQ(RaisedMessage([&] { reg.WriteString("v", "1"); }), "Failed to set data for 'v'");

  // The class view is the user's own classes.
  TRegistry classes(HKEY_CLASSES_ROOT);
  // HKEY_CLASSES_ROOT is read back through HKEY_CURRENT_USER\Software\Classes, and ".JPG" is found
  // as ".jpg".
  ASSERT_TRUE(classes.OpenKey("\\.JPG", true));
  classes.WriteString("", "Vemmix.JPG");
  TRegistry user;
  ASSERT_TRUE(user.OpenKey("Software\\Classes\\.jpg", false));
  EXPECT_EQ(user.ReadString(""), "Vemmix.JPG");

  // Other roots are kept apart under their own names.
  TRegistry machine(HKEY_LOCAL_MACHINE);
  ASSERT_TRUE(machine.OpenKey("Software\\Vemmix", true));
  machine.WriteInteger("m", 3);
  // The machine root gets its own section in the file and its value is not visible under the user
  // root.
  EXPECT_NE(StoreText().find("[HKEY_LOCAL_MACHINE\\Software\\Vemmix]\n\"m\"=dword:00000003"),
            std::string::npos);
  ASSERT_TRUE(user.OpenKey("\\Software\\Vemmix", true));
  EXPECT_FALSE(user.ValueExists("m"));
}

TEST(Registry, TwoProgramsWritingAtOnceLoseNothing) {
  constexpr int kCount = 40;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Vemmix\\Together", true));
  // Since this process already read the store, its later writes must merge the children's writes
  // rather than overwrite them.
  reg.WriteInteger("mine_before", 1);  // this process holds the store in memory now

  std::vector<pid_t> children;
  for (const char* prefix : {"a", "b"}) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      execl(VM_REG_HELPER, VM_REG_HELPER, "Software\\Vemmix\\Together", prefix,
            std::to_string(kCount).c_str(), static_cast<char*>(nullptr));
      // _exit skips the parent's exit handlers, which the forked child shares, when exec fails.
      _exit(127);
    }
    children.push_back(pid);
  }
  for (int i = 0; i < kCount; ++i) reg.WriteInteger("m" + QString::number(i), i);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  // One earlier value plus 40 each from this process and the two helpers: 121.
  EXPECT_EQ(reg.GetValueNames().size(), 1 + 3 * kCount);
  for (int i = 0; i < kCount; ++i)
    for (const char* prefix : {"a", "b", "m"}) EXPECT_EQ(reg.ReadInteger(prefix + QString::number(i)), i);
  // The file itself must hold all 121, not just this process's view.
  EXPECT_EQ(ParseStore().Find("HKEY_CURRENT_USER", {"Software", "Vemmix", "Together"})->Values().size(),
            1u + 3u * kCount);
}

TEST(Registry, DamagedStoreReadsEmptyAndIsReplacedOnlyByTheNextWrite) {
  const std::string damaged =
      "Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Vemmix]\n\"Left\"=dword:zz\n";
  vmtest::WriteFile(TRegistry::StoreFileName().toStdString(), damaged);

  TRegistry reg;
  // A store that fails to parse reads as empty.
  EXPECT_FALSE(reg.OpenKey("Software\\Vemmix", false));
  EXPECT_FALSE(reg.KeyExists("Software"));
  const std::string problem = TRegistry::StoreProblem().toStdString();
  EXPECT_NE(problem.find("damaged"), std::string::npos) << problem;
  EXPECT_NE(problem.find("line 4"), std::string::npos) << problem;
  EXPECT_NE(problem.find("registry.reg"), std::string::npos) << problem;
  EXPECT_EQ(StoreText(), damaged);  // reads leave it alone

  // The first write replaces the damaged store with one holding only the new value and keeps the
  // old text beside it at the ".damaged" name.
  ASSERT_TRUE(reg.OpenKey("Software\\Vemmix", true));  // the first change
  reg.WriteInteger("Top", 5);
  EXPECT_EQ(TRegistry::StoreProblem(), "");
  EXPECT_EQ(reg.ReadInteger("Top"), 5);
  EXPECT_FALSE(reg.ValueExists("Left"));
  EXPECT_NE(StoreText().find("\"Top\"=dword:00000005"), std::string::npos);
  EXPECT_EQ(vmtest::ReadFile(TRegistry::StoreFileName().toStdString() + ".damaged"), damaged);
}

TEST(RegFile, ReadsWhatTheRegistryEditorWrites) {
  // UTF-16 with CRLF, comments, wrapped hex, other types, deleted keys and values.
  const QString text =
      "Windows Registry Editor Version 5.00\r\n\r\n"
      "; a comment\r\n"
      "[HKEY_CURRENT_USER\\Software\\Vemmix]\r\n"
      "@=\"dflt\"\r\n"
      "\"hex\"=hex:01,02,\\\r\n  03,04\r\n"
      "\"exp\"=hex(2):25,00,41,00,25,00,00,00\r\n"
      "\"q\"=hex(b):01,00,00,00,00,00,00,00\r\n"
      "\"gone\"=-\r\n"
      "\"n\"=dword:0000001f\r\n\r\n"
      "[-HKEY_CURRENT_USER\\Software\\Old]\r\n"
      "\"ignored\"=\"x\"\r\n\r\n"
      "[HKEY_CLASSES_ROOT\\.png]\r\n"
      "@=\"pngfile\"\r\n";
  // The FF FE mark and then the string's UTF-16 units in host order, which match the mark on a
  // little-endian host.
  QByteArray bytes("\xFF\xFE", 2);
  bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
  TRegTree tree;
  QString error;
  ASSERT_TRUE(ParseRegFile(bytes, tree, error)) << error.toStdString();
  TRegKey* k = tree.Find("HKEY_CURRENT_USER", {"Software", "Vemmix"});
  ASSERT_NE(k, nullptr);
  // Five values remain: @, hex, exp, q and n; "gone"=- deleted its value.
  EXPECT_EQ(k->Values().size(), 5u);
  EXPECT_EQ(k->Value("hex")->Data, QByteArray("\x01\x02\x03\x04"));
  EXPECT_EQ(k->Value("exp")->Type, REG_EXPAND_SZ);
  EXPECT_EQ(RegDataString(k->Value("exp")->Data), "%A%");
  EXPECT_EQ(k->Value("q")->Type, REG_QWORD);
  EXPECT_EQ(k->Value("gone"), nullptr);
  // A [-...] section deletes its key, and value lines under it are not applied.
  EXPECT_EQ(tree.Find("HKEY_CURRENT_USER", {"Software", "Old"}), nullptr);
  // HKEY_CLASSES_ROOT entries land under HKEY_CURRENT_USER\Software\Classes, found here with other
  // case.
  EXPECT_NE(tree.Find("HKEY_CURRENT_USER", {"Software", "Classes", ".PNG"}), nullptr);

  // Written again and read again, nothing changes.
  const QByteArray once = FormatRegFile(tree);
  TRegTree again;
  ASSERT_TRUE(ParseRegFile(once, again, error)) << error.toStdString();
  // Writing, reading and writing again gives identical bytes.
  EXPECT_EQ(FormatRegFile(again), once);
  EXPECT_TRUE(ParseRegFile("", again, error));  // an empty file is an empty store
}

TEST(RegFile, MalformedFilesAreRefusedWithTheirLine) {
  const char* head = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\S]\n";
  struct Case {
    std::string text;
    const char* line;
  } cases[] = {
      {"REGEDIT9\n", "line 1"},
      {"Windows Registry Editor Version 5.00\n\"a\"=\"b\"\n", "line 2"},
      {std::string(head) + "\"a\"=dword:123456789\n", "line 3"},
      {std::string(head) + "\"a\"=hex:1,zz\n", "line 3"},
      {std::string(head) + "\"a\"=\"open\n", "line 3"},
      {std::string(head) + "\"a\"=\"bad \\q escape\"\n", "line 3"},
      {std::string(head) + "a=\"unquoted name\"\n", "line 3"},
      {std::string(head) + "\"a\"=word:1\n", "line 3"},
      {std::string(head) + "\"a\"=hex:01,\\\n", "line 3"},
      {std::string(head) + "[HKEY_NOWHERE\\x]\n", "line 3"},
      {std::string(head) + "[HKEY_CURRENT_USER\\x\n", "line 3"},
      // No program can write these names, and they could not be written back as they are.
      {std::string(head) + std::string("\"a\0b\"=\"x\"\n", 11), "line 3"},
      {std::string(head) + "\"a\x01\"=\"x\"\n", "line 3"},
      // Hex data: each byte one or two digits, commas between them and no more.
      {std::string(head) + "\"a\"=hex:01,02,\n", "line 3"},
      {std::string(head) + "\"a\"=hex:01,,02\n", "line 3"},
      {std::string(head) + "\"a\"=hex:012\n", "line 3"},
      {std::string(head) + "\"a\"=hex:0 1\n", "line 3"},
      {std::string(head) + "\"a\"=hex:01,\\\n  02,\\\n  ,03\n", "line 3"},
      {"\xC3\x28 not utf-8\n", "UTF-8"},
  };
  // Each case must fail, name its line (or UTF-8) in the error, and leave no key S in the tree.
  for (const Case& c : cases) {
    TRegTree tree;
    QString error;
    EXPECT_FALSE(ParseRegFile(QByteArray::fromStdString(c.text), tree, error)) << c.text;
    EXPECT_NE(error.toStdString().find(c.line), std::string::npos) << c.text << " -> " << error.toStdString();
    EXPECT_EQ(tree.Find("HKEY_CURRENT_USER", {"S"}), nullptr) << c.text;
  }
}

namespace {
// Makes sure the store file exists with one value before the lock tests change the lock file.
void WriteOneValue() {
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("Software\\Vemmix", true));
  reg.WriteInteger("x", 7);
}
}  // namespace

TEST(Registry, AnEmptyLockFileLeftByAKilledWriterIsStale) {
  WriteOneValue();
  const QString lock = TRegistry::StoreFileName() + ".lock";
  {
    QFile f(lock);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  QFile f(lock);
  ASSERT_TRUE(f.open(QIODevice::ReadWrite));
  // Backdates the empty lock file by 5 seconds so the write below finds it stale and goes ahead.
  ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-5), QFileDevice::FileModificationTime));
  f.close();
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("Software\\Vemmix", true));
  EXPECT_EQ(RaisedMessage([&] { reg.WriteInteger("x", 8); }), "(nothing raised)");
  EXPECT_EQ(reg.ReadInteger("x"), 8);
}

TEST(Registry, AStoreThatCannotBeLockedDoesNotBlameAnotherProgram) {
  WriteOneValue();
  // The lock file cannot be made (here: a folder is in its place).
  QFile::remove(TRegistry::StoreFileName() + ".lock");
  // A folder at the lock file's path makes the lock impossible; the error must not say another
  // program holds it.
  ASSERT_TRUE(QDir().mkpath(TRegistry::StoreFileName() + ".lock"));
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("Software\\Vemmix", true));
  const std::string m = RaisedMessage([&] { reg.WriteInteger("x", 9); });
  EXPECT_NE(m, "(nothing raised)");
  EXPECT_EQ(m.find("another program"), std::string::npos) << m;
}

namespace {

// The helper program as a child whose standard output the test reads.
struct Child {
  // pid and out stay -1 when pipe or fork fails, so the destructor and readers skip them.
  pid_t pid = -1;
  int out = -1;
  explicit Child(const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      // The child's stdout goes to the pipe; the test reads it through out.
      dup2(fds[1], 1);
      close(fds[0]);
      std::vector<char*> argv{const_cast<char*>(VM_REG_HELPER)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      execv(VM_REG_HELPER, argv.data());
      _exit(127);
    }
    // The parent closes the write end so reads see end of file once the child exits.
    close(fds[1]);
    out = fds[0];
  }
  // Kills and reaps a child still running, so a test that stops early leaves no helper behind
  // holding the lock.
  ~Child() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (out >= 0) close(out);
  }
  // Reads a byte at a time up to a newline, which is dropped; end of file yields what was read so
  // far, possibly "".
  std::string ReadLine() {
    std::string line;
    char c;
    while (read(out, &c, 1) == 1 && c != '\n') line += c;
    return line;
  }
  std::string ReadAll() {
    std::string all;
    char buf[4096];
    for (ssize_t n; (n = read(out, buf, sizeof buf)) > 0;) all.append(buf, size_t(n));
    return all;
  }
  // Returns the exit code, or 128 plus the signal for a killed child, or -1 if waitpid fails;
  // clears pid so the destructor does not kill a reaped process.
  int Wait() {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
};

}  // namespace

TEST(Registry, AnEmptyLockFileJustMadeDoesNotHoldAWriteUp) {
  WriteOneValue();
  // What a writer killed right after making its lock file leaves, seen at once.
  vmtest::WriteFile(TRegistry::StoreFileName().toStdString() + ".lock", "");
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("Software\\Vemmix", true));
  EXPECT_EQ(RaisedMessage([&] { reg.WriteInteger("x", 9); }), "(nothing raised)");
  EXPECT_EQ(reg.ReadInteger("x"), 9);
}

TEST(Registry, AWriterWaitsForAHolderAsLongAsItMakesProgress) {
  WriteOneValue();
  // With 400 as patience, the 1200 ms holder below holds three times as long, as the comment there
  // says.
  SetRegistryLockPatience(400);
  TRegistry reg(HKEY_CURRENT_USER);
  ASSERT_TRUE(reg.OpenKey("Software\\Vemmix", true));
  {
    // Holds the lock three times as long as the patience, counting the generation up.
    Child holder({"--hold", "1200", "50"});
    // Reading "held <pid>" ensures the holder has the lock before the write starts.
    ASSERT_EQ(holder.ReadLine(), "held " + std::to_string(holder.pid));
    // The holder changes its generation every 50 ms, so the writer keeps waiting past the patience
    // until the holder ends.
    EXPECT_EQ(RaisedMessage([&] { reg.WriteInteger("waited", 1); }), "(nothing raised)");
    EXPECT_EQ(holder.Wait(), 0);
    EXPECT_EQ(reg.ReadInteger("waited"), 1);
  }
  {
    // Holds it without changing anything: given up after the patience, naming the holder.
    Child holder({"--hold", "5000", "0"});
    ASSERT_EQ(holder.ReadLine(), "held " + std::to_string(holder.pid));
    const std::string m = RaisedMessage([&] { reg.WriteInteger("given_up", 1); });
    // The holder wrote "<pid> <generation> holder" into the lock file; the message names that
    // holder and its process.
    EXPECT_NE(m.find("locked by another program (holder, process " + std::to_string(holder.pid) + ")"),
              std::string::npos)
        << m;
    EXPECT_FALSE(reg.ValueExists("given_up"));
  }
  // The holder was killed by Child's destructor when its block ended, so the write below finds the
  // lock free.
  SetRegistryLockPatience(0);
  EXPECT_EQ(RaisedMessage([&] { reg.WriteInteger("after", 1); }), "(nothing raised)");
}

TEST(Registry, EightProgramsWritingAtOnceAllSucceedAndLoseNothing) {
  constexpr int kPrograms = 8, kCount = 250;
  {
    // A store of about 100 KB, as a long-used profile has.
    TRegistryBatch batch;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Vemmix\\Bulk", true));
    for (int i = 0; i < 2500; ++i)
      reg.WriteString("v" + QString::number(i), QString(20, QChar('a' + i % 26)));
    batch.Commit();
  }
  std::vector<std::unique_ptr<Child>> children;
  for (int p = 0; p < kPrograms; ++p)
    children.push_back(std::make_unique<Child>(std::vector<std::string>{
        "Software\\Vemmix\\Eight", "p" + std::to_string(p) + "_", std::to_string(kCount)}));
  for (auto& c : children) EXPECT_EQ(c->Wait(), 0) << c->ReadAll();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Vemmix\\Eight", false));
  // 8 programs times 250 values: 2000 names.
  EXPECT_EQ(reg.GetValueNames().size(), kPrograms * kCount);
  for (int p = 0; p < kPrograms; ++p)
    for (int i = 0; i < kCount; i += 37) EXPECT_EQ(reg.ReadInteger(QString("p%1_%2").arg(p).arg(i)), i);
}

TEST(Registry, EveryWriteAcknowledgedBeforeAKillIsThere) {
  std::vector<std::unique_ptr<Child>> children;
  for (const char* prefix : {"a", "b", "c", "d"})
    children.push_back(std::make_unique<Child>(
        std::vector<std::string>{"Software\\Vemmix\\Killed", prefix, "100000", "ack"}));
  // The kill comes while every writer is busy, however slowly the writers started.
  std::vector<std::set<int>> acked(children.size());
  for (size_t k = 0; k < children.size(); ++k) {
    // Blocks until each writer has acknowledged its first write, so all are running before the
    // kill.
    const std::string first = children[k]->ReadLine();
    ASSERT_FALSE(first.empty()) << "writer " << k << " acknowledged nothing";
    acked[k].insert(std::stoi(first));
  }
  // 200 ms of further writing, then every writer is killed mid-run.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (auto& c : children) kill(c->pid, SIGKILL);
  for (size_t k = 0; k < children.size(); ++k) {
    EXPECT_EQ(children[k]->Wait(), 128 + SIGKILL);
    // Acknowledgements still in the pipe are read after the kill; each was printed only after its
    // write returned, so every one must be in the file.
    const QStringList lines = QString::fromStdString(children[k]->ReadAll()).split('\n', Qt::SkipEmptyParts);
    for (const QString& l : lines) acked[k].insert(l.toInt());
  }
  // The file must still parse as a whole after the kills.
  const TRegTree tree = ParseStore();  // one whole file, whatever moment the kill met
  const TRegKey* key = tree.Find("HKEY_CURRENT_USER", {"Software", "Vemmix", "Killed"});
  ASSERT_TRUE(key);
  const char* prefixes[] = {"a", "b", "c", "d"};
  size_t total = 0;
  for (size_t k = 0; k < children.size(); ++k) {
    total += acked[k].size();
    for (int i : acked[k]) EXPECT_TRUE(key->Value(prefixes[k] + QString::number(i))) << prefixes[k] << i;
  }
  EXPECT_GT(total, 0u);
}

TEST(Registry, ABatchWritesOnceAtItsEndOnTopOfWhatAnotherProgramWroteMeanwhile) {
  WriteOneValue();
  const std::string before = StoreText();
  {
    TRegistryBatch batch;
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("Software\\Vemmix\\Batch", true));
    for (int i = 0; i < 50; ++i) reg.WriteInteger("b" + QString::number(i), i);
    EXPECT_EQ(reg.ReadInteger("b49"), 49) << "reads see the batch";
    // During the batch, reads see its writes but the file is unchanged.
    EXPECT_EQ(StoreText(), before) << "nothing reached the file yet";
    Child other({"Software\\Vemmix\\Batch", "o", "5"});
    ASSERT_EQ(other.Wait(), 0);
    // Values written by another program during the batch are visible to reads inside it.
    EXPECT_EQ(reg.ReadInteger("o4"), 4) << "what the other program wrote is read too";
    reg.WriteInteger("b0", 100);
    batch.Commit();
  }
  const TRegTree tree = ParseStore();
  const TRegKey* key = tree.Find("HKEY_CURRENT_USER", {"Software", "Vemmix", "Batch"});
  ASSERT_TRUE(key);
  // 50 batch values plus 5 from the other program; the earlier value x is kept and b0 holds the
  // later 100.
  EXPECT_EQ(key->Values().size(), 55u);
  EXPECT_TRUE(tree.Find("HKEY_CURRENT_USER", {"Software", "Vemmix"})->Value("x"));
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("Software\\Vemmix\\Batch", false));
  EXPECT_EQ(reg.ReadInteger("b0"), 100);
  EXPECT_EQ(reg.ReadInteger("o0"), 0);
}
