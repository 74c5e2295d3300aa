// Files whose data end early, opened in the viewer: what it shows is what the image library reads,
// and what it cannot show it names as a file cut short.
#include "ImageCoreFixture.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingFormats.h"
#include "viewer/VM_Application.h"

using namespace viewer;

namespace {

std::string Le(uint64_t v, int bytes) {
  std::string s;
  for (int i = 0; i < bytes; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
  return s;
}

// A run-length (RLE8) bitmap of w x h, stored bottom-up, with a palette of two colours and `rle`
// as its pixel data.
std::string Rle8Bitmap(int w, int h, const std::string& rle) {
  const uint32_t offset = 14 + 40 + 8;
  std::string s = "BM" + Le(offset + static_cast<uint32_t>(rle.size()), 4) + Le(0, 4) + Le(offset, 4);
  s += Le(40, 4) + Le(static_cast<uint32_t>(w), 4) + Le(static_cast<uint32_t>(h), 4) + Le(1, 2) + Le(8, 2);
  s += Le(1, 4) + Le(static_cast<uint32_t>(rle.size()), 4) + Le(0, 8) + Le(2, 4) + Le(0, 4);
  s += std::string("\x30\x20\x10\x00\xF0\xE0\xD0\x00", 8);
  return s + rle;
}

class ShortFiles : public vmtest::ImageCoreTest {};

}  // namespace

// Run-length data may end the picture at once: the rest is background, in the viewer as in the
// image library, whatever the size (the viewer's bitmap class refused them as too short).
TEST_F(ShortFiles, ARunLengthBitmapThatEndsAtOnceShowsAsTheLibraryReadsIt) {
  Present(mfsFull);
  const struct {
    const char* what;
    std::string rle;
  } cases[] = {
      {"an end of bitmap", std::string("\x00\x01", 2)},
      {"no data at all", ""},
      {"a run, then the data end", std::string("\x05\x01", 2)},
      {"a command cut in two", std::string("\x04\x01\x00\x00\x04", 5)},
      {"a run cut in the middle of a literal", std::string("\x02\x01\x00\x05\x01\x00", 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = vmtest::WriteFile(dir + "short.bmp", Rle8Bitmap(600, 300, c.rle));
    imaging::TImageData library;
    ASSERT_TRUE(imaging::LoadImageFromFile(path, library));
    ASSERT_TRUE(imaging::ConvertImage(library, imaging::ifA8R8G8B8));
    std::vector<uint32_t> expected;
    for (int y = 0; y < library.Height; ++y)
      for (int x = 0; x < library.Width; ++x)
        expected.push_back(imaging::GetImagePixel32(library, x, y).Color);
    imaging::FreeImage(library);

    errors.clear();
    Guarded([&] { VM_DM->OpenImage(Path("short.bmp"), nullptr, toOpen); });
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(view.bitmap.Width(), 600);
    ASSERT_EQ(view.bitmap.Height(), 300);
    EXPECT_EQ(vmtest::PixelsOf(view.bitmap), expected);
    view.bitmap.SetSize(0, 0);
  }
}

// A JPEG 2000 codestream cut after its header, claiming 16384 x 16384 pixels: the viewer says the
// file is cut short (it said the content was not an image of the format).
TEST_F(ShortFiles, AJpeg2000FileCutAfterItsHeaderIsNamedCutShort) {
  Present(mfsFull);
  const char* hex =
      "ff4fff510029000000004000000040000000000000000000000040000000400000000000000000000001070101"
      "ff52000c00000001000504040001ff5c00134048484848484848484848484848484848ff64000600014142"
      "ff90000a0000000186a00001ff930000000000000000";
  const QByteArray bytes = QByteArray::fromHex(hex);
  ASSERT_EQ(bytes.size(), 110);
  vmtest::WriteFile(dir + "cut.j2k", bytes.toStdString());
  errors.clear();
  Guarded([&] { VM_DM->OpenImage(Path("cut.j2k"), nullptr, toOpen); });
  ASSERT_EQ(errors.size(), 1);
  const QStringList lines = errors[0].split(QLatin1Char('\n'));
  EXPECT_EQ(lines.value(1), Path("cut.j2k"));
  EXPECT_EQ(lines.last(), QStringLiteral("파일이 잘렸거나 비어 있습니다.")) << errors[0].toStdString();
}
