// Windows metafiles and JPEG XR through the picture classes, decoded by the picture decoder
// program; its failures (a crash, a hang, a missing program, a damaged reply) end in
// EInvalidGraphic while this process carries on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "decoder/DecoderProtocol.h"
#include "imaging/ImagingLimits.h"
#include "rtl/Streams.h"
#include "vcl/DecoderProcess.h"
#include "vcl/Graphics.h"
#include "vcl/Metafile.h"
#include "vcl/WICImage.h"

using namespace vcl;

namespace {

const std::string kData = std::string(VM_TEST_DATA_DIR) + "/";
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kWhite = 0xFFFFFFFFu;

uint32_t Pixel(const TBitmap& b, int x, int y) {
  uint32_t v = 0;
  b.ReadPixels(y, x, 1, &v);
  return v;
}

// The graphic drawn as the views and the printout draw it: onto a bitmap of its size.
std::unique_ptr<TBitmap> Drawn(TGraphic& g) {
  auto b = std::make_unique<TBitmap>();
  b->SetPixelFormat(pf32bit);
  b->SetSize(g.Width(), g.Height());
  g.Draw(b->Canvas(), rtl::Rect(0, 0, g.Width(), g.Height()));
  return b;
}

void ExpectRects(const TBitmap& b, int tolerance) {
  ASSERT_EQ(b.Width(), 64);
  ASSERT_EQ(b.Height(), 48);
  const struct {
    int x, y;
    uint32_t colour;
  } points[] = {{2, 2, kRed},    {29, 21, kRed},  {34, 26, kBlue},
                {61, 45, kBlue}, {48, 8, kWhite}, {8, 40, kWhite}};
  for (const auto& p : points) {
    const uint32_t got = Pixel(b, p.x, p.y);
    for (int shift : {0, 8, 16}) {
      const int a = int(got >> shift & 0xFF), w = int(p.colour >> shift & 0xFF);
      EXPECT_LE(std::abs(a - w), tolerance) << std::hex << got << " at " << std::dec << p.x << "," << p.y;
    }
  }
}

// The decoder program's stand-in, started under the name of what it is to do.
std::string StandIn(const std::string& mode) {
  const std::string path = vmtest::MakeTempDir() + mode;
  EXPECT_EQ(::symlink(VM_DECODER_STANDIN, path.c_str()), 0);
  return path;
}

std::string Reason(decoder::TReason r) { return decoder::ReasonText(r); }

class DecoderPictures : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterStandardGraphicClasses();
    // However busy the machine, no decoder here meets the time limit unless a test means it to.
    SetDecoderTimeLimit(600000);
  }
  void TearDown() override {
    SetDecoderProgram("");
    SetDecoderTimeLimit(0);
    imaging::SetMaxImagePixels(0);
  }
  static std::string MessageOf(const std::string& path) {
    TPicture p;
    try {
      p.LoadFromFile(path);
    } catch (const EInvalidGraphic& e) {
      return e.Message();
    }
    return "(loaded)";
  }
};

TEST_F(DecoderPictures, MetafilesAndJpegXrShowTheirPixelsAtTheirOwnSize) {
  const struct {
    const char* file;
    const TGraphicClassInfo* cls;
    int tolerance;
  } cases[] = {
      {"metafile/rects.wmf", &TMetafile::ClassInfo(), 0},  // placeable header: 64 x 48 units at 96 per inch
      {"metafile/rects_plain.wmf", &TMetafile::ClassInfo(), 0},  // no frame: the window's logical units
      // Frames away from (0,0): a drawing program's placeable box at (-1440,-720), and a window
      // origin of (1000,2000) without one; libwmf's own SVG writer draws both as rects.wmf.
      {"metafile/offset_placeable.wmf", &TMetafile::ClassInfo(), 0},
      {"metafile/offset_plain.wmf", &TMetafile::ClassInfo(), 0},
      {"metafile/rects.emf", &TMetafile::ClassInfo(), 0},  // frame in 0.01 mm
      // Headers the metafile library refuses as they stand: a description of the program alone
      // where the header's extensions would be (as fig2dev writes it), too few object handles.
      {"metafile/described.emf", &TMetafile::ClassInfo(), 0},
      {"metafile/few_handles.emf", &TMetafile::ClassInfo(), 0},
      // Boxes from their bottom-right corners, which the library writes with negative sizes.
      {"metafile/reversed.emf", &TMetafile::ClassInfo(), 0},
      {"jxr/rects.wdp", &TWICImage::ClassInfo(), 0},
      {"jxr/rects_lossy.wdp", &TWICImage::ClassInfo(), 16},
  };
  // The file associations take what the picture classes read.
  for (const char* ext : {"wmf", "emf", "wdp"}) EXPECT_TRUE(TPicture::GraphicClassForExtension(ext)) << ext;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TPicture p;
    p.LoadFromFile(kData + c.file);
    ASSERT_NE(p.Graphic(), nullptr);
    EXPECT_EQ(&p.Graphic()->ClassType(), c.cls);
    EXPECT_EQ(p.Width(), 64);
    EXPECT_EQ(p.Height(), 48);
    EXPECT_FALSE(p.Graphic()->Empty());
    ExpectRects(*Drawn(*p.Graphic()), c.tolerance);
    TBitmap assigned;
    assigned.Assign(p.Graphic());  // how the views and "save as" take the picture
    ExpectRects(assigned, c.tolerance);
  }
}

TEST_F(DecoderPictures, MetafilesDrawTheirTextAndBitmaps) {
  // Fonts and image decoding are what the decoder reads and runs besides the file; text given
  // as glyph numbers has the library look up the font's file through the font configuration.
  for (const char* file : {"metafile/text.wmf", "metafile/text.emf", "metafile/glyphs.emf"}) {
    SCOPED_TRACE(file);
    TPicture p;
    p.LoadFromFile(kData + file);
    TBitmap b;
    b.Assign(p.Graphic());
    ASSERT_EQ(b.Width(), 160);
    ASSERT_EQ(b.Height(), 48);
    EXPECT_EQ(Pixel(b, 155, 46), 0xFF00A000u) << std::hex << Pixel(b, 155, 46) << ": the bitmap";
    int dark = 0;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 160; ++x) {
        const uint32_t v = Pixel(b, x, y);
        dark += (v >> 16 & 0xFF) < 0x50 && (v >> 8 & 0xFF) < 0x50 && (v & 0xFF) < 0x50 ? 1 : 0;
      }
    EXPECT_GT(dark, 40) << "the text";
  }
}

TEST_F(DecoderPictures, MetafilesDrawHatchedBrushesAsHatches) {
  // Each file: three 32 x 32 boxes of blue hatches over a yellow opaque background, and below
  // them the same brushes over a transparent one, through which a green box shows.
  enum TLines { Rows = 1, Columns = 2, Falling = 4, Rising = 8 };
  const struct {
    const char* file;
    int lines[3];
  } cases[] = {
      {"metafile/hatch_lines.emf", {Rows, Columns, Rows | Columns}},
      {"metafile/hatch_diagonal.emf", {Falling, Rising, Falling | Rising}},
      {"metafile/hatch_lines.wmf", {Rows, Columns, Rows | Columns}},
      {"metafile/hatch_diagonal.wmf", {Falling, Rising, Falling | Rising}},
  };
  auto near = [](uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
      if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > 24) return false;
    return true;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TPicture p;
    p.LoadFromFile(kData + c.file);
    TBitmap b;
    b.Assign(p.Graphic());
    ASSERT_EQ(b.Width(), 96);
    ASSERT_EQ(b.Height(), 64);
    for (int box = 0; box < 6; ++box) {
      const int left = 32 * (box % 3), top = 32 * (box / 3), lines = c.lines[box % 3];
      const uint32_t gap = top == 0 ? 0xFFFFFF00u : 0xFF008000u;
      SCOPED_TRACE(box);
      // One line of pixels every 8 along each family of the style, wherever the first falls;
      // the rest is the background.
      const struct {
        int flag, dx, dy;
      } families[] = {{Rows, 0, 1}, {Columns, 1, 0}, {Falling, 1, -1}, {Rising, 1, 1}};
      int best = -1;
      for (int phases = 0; phases < 64; ++phases) {
        int matched = 0, other = 0;
        for (int y = top + 1; y < top + 31; ++y)
          for (int x = left + 1; x < left + 31; ++x) {
            bool on = false;
            int family = 0;
            for (const auto& f : families)
              if (lines & f.flag) {
                const int phase = family++ == 0 ? phases % 8 : phases / 8;
                on = on || ((f.dx * x + f.dy * y) % 8 + 8) % 8 == phase;
              }
            const uint32_t v = Pixel(b, x, y);
            if (near(v, on ? 0xFF0000FFu : gap))
              ++matched;
            else
              ++other;
          }
        if (other == 0) best = matched;
      }
      EXPECT_EQ(best, 30 * 30) << "no hatch of the style's angle and spacing over "
                               << (top == 0 ? "the opaque background" : "the transparent one");
    }
  }
}

TEST_F(DecoderPictures, JpegXrKeepsItsAlphaAsTheReferenceDecoderGivesIt) {
  // The values JxrDecApp gives at these points (make_jxr.py prints them), 16-bit ones rounded.
  const int points[][2] = {{2, 2}, {29, 21}, {34, 26}, {61, 45}, {48, 8}, {8, 40}};
  const struct {
    const char* file;
    uint32_t argb[6];
  } cases[] = {
      {"jxr/alpha32.wdp", {0xFFFF0000, 0xFFFF0000, 0x800000FF, 0x800000FF, 0x00FFFFFF, 0x00FFFFFF}},
      {"jxr/alpha32_lossy.wdp", {0xFFFF0000, 0xFFFE0001, 0x800200FE, 0x800000FF, 0x00FFFFFF, 0x00FFFFFF}},
      {"jxr/alpha64.wdp", {0xFFFF0000, 0xFFFF0000, 0x810000FF, 0x810000FF, 0x00FFFFFF, 0x00FFFFFF}},
      {"jxr/alpha64_lossy.wdp", {0xFFFF0000, 0xFFFE0000, 0x810000FF, 0x810000FF, 0x00FFFFFF, 0x00FFFFFF}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TPicture p;
    p.LoadFromFile(kData + c.file);
    TBitmap b;
    b.Assign(p.Graphic());
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    EXPECT_EQ(b.AlphaFormat(), afDefined);
    for (int i = 0; i < 6; ++i)
      EXPECT_EQ(Pixel(b, points[i][0], points[i][1]), c.argb[i])
          << std::hex << points[i][0] << "," << points[i][1];
  }
}

TEST_F(DecoderPictures, EveryJpegXrPixelFormatComesOutAsTheReferenceDecoderGivesIt) {
  // The encoder's formats (its -c codes) and alpha modes: planar (-a 2) and interleaved (-a 3),
  // and the bilevel picture whose zero is white (-b 1). The fixtures' script encodes each with
  // JxrEncApp and writes what JxrDecApp decodes of it, as a viewer shows it.
  const struct {
    const char* name;
    const char* options;
  } cases[] = {
      {"bilevel", "-c 1"},
      {"bilevel_white_zero", "-c 1 -b 1"},
      {"bgr24", "-c 0"},
      {"gray8", "-c 2"},
      {"gray16", "-c 3"},
      {"gray16_fixed", "-c 4"},
      {"gray16_half", "-c 5"},
      {"gray32_fixed", "-c 7"},
      {"gray32_float", "-c 8"},
      {"rgb24", "-c 9"},
      {"rgb48", "-c 10"},
      {"rgb48_fixed", "-c 11"},
      {"rgb48_half", "-c 12"},
      {"rgb96_fixed", "-c 14"},
      {"rgb128_float", "-c 15"},
      {"rgbe32", "-c 16"},
      {"bgra32_planar", "-c 22 -a 2"},
      {"bgra32_interleaved", "-c 22 -a 3"},
      {"bgra32_interleaved_lossy", "-c 22 -a 3 -q 0.8"},
      {"rgba64_planar", "-c 23 -a 2"},
      {"rgba64_interleaved", "-c 23 -a 3"},
      {"rgba64_interleaved_lossy", "-c 23 -a 3 -q 0.8"},
      {"rgba64_fixed", "-c 24 -a 3"},
      {"rgba64_half", "-c 25 -a 3"},
      {"rgba128_fixed", "-c 27 -a 3"},
      {"rgba128_float_planar", "-c 28 -a 2"},
      {"rgba128_float_interleaved", "-c 28 -a 3"},
      {"bgr555", "-c 29"},
      {"bgr565", "-c 30"},
      {"cmyka40_planar", "-c 32 -a 2"},
      {"cmyka40_interleaved", "-c 32 -a 3"},
      {"bgr32", "-c 34"},
  };
  const std::string dir = vmtest::MakeTempDir("jxr");
  std::string command = "python3 '" + kData + "jxr/make_jxr.py' --table '" + dir + "'";
  for (const auto& c : cases) command += std::string(" '") + c.name + ":" + c.options + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string reference = vmtest::ReadFile(dir + c.name + ".argb");
    ASSERT_GE(reference.size(), 8u);
    uint32_t width, height;
    std::memcpy(&width, reference.data(), 4);
    std::memcpy(&height, reference.data() + 4, 4);
    ASSERT_EQ(reference.size(), 8 + size_t(width) * height * 4);
    TPicture p;
    try {
      p.LoadFromFile(dir + c.name + ".wdp");
    } catch (const EInvalidGraphic& e) {
      ADD_FAILURE() << e.Message();
      continue;
    }
    TBitmap b;
    b.Assign(p.Graphic());
    ASSERT_EQ(b.Width(), int(width));
    ASSERT_EQ(b.Height(), int(height));
    bool translucent = false;
    int wrong = 0;
    for (uint32_t y = 0; y < height; ++y)
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t want;
        std::memcpy(&want, reference.data() + 8 + (size_t(y) * width + x) * 4, 4);
        translucent |= want >> 24 != 0xFF;
        const uint32_t got = Pixel(b, int(x), int(y));
        if (got != want && wrong++ < 3)
          ADD_FAILURE() << std::hex << "0x" << got << " instead of 0x" << want << std::dec << " at " << x
                        << "," << y;
      }
    EXPECT_EQ(wrong, 0) << "pixels unlike the reference decoder's";
    EXPECT_EQ(b.PixelFormat(), translucent ? pf32bit : pf24bit);
  }
}

TEST_F(DecoderPictures, AMetafileSavesItsOwnBytesAndCopiesWhole) {
  TPicture p;
  p.LoadFromFile(kData + "metafile/rects.emf");
  auto* m = dynamic_cast<TMetafile*>(p.Graphic());
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->Enhanced());
  rtl::TMemoryStream out;
  m->SaveToStream(out);
  const std::string saved(reinterpret_cast<const char*>(out.Memory()), size_t(out.Size()));
  EXPECT_EQ(saved, vmtest::ReadFile(kData + "metafile/rects.emf"));
  TMetafile copy;
  copy.Assign(m);
  ExpectRects(*Drawn(copy), 0);
  // A new size draws the picture stretched to it.
  copy.SetWidth(32);
  copy.SetHeight(24);
  TBitmap half;
  half.Assign(&copy);
  ASSERT_EQ(half.Width(), 32);
  EXPECT_EQ(Pixel(half, 4, 4), kRed);
  EXPECT_EQ(Pixel(half, 28, 20), kBlue);
}

TEST_F(DecoderPictures, BadFilesAndThePixelLimitGiveTheirPathAndReason) {
  using decoder::TReason;
  const std::string dir = vmtest::MakeTempDir();
  std::string emf = vmtest::ReadFile(kData + "metafile/rects.emf");
  const std::string cut = vmtest::WriteFile(dir + "cut.emf", emf.substr(0, 120));
  // libwmf complains of it on the decoder's standard error, /dev/null.
  const std::string cutWmf =
      vmtest::WriteFile(dir + "cut.wmf", vmtest::ReadFile(kData + "metafile/rects.wmf").substr(0, 100));
  const std::string notMeta = vmtest::WriteFile(dir + "text.wmf", std::string(64, 'x'));
  const std::string notJxr =
      vmtest::WriteFile(dir + "text.wdp", std::string("II\xBC\x01", 4) + std::string(40, '\0'));
  const std::string empty = vmtest::WriteFile(dir + "empty.emf", "");
  const std::string unknown = vmtest::WriteFile(dir + "plain.wdp", std::string(64, 'x'));
  const struct {
    std::string file;
    const char* what;
    TReason reason;
  } cases[] = {
      {notMeta, "Windows metafile", TReason::NotThisKind},
      {cut, "Enhanced metafile", TReason::Damaged},
      {cutWmf, "Windows metafile", TReason::Damaged},
      {empty, "Windows metafile", TReason::Empty},
      {notJxr, "JPEG XR picture", TReason::NotThisKind},
      {unknown, "Picture", TReason::NotThisKind},
      // Whole records that the library will not draw: what cannot be shown, not damage.
      {kData + "metafile/bitmap_outside.emf", "Enhanced metafile", TReason::Unsupported},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MessageOf(c.file),
              std::string(c.what) + " \"" + c.file + "\" could not be read: " + Reason(c.reason) + ".");
  imaging::SetMaxImagePixels(1000);
  for (const char* f : {"metafile/rects.wmf", "metafile/rects.emf", "jxr/rects.wdp"})
    EXPECT_NE(MessageOf(kData + f).find(": " + Reason(TReason::OverLimit) + "."), std::string::npos)
        << f << ": " << MessageOf(kData + f);
  // A failed load leaves what the picture held.
  imaging::SetMaxImagePixels(0);
  TPicture p;
  p.LoadFromFile(kData + "metafile/rects.wmf");
  EXPECT_THROW(p.LoadFromFile(cut), EInvalidGraphic);
  ExpectRects(*Drawn(*p.Graphic()), 0);
}

TEST_F(DecoderPictures, ADecoderThatCrashesHangsOrLiesEndsInAnErrorAndTheCallerCarriesOn) {
  using decoder::TReason;
  const struct {
    const char* mode;
    TReason reason;
  } cases[] = {
      {"crash", TReason::Crashed},
      {"hang", TReason::TooLong},
      {"garbage", TReason::BadReply},
      // Refused as soon as the reply grows past what its status allows, long before the time
      // limit (which a reply read to its end would meet).
      {"flood", TReason::BadReply},
      {"error-flood", TReason::BadReply},
      {"missing", TReason::CannotStart},
      // The file system is given up by one thread only: with another one the decoder does not
      // decode at all.
      {"threaded", TReason::Unconfined},
  };
  const std::string file = kData + "metafile/rects.emf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Only the hanging decoder meets a short limit.
    SetDecoderTimeLimit(c.reason == TReason::TooLong ? 500 : 600000);
    SetDecoderProgram(std::string(c.mode) == "missing" ? vmtest::MakeTempDir() + "no-such-decoder"
                                                       : StandIn(c.mode));
    EXPECT_EQ(MessageOf(file),
              "Enhanced metafile \"" + file + "\" could not be read: " + Reason(c.reason) + ".");
  }
  // An error's reply is its header and its message: what follows is not read on.
  const std::string folder = vmtest::MakeTempDir();
  SetDecoderProgram(StandIn("error-flood"));
  TBitmap b;
  EXPECT_THROW(DecodeInHelper("emf", "Test", "", std::vector<uint8_t>(folder.begin(), folder.end()), b),
               EInvalidGraphic);
  EXPECT_NE(::access((folder + "read-on").c_str(), F_OK), 0) << "64 MiB more were read";
  SetDecoderProgram("");
  TPicture p;
  p.LoadFromFile(file);
  ExpectRects(*Drawn(*p.Graphic()), 0);
}

TEST_F(DecoderPictures, AFileThatCrashesTheLibraryGivesAnErrorAndTheCallerCarriesOn) {
  TPicture p;
  p.LoadFromFile(kData + "jxr/rects.wdp");
  // A fault in the library's decoding, and one of its assertions.
  for (const char* file : {"jxr/crash-in-jxrlib.wdp", "jxr/abort-in-jxrlib.wdp"}) {
    try {
      p.LoadFromFile(kData + file);
      ADD_FAILURE() << file << " loaded";
    } catch (const EInvalidGraphic& e) {
      // A sanitizer build's decoder catches the crash itself and ends with its own exit status.
      EXPECT_EQ(e.Message(), "JPEG XR picture \"" + kData + file +
                                 "\" could not be read: " + Reason(decoder::TReason::Crashed) + ".");
    }
  }
  ExpectRects(*Drawn(*p.Graphic()), 0);
  p.LoadFromFile(kData + "metafile/rects.emf");
  ExpectRects(*Drawn(*p.Graphic()), 0);
}

TEST_F(DecoderPictures, TheDecoderRunsWithoutTheCallersFilesOrNetwork) {
  // The stand-in reports its open descriptors and network interfaces as its error.
  const int held = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  SetDecoderProgram(StandIn("spy"));
  const std::string m = MessageOf(kData + "metafile/rects.wmf");
  ::close(held);
  SCOPED_TRACE(m);
  ASSERT_NE(m.find("could not be read: fds 0 1 2 "), std::string::npos);
  EXPECT_EQ(m.find(" " + std::to_string(held) + " |"), std::string::npos)
      << "the caller's descriptor reached it";
  // Only the loopback interface of a network namespace of its own, where the system allows one.
  if (std::system("unshare -n true 2>/dev/null || unshare -rn true 2>/dev/null") == 0) {
    EXPECT_NE(m.find("| net lo."), std::string::npos);
  }
}

TEST_F(DecoderPictures, TheDecoderCannotReachTheUsersFilesSocketsOrProcesses) {
  const bool landlock =
      ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION) >= 1;
  // A sanitizer's run-time needs system calls of its own: its builds filter none.
  const bool seccomp = ::prctl(PR_GET_SECCOMP) == 0 && !kSanitized;
  if (!landlock && !seccomp)
    GTEST_SKIP() << "this kernel offers neither Landlock nor seccomp: the decoder keeps its limits only";

  // A folder of the user's with a file in it, and a listening socket.
  const std::string folder = vmtest::MakeTempDir("user");
  vmtest::WriteFile(folder + "secret", "the user's");
  const std::string socketPath = folder + "s";
  const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
  ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listening, 4), 0);

  SetDecoderProgram(StandIn("escape"));
  const std::string input = folder + "\n" + socketPath + "\n";
  TBitmap b;
  DecodeInHelper("wmf", "Test", "", std::vector<uint8_t>(input.begin(), input.end()), b);
  ::close(listening);
  ASSERT_EQ(b.Width(), 6);
  auto result = [&b](int x) { return Pixel(b, x, 0) & 0xFFFFFF; };
  const unsigned layers = result(0);
  EXPECT_EQ((layers & 1) != 0, landlock) << "the file system given up";
  EXPECT_EQ((layers & 2) != 0, seccomp) << "the system calls given up";
  EXPECT_EQ(result(1), unsigned(EACCES)) << "a file created";
  EXPECT_NE(::access((folder + "escaped").c_str(), F_OK), 0);
  EXPECT_EQ(result(5), unsigned(EACCES)) << "a folder made";
  EXPECT_NE(::access((folder + "made").c_str(), F_OK), 0);
  if (landlock) {
    EXPECT_EQ(result(2), unsigned(EACCES)) << "the user's file read";
  }
  if (seccomp) {
    EXPECT_EQ(result(3), unsigned(EACCES)) << "the socket reached";
    EXPECT_EQ(result(4), unsigned(EPERM)) << "a process started";
    // A call no decoding makes ends the decoder with a clear error, not with a picture drawn
    // without it; run by hand, it names the call.
    const std::string forbidden = StandIn("forbidden");
    SetDecoderProgram(forbidden);
    EXPECT_EQ(MessageOf(kData + "metafile/rects.wmf"),
              "Windows metafile \"" + kData +
                  "metafile/rects.wmf\" could not be read: " + Reason(decoder::TReason::Refused) + ".");
    const std::string note = folder + "note";
    ASSERT_EQ(std::system(("'" + forbidden + "' wmf 1000 </dev/null >/dev/null 2>'" + note + "'").c_str()),
              0);
    EXPECT_NE(vmtest::ReadFile(note).find("vm_decoder: system call " + std::to_string(SYS_getppid) +
                                          " (getppid) refused\n"),
              std::string::npos)
        << vmtest::ReadFile(note);
  }
}

TEST(DecoderReply, OnlyAWholeReplyWithinTheLimitGivesAPicture) {
  auto reply = [](std::vector<uint32_t> words, std::string tail = {}) {
    std::string s = "VMDR";
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) s += char(w >> (8 * i));
    return s + tail;
  };
  const std::string pixels("\x00\x00\xFF\xFF\xFF\x00\x00\x80", 8);  // red, then blue at half alpha
  {
    TBitmap b;
    const std::string r = reply({0, 2, 1, 1}, pixels);
    ParseDecoderReply(reinterpret_cast<const uint8_t*>(r.data()), r.size(), "Test", b);
    ASSERT_EQ(b.Width(), 2);
    EXPECT_EQ(b.PixelFormat(), pf32bit);
    EXPECT_EQ(b.AlphaFormat(), afDefined);
    EXPECT_EQ(Pixel(b, 0, 0), kRed);
    EXPECT_EQ(Pixel(b, 1, 0), 0x800000FFu);
  }
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } bad[] = {
      {"empty", "", "gave a damaged reply"},
      {"wrong magic", "VMDX" + reply({0, 1, 1, 0}, "abcd").substr(4), "gave a damaged reply"},
      {"short pixels", reply({0, 2, 1, 0}, pixels.substr(0, 7)), "gave a damaged reply"},
      {"extra bytes", reply({0, 2, 1, 0}, pixels + "x"), "gave a damaged reply"},
      {"no size", reply({0, 0, 1, 0}), "gave a damaged reply"},
      {"huge size", reply({0, 100000, 100000, 0}), "larger than the pixel limit"},
      {"unknown status", reply({7, 1, 1, 0}, "abcd"), "gave a damaged reply"},
      {"error", reply({1, 5}, "bad\nx"), "Test could not be read: bad x."},
      {"error length wrong", reply({1, 50}, "bad"), "gave a damaged reply"},
      {"error over the message limit", reply({1, 1025}, std::string(1025, 'x')), "gave a damaged reply"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.what);
    TBitmap b;
    try {
      ParseDecoderReply(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), "Test", b);
      ADD_FAILURE() << "accepted";
    } catch (const EInvalidGraphic& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
    EXPECT_TRUE(b.Empty());
  }
}

}  // namespace

TEST(DecoderReply, AMessageIsCutAtItsLimitBetweenCharacters) {
  const std::string a1020(1020, 'a'), ga = "\xEA\xB0\x80", smile = "\xF0\x9F\x98\x80";  // 3 and 4 bytes
  const struct {
    std::string text, kept;
  } cases[] = {
      {std::string(1030, 'x'), std::string(1024, 'x')},
      {a1020 + "bbb" + ga, a1020 + "bbb"},
      {a1020 + "bb" + ga, a1020 + "bb"},
      {a1020 + "b" + ga + "c", a1020 + "b" + ga},
      {a1020 + smile + "c", a1020 + smile},
      {a1020 + "b" + smile, a1020 + "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(decoder::CutMessage(c.text), c.kept) << c.kept.size();
}
