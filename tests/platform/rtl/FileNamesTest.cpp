/*
 * Checks the rtl path helpers, which split, re-extend and delimit file names. Also covers the
 * ASCII-only case rules, search and UTF-8/UTF-16 conversion of the string helpers, and file
 * existence, rename, size and folder creation on temporary files.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "rtl/SysUtils.h"

using namespace rtl;

TEST(FileNames, TakePathsApartAsTheRuntimeLibraryDoes) {
  struct Case {
    const char* path;
    const char* name;
    const char* dir;
    const char* folder;
    const char* ext;
  };
  // The extension starts at the last dot of the name part only, so "/a.b/c" has none. A leading
  // dot counts, so ".bashrc" is all extension. The directory of "/f" keeps its "/" because
  // removing it would leave nothing.
  const Case cases[] = {
      {"/a/b.txt", "b.txt", "/a/", "/a", ".txt"},
      {"/a/b.tar.gz", "b.tar.gz", "/a/", "/a", ".gz"},
      {"/a.b/c", "c", "/a.b/", "/a.b", ""},
      {"a.", "a.", "", "", "."},
      {".bashrc", ".bashrc", "", "", ".bashrc"},
      {"/x/", "", "/x/", "/x", ""},
      {"/f", "f", "/", "/", ""},
      {"name", "name", "", "", ""},
  };
  for (auto& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFilePath(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.folder) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
  }
}

TEST(FileNames, ChangeExtensionAndDelimiters) {
  EXPECT_EQ(ChangeFileExt("/a/b.jpg", ".png"), "/a/b.png");
  // With no extension present, the new one is simply appended.
  EXPECT_EQ(ChangeFileExt("/a.b/c", ".png"), "/a.b/c.png");
  EXPECT_EQ(ChangeFileExt("/a/b.jpg", ""), "/a/b");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  // An empty path becomes the root delimiter alone.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
}

TEST(Strings, CaseRulesTouchAsciiOnly) {
  // Only ASCII letters change case; the non-ASCII characters pass through untouched.
  EXPECT_EQ(UpperCase("a.jpgÄ벰"), "A.JPGÄ벰");
  EXPECT_TRUE(SameText("ABC.Jpg", "abc.jPG"));
  EXPECT_FALSE(SameText("ä", "Ä"));
  EXPECT_LT(CompareText("a", "B"), 0);
  EXPECT_EQ(StringReplace("aXbxc", "x", "-", true), "a-b-c");
  // Pos counts from 1: "lo" starts at the fourth character of "hello".
  EXPECT_EQ(Pos("lo", "hello"), 4);
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16("벰믹 😀 a")), "벰믹 😀 a");
  // One Hangul syllable takes a single UTF-16 unit. The round trip above also covers an emoji,
  // which needs a surrogate pair.
  EXPECT_EQ(Utf8ToUtf16("벰").size(), 1u);
}

TEST(Files, ExistenceAndRename) {
  std::string dir = vmtest::MakeTempDir();
  std::string a = vmtest::WriteFile(dir + "a.txt", "A");
  std::string b = vmtest::WriteFile(dir + "b.txt", "B");
  EXPECT_TRUE(FileExists(a));
  EXPECT_FALSE(FileExists(dir));
  EXPECT_TRUE(DirectoryExists(dir));
  // The existing target keeps "B", and the source a.txt stays in place for the next rename.
  EXPECT_FALSE(RenameFile(a, b)) << "a rename never replaces an existing file";
  EXPECT_EQ(vmtest::ReadFile(b), "B");
  EXPECT_TRUE(RenameFile(a, dir + "c.txt"));
  EXPECT_EQ(FileSize(dir + "c.txt"), 1);
  // Creates every missing level of the nested path in one call.
  EXPECT_TRUE(ForceDirectories(dir + "x/y/z"));
}
