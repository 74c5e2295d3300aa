// The bitmap's and the PNG class's data as the image library's codecs read and write them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GraphicBytes.h"
#include "rtl/Streams.h"
#include "vcl/Graphics.h"
#include "vcl/PngImage.h"

using namespace vcl;

namespace {

uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24;
}

}  // namespace

TEST(BmpData, AnEmptyBitmapIsWrittenAsItsHeadersAndReadBackEmpty) {
  const struct {
    TPixelFormat pf, back;
    uint32_t bits;
  } cases[] = {{pfDevice, pf32bit, 32},
               {pf1bit, pf1bit, 1},
               {pf8bit, pf8bit, 8},
               {pf16bit, pf16bit, 16},
               {pf24bit, pf24bit, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pf);
    TBitmap b;
    b.SetPixelFormat(c.pf);
    const std::vector<uint8_t> file = SaveOf(b);
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(Le32(file, 2), file.size()) << "the file size field";
    EXPECT_EQ(Le32(file, 18), 0u) << "width";
    EXPECT_EQ(Le32(file, 22), 0u) << "height";
    EXPECT_EQ(file[28], c.bits);
    TBitmap back(3, 3);
    LoadInto(back, file);
    EXPECT_TRUE(back.Empty());
    EXPECT_EQ(back.PixelFormat(), c.back);

    TClipboardFormat format = 0;
    std::vector<uint8_t> dib;
    b.SaveToClipboardFormat(format, dib);
    ASSERT_GE(dib.size(), 40u);
    EXPECT_EQ(Le32(dib, 0), 40u) << "a packed DIB";
    TBitmap pasted(2, 2);
    pasted.LoadFromClipboardFormat(format, dib);
    EXPECT_TRUE(pasted.Empty());
  }
}

namespace {

std::vector<uint8_t> FileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Each pixel as shown (ARGB), as the class's bitmap gives it and as Qt's reader reads the file.
std::vector<uint32_t> ShownOf(const TBitmap& b) {
  std::vector<uint32_t> out(size_t(b.Width()) * size_t(b.Height()));
  for (int y = 0; y < b.Height(); ++y)
    b.ReadPixels(y, 0, b.Width(), out.data() + size_t(y) * size_t(b.Width()));
  return out;
}

std::vector<uint32_t> ShownOf(const QImage& picture) {
  const QImage q = picture.convertToFormat(QImage::Format_ARGB32);
  std::vector<uint32_t> out;
  for (int y = 0; y < q.height(); ++y)
    for (int x = 0; x < q.width(); ++x) out.push_back(q.pixel(x, y));
  return out;
}

// Channels apart by at most one step (16-bit samples may round either way); a transparent
// pixel's colour does not show.
void ExpectSameShown(const std::vector<uint32_t>& got, const std::vector<uint32_t>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    if ((got[i] >> 24) == 0 && (want[i] >> 24) == 0) continue;
    for (int shift = 0; shift < 32; shift += 8)
      ASSERT_LE(std::abs(int((got[i] >> shift) & 0xFF) - int((want[i] >> shift) & 0xFF)), 1)
          << "pixel " << i << ": " << std::hex << got[i] << " against " << want[i];
  }
}

}  // namespace

// Every kind of PNG comes out in the class's pixel format with the colours any reader gives it:
// rows read one at a time (8 and 16 bits, a table with alpha) and pictures loaded whole
// (interlaced, fewer than 8 bits) alike.
TEST(PngData, EachKindKeepsTheClassesPixelFormatAndColours) {
  const struct {
    const char* file;
    TPixelFormat pf;
    int paletteEntries;  // of an 8-bit picture
  } cases[] = {
      {"class-grey-16.png", pf8bit, 256},    {"class-grey-1bit.png", pf8bit, 256},
      {"class-grey-alpha.png", pf32bit, 0},  {"class-palette-5.png", pf8bit, 5},
      {"class-palette-trns.png", pf8bit, 3}, {"class-rgb-interlaced.png", pf24bit, 0},
      {"class-rgba.png", pf32bit, 0},        {"class-s3.png", pf8bit, 256},
  };
  const std::string seeds = VM_TEST_DATA_DIR "/../../fuzz/imaging/seeds/png/";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::vector<uint8_t> bytes = FileBytes(seeds + c.file);
    ASSERT_FALSE(bytes.empty());
    TPngImage png;
    LoadInto(png, bytes);
    EXPECT_EQ(png.Bitmap().PixelFormat(), c.pf);
    if (c.pf == pf32bit) {
      EXPECT_EQ(png.Bitmap().AlphaFormat(), afDefined);
    } else if (c.pf == pf8bit) {
      EXPECT_EQ(int(png.Bitmap().Palette().size()), c.paletteEntries);
    }
    const QImage reference = QImage::fromData(bytes.data(), int(bytes.size()), "PNG");
    ASSERT_FALSE(reference.isNull());
    ASSERT_EQ(png.Width(), reference.width());
    ASSERT_EQ(png.Height(), reference.height());
    ExpectSameShown(ShownOf(png.Bitmap()), ShownOf(reference));
  }
}

// A table with a translucent entry gives 32 bits with each entry's alpha, read a row at a time.
TEST(PngData, APaletteWithAlphaGivesThirtyTwoBits) {
  QImage picture(5, 3, QImage::Format_Indexed8);
  picture.setColorTable({qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 128), qRgba(0, 0, 255, 0)});
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) picture.setPixel(x, y, uint((x + y) % 3));
  QByteArray file;
  QBuffer buffer(&file);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(picture.save(&buffer, "PNG"));
  ASSERT_TRUE(file.contains("tRNS"));
  TPngImage png;
  LoadInto(png, std::vector<uint8_t>(file.begin(), file.end()));
  EXPECT_EQ(png.Bitmap().PixelFormat(), pf32bit);
  EXPECT_EQ(png.Bitmap().AlphaFormat(), afDefined);
  const std::vector<uint32_t> shown = ShownOf(png.Bitmap());
  EXPECT_EQ(shown[0], 0xFFFF0000u);
  EXPECT_EQ(shown[1], 0x8000FF00u);
  EXPECT_EQ(shown[2] >> 24, 0u);
}

// 16-bit colour and colour with alpha reach the bitmap a row at a time, converted on the way.
TEST(PngData, SixteenBitRowsAreConvertedIntoTheBitmap) {
  const struct {
    QImage::Format format;
    TPixelFormat pf;
  } cases[] = {{QImage::Format_RGBX64, pf24bit}, {QImage::Format_RGBA64, pf32bit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.format));
    QImage picture(37, 300, c.format);
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x)
        picture.setPixelColor(x, y,
                              QColor::fromRgba64(quint16(x * 1700), quint16(y * 200), quint16(x * y * 7),
                                                 c.pf == pf32bit ? quint16(65535 - y * 150) : 65535));
    QByteArray file;
    {
      QBuffer buffer(&file);
      buffer.open(QIODevice::WriteOnly);
      ASSERT_TRUE(picture.save(&buffer, "PNG"));
    }
    ASSERT_EQ(uint8_t(file[24]), 16) << "a 16-bit file";
    TPngImage png;
    LoadInto(png, std::vector<uint8_t>(file.begin(), file.end()));
    EXPECT_EQ(png.Bitmap().PixelFormat(), c.pf);
    ExpectSameShown(ShownOf(png.Bitmap()), ShownOf(QImage::fromData(file, "PNG")));
  }
}
