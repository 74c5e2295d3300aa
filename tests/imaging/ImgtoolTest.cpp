// vm_imgtool, the command-line tool over the library, run as a program: every format it saves
// and reads back, the pixel formats it keeps, resizing, and its answers to bad input.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "TestEnv.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"

using namespace imaging;

namespace {

struct Imgtool : testing::Test {
  std::string dir;
  void SetUp() override {
    InitializeImaging();
    dir = vmtest::MakeTempDir("imgtool");
  }
  void TearDown() override { FinalizeImaging(); }

  // The tool's exit status; its error output in err.
  int Run(const std::string& args, std::string* err = nullptr) {
    const std::string errFile = dir + "stderr.txt";
    const std::string cmd = std::string(VM_BUILD_DIR) + "/bench/imaging/vm_imgtool " + args + " >" + dir +
                            "stdout.txt 2>" + errFile;
    const int status = std::system(cmd.c_str());
    if (err) *err = Slurp(errFile);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  static std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  static bool Exists(const std::string& path) { return std::ifstream(path).good(); }

  // A smooth picture (lossy codecs stay close), 24 by 16, in the given format.
  std::string Put(const std::string& name, TImageFormat format) {
    TImageData img;
    EXPECT_TRUE(NewImage(24, 16, ifA8R8G8B8, img));
    auto* px = static_cast<uint32_t*>(img.Bits);
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 24; ++x)
        px[y * 24 + x] = 0xFF000000u | (x * 10) << 16 | (y * 15) << 8 | (120 + x * 2);
    EXPECT_TRUE(ConvertImage(img, format));
    const std::string path = dir + name;
    EXPECT_TRUE(SaveImageToFile(path, img));
    FreeImage(img);
    return path;
  }
  static TImageData Load(const std::string& path) {
    TImageData img;
    EXPECT_TRUE(LoadImageFromFile(path, img)) << path;
    return img;
  }
  // The largest difference of any channel of any pixel, both made 32-bit; -1 for another size.
  static int Difference(const std::string& a, const std::string& b) {
    TImageData x = Load(a), y = Load(b);
    int worst = -1;
    if (x.Width == y.Width && x.Height == y.Height && ConvertImage(x, ifA8R8G8B8) &&
        ConvertImage(y, ifA8R8G8B8)) {
      worst = 0;
      const auto *p = static_cast<const uint8_t*>(x.Bits), *q = static_cast<const uint8_t*>(y.Bits);
      for (int32_t i = 0; i < x.Size; ++i) worst = std::max(worst, std::abs(p[i] - q[i]));
    }
    FreeImage(x);
    FreeImage(y);
    return worst;
  }
  static TImageFormat FormatOf(const std::string& path) {
    TImageData img = Load(path);
    const TImageFormat f = img.Format;
    FreeImage(img);
    return f;
  }
};

}  // namespace

TEST_F(Imgtool, EncodesEveryWritableFormatAndDecodesItBack) {
  const std::string src = Put("src.pam", ifR8G8B8);
  struct {
    const char* ext;
    int tolerance;
  } cases[] = {{"bmp", 0}, {"png", 0},  {"mng", 0},  {"gif", 16}, {"tga", 0}, {"ppm", 0},
               {"pam", 0}, {"dds", 0},  {"psd", 0},  {"tif", 0},  {"xpm", 0}, {"pfm", 1},
               {"hdr", 3}, {"jpg", 24}, {"jng", 24}, {"jp2", 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ext);
    const std::string out = dir + "out." + c.ext, back = dir + "back_" + c.ext + ".pam";
    std::string err;
    ASSERT_EQ(Run("encode " + src + " " + out, &err), 0) << err;
    ASSERT_EQ(Run("decode " + out + " " + back, &err), 0) << err;
    const int diff = Difference(src, back);
    EXPECT_GE(diff, 0);
    EXPECT_LE(diff, c.tolerance);
  }
  // "-" decodes and writes nothing; info names the codec and the picture.
  EXPECT_EQ(Run("decode " + dir + "out.png -"), 0);
  ASSERT_EQ(Run("info " + dir + "out.tga"), 0);
  const std::string info = Slurp(dir + "stdout.txt");
  EXPECT_NE(info.find("images: 1"), std::string::npos) << info;
  EXPECT_NE(info.find("24x16"), std::string::npos) << info;
}

TEST_F(Imgtool, PicturesKeepTheirOwnPixelFormat) {
  struct {
    TImageFormat format;
    const char* pamHeader;  // what decode writes for the PNG made of it
    const char* map;        // the PPM or PGM it also writes
  } cases[] = {
      {ifR8G8B8, "DEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\n", "P6\n24 16\n255\n"},
      {ifGray8, "DEPTH 1\nMAXVAL 255\nTUPLTYPE GRAYSCALE\n", "P5\n24 16\n255\n"},
      {ifA8Gray8, "DEPTH 2\nMAXVAL 255\nTUPLTYPE GRAYSCALE_ALPHA\n", "P5\n24 16\n255\n"},
      {ifR16G16B16, "DEPTH 3\nMAXVAL 65535\nTUPLTYPE RGB\n", "P6\n24 16\n65535\n"},
      {ifA8R8G8B8, "DEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\n", "P6\n24 16\n255\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(GetFormatName(c.format));
    const std::string src = Put("src.pam", c.format), png = dir + "own.png", pam = dir + "own.pam";
    ASSERT_EQ(Run("encode " + src + " " + png), 0);
    EXPECT_EQ(FormatOf(png), c.format);  // an RGB source is an RGB PNG, not RGBA
    ASSERT_EQ(Run("decode " + png + " " + pam), 0);
    EXPECT_NE(Slurp(pam).find(c.pamHeader), std::string::npos) << Slurp(pam).substr(0, 80);
    EXPECT_EQ(FormatOf(pam), c.format);
    EXPECT_EQ(Difference(src, pam), 0);
    const bool grey = c.format == ifGray8 || c.format == ifA8Gray8;
    const std::string map = dir + (grey ? "own.pgm" : "own.ppm");
    ASSERT_EQ(Run("decode " + png + " " + map), 0);
    EXPECT_EQ(Slurp(map).rfind(c.map, 0), 0u);
    EXPECT_EQ(Difference(src, map), 0);  // the sources are opaque: nothing is lost
  }
  // 16-bit samples are big-endian in the file, red first.
  const std::string deep = Put("deep.pam", ifR16G16B16);
  ASSERT_EQ(Run("decode " + deep + " " + dir + "deep.ppm"), 0);
  const std::string bytes = Slurp(dir + "deep.ppm");
  const size_t at = std::string("P6\n24 16\n65535\n").size();
  ASSERT_GE(bytes.size(), at + 6);
  EXPECT_EQ(uint8_t(bytes[at]), 0);        // red of the first pixel: 0
  EXPECT_EQ(uint8_t(bytes[at + 4]), 120);  // blue: 120 * 257, high byte first
  EXPECT_EQ(uint8_t(bytes[at + 5]), 120);
}

// An 8-bit PAM or PPM goes to JPEG a block of rows at a time: the file is the one the library
// writes of the whole picture, whatever header layout the map has.
TEST_F(Imgtool, MapsGoToJpegRowByRowAsTheWholePictureWould) {
  const std::string pam = Put("src.pam", ifR8G8B8), ppm = Put("src.ppm", ifR8G8B8);
  TImageData img = Load(ppm);
  ASSERT_TRUE(SaveImageToFile(dir + "whole.jpg", img));
  FreeImage(img);
  const std::string whole = Slurp(dir + "whole.jpg");
  // The samples under another header: size on one line and a comment, as other programs write it.
  const std::string samples = Slurp(ppm).substr(Slurp(ppm).size() - 24 * 16 * 3);
  const std::string other = dir + "other.ppm";
  std::ofstream(other, std::ios::binary) << "P6\n# a comment\n24 16\n255\n" << samples;
  for (const std::string& in : {pam, ppm, other}) {
    SCOPED_TRACE(in);
    ASSERT_EQ(Run("encode " + in + " " + dir + "rows.jpg"), 0);
    EXPECT_EQ(Slurp(dir + "rows.jpg"), whole);
  }
}

TEST_F(Imgtool, ResizesKeepingTheFormat) {
  const std::string src = Put("src.ppm", ifR8G8B8), out = dir + "small.pam";
  ASSERT_EQ(Run("resize " + src + " " + out + " 12 8 nearest"), 0);
  TImageData img = Load(out);
  EXPECT_EQ(img.Width, 12);
  EXPECT_EQ(img.Height, 8);
  EXPECT_EQ(img.Format, ifR8G8B8);
  FreeImage(img);
  for (const char* filter : {"bilinear", "bicubic", "lanczos"})
    EXPECT_EQ(Run("resize " + src + " " + dir + "f.ppm 30 20 " + std::string(filter)), 0) << filter;
  TImageData big = Load(dir + "f.ppm");
  EXPECT_EQ(big.Width, 30);
  FreeImage(big);
}

TEST_F(Imgtool, BadInputFailsWithAMessageAndWritesNothing) {
  std::ofstream(dir + "broken.png", std::ios::binary) << "\x89PNG\r\n\x1a\ngarbage after the signature";
  std::ofstream(dir + "noise.bin", std::ios::binary) << "not a picture at all";
  const std::string src = Put("src.pam", ifR8G8B8);
  struct {
    std::string args;
    int status;
  } cases[] = {
      {"decode " + dir + "broken.png " + dir + "out1.pam", 1},
      {"decode " + dir + "noise.bin " + dir + "out2.pam", 1},
      {"decode " + dir + "missing.png " + dir + "out3.pam", 1},
      {"encode " + dir + "broken.png " + dir + "out4.png", 1},
      {"encode " + src + " " + dir + "out5.nosuchformat", 1},
      {"resize " + src + " " + dir + "out6.pam 0 10 nearest", 1},
      {"resize " + src + " " + dir + "out7.pam 10 10 blurry", 1},
      {"decode " + src + " " + dir + "out8.pam --index 3", 1},
      // decode and resize write maps: another format's name is refused, not given a map's data
      {"decode " + src + " " + dir + "out9.png", 1},
      {"resize " + src + " " + dir + "out10.jpg 10 10 nearest", 1},
      {"frobnicate", 2},
      {"", 2},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].args);
    std::string err;
    EXPECT_EQ(Run(cases[i].args, &err), cases[i].status);
    EXPECT_FALSE(err.empty());
    EXPECT_FALSE(Exists(dir + "out" + std::to_string(i + 1) + ".pam"));
  }
  for (const char* name : {"out4.png", "out5.nosuchformat", "out9.png", "out10.jpg"})
    EXPECT_FALSE(Exists(dir + name));
}
