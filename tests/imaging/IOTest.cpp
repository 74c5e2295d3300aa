#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>

#include "TestEnv.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInit.h"

using namespace imaging;

namespace {

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return s;
}

// One opened source of a set, with a way to read back what it holds.
struct Source {
  TIOFunctions io;
  TImagingHandle h = nullptr;
  std::function<std::string()> contents;
  std::unique_ptr<rtl::TMemoryStream> stream;
  std::string path, block;
  TMemoryHandleRec mem;
  void Close() {
    if (h) io.Close(h);
    h = nullptr;
  }
  ~Source() { Close(); }
};

struct Kind {
  const char* name;
  bool negativePositions;  // the memory set keeps a position before the block as asked
  std::function<std::unique_ptr<Source>(const std::string& initial, TOpenMode mode)> open;
};

const Kind kKinds[] = {
    {"file", false,
     [](const std::string& initial, TOpenMode mode) {
       auto s = std::make_unique<Source>();
       s->path = vmtest::MakeTempDir("io") + "f.bin";
       vmtest::WriteFile(s->path, initial);
       s->io = FileIO();
       s->h = s->io.Open(s->path.c_str(), mode);
       Source* raw = s.get();
       s->contents = [raw] {
         raw->Close();
         return vmtest::ReadFile(raw->path);
       };
       return s;
     }},
    {"stream", false,
     [](const std::string& initial, TOpenMode mode) {
       auto s = std::make_unique<Source>();
       s->stream = std::make_unique<rtl::TMemoryStream>();
       s->stream->Write(initial.data(), static_cast<int64_t>(initial.size()));
       s->stream->SetPosition(0);
       s->io = StreamIO();
       s->h = s->io.Open(s->stream.get(), mode);
       Source* raw = s.get();
       s->contents = [raw] {
         return std::string(raw->stream->Memory(), raw->stream->Memory() + raw->stream->Size());
       };
       return s;
     }},
    {"memory", true,
     [](const std::string& initial, TOpenMode mode) {
       auto s = std::make_unique<Source>();
       s->block = initial;
       InitMemoryHandle(s->mem, s->block.data(), static_cast<int32_t>(s->block.size()));
       s->io = MemoryIO();
       s->h = s->io.Open(&s->mem, mode);
       Source* raw = s.get();
       s->contents = [raw] { return raw->block; };
       return s;
     }},
};

class IOSets : public testing::TestWithParam<Kind> {};

}  // namespace

TEST_P(IOSets, ReadsSeeksAndShortReads) {
  const std::string data = Pattern(40000);
  auto s = GetParam().open(data, omReadOnly);
  const TIOFunctions& io = s->io;
  EXPECT_EQ(GetHandleSize(io, s->h), 40000);
  EXPECT_EQ(io.Seek(s->h, 10000, smFromBeginning), 10000);
  std::string buf(20000, '\0');
  ASSERT_EQ(io.Read(s->h, buf.data(), 20000), 20000);
  EXPECT_EQ(buf, data.substr(10000, 20000));
  EXPECT_EQ(io.Tell(s->h), 30000);
  // A read across the end returns what is left, then nothing.
  EXPECT_EQ(io.Seek(s->h, -5, smFromEnd), 39995);
  EXPECT_EQ(io.Read(s->h, buf.data(), 100), 5);
  EXPECT_EQ(buf.substr(0, 5), data.substr(39995));
  EXPECT_TRUE(io.Eof(s->h));
  EXPECT_EQ(io.Read(s->h, buf.data(), 100), 0);
  // Seeking past the end: the position is kept, reads give nothing.
  EXPECT_EQ(io.Seek(s->h, 100, smFromEnd), 40100);
  EXPECT_EQ(io.Read(s->h, buf.data(), 10), 0);
  EXPECT_EQ(io.Tell(s->h), 40100);
  // Before the start: memory keeps the position too, and a read there gives nothing (the
  // others stop at the start).
  const bool keeps = GetParam().negativePositions;
  EXPECT_EQ(io.Seek(s->h, -3, smFromBeginning), keeps ? -3 : 0);
  EXPECT_EQ(io.Read(s->h, buf.data(), 2), keeps ? 0 : 2);
  EXPECT_EQ(io.Seek(s->h, 7, smFromCurrent), keeps ? 4 : 9);
}

// Reads of many blocks (which the file set takes straight from the file) from any position give
// the bytes and the position that follow, and what was written before them.
TEST_P(IOSets, ReadsAcrossManyBlocks) {
  const std::string data = Pattern(100000);
  auto s = GetParam().open(data, omReadWrite);
  const TIOFunctions& io = s->io;
  std::string buf(100000, '\0');
  const struct {
    int32_t at, count;
  } cases[] = {{0, 100000}, {0, 16384},     {16384, 49152}, {100, 65000},
               {16383, 2},  {30000, 70000}, {99990, 50}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at << " + " << c.count);
    io.Seek(s->h, c.at, smFromBeginning);
    const int32_t n = io.Read(s->h, buf.data(), c.count);
    ASSERT_EQ(n, std::min(c.count, 100000 - c.at));
    EXPECT_EQ(buf.substr(0, static_cast<size_t>(n)),
              data.substr(static_cast<size_t>(c.at), static_cast<size_t>(n)));
    EXPECT_EQ(io.Tell(s->h), c.at + n);
    // The next bytes follow on.
    if (c.at + n < 100000) {
      ASSERT_EQ(io.Read(s->h, buf.data(), 1), 1);
      EXPECT_EQ(buf[0], data[static_cast<size_t>(c.at + n)]);
    }
  }
  // Bytes written and not yet flushed are read back.
  io.Seek(s->h, 20000, smFromBeginning);
  io.Write(s->h, "HELLO", 5);
  io.Seek(s->h, 16000, smFromBeginning);
  ASSERT_EQ(io.Read(s->h, buf.data(), 40000), 40000);
  EXPECT_EQ(buf.substr(4000, 5), "HELLO");
  EXPECT_EQ(buf.substr(4005, 100), data.substr(20005, 100));
}

TEST_P(IOSets, PartialOverwriteKeepsTheRest) {
  const std::string data = Pattern(1000);
  auto s = GetParam().open(data, omReadWrite);
  s->io.Seek(s->h, 100, smFromBeginning);
  EXPECT_EQ(s->io.Write(s->h, "HELLO", 5), 5);
  std::string expect = data;
  expect.replace(100, 5, "HELLO");
  EXPECT_EQ(s->contents(), expect);
}

INSTANTIATE_TEST_SUITE_P(Imaging, IOSets, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<Kind>& p) { return std::string(p.param.name); });

TEST(ImagingIO, FixedMemoryBlockReportsWritesThatDoNotFit) {
  char block[10] = {};
  TMemoryHandleRec m;
  InitMemoryHandle(m, block, 10);
  const TIOFunctions& io = MemoryIO();
  io.Seek(&m, 8, smFromBeginning);
  char five[5] = {1, 2, 3, 4, 5};
  EXPECT_EQ(io.Read(&m, five, 5), 2);
  io.Seek(&m, 8, smFromBeginning);
  EXPECT_FALSE(m.WriteOverflow);
  EXPECT_EQ(io.Write(&m, "abcde", 5), 2);
  EXPECT_TRUE(m.WriteOverflow);
  EXPECT_EQ(std::string(block + 8, 2), "ab");
  // Positions are kept as asked; outside the block nothing is read or written.
  EXPECT_EQ(io.Seek(&m, -4, smFromBeginning), -4);
  EXPECT_EQ(io.Read(&m, five, 5), 0);
  EXPECT_EQ(io.Write(&m, "abcde", 5), 0);
  EXPECT_EQ(io.Seek(&m, -1000, smFromCurrent), -1004);
  EXPECT_EQ(io.Seek(&m, 2, smFromEnd), 12);
  EXPECT_EQ(io.Read(&m, five, 5), 0);
  EXPECT_FALSE(io.Eof(&m));
  EXPECT_EQ(io.Seek(&m, INT32_MAX, smFromCurrent), INT32_MAX);
  EXPECT_EQ(io.Read(&m, five, 5), 0);
  EXPECT_EQ(std::string(block, 10), std::string("\0\0\0\0\0\0\0\0ab", 10));
}

TEST(ImagingIO, CreatedFileCanBePatchedAfterWriting) {
  std::string path = vmtest::MakeTempDir("io") + "out.bin";
  const TIOFunctions& io = FileIO();
  TImagingHandle h = io.Open(path.c_str(), omCreate);
  const std::string body = Pattern(50000);
  io.Write(h, "XXXX", 4);
  io.Write(h, body.data(), static_cast<int32_t>(body.size()));
  io.Seek(h, 0, smFromBeginning);
  io.Write(h, "HEAD", 4);  // a codec patching its header at the end
  io.Close(h);
  EXPECT_EQ(vmtest::ReadFile(path), "HEAD" + body);
}

TEST(ImagingIO, OpeningAMissingFileRaisesTheOpenError) {
  EXPECT_THROW(FileIO().Open("/nonexistent/folder/x.bin", omReadOnly), rtl::EFOpenError);
}

TEST(ImagingIO, BufferedStreamBlocks) {
  rtl::TMemoryStream ms;
  const std::string data = Pattern(40000);
  ms.Write(data.data(), 40000);
  {
    TBufferedStream bs(ms);
    bs.Seek(10000, 0);
    std::string buf(20000, '\0');
    EXPECT_EQ(bs.Read(buf.data(), 20000), 20000);
    EXPECT_EQ(buf, data.substr(10000, 20000));
    bs.Seek(0, 2);
    EXPECT_EQ(bs.Read(buf.data(), 10), 0);
    EXPECT_THROW(bs.Seek(0, 3), rtl::Exception);
    try {
      bs.Seek(0, 3);
    } catch (const rtl::Exception& e) {
      EXPECT_EQ(e.Message(), "TBufferedStream.Seek: invalid origin");
    }
  }
  rtl::TMemoryStream out;
  {
    TBufferedStream bs(out);
    std::string block = Pattern(16384);
    EXPECT_EQ(bs.Write(block.data(), 16384), 16384);
    // A full block is flushed at once.
    EXPECT_EQ(out.Size(), 16384);
    EXPECT_EQ(bs.Position(), 16384);
    bs.Write("tail", 4);
    bs.Close();
    EXPECT_EQ(out.Size(), 16388);
    EXPECT_EQ(out.Position(), 16388);
  }
}

TEST(ImagingIO, TextLinesEndAtEachLineBreak) {
  std::string text = "abc\n\nd";
  TMemoryHandleRec m;
  InitMemoryHandle(m, text.data(), static_cast<int32_t>(text.size()));
  const TIOFunctions& io = MemoryIO();
  std::string line;
  ASSERT_TRUE(ReadTextLine(io, &m, line, false));
  EXPECT_EQ(line, "abc");
  EXPECT_EQ(m.Position, 4);
  ASSERT_TRUE(ReadTextLine(io, &m, line, false));
  EXPECT_EQ(line, "");
  EXPECT_EQ(m.Position, 5);
  // "d" then the end of the source: no line end, position restored.
  EXPECT_FALSE(ReadTextLine(io, &m, line, false));
  EXPECT_EQ(m.Position, 5);

  std::string crlf = "ab\r\ncd\r\n";
  InitMemoryHandle(m, crlf.data(), static_cast<int32_t>(crlf.size()));
  ASSERT_TRUE(ReadTextLine(io, &m, line, false));
  EXPECT_EQ(line, "ab");
  // CR and LF each end a line: the LF of the pair gives an empty line next.
  ASSERT_TRUE(ReadTextLine(io, &m, line, false));
  EXPECT_EQ(line, "");
}

// A failed load or save names the kind of source and the codec, never an address.
TEST(ImagingIO, LoadErrorsSayWhatFailedWithoutAnAddress) {
  InitializeImaging();
  TImageFileFormat* png = FindImageFileFormatByExt("png");
  TImageFileFormat* gif = FindImageFileFormatByExt("gif");
  ASSERT_TRUE(png && gif);
  // A PNG signature and a header chunk of no picture.
  std::string bad("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\0\0\0\0\0\0\x08\x02\0\0\0\0\0\0\0", 33);
  auto failure = [](const std::function<void()>& load) {
    try {
      load();
    } catch (const EImagingError& e) {
      return e.Message();
    }
    return std::string("no error");
  };
  TDynImageDataArray images;
  rtl::TMemoryStream stream;
  stream.WriteBuffer(bad.data(), static_cast<int64_t>(bad.size()));
  const struct {
    std::string message, starts;
  } cases[] = {
      {failure([&] {
         stream.SetPosition(0);
         png->LoadFromStream(stream, images);
       }),
       "Error while loading images from a stream (file format: png). Exception Message: "},
      {failure([&] { png->LoadFromMemory(bad.data(), static_cast<int32_t>(bad.size()), images); }),
       "Error while loading images from memory (33 Bytes) (file format: png). Exception Message: "},
      {failure([&] {
         stream.SetPosition(0);
         gif->LoadFromStream(stream, images);
       }),
       "Error while loading images from a stream (file format: gif). Exception Message: The stream does not "
       "contain a valid image in \"Graphics Interchange Format\" format."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.message.rfind(c.starts, 0), 0u) << c.message;
    EXPECT_FALSE(std::regex_search(c.message, std::regex("[0-9A-Fa-f]{8}"))) << c.message;
  }
  EXPECT_TRUE(images.empty());
  FinalizeImaging();
}
