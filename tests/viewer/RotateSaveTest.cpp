// Rotate-and-save of the current file: the four turns on JPEG, PNG and GIF files (JPEG turned
// without loss where the size allows), the backup made once, a backup that cannot be made,
// TIFF page files; the desktop wallpaper with the desktop's setting through a stand-in tool.
#include <tiffio.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QStandardPaths>
#include <QTransform>
#include <cerrno>
#include <cstring>

#include "MainWindowFixture.h"
#include "SmallFileSystem.h"
#include "vcl/GIFImg.h"
#include "viewer/VM_JpegLossless.h"
#include "viewer/VM_MenuBar_Unit.h"
#include "win/SpecialFolders.h"
#include "win/Wallpaper.h"

using namespace viewer;
using vmtest::MainWindowTest;

namespace {

const QString kBackupFolder = QStringLiteral("벰믹원본");
const QString kBackupMessage = QStringLiteral("원본 이미지를 현재 하위 폴더 \"벰믹원본\"에 저장하였습니다.");

// A picture whose every turn is told apart: a smooth grey gradient with a dark top-left corner
// (grey, so that the subsampled colour planes are flat and decode alike in every direction).
QImage Pattern(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = 40 + x * 100 / w + y * 60 / h;
      image.setPixel(x, y, qRgb(v, v, v));
    }
  for (int y = 0; y < h / 4; ++y)
    for (int x = 0; x < w / 4; ++x) image.setPixel(x, y, qRgb(10, 10, 10));
  return image;
}

// A few flat colours, so that a GIF keeps them exactly.
QImage Flat(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(qRgb(0, 0, 255));
  for (int y = 0; y < h / 2; ++y)
    for (int x = 0; x < w / 2; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
  image.setPixel(w - 1, h - 1, qRgb(0, 255, 0));
  return image;
}

QImage Turned(const QImage& image, TTransOption op) {
  switch (op) {
    case toRotate90:
      return image.transformed(QTransform().rotate(90));
    case toRotate270:
      return image.transformed(QTransform().rotate(270));
    case toFlipHorz:
      return image.mirrored(true, false);
    case toFlipVert:
      return image.mirrored(false, true);
    default:
      return image;
  }
}

// The largest difference of one colour channel between two pictures of one size.
int MaxDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 1000;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q))});
    }
  return worst;
}

QByteArray Bytes(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// A GIF of two frames of the picture.
void WriteGif(const QString& path, const QImage& image) {
  vcl::TGIFImage gif;
  for (int i = 0; i < 2; ++i) {
    gr32::TBitmap32 b32;
    b32.AssignQImage(image);
    vcl::TBitmap frame;
    frame.Assign(&b32);
    gif.Add(frame);
  }
  gif.SaveToFile(QFile::encodeName(path).toStdString());
}

// One page per colour, each w x h.
void WriteTiffPages(const QString& path, const std::vector<uint32_t>& colours, int w, int h) {
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  ASSERT_NE(tif, nullptr);
  for (uint32_t c : colours) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    std::vector<uint8_t> row(size_t(w) * 3);
    for (int x = 0; x < w; ++x) {
      row[size_t(x) * 3] = uint8_t(c >> 16);
      row[size_t(x) * 3 + 1] = uint8_t(c >> 8);
      row[size_t(x) * 3 + 2] = uint8_t(c);
    }
    for (int y = 0; y < h; ++y) TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

// An APP1 Exif block with one entry, the orientation (little-endian TIFF header).
QByteArray ExifOrientation(uint16_t value) {
  const uint8_t block[] = {0xFF,
                           0xE1,
                           0x00,
                           0x22,
                           'E',
                           'x',
                           'i',
                           'f',
                           0,
                           0,
                           'I',
                           'I',
                           0x2A,
                           0x00,
                           0x08,
                           0x00,
                           0x00,
                           0x00,  // header, IFD at 8
                           0x01,
                           0x00,  // one entry
                           0x12,
                           0x01,
                           0x03,
                           0x00,
                           0x01,
                           0x00,
                           0x00,
                           0x00,  // 0x0112 SHORT x1
                           uint8_t(value),
                           uint8_t(value >> 8),
                           0x00,
                           0x00,  // the value
                           0x00,
                           0x00,
                           0x00,
                           0x00};  // no next IFD
  return QByteArray(reinterpret_cast<const char*>(block), sizeof block);
}

// The orientation value of the first orientation entry, -1 when there is none.
int OrientationIn(const QByteArray& jpeg) {
  for (const char* entry : {"\x12\x01\x03\x00\x01\x00\x00\x00", "\x01\x12\x00\x03\x00\x00\x00\x01"}) {
    const int at = jpeg.indexOf(QByteArray(entry, 8));
    if (at < 0) continue;
    const uint8_t a = uint8_t(jpeg[at + 8]), b = uint8_t(jpeg[at + 9]);
    return entry[0] == '\x12' ? a | (b << 8) : (a << 8) | b;
  }
  return -1;
}

class RotateSave : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Start();
    VM_DM->OnMsgBox = [this](const QString& msg, TMsgOption) {
      messages << msg;
      return true;
    };
    folder = QString::fromStdString(vmtest::MakeTempDir("rotate"));
  }
  // The image-view button of the turn, on the current file.
  void Turn(const QString& path, TTransOption op) {
    static const std::map<TTransOption, const char*> buttons = {{toRotate90, "ToolButton15"},
                                                                {toRotate270, "ToolButton14"},
                                                                {toFlipHorz, "ToolButton16"},
                                                                {toFlipVert, "ToolButton17"}};
    VM_DM->FOrijinal_FilePath = path;
    QToolButton* b = Button(buttons.at(op));
    b->setEnabled(true);
    b->click();
    EXPECT_TRUE(b->isEnabled());
  }
  QStringList messages;
  QString folder;
};

const TTransOption kTurns[] = {toRotate90, toRotate270, toFlipHorz, toFlipVert};

TEST_F(RotateSave, EachTurnTurnsTheFileAndKeepsItsFormat) {
  VM_DM->FModiImageFolder_Op = 1;
  for (TTransOption op : kTurns) {
    const QString tag = QString::number(int(op));
    // PNG: exact pixels, still PNG.
    const QString png = folder + "p" + tag + ".png";
    ASSERT_TRUE(Pattern(24, 12).save(png, "PNG"));
    Turn(png, op);
    EXPECT_TRUE(Bytes(png).startsWith("\x89PNG")) << op;
    EXPECT_EQ(MaxDifference(QImage(png).convertToFormat(QImage::Format_RGB32), Turned(Pattern(24, 12), op)),
              0)
        << op;
    // JPEG of a size every turn takes without loss: the decoded pixels are the original's turned.
    const QString jpg = folder + "j" + tag + ".jpg";
    ASSERT_TRUE(Pattern(32, 16).save(jpg, "JPEG", 90));
    const QImage before = QImage(jpg).convertToFormat(QImage::Format_RGB32);
    Turn(jpg, op);
    EXPECT_TRUE(Bytes(jpg).startsWith("\xFF\xD8\xFF")) << op;
    EXPECT_LE(MaxDifference(QImage(jpg).convertToFormat(QImage::Format_RGB32), Turned(before, op)), 1) << op;
    // GIF: every frame turned, the file stays a GIF.
    const QString gif = folder + "g" + tag + ".gif";
    WriteGif(gif, Flat(6, 4));
    Turn(gif, op);
    EXPECT_TRUE(Bytes(gif).startsWith("GIF8")) << op;
    vcl::TGIFImage back;
    back.LoadFromFile(QFile::encodeName(gif).toStdString());
    EXPECT_EQ(back.Count(), 2) << op;
    EXPECT_EQ(MaxDifference(QImage(gif).convertToFormat(QImage::Format_RGB32), Turned(Flat(6, 4), op)), 0)
        << op;
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(RotateSave, JpegTurnsWithoutLossKeepingMarkersAndMakesTheOrientationUpright) {
  const QString path = folder + "exif.jpg";
  ASSERT_TRUE(Pattern(32, 16).save(path, "JPEG", 90));
  QByteArray jpeg = Bytes(path);
  jpeg.insert(2, ExifOrientation(6));
  ASSERT_EQ(OrientationIn(jpeg), 6);
  for (TTransOption op : kTurns) {
    const TJpegTurnResult r =
        TurnJpegData(reinterpret_cast<const uint8_t*>(jpeg.constData()), size_t(jpeg.size()), op, 100);
    const QByteArray out(reinterpret_cast<const char*>(r.Data.data()), qsizetype(r.Data.size()));
    EXPECT_TRUE(r.Lossless) << op;
    EXPECT_EQ(OrientationIn(out), 1) << op;
    EXPECT_TRUE(out.contains("Exif")) << op;
  }
  // A size with partial blocks on the edges that a quarter turn moves inside: encoded again,
  // still turned, the metadata carried over.
  ASSERT_TRUE(Pattern(20, 12).save(path, "JPEG", 95));
  QByteArray odd = Bytes(path);
  odd.insert(2, ExifOrientation(1));
  const QImage before = QImage::fromData(odd).convertToFormat(QImage::Format_RGB32);
  const TJpegTurnResult r =
      TurnJpegData(reinterpret_cast<const uint8_t*>(odd.constData()), size_t(odd.size()), toRotate90, 100);
  const QByteArray out(reinterpret_cast<const char*>(r.Data.data()), qsizetype(r.Data.size()));
  EXPECT_FALSE(r.Lossless);
  EXPECT_EQ(OrientationIn(out), 1);
  EXPECT_LE(
      MaxDifference(QImage::fromData(out).convertToFormat(QImage::Format_RGB32), Turned(before, toRotate90)),
      12);
  // Not a JPEG: refused.
  const char junk[] = "not a picture";
  EXPECT_THROW(TurnJpegData(reinterpret_cast<const uint8_t*>(junk), sizeof junk, toRotate90, 100),
               std::exception);
}

TEST_F(RotateSave, TheBackupIsMadeOnceAndKeepsTheFirstOriginal) {
  const QString path = folder + "a.png";
  ASSERT_TRUE(Pattern(8, 4).save(path, "PNG"));
  const QByteArray original = Bytes(path);
  Turn(path, toRotate90);
  Turn(path, toRotate90);
  EXPECT_EQ(messages, QStringList{kBackupMessage});
  EXPECT_EQ(Bytes(folder + kBackupFolder + "/a.png"), original);
  EXPECT_EQ(QImage(path).size(), QSize(8, 4)) << "turned twice";
  // Without backups: no copy and no message, but the folder is there.
  VM_DM->FModiImageFolder_Op = 1;
  messages.clear();
  const QString other = QString::fromStdString(vmtest::MakeTempDir("nobackup")) + "b.png";
  ASSERT_TRUE(Pattern(8, 4).save(other, "PNG"));
  Turn(other, toRotate270);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(QDir(QFileInfo(other).absolutePath() + "/" + kBackupFolder).exists());
  EXPECT_FALSE(QFile::exists(QFileInfo(other).absolutePath() + "/" + kBackupFolder + "/b.png"));
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(RotateSave, ABackupThatCannotBeMadeLeavesTheFileAsItWas) {
  // Where the backup folder should be there is a file: the copy cannot be made.
  const QString path = folder + "c.jpg";
  ASSERT_TRUE(Pattern(32, 16).save(path, "JPEG", 90));
  WriteBytes(folder + kBackupFolder, "in the way");
  const QByteArray original = Bytes(path);
  const int undo = VM_DM->FUndoImgList->Count();
  gr32::TBitmap32& shown = VM_DM->Views.Preview->Bitmap();
  shown.SetSize(3, 2);
  Turn(path, toRotate90);
  EXPECT_EQ(errors.size(), 1);
  EXPECT_TRUE(messages.isEmpty()) << "nothing claims a kept original";
  EXPECT_EQ(Bytes(path), original);
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), undo);
  EXPECT_EQ(shown.Width(), 3) << "the picture on show stays as the file is";
  // A GIF that cannot be read: refused before its backup, and the picture stays as it was.
  const QString gif = QString::fromStdString(vmtest::MakeTempDir("gif")) + "e.gif";
  const QByteArray damaged = QByteArrayLiteral("GIF89a\x10\x00\x10\x00 damaged");
  WriteBytes(gif, damaged);
  errors.clear();
  Turn(gif, toRotate90);
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(Bytes(gif), damaged);
  EXPECT_FALSE(QFile::exists(QFileInfo(gif).absolutePath() + "/" + kBackupFolder + "/e.gif"));
  EXPECT_EQ(shown.Width(), 3);
  // A name no writer takes is refused before anything is copied.
  VM_DM->FModiImageFolder_Op = 0;
  const QString pcx = QString::fromStdString(vmtest::MakeTempDir("pcx")) + "d.pcx";
  WriteBytes(pcx, "whatever");
  errors.clear();
  Turn(pcx, toFlipHorz);
  EXPECT_EQ(errors.size(), 1);
  EXPECT_EQ(Bytes(pcx), "whatever");
  EXPECT_FALSE(QFile::exists(QFileInfo(pcx).absolutePath() + "/" + kBackupFolder + "/d.pcx"));
}

// A turn of a PNG whose backup exists, with less room left on the disk than the turned file
// needs: the box names the file with the system's reason, and the file, the folder and the
// picture on show stay as they were.
TEST_F(RotateSave, ATurnOnAFullDiskGivesTheSystemsReasonAndKeepsTheFile) {
  vmtest::SmallFileSystem fs(1024 * 1024);
  if (!fs.Mounted()) GTEST_SKIP() << fs.Why();
  const QString dir = QString::fromStdString(fs.Path());
  QImage noise(300, 200, QImage::Format_RGB32);
  uint32_t seed = 7;
  for (int y = 0; y < noise.height(); ++y)
    for (int x = 0; x < noise.width(); ++x) noise.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
  const QString path = dir + "a.png";
  ASSERT_TRUE(noise.save(path, "PNG"));
  const QByteArray original = Bytes(path);
  ASSERT_GT(original.size(), 128 * 1024);
  ASSERT_TRUE(QDir().mkpath(dir + kBackupFolder));
  WriteBytes(dir + kBackupFolder + "/a.png", original);
  ASSERT_TRUE(fs.Fill(64 * 1024));
  const QStringList files = QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
  gr32::TBitmap32& shown = VM_DM->Views.Preview->Bitmap();
  shown.SetSize(3, 2);
  Turn(path, toRotate90);
  EXPECT_EQ(errors.join('\n').toStdString(),
            ("파일을 만들 수 없습니다.\n" + path + "\n" + QString::fromLocal8Bit(std::strerror(ENOSPC)) + ".")
                .toStdString());
  EXPECT_TRUE(messages.isEmpty()) << "the backup was there";
  EXPECT_EQ(Bytes(path), original);
  EXPECT_EQ(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), files);
  EXPECT_EQ(shown.Width(), 3) << "the picture on show stays as the file is";
}

TEST_F(RotateSave, ATiffPageIsTurnedIntoAPageFileOfItsOwn) {
  VM_DM->FModiImageFolder_Op = 1;
  const QString tif = folder + "pages.tif";
  WriteTiffPages(tif, {0xFF0000, 0x00FF00, 0x0000FF}, 6, 4);
  const QByteArray original = Bytes(tif);
  ASSERT_NE(VM_MenuBar_Form, nullptr);
  VM_MenuBar_Form->pageNum1 = 3;
  Turn(tif, toRotate90);
  const QString page = folder + "rotate(3)_pages.tif";
  ASSERT_TRUE(QFile::exists(page));
  EXPECT_TRUE(Bytes(page).startsWith("II*") || Bytes(page).startsWith("MM")) << "TIFF content";
  QImage turned(page);
  EXPECT_EQ(turned.size(), QSize(4, 6));
  EXPECT_EQ(turned.pixel(0, 0) & 0xFFFFFF, 0x0000FFu);
  // Again: the page file turns further; the TIFF itself never changes.
  Turn(tif, toRotate90);
  EXPECT_EQ(QImage(page).size(), QSize(6, 4));
  EXPECT_EQ(Bytes(tif), original);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(RotateSave, WallpaperWritesTheFileTheRegistryAndTheDesktopSetting) {
  // gsettings stand-in: lists the schema's keys and notes every other call.
  const QString bin = QString::fromStdString(vmtest::MakeTempDir("bin"));
  const QString log = bin + "calls.log";
  WriteBytes(bin + "gsettings",
             QStringLiteral("#!/bin/sh\n"
                            "if [ \"$1\" = list-keys ]; then printf "
                            "'picture-uri\\npicture-uri-dark\\npicture-options\\n'; exit 0; fi\n"
                            "echo \"$*\" >> '%1'\n")
                 .arg(log)
                 .toUtf8());
  QFile::setPermissions(bin + "gsettings", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  qputenv("PATH", (bin + ":").toUtf8() + path);
  struct Restore {
    QByteArray p;
    ~Restore() {
      qputenv("PATH", p);
      win::SetDesktopToolTimeLimit(0);
    }
  } restore{path};
  win::SetDesktopToolTimeLimit(600000);  // the stand-in may start slowly on a busy machine

  const QString image = folder + "w.png";
  ASSERT_TRUE(Pattern(8, 4).save(image, "PNG"));
  VM_DM->FOrijinal_FilePath = image;
  const QString wallpaper = win::SHGetSpecialFolderPath(win::CSIDL_APPDATA) + "/vemmix/Vemmix배경이미지.bmp";
  EXPECT_EQ(TVM_Main_Form::WallpaperFile(), wallpaper);
  const QString uri = QUrl::fromLocalFile(wallpaper).toString(QUrl::FullyEncoded);
  const struct {
    TWinBackType kind;
    const char* tile;
    const char* style;
    const char* options;
  } cases[] = {{wbtCenter, "0", "0", "centered"},
               {wbtTile, "1", "0", "wallpaper"},
               {wbtResize, "0", "2", "stretched"}};
  for (const auto& c : cases) {
    QFile::remove(log);
    Main()->WinBackImageChange(c.kind);
    EXPECT_TRUE(Bytes(wallpaper).startsWith("BM"));
    EXPECT_EQ(QImage(wallpaper).size(), QSize(8, 4));
    EXPECT_EQ(vmtest::StoredString("Wallpaper", "Control Panel\\Desktop"), wallpaper);
    EXPECT_EQ(vmtest::StoredString("TileWallpaper", "Control Panel\\Desktop"), c.tile);
    EXPECT_EQ(vmtest::StoredString("WallpaperStyle", "Control Panel\\Desktop"), c.style);
    EXPECT_EQ(QString::fromUtf8(Bytes(log)),
              QStringLiteral("set org.gnome.desktop.background picture-uri %1\n"
                             "set org.gnome.desktop.background picture-uri-dark %1\n"
                             "set org.gnome.desktop.background picture-options %2\n")
                  .arg(uri, QLatin1String(c.options)));
  }
  // Reset: no picture; the tile and style values stay as they were.
  QFile::remove(log);
  VM_DM->mnuWallReset1Click(nullptr);
  EXPECT_EQ(vmtest::StoredString("Wallpaper", "Control Panel\\Desktop"), "");
  EXPECT_EQ(vmtest::StoredString("TileWallpaper", "Control Panel\\Desktop"), "0");
  EXPECT_EQ(vmtest::StoredString("WallpaperStyle", "Control Panel\\Desktop"), "2");
  EXPECT_EQ(QString::fromUtf8(Bytes(log)), "set org.gnome.desktop.background picture-options none\n");
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

}  // namespace
