// Saving: the writer by extension, the save commands and the batch save over temporary folders.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "ImageCoreFixture.h"
#include "imaging/Imaging.h"
#include "rtl/Exceptions.h"
#include "viewer/VM_PictureWriter.h"

namespace vmtest {
namespace {

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// What the first bytes of a file say it holds.
std::string Sniff(const QString& path) {
  const QByteArray b = Bytes(path);
  auto starts = [&](const char* magic, int n) { return b.size() >= n && std::equal(magic, magic + n, b.data()); };
  if (starts("BM", 2)) return "bmp";
  if (starts("GIF8", 4)) return "gif";
  if (starts("\x89PNG\r\n\x1a\n", 8)) return "png";
  if (starts("\xFF\xD8\xFF", 3)) return "jpeg";
  if (starts("II*\0", 4) || starts("MM\0*", 4)) return "tiff";
  if (starts("\0\0\0\x0cjP  \r\n\x87\n", 12)) return "jp2";
  if (starts("\xFF\x4F\xFF\x51", 4)) return "j2k";
  if (starts("8BPS", 4)) return "psd";
  // TGA has no signature: a true-colour header (type 2 or 10, 24 or 32 bits) of the 32 x 16 picture.
  if (b.size() > 18 && b[1] == 0 && (b[2] == 2 || b[2] == 10) && b[12] == 32 && b[13] == 0 && b[14] == 16 &&
      (b[16] == 24 || b[16] == 32))
    return "tga";
  return "?";
}

using SavingTest = ImageCoreTest;

TEST_F(SavingTest, WriterWritesTheFormatTheExtensionNamesAndReadsBack) {
  struct Case {
    const char* name;
    const char* content;
  };
  const Case cases[] = {
      {"a.bmp", "bmp"}, {"a.GIF", "gif"},  {"a.png", "png"},  {"a.jpg", "jpeg"}, {"a.JPEG", "jpeg"},
      {"a.jpe", "jpeg"}, {"a.tif", "tiff"}, {"a.tiff", "tiff"}, {"a.jp2", "jp2"},  {"a.j2k", "j2k"},
      {"a.jpc", "j2k"},  {"a.tga", "tga"},  {"a.psd", "psd"},
  };
  gr32::TBitmap32 b;
  FillBlocks(b);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Path(c.name);
    ASSERT_TRUE(viewer::CanWritePictureAs(path));
    ASSERT_TRUE(viewer::WritePictureByExtension(path, b));
    EXPECT_EQ(Sniff(path), c.content);
    // The image library reads every one back by its content, at the picture's size.
    imaging::TImageData read{};
    ASSERT_TRUE(imaging::LoadImageFromFile(path.toStdString(), read));
    EXPECT_EQ(read.Width, b.Width());
    EXPECT_EQ(read.Height, b.Height());
    imaging::FreeImage(read);
  }
  // No temporary files are left beside them.
  EXPECT_EQ(QDir(Path("")).entryList(QDir::Files).size(), qsizetype(std::size(cases)));
}

TEST_F(SavingTest, WriterRefusesNamesWithoutWriterAndTouchesNothing) {
  gr32::TBitmap32 b;
  FillBlocks(b);
  WriteBytes(Path("old.webp"), "kept");
  for (const char* name : {"old.webp", "new.webp", "a.pcx", "noext", "a.", "a.ico"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(viewer::CanWritePictureAs(Path(name)));
    EXPECT_FALSE(viewer::WritePictureByExtension(Path(name), b));
  }
  EXPECT_EQ(Bytes(Path("old.webp")), QByteArray("kept"));
  EXPECT_EQ(QDir(Path("")).entryList(QDir::Files), QStringList{"old.webp"});
}

TEST_F(SavingTest, WriterKeepsTheTargetWhenThePictureIsEmptyOrTheFolderIsMissing) {
  WriteBytes(Path("a.jpg"), "original");
  gr32::TBitmap32 empty;
  EXPECT_THROW(viewer::WritePictureByExtension(Path("a.jpg"), empty), rtl::Exception);
  EXPECT_EQ(Bytes(Path("a.jpg")), QByteArray("original"));
  gr32::TBitmap32 b;
  FillBlocks(b);
  EXPECT_THROW(viewer::WritePictureByExtension(Path("missing/a.jpg"), b), rtl::Exception);
}

TEST_F(SavingTest, WriterKeepsTranslucencyAndHonoursJpegQuality) {
  gr32::TBitmap32 b;
  FillPattern(b, 64, 48);
  b.SetPixel(3, 4, 0x80FF0000u);
  ASSERT_TRUE(viewer::WritePictureByExtension(Path("a.png"), b));
  gr32::TBitmap32 back;
  back.LoadFromFile(Path("a.png").toStdString());
  EXPECT_EQ(back.Pixel(3, 4) >> 24, 0x80u);
  EXPECT_EQ(back.Pixel(5, 5) >> 24, 0xFFu);
  ASSERT_TRUE(viewer::WritePictureByExtension(Path("q100.jpg"), b));
  ASSERT_TRUE(viewer::WritePictureByExtension(Path("q10.jpg"), b, 10));
  EXPECT_LT(QFileInfo(Path("q10.jpg")).size(), QFileInfo(Path("q100.jpg")).size());
}

}  // namespace
}  // namespace vmtest
