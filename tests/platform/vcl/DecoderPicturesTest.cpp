// Windows metafiles and JPEG XR through the picture classes, decoded by the picture decoder
// program; its failures (a crash, a hang, a missing program, a damaged reply) end in
// EInvalidGraphic while this process carries on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "rtl/Streams.h"
#include "vcl/DecoderProcess.h"
#include "vcl/Graphics.h"
#include "vcl/Metafile.h"
#include "vcl/WICImage.h"

using namespace vcl;

namespace {

const std::string kData = std::string(VM_TEST_DATA_DIR) + "/";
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

std::string Script(const std::string& name, const std::string& body) {
  const std::string path = vmtest::WriteFile(vmtest::MakeTempDir() + name, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0755);
  return path;
}

class DecoderPictures : public ::testing::Test {
protected:
  void SetUp() override { RegisterStandardGraphicClasses(); }
  void TearDown() override {
    SetDecoderProgram("");
    SetDecoderTimeLimit(0);
    SetMaxPicturePixels(0);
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

TEST_F(DecoderPictures, BadFilesAndThePixelLimitGiveClearErrors) {
  const std::string dir = vmtest::MakeTempDir();
  std::string emf = vmtest::ReadFile(kData + "metafile/rects.emf");
  const std::string cut = vmtest::WriteFile(dir + "cut.emf", emf.substr(0, 120));
  const std::string notMeta = vmtest::WriteFile(dir + "text.wmf", std::string(64, 'x'));
  const std::string notJxr =
      vmtest::WriteFile(dir + "text.wdp", std::string("II\xBC\x01", 4) + std::string(40, '\0'));
  EXPECT_NE(MessageOf(notMeta).find("not a Windows metafile"), std::string::npos) << MessageOf(notMeta);
  EXPECT_NE(MessageOf(cut).find("Metafile image"), std::string::npos) << MessageOf(cut);
  EXPECT_NE(MessageOf(notJxr).find("JPEG XR image is not valid"), std::string::npos) << MessageOf(notJxr);
  SetMaxPicturePixels(1000);
  for (const char* f : {"metafile/rects.wmf", "metafile/rects.emf", "jxr/rects.wdp"})
    EXPECT_NE(MessageOf(kData + f).find("64 x 48 pixels is larger than the limit of 1000 pixels"),
              std::string::npos)
        << f << ": " << MessageOf(kData + f);
  // A failed load leaves what the picture held.
  SetMaxPicturePixels(0);
  TPicture p;
  p.LoadFromFile(kData + "metafile/rects.wmf");
  EXPECT_THROW(p.LoadFromFile(cut), EInvalidGraphic);
  ExpectRects(*Drawn(*p.Graphic()), 0);
}

TEST_F(DecoderPictures, ADecoderThatCrashesHangsOrLiesEndsInAnErrorAndTheCallerCarriesOn) {
  const struct {
    const char* what;
    std::string program;
    const char* message;
  } cases[] = {
      {"crash", Script("crash", "kill -SEGV $$"), "its decoder stopped unexpectedly (SIGSEGV)"},
      {"hang", Script("hang", "exec sleep 60"), "its decoder took too long and was stopped"},
      {"garbage", Script("garbage", "cat /dev/null; printf 'VMDR\\000\\000\\000\\000\\100\\000\\000\\000'"),
       "the decoder's reply is damaged"},
      {"too much",
       Script("flood",
              "printf 'VMDR\\000\\000\\000\\000\\001\\000\\000\\000\\001\\000\\000\\000'; "
              "exec cat /dev/zero"),
       "its decoder sent more than a picture"},
      {"missing", vmtest::MakeTempDir() + "no-such-decoder", "cannot be started"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the hanging decoder meets the short limit; the others must not, however busy the machine.
    SetDecoderTimeLimit(std::string(c.what) == "hang" ? 500 : 0);
    SetDecoderProgram(c.program);
    const std::string m = MessageOf(kData + "metafile/rects.emf");
    EXPECT_NE(m.find("Metafile image could not be read: "), std::string::npos) << m;
    EXPECT_NE(m.find(c.message), std::string::npos) << m;
  }
  SetDecoderProgram("");
  SetDecoderTimeLimit(0);
  TPicture p;
  p.LoadFromFile(kData + "metafile/rects.emf");
  ExpectRects(*Drawn(*p.Graphic()), 0);
}

TEST_F(DecoderPictures, AFileThatCrashesTheLibraryGivesAnErrorAndTheCallerCarriesOn) {
  TPicture p;
  p.LoadFromFile(kData + "jxr/rects.wdp");
  try {
    p.LoadFromFile(kData + "jxr/crash-in-jxrlib.wdp");
    ADD_FAILURE() << "loaded";
  } catch (const EInvalidGraphic& e) {
#if defined(__SANITIZE_ADDRESS__)
    // A sanitizer build's decoder catches the crash itself and ends with its own exit status.
    const char* expected = "JPEG XR image could not be read: its decoder failed (exit status";
#else
    const char* expected = "JPEG XR image could not be read: its decoder stopped unexpectedly (SIG";
#endif
    EXPECT_NE(e.Message().find(expected), std::string::npos) << e.Message();
  }
  ExpectRects(*Drawn(*p.Graphic()), 0);
  p.LoadFromFile(kData + "metafile/rects.emf");
  ExpectRects(*Drawn(*p.Graphic()), 0);
}

TEST_F(DecoderPictures, TheDecoderRunsWithoutTheCallersFilesOrNetwork) {
  // A stand-in decoder reports its open descriptors and network interfaces as its error.
  const std::string spy = vmtest::WriteFile(vmtest::MakeTempDir() + "spy", R"(#!/usr/bin/env python3
import os, struct, sys
sys.stdin.buffer.read()
fds = sorted(int(f) for f in os.listdir("/proc/self/fd"))
net = sorted(l.split(":")[0].strip() for l in open("/proc/self/net/dev").readlines()[2:])
msg = ("fds " + " ".join(map(str, fds)) + " | net " + " ".join(net)).encode()
sys.stdout.buffer.write(b"VMDR" + struct.pack("<II", 1, len(msg)) + msg)
)");
  ::chmod(spy.c_str(), 0755);
  const int held = ::open("/dev/null", O_RDONLY);  // without close-on-exec
  SetDecoderProgram(spy);
  const std::string m = MessageOf(kData + "metafile/rects.wmf");
  ::close(held);
  SCOPED_TRACE(m);
  ASSERT_NE(m.find("is not valid: fds 0 1 2 "), std::string::npos);
  EXPECT_EQ(m.find(" " + std::to_string(held) + " |"), std::string::npos)
      << "the caller's descriptor reached it";
  // Only the loopback interface of a network namespace of its own, where the system allows one.
  if (std::system("unshare -n true 2>/dev/null || unshare -rn true 2>/dev/null") == 0) {
    EXPECT_NE(m.find("| net lo."), std::string::npos);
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
      {"empty", "", "reply is damaged"},
      {"wrong magic", "VMDX" + reply({0, 1, 1, 0}, "abcd").substr(4), "reply is damaged"},
      {"short pixels", reply({0, 2, 1, 0}, pixels.substr(0, 7)), "reply is damaged"},
      {"extra bytes", reply({0, 2, 1, 0}, pixels + "x"), "reply is damaged"},
      {"no size", reply({0, 0, 1, 0}), "reply is damaged"},
      {"huge size", reply({0, 100000, 100000, 0}), "larger than the limit"},
      {"unknown status", reply({7, 1, 1, 0}, "abcd"), "reply is damaged"},
      {"error", reply({1, 5}, "bad\nx"), "Test image is not valid: bad x."},
      {"error length wrong", reply({1, 50}, "bad"), "reply is damaged"},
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
