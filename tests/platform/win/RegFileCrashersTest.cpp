// Settings files that once came back from a write other than they were read
// (tests/crashers/regfile/, also replayed through the parser's fuzz target).
#include <gtest/gtest.h>

#include <string>

#include "TestEnv.h"
#include "win/RegFile.h"

using namespace win;

namespace {

QByteArray Crasher(const char* name) {
  return QByteArray::fromStdString(
      vmtest::ReadFile(std::string(VM_TEST_DATA_DIR) + "/../crashers/regfile/" + name));
}

}  // namespace

// Two value names of a UTF-16 file apart only by unpaired surrogates would be one name once the
// store is written as UTF-8, and one value would be lost: such a file is damaged.
TEST(RegFileCrashers, UnpairedSurrogatesInAUtf16FileAreRefused) {
  TRegTree tree;
  QString error;
  EXPECT_FALSE(ParseRegFile(Crasher("utf16-names-apart-by-unpaired-surrogates.reg"), tree, error));
  EXPECT_EQ(error, "the file is not valid UTF-16 text");
}

// A text value whose UTF-16 holds an unpaired surrogate keeps every byte through a write.
TEST(RegFileCrashers, ATextValueThatIsNotValidUtf16KeepsItsBytes) {
  TRegTree tree;
  QString error;
  ASSERT_TRUE(ParseRegFile(Crasher("text-with-unpaired-surrogate.reg"), tree, error)) << error.toStdString();
  const QByteArray bytes("A\0\0\xD8\0\0", 6);
  ASSERT_EQ(tree.Find("HKEY_CURRENT_USER", {"Software", "Vemmix"})->Value("Bin")->Data, bytes);
  const QByteArray written = FormatRegFile(tree);
  EXPECT_TRUE(written.contains("\"Bin\"=hex(1):41,00,00,d8,00,00\n")) << written.toStdString();
  TRegTree again;
  ASSERT_TRUE(ParseRegFile(written, again, error)) << error.toStdString();
  const TRegValue* v = again.Find("HKEY_CURRENT_USER", {"Software", "Vemmix"})->Value("Bin");
  EXPECT_EQ(v->Type, REG_SZ);
  EXPECT_EQ(v->Data, bytes);
}
