/*
 * Runs one stream contract against both TMemoryStream and TFileStream through a parameterised
 * fixture. Then checks the errors raised when opening a file fails, and TMemoryStream's save,
 * load, copy and zero-filled growth.
 */
#include <gtest/gtest.h>

#include <memory>

#include "TestEnv.h"
#include "rtl/Exceptions.h"
#include "rtl/Streams.h"

using namespace rtl;

// The same behaviour is expected of every stream kind.
class StreamKinds : public ::testing::TestWithParam<const char*> {
protected:
  // Each call gets a new temporary folder, so file-backed runs never share a file.
  std::unique_ptr<TStream> Make() {
    if (std::string(GetParam()) == "memory") return std::make_unique<TMemoryStream>();
    return std::make_unique<TFileStream>(vmtest::MakeTempDir() + "s.bin", fmCreate);
  }
};

// From position 6 of 11 bytes, Read(16) returns the 5 remaining bytes, and a read at the end
// returns 0 rather than throwing. ReadBuffer from 9 finds only 2 of the 4 bytes it needs and
// throws. Seek(-5, soEnd) gives 11 - 5 = 6.
TEST_P(StreamKinds, WriteSeekReadAndShortReads) {
  auto s = Make();
  s->WriteBuffer("hello world", 11);
  EXPECT_EQ(s->Size(), 11);
  EXPECT_EQ(s->Position(), 11);
  s->SetPosition(6);
  char buf[16] = {};
  EXPECT_EQ(s->Read(buf, 16), 5) << "a short read returns what there is";
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(s->Read(buf, 4), 0);
  s->SetPosition(9);
  EXPECT_THROW(s->ReadBuffer(buf, 4), EReadError);
  EXPECT_EQ(s->Seek(-5, soEnd), 6);
  s->SetSize(3);
  EXPECT_EQ(s->Size(), 3);
}

INSTANTIATE_TEST_SUITE_P(All, StreamKinds, ::testing::Values("memory", "file"));

TEST(FileStream, OpenErrorsNameTheFile) {
  try {
    TFileStream f("/nonexistent/x.bin", fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_NE(e.Message().find("Cannot open file \"/nonexistent/x.bin\""), std::string::npos);
  }
  EXPECT_THROW(TFileStream("/nonexistent/x.bin", fmCreate), EFCreateError);
  // Opening a folder as a file raises the same open error.
  EXPECT_THROW(TFileStream(vmtest::MakeTempDir(), fmOpenRead), EFOpenError);
}

TEST(MemoryStream, FileRoundTripAndCopy) {
  std::string dir = vmtest::MakeTempDir();
  TMemoryStream m;
  m.WriteBuffer("abc", 3);
  m.SaveToFile(dir + "m.bin");
  TMemoryStream n;
  n.LoadFromFile(dir + "m.bin");
  ASSERT_EQ(n.Size(), 3);
  TMemoryStream c;
  // With a count of 0 the whole of n is copied, as the three-byte check shows.
  c.CopyFrom(n, 0);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(c.Memory()), 3), "abc");
  // Writing at 10 in a 3-byte stream gives a size of 11, with bytes 3 to 9 zero; byte 5 is
  // sampled.
  c.SetPosition(10);
  c.WriteBuffer("z", 1);
  EXPECT_EQ(c.Size(), 11) << "writing past the end grows the stream, zero-filled";
  EXPECT_EQ(c.Memory()[5], 0);
}
