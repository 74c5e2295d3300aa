// Type sniffing, the load routes of OpenImage and what a file that cannot be read leaves.
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>
#include <QToolButton>
#include <utility>

#include "ImageCoreFixture.h"
#include "OrientedPictures.h"
#include "gr32/GR32_Resamplers.h"
#include "imaging/Imaging.h"
#include "rtl/Exceptions.h"
#include "shell/ThumbnailService.h"
#include "vcl/DecoderProcess.h"
#include "vcl/Graphics.h"
#include "viewer/NewImageList.h"
#include "viewer/VM_LoadPump.h"
#include "viewer/VM_NorView_Unit.h"

using namespace viewer;
using vmtest::ImageCoreTest;

namespace {

const std::string kPngSig = "\x89PNG\r\n\x1a\n";

TEST(Sniffing, SignaturesWinOverTheExtension) {
  const std::string d = vmtest::MakeTempDir("sniff");
  const struct {
    const char* name;
    std::string bytes;
    const char* ext;
  } cases[] = {
      {"a.jpg", "BM\x10\x00", ".BMP"},
      {"a.bmp", kPngSig + "rest", ".PNG"},
      {"a.png", "GIF89a", ".GIF"},
      {"a.gif", "\xFF\xD8\xFF\xE0", ".JPG"},
      {"noext", "\xFF\xD8", ".JPG"},
      {"a.tif", std::string("\x89PNG\r\n\x1a", 7), ".TIF"},  // a signature cut short is none
      {"short.gif", "G", ".GIF"},                            // a short file is no error
      {"empty.Jpeg", "", ".JPEG"},
      {"text.rla", "hello there", ".RLA"},
      {"dots.tar.Gz", "xx", ".GZ"},
  };
  for (const auto& c : cases) {
    const std::string path = vmtest::WriteFile(d + c.name, c.bytes);
    EXPECT_EQ(TVM_DM::GetExt(QString::fromStdString(path)), QString::fromLatin1(c.ext)) << c.name;
  }
  EXPECT_EQ(TVM_DM::GetExt(QString()), QString());
  EXPECT_EQ(TVM_DM::GetExt(QString::fromStdString(d + "missing.jpg")), QString());
  EXPECT_EQ(TVM_DM::GetExt(QString::fromStdString(d)), QString()) << "a folder is no file";
}

TEST(Sniffing, ImageListsMatchExtensionsExactly) {
  const struct {
    const char* path;
    bool image, newImage;
  } cases[] = {
      {"/x/a.jpg", true, false}, {"/x/a.JPEG", true, true},  {"/x/a.tiff", false, false},
      {"/x/a.psd", true, true},  {"/x/a.bmp", true, false},  {"/x/a.wdp", true, true},
      {"/x/a", false, false},    {"/x.jpg/a", false, false}, {"/x/a.jpg.txt", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TVM_DM::EtcCheck(ectImage, QString::fromLatin1(c.path)), c.image) << c.path;
    EXPECT_EQ(TVM_DM::EtcCheck(ectNewImage, QString::fromLatin1(c.path)), c.newImage) << c.path;
  }
}

class Loading : public ImageCoreTest {};

// A name no picture class is registered for opens by the class its content shows.
TEST_F(Loading, AFileUnderANameOfNoClassOpensByItsContent) {
  Present(mfsFull);
  gr32::TBitmap32 pattern;
  vmtest::FillPattern(pattern, 5, 3);
  vmtest::SavePng(pattern, Path("p.png"));
  imaging::TImageData data;
  ASSERT_TRUE(imaging::LoadImageFromFile(dir + "p.png", data));
  ASSERT_TRUE(imaging::SaveImageToFile(dir + "t.tga", data));
  imaging::FreeImage(data);
  for (const char* name : {"t.vda", "t.vst", "t.icb", "t.tga"}) {
    SCOPED_TRACE(name);
    vmtest::WriteFile(dir + name, vmtest::ReadFile(dir + "t.tga"));
    EXPECT_EQ(TVM_DM::GetExt(Path(name)), QStringLiteral(".TGA"));
    VM_DM->OpenImage(Path(name), nullptr, toOpen);
    EXPECT_EQ(VM_DM->FOrijinal_FilePath, Path(name));
    EXPECT_EQ(vmtest::PixelsOf(view.bitmap), vmtest::PixelsOf(pattern));
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
  // What no class reads keeps its name's type, and its message.
  vmtest::WriteFile(dir + "notes.vda", "nothing a class reads");
  EXPECT_EQ(TVM_DM::GetExt(Path("notes.vda")), QStringLiteral(".VDA"));
}

// Each route on a small file: the picture on show, its size, the first undo entry, the JPEG
// information items, the caption.
TEST_F(Loading, EachRouteShowsThePictureInTheImageView) {
  Present(mfsFull);
  gr32::TBitmap32 pattern;
  vmtest::FillBlocks(pattern);
  vmtest::SaveBmp(pattern, Path("bmp.bmp"));
  vmtest::SaveBmp(pattern, Path("bmp-as.jpg"));  // as the crop dialog writes
  vmtest::SavePng(pattern, Path("png.png"));
  vmtest::SavePng(pattern, Path("png-as.jpg"));
  vmtest::SaveJpeg(pattern, Path("jpeg.jpg"));
  vmtest::SaveJpeg(pattern, Path("jpeg-as.bmp"));
  vmtest::SaveJpeg(pattern, Path("jpeg-noext"));
  vmtest::SaveJpeg(pattern, Path("jpeg.jpeg"));
  vmtest::SaveTiff(pattern, Path("tif.tif"));
  const struct {
    const char* file;
    bool jpeg;  // content JPEG: lossy, and the information items are on
    bool tif;
  } cases[] = {
      {"bmp.bmp", false, false},    {"bmp-as.jpg", false, false}, {"png.png", false, false},
      {"png-as.jpg", false, false}, {"jpeg.jpg", true, false},    {"jpeg-as.bmp", true, false},
      {"jpeg-noext", true, false},  {"jpeg.jpeg", true, false},   {"tif.tif", false, true},
  };
  VM_Main_Form->SetToolButton(true);  // a shown picture turns the view's tools on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    view.tifPages.clear();  // the picture on show stays: the next one has its size
    VM_DM->OpenImage(Path(c.file), nullptr, toOpen);
    EXPECT_TRUE(vmtest::Near(view.bitmap, pattern, c.jpeg ? 6 : 0));
    EXPECT_EQ(VM_DM->FBitmap_Width, 32);
    EXPECT_EQ(VM_DM->FBitmap_Height, 16);
    EXPECT_TRUE(VM_DM->FUndoBasePending) << "copied only before a change";
    VM_DM->KeepUndoBase(view.bitmap);
    ASSERT_EQ(VM_DM->FUndoImgList->Count(), 1);
    EXPECT_EQ(vmtest::PixelsOf(*VM_DM->FUndoImgList->GetItem(0)->Image()->Bitmap()),
              vmtest::PixelsOf(view.bitmap));
    EXPECT_STREQ(view.bitmap.Resampler().ClassName(), "TDraftResampler");
    EXPECT_EQ(Item("mnuJpegInfo1")->isEnabled(), c.jpeg);
    EXPECT_EQ(Item("mnuJpegInfo2")->isEnabled(), c.jpeg);
    EXPECT_EQ(VM_DM->FOrijinal_FilePath, Path(c.file));
    EXPECT_EQ(VM_Main_Form->windowTitle(), QStringLiteral("벰믹 - ") + QString::fromLatin1(c.file));
    EXPECT_EQ(view.tifPath, c.tif ? Path(c.file) : view.tifPath);
    // Page 0 of a TIFF is read with the file (once), not again by the view.
    EXPECT_EQ(view.tifPages, std::vector<int>{});
    EXPECT_TRUE(VM_DM->FSelImage);
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
  // The side effects of an open, in the presentation's terms.
  // The browser follows the file on show.
  EXPECT_EQ(VM_NorView_Form->ListPath(), QString::fromStdString(dir));
  EXPECT_EQ(VM_NorView_Form->SelectedPaths(), QStringList({Path("tif.tif")}));
  EXPECT_EQ(VM_Main_Form->StatusPanel(0)->text(), QStringLiteral("tif.tif"));
  EXPECT_EQ(VM_Main_Form->StatusPanel(1)->text(), QStringLiteral("이미지 크기:32 x 16"));
  EXPECT_EQ(VM_Main_Form->ImageListBox.Directory, QString::fromStdString(dir).chopped(1));
  EXPECT_TRUE(VM_Main_Form->findChild<QToolButton*>(QStringLiteral("ToolButton19"))->isEnabled());
  EXPECT_EQ(view.background, VM_DM->FBGcolor_Op);
}

// On a display the open ends with the picture on screen: the undo list's copy, the navigator
// and the other files' thumbnails come after the view's paint, or at once when the user's
// input comes first; an open that replaces the picture drops what the previous one left.
TEST_F(Loading, WhatAnOpenLeavesForAfterThePaintComesThenOrAtTheUsersNextInput) {
  Present(mfsFull);
  TVM_DM::SetCompleteAfterPaint(true);
  struct Reset {
    ~Reset() { TVM_DM::SetCompleteAfterPaint(false); }
  } reset;
  gr32::TBitmap32 a, b;
  vmtest::FillPattern(a, 6, 4);
  vmtest::FillPattern(b, 3, 5);
  vmtest::SavePng(a, Path("a.png"));
  vmtest::SavePng(b, Path("b.png"));
  shell::ThumbnailService& thumbnails = shell::ThumbnailService::instance();

  // After the paint.
  VM_DM->OpenImage(Path("a.png"), nullptr, toOpen);
  EXPECT_EQ(vmtest::PixelsOf(view.bitmap), vmtest::PixelsOf(a)) << "the picture is on show at once";
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), 0);
  EXPECT_TRUE(thumbnails.held());
  const int inits = view.previewInits;
  ASSERT_TRUE(view.afterPaint);
  std::exchange(view.afterPaint, {})();
  ASSERT_TRUE(ProcessUntil([] { return !VM_DM->PictureWaiting(); }));
  EXPECT_TRUE(VM_DM->FUndoBasePending) << "copied only before a change";
  VM_DM->KeepUndoBase(view.bitmap);
  ASSERT_EQ(VM_DM->FUndoImgList->Count(), 1);
  EXPECT_EQ(vmtest::PixelsOf(*VM_DM->FUndoImgList->GetItem(0)->Image()->Bitmap()), vmtest::PixelsOf(a));
  EXPECT_EQ(view.previewInits, inits + 1);
  EXPECT_FALSE(thumbnails.held());

  // The user's input first: the open completes before the input acts. The release of the key
  // that opened it acts on nothing and leaves it to the paint.
  VM_DM->OpenImage(Path("b.png"), nullptr, toOpen);
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), 0);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
  QCoreApplication::sendEvent(VM_Main_Form, &release);
  EXPECT_TRUE(VM_DM->PictureWaiting());
  int undoSeenByTheKey = -1;
  struct KeySpy : QObject {
    int& seen;
    explicit KeySpy(int& s) : seen(s) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) seen = VM_DM->FUndoImgList->Count();
      return false;
    }
  } spy(undoSeenByTheKey);
  VM_Main_Form->installEventFilter(&spy);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
  QCoreApplication::sendEvent(VM_Main_Form, &key);
  VM_Main_Form->removeEventFilter(&spy);
  EXPECT_EQ(undoSeenByTheKey, 1);
  EXPECT_FALSE(VM_DM->PictureWaiting());

  // Replaced before its paint: only the new picture's rest is done.
  VM_DM->OpenImage(Path("a.png"), nullptr, toOpen);
  VM_DM->OpenImage(Path("b.png"), nullptr, toOpen);
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), 0);
  VM_DM->CompletePicture();
  EXPECT_TRUE(VM_DM->FUndoBasePending) << "copied only before a change";
  VM_DM->KeepUndoBase(view.bitmap);
  ASSERT_EQ(VM_DM->FUndoImgList->Count(), 1);
  EXPECT_EQ(vmtest::PixelsOf(*VM_DM->FUndoImgList->GetItem(0)->Image()->Bitmap()), vmtest::PixelsOf(b));
  EXPECT_FALSE(thumbnails.held());
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

namespace {

// As on a display: an open completes after the paint. The zoom mode is put back afterwards.
struct AsOnADisplay {
  TSetScaleType mode = VM_DM->FImage_Viewing_Op;
  AsOnADisplay() { TVM_DM::SetCompleteAfterPaint(true); }
  ~AsOnADisplay() {
    TVM_DM::SetCompleteAfterPaint(false);
    VM_DM->FImage_Viewing_Op = mode;
  }
};

}  // namespace

// On a display a JPEG comes on screen before it is decoded whole: reduced (the DCT scaling) when
// it is shown at half its size or less, else down to the last row on show; the whole picture
// follows after the paint, and only it reaches the undo list.
TEST_F(Loading, AJpegIsShownFromWhatTheViewShowsFirstAndCompletedAfterThePaint) {
  Present(mfsFull);
  AsOnADisplay display;
  // Smooth, so that the decoded picture is close to what was written.
  gr32::TBitmap32 photo(3200, 2400);
  for (int y = 0; y < photo.Height(); ++y)
    for (int x = 0; x < photo.Width(); ++x)
      photo.SetPixel(x, y, gr32::Color32(uint8_t(x / 16), uint8_t(y / 12), uint8_t(128)));
  vmtest::SaveJpeg(photo, Path("photo.jpg"));
  gr32::TBitmap32 expected;
  VM_DM->BitmapDetailWork(Path("photo.jpg"), expected, toOpen);  // the whole picture at once
  ASSERT_EQ(expected.Width(), 3200);

  const struct {
    TSetScaleType mode;
    int firstWidth, firstHeight;
  } cases[] = {{sstNorSize, 800, 600}, {sstOrijinal, 3200, 2400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.mode));
    VM_DM->FImage_Viewing_Op = c.mode;
    VM_DM->OpenImage(Path("photo.jpg"), nullptr, toOpen);
    EXPECT_EQ(view.bitmap.Width(), c.firstWidth);
    EXPECT_EQ(view.bitmap.Height(), c.firstHeight);
    EXPECT_EQ(VM_DM->FBitmap_Width, 3200) << "the status bar has the picture's own size";
    EXPECT_EQ(VM_DM->FUndoImgList->Count(), 0);
    EXPECT_TRUE(VM_DM->PictureWaiting());
    if (c.mode == sstOrijinal) {
      EXPECT_EQ(view.bitmap.Pixel(1600, 1200), expected.Pixel(1600, 1200));
    }
    VM_DM->CompletePicture();
    ASSERT_EQ(view.bitmap.Width(), 3200);
    EXPECT_EQ(vmtest::PixelsOf(view.bitmap), vmtest::PixelsOf(expected));
    EXPECT_TRUE(VM_DM->FUndoBasePending) << "copied only before a change";
    VM_DM->KeepUndoBase(view.bitmap);
    ASSERT_EQ(VM_DM->FUndoImgList->Count(), 1);
    EXPECT_EQ(vmtest::PixelsOf(*VM_DM->FUndoImgList->GetItem(0)->Image()->Bitmap()),
              vmtest::PixelsOf(expected));
    EXPECT_EQ(slider.position, c.mode == sstNorSize ? 100 : 400) << "the zoom of the whole picture";
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// A turned photo on a display: a reduced first step comes upright, and so does the whole
// picture after the paint; at full size the first step is the part on show, turned into place.
TEST_F(Loading, ATurnedPhotoIsShownUprightFromItsFirstStepOn) {
  Present(mfsFull);
  AsOnADisplay display;
  vmtest::WriteFile(dir + "turned.jpg",
                    vmtest::Tagged(vmtest::JpegOf(vmtest::Quadrants(3200, 2400)), 6).toStdString());
  VM_DM->FImage_Viewing_Op = sstNorSize;
  VM_DM->OpenImage(Path("turned.jpg"), nullptr, toOpen);
  EXPECT_EQ(view.bitmap.Width(), 600);
  EXPECT_EQ(view.bitmap.Height(), 800);
  EXPECT_EQ(vmtest::Corners(view.bitmap.ToQImage()), "GRWB");
  EXPECT_EQ(VM_DM->FBitmap_Width, 2400);
  EXPECT_EQ(VM_DM->FBitmap_Height, 3200);
  EXPECT_TRUE(VM_DM->PictureWaiting());
  VM_DM->CompletePicture();
  EXPECT_EQ(view.bitmap.Width(), 2400);
  EXPECT_EQ(view.bitmap.Height(), 3200);
  EXPECT_EQ(vmtest::Corners(view.bitmap.ToQImage()), "GRWB");
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();

  // At full size: the part on show right to the pixel, wherever the turn puts libjpeg's block
  // columns; when the rest cannot be read the part stays and the rest is black.
  VM_DM->FImage_Viewing_Op = sstOrijinal;
  gr32::TBitmap32 photo(3000, 2200);
  for (int y = 0; y < photo.Height(); ++y)
    for (int x = 0; x < photo.Width(); ++x)
      photo.SetPixel(x, y, gr32::Color32(uint8_t(x / 12), uint8_t(y / 9), uint8_t((x + y) / 20)));
  for (const int orientation : {6, 3, 5}) {
    for (const bool spoilt : {false, true}) {
      SCOPED_TRACE(orientation * 10 + spoilt);
      errors.clear();
      vmtest::SaveJpeg(photo, Path("part.jpg"));
      vmtest::WriteFile(
          dir + "part.jpg",
          vmtest::Tagged(QByteArray::fromStdString(vmtest::ReadFile(dir + "part.jpg")), orientation)
              .toStdString());
      gr32::TBitmap32 expected;
      VM_DM->BitmapDetailWork(Path("part.jpg"), expected, toOpen);
      VM_DM->OpenImage(Path("part.jpg"), nullptr, toOpen);
      ASSERT_EQ(view.bitmap.Width(), expected.Width());
      ASSERT_EQ(view.bitmap.Height(), expected.Height());
      const int cx = expected.Width() / 2, cy = expected.Height() / 2;
      const int halfW = view.width / 2 - 1, halfH = view.height / 2 - 1;
      const QPoint inside[] = {{cx, cy}, {cx - halfW, cy - halfH}, {cx + halfW, cy + halfH}};
      for (const QPoint& p : inside)
        EXPECT_EQ(view.bitmap.Pixel(p.x(), p.y()), expected.Pixel(p.x(), p.y())) << p.x() << "," << p.y();
      if (spoilt) vmtest::WriteFile(dir + "part.jpg", "no picture any more");
      VM_DM->CompletePicture();
      if (!spoilt) {
        EXPECT_EQ(vmtest::PixelsOf(view.bitmap), vmtest::PixelsOf(expected));
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        continue;
      }
      EXPECT_EQ(errors.size(), 1);
      for (const QPoint& p : inside)
        EXPECT_EQ(view.bitmap.Pixel(p.x(), p.y()), expected.Pixel(p.x(), p.y())) << p.x() << "," << p.y();
      EXPECT_EQ(view.bitmap.Pixel(0, 0), gr32::clBlack32);
      EXPECT_EQ(view.bitmap.Pixel(expected.Width() - 1, expected.Height() - 1), gr32::clBlack32);
    }
  }
}

// At full size the first step decodes only the part the view shows of the centred picture
// (up to its monitor's size when it is not on screen yet): that part is right to the pixel, wherever
// libjpeg's block columns put it. When the file cannot be read again for the rest, the part on show stays,
// everything else is black and the error is shown.
TEST_F(Loading, AJpegAtFullSizeComesFirstAsThePartOnShowAndIsBlackWhereTheRestCannotBeRead) {
  Present(mfsFull);
  AsOnADisplay display;
  VM_DM->FImage_Viewing_Op = sstOrijinal;
  gr32::TBitmap32 photo(3000, 2200);
  for (int y = 0; y < photo.Height(); ++y)
    for (int x = 0; x < photo.Width(); ++x)
      photo.SetPixel(x, y, gr32::Color32(uint8_t(x / 12), uint8_t(y / 9), uint8_t((x + y) / 20)));
  vmtest::SaveJpeg(photo, Path("part.jpg"));
  gr32::TBitmap32 expected;
  VM_DM->BitmapDetailWork(Path("part.jpg"), expected, toOpen);
  ASSERT_EQ(expected.Width(), 3000);
  // What the view shows of the centred picture.
  const int halfW = view.width / 2 - 1, halfH = view.height / 2 - 1;
  const QPoint inside[] = {{1500, 1100},
                           {1500 - halfW, 1100 - halfH},
                           {1500 + halfW, 1100 - halfH},
                           {1500 - halfW, 1100 + halfH},
                           {1500 + halfW, 1100 + halfH}};

  for (const bool spoilt : {false, true}) {
    SCOPED_TRACE(spoilt);
    errors.clear();
    VM_DM->OpenImage(Path("part.jpg"), nullptr, toOpen);
    ASSERT_EQ(view.bitmap.Width(), 3000);
    ASSERT_TRUE(VM_DM->PictureWaiting());
    for (const QPoint& p : inside)
      EXPECT_EQ(view.bitmap.Pixel(p.x(), p.y()), expected.Pixel(p.x(), p.y())) << p.x() << "," << p.y();
    if (spoilt) {
      QFile file(Path("part.jpg"));
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write("no picture any more");
    }
    VM_DM->CompletePicture();
    if (!spoilt) {
      EXPECT_EQ(vmtest::PixelsOf(view.bitmap), vmtest::PixelsOf(expected));
      EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
      continue;
    }
    EXPECT_EQ(errors.size(), 1);
    for (const QPoint& p : inside)
      EXPECT_EQ(view.bitmap.Pixel(p.x(), p.y()), expected.Pixel(p.x(), p.y())) << p.x() << "," << p.y();
    for (const QPoint& p : {QPoint(0, 0), QPoint(2999, 2199), QPoint(1500, 0), QPoint(0, 1100)})
      EXPECT_EQ(view.bitmap.Pixel(p.x(), p.y()), gr32::clBlack32) << p.x() << "," << p.y();
  }

  // A reduced first step stays on show when the rest cannot be read, and the error says why.
  VM_DM->FImage_Viewing_Op = sstNorSize;
  vmtest::SaveJpeg(photo, Path("part.jpg"));
  errors.clear();
  VM_DM->OpenImage(Path("part.jpg"), nullptr, toOpen);
  ASSERT_EQ(view.bitmap.Width(), 1500);
  const std::vector<uint32_t> reduced = vmtest::PixelsOf(view.bitmap);
  {
    QFile file(Path("part.jpg"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("no picture any more");
  }
  VM_DM->CompletePicture();
  EXPECT_EQ(view.bitmap.Width(), 1500);
  EXPECT_EQ(view.bitmap.Height(), 1100);
  EXPECT_EQ(vmtest::PixelsOf(view.bitmap), reduced);
  ASSERT_EQ(errors.size(), 1);
  const QStringList lines = errors[0].split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3) << errors[0].toStdString();
  EXPECT_EQ(lines[1], Path("part.jpg"));
  // The reader's reason ("Not a JPEG file"), by its kind in the user's language.
  EXPECT_EQ(lines[2], QStringLiteral("파일의 내용이 이 형식의 이미지가 아닙니다."));
}

// A photo is shown, listed, thumbnailed and read for a save as its orientation says: the
// quadrants stored in a JPEG (through the JPEG module and through the picture class of
// ".jpeg") and in a TIFF, tagged 1 to 8, come out as Pillow's exif_transpose turns them.
TEST_F(Loading, EveryOrientationComesOutUprightWhereverThePictureIsRead) {
  const QImage stored = vmtest::Quadrants();
  shell::ThumbnailService thumbnails(2);
  for (const vmtest::TUpright& u : vmtest::kUpright) {
    const std::string n = std::to_string(u.orientation);
    vmtest::WriteFile(dir + "o" + n + ".jpg",
                      vmtest::Tagged(vmtest::JpegOf(stored), u.orientation).toStdString());
    vmtest::WriteFile(dir + "o" + n + ".jpeg", vmtest::ReadFile(dir + "o" + n + ".jpg"));
    vmtest::WriteFile(dir + "o" + n + ".tif", vmtest::TiffOf(stored, u.orientation).toStdString());
    for (const char* ext : {".jpg", ".jpeg", ".tif"}) {
      const QString path = Path("o" + n + ext);
      SCOPED_TRACE(path.toStdString());
      Present(mfsFull);
      VM_DM->OpenImage(path, nullptr, toOpen);
      EXPECT_EQ(QSize(view.bitmap.Width(), view.bitmap.Height()), u.size);
      EXPECT_EQ(vmtest::Corners(view.bitmap.ToQImage()), u.corners);
      EXPECT_EQ(QSize(VM_DM->FBitmap_Width, VM_DM->FBitmap_Height), u.size);
      // The browser: the size from the header.
      Present(mfsNor);
      VM_DM->OpenImage(path, nullptr, toOpen);
      EXPECT_EQ(QSize(VM_DM->FBitmap_Width, VM_DM->FBitmap_Height), u.size);
      // The file read for Save As from the browser.
      gr32::TBitmap32 read;
      VM_DM->BitmapDetailWork(path, read, toOpen);
      EXPECT_EQ(vmtest::Corners(read.ToQImage()), u.corners);
      // The tool dialogs' and batch lists' entry: its size and, read when needed, its pixels.
      VM_DM->FSubOrijinalImgList->Clear();
      VM_DM->OpenImage(path, nullptr, toTempImage);
      ASSERT_EQ(VM_DM->FSubOrijinalImgList->Count(), 1);
      TNewImageItem& entry = *VM_DM->FSubOrijinalImgList->GetItem(0);
      EXPECT_EQ(QSize(entry.Ori_Width(), entry.Ori_Height()), u.size);
      EXPECT_EQ(vmtest::Corners(entry.Image()->Bitmap()->ToQImage()), u.corners);
      // The list's thumbnail, made by the readers or by the viewer's provider.
      const shell::ThumbnailKey key{path, QSize(64, 64), QFileInfo(path).lastModified().toMSecsSinceEpoch()};
      thumbnails.request(key, 0);
      ASSERT_TRUE(thumbnails.waitForIdle(30000));
      EXPECT_EQ(vmtest::Corners(thumbnails.cached(key)), u.corners);
    }
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

// A load that lasts lets the window repaint now and then; Esc ends it and then runs as the
// user's key, every other input meanwhile is dropped. A short load never stops for events.
TEST(LoadPump, ALongLoadRepaintsAndEndsOnEscWhichThenRunsAsUsual) {
  QWidget target;
  struct Keys : QObject {
    QList<int> keys;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::KeyPress) keys << static_cast<QKeyEvent*>(e)->key();
      return false;
    }
  } seen;
  target.installEventFilter(&seen);
  {
    TLoadPump pump;
    bool timerRan = false;
    QTimer::singleShot(0, [&] { timerRan = true; });
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier));
    EXPECT_FALSE(pump()) << "too early to stop";
    EXPECT_FALSE(timerRan);
    QThread::msleep(120);
    QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    EXPECT_TRUE(pump());
    EXPECT_TRUE(timerRan) << "the event loop ran";
    EXPECT_TRUE(pump.Aborted());
    EXPECT_TRUE(seen.keys.isEmpty());
    EXPECT_TRUE(TLoadPump::Active());
  }
  EXPECT_FALSE(TLoadPump::Active());
  QCoreApplication::processEvents();
  EXPECT_EQ(seen.keys, QList<int>({Qt::Key_Escape}));
}

// The pump of the rest of a picture on show lets the window repaint but never ends the load:
// the picture must be whole before the user's input acts.
TEST(LoadPump, TheRestOfAPictureOnShowRepaintsAndIsNeverEnded) {
  TLoadPump pump(TLoadPump::InputWaits);
  bool timerRan = false;
  QTimer::singleShot(0, [&] { timerRan = true; });
  QThread::msleep(120);
  QWidget target;
  QCoreApplication::postEvent(&target, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  EXPECT_FALSE(pump());
  EXPECT_TRUE(timerRan) << "the event loop ran";
  EXPECT_FALSE(pump.Aborted());
  EXPECT_TRUE(TLoadPump::Active()) << "no other picture opens meanwhile";
}

TEST_F(Loading, AFileWithoutTypeOpensNothing) {
  Present(mfsFull);
  gr32::TBitmap32 pattern;
  vmtest::FillPattern(pattern, 2, 2);
  vmtest::SaveBmp(pattern, Path("a.bmp"));
  VM_DM->OpenImage(Path("a.bmp"), nullptr, toOpen);
  vmtest::WriteFile(dir + "notes", "just text");
  VM_DM->OpenImage(Path("notes"), nullptr, toOpen);
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, Path("a.bmp"));
  EXPECT_EQ(vmtest::PixelsOf(view.bitmap), vmtest::PixelsOf(pattern));
}

// A file that cannot be read raises (the error box shows it) and changes nothing: not the
// picture, not the undo and redo stacks, not the current file or the caption.
TEST_F(Loading, AFileThatCannotBeReadLeavesEverythingAsItWas) {
  Present(mfsFull);
  gr32::TBitmap32 pattern;
  vmtest::FillPattern(pattern, 4, 3);
  vmtest::SavePng(pattern, Path("good.png"));
  vmtest::SaveJpeg(pattern, Path("good.jpg"));
  const std::string png = vmtest::ReadFile(dir + "good.png"), jpg = vmtest::ReadFile(dir + "good.jpg");
  vmtest::WriteFile(dir + "cut.png", png.substr(0, png.size() / 2));
  vmtest::WriteFile(dir + "cut.jpg", jpg.substr(0, 20));
  vmtest::WriteFile(dir + "empty.jpg", "");
  vmtest::WriteFile(dir + "broken.bmp", "BM this is no bitmap at all, only a signature");
  vmtest::WriteFile(dir + "header.gif", std::string("GIF89a\x04\x00\x03\x00\x00\x00\x00;", 14));
  vmtest::WriteFile(dir + "unknown.rla", "no class reads this");

  VM_DM->OpenImage(Path("good.png"), nullptr, toOpen);
  VM_DM->RotateBitmap(view.bitmap, toRotate90, false, true);
  VM_DM->ImgUndoRedo(urUndo);
  VM_DM->RotateBitmap(view.bitmap, toFlipHorz, false, true);
  const std::vector<uint32_t> shown = vmtest::PixelsOf(view.bitmap);
  const QString title = VM_Main_Form->windowTitle();
  ASSERT_EQ(VM_DM->FUndoImgList->Count(), 2);
  ASSERT_EQ(VM_DM->FRedoImgList->Count(), 1);

  for (const char* bad : {"cut.png", "cut.jpg", "empty.jpg", "broken.bmp", "header.gif", "unknown.rla"}) {
    SCOPED_TRACE(bad);
    errors.clear();
    Guarded([&] { VM_DM->OpenImage(Path(bad), nullptr, toOpen); });
    ASSERT_EQ(errors.size(), 1);
    // A JPEG's error gives, after the path, the reason the JPEG module gave.
    if (QString::fromLatin1(bad).endsWith(QLatin1String(".jpg"))) {
      const QStringList lines = errors[0].split(QLatin1Char('\n'));
      ASSERT_EQ(lines.size(), 3) << errors[0].toStdString();
      EXPECT_EQ(lines[1], Path(bad));
      EXPECT_FALSE(lines[2].isEmpty());
    }
    EXPECT_EQ(vmtest::PixelsOf(view.bitmap), shown);
    EXPECT_EQ(VM_DM->FUndoImgList->Count(), 2);
    EXPECT_EQ(VM_DM->FRedoImgList->Count(), 1);
    EXPECT_EQ(VM_DM->FOrijinal_FilePath, Path("good.png"));
    EXPECT_EQ(VM_Main_Form->windowTitle(), title);
    EXPECT_EQ(VM_DM->FBitmap_Width, 4);
  }
  EXPECT_EQ(errors.last(), QStringLiteral("지원하지 않는 이미지 형식(.rla)입니다."));
}

TEST_F(Loading, TheBrowserShowsTheThumbnailAndReadsTheSize) {
  Present(mfsNor);
  gr32::TBitmap32 pattern;
  vmtest::FillPattern(pattern, 6, 4);
  vmtest::SaveBmp(pattern, Path("a.bmp"));
  vmtest::SavePng(pattern, Path("png-as.bmp"));
  vmtest::SaveJpeg(pattern, Path("b.jpg"));
  vmtest::WriteFile(dir + "short.bmp", "BM tiny");
  vmtest::WriteFile(dir + "link.lnk", "BM");
  for (const char* file : {"a.bmp", "png-as.bmp", "b.jpg"}) {
    SCOPED_TRACE(file);
    preview.bitmap.SetSize(0, 0);
    VM_DM->OpenImage(Path(file), nullptr, toOpen);
    EXPECT_EQ(preview.bitmap.Width(), 300);
    EXPECT_EQ(preview.bitmap.Pixel(0, 0), vmtest::FakePreview::kThumbColor);
    EXPECT_EQ(VM_DM->FBitmap_Width, 6);
    EXPECT_EQ(VM_DM->FBitmap_Height, 4);
    EXPECT_EQ(VM_DM->FUndoImgList->Count(), 0) << "the browser keeps no undo";
    EXPECT_EQ(VM_DM->FOrijinal_FilePath, Path(file));
  }
  EXPECT_TRUE(view.bitmap.Empty()) << "the image view is not touched";
  EXPECT_EQ(VM_Main_Form->windowTitle(), QStringLiteral("벰믹"))
      << "the caption names the image view's file only";

  // A link gets no thumbnail; a bitmap shorter than its header is a read error.
  const size_t thumbnails = preview.thumbnailsOf.size();
  VM_DM->OpenImage(Path("link.lnk"), nullptr, toOpen);
  EXPECT_EQ(preview.thumbnailsOf.size(), thumbnails);
  EXPECT_TRUE(preview.bitmap.Empty()) << "the previous file's thumbnail is gone";
  EXPECT_THROW(VM_DM->OpenImage(Path("short.bmp"), nullptr, toOpen), rtl::EReadError);
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, Path("link.lnk"));
}

TEST_F(Loading, PreloadingFillsTheToolListsWithTheFileAndItsSize) {
  gr32::TBitmap32 a, b;
  vmtest::FillPattern(a, 3, 2);
  vmtest::FillPattern(b, 2, 5);
  vmtest::SaveBmp(a, Path("a.bmp"));
  vmtest::SavePng(b, Path("png-as.bmp"));  // the bitmap loader fails, the PNG class reads it
  vmtest::WriteFile(dir + "junk.jpg", "not a picture");
  vmtest::WriteFile(dir + "junk.png",
                    "not a picture");  // its class raises: one bad file must not end the list
  for (const char* f : {"a.bmp", "png-as.bmp", "junk.jpg", "junk.png"})
    VM_DM->OpenImage(Path(f), nullptr, toTempImage);

  ASSERT_EQ(VM_DM->FSubOrijinalImgList->Count(), 4);
  ASSERT_EQ(VM_DM->FSubImgList->Count(), 4);
  const struct {
    const gr32::TBitmap32* picture;
    const char* name;
    int w, h;
  } expect[] = {{&a, "a.bmp", 3, 2},
                {&b, "png-as.bmp", 2, 5},
                {nullptr, "junk.jpg", 0, 0},
                {nullptr, "junk.png", 0, 0}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    TNewImageItem* src = VM_DM->FSubOrijinalImgList->GetItem(i);
    TNewImageItem* res = VM_DM->FSubImgList->GetItem(i);
    EXPECT_EQ(src->Name(), Path(expect[i].name));
    EXPECT_EQ(res->Name(), Path(expect[i].name));
    EXPECT_EQ(src->Ori_Width(), expect[i].w);
    EXPECT_EQ(src->Ori_Height(), expect[i].h);
    EXPECT_EQ(res->Ori_Width(), expect[i].w);
    EXPECT_TRUE(res->Image()->Bitmap()->Empty());
    if (expect[i].picture)
      EXPECT_EQ(vmtest::PixelsOf(*src->Image()->Bitmap()), vmtest::PixelsOf(*expect[i].picture));
    else
      EXPECT_TRUE(src->Image()->Bitmap()->Empty());
  }
  // The working copy is the last file; the size fields follow it.
  EXPECT_TRUE(VM_DM->FOpenImage_Temp->Empty());
  EXPECT_EQ(VM_DM->FBitmap_Width, 0);
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Loading, TheImageLibraryGivesClassLibraryBitmaps) {
  gr32::TBitmap32 pattern;
  vmtest::FillPattern(pattern, 3, 2);
  vmtest::SaveBmp(pattern, Path("a.bmp"));
  vcl::TBitmap bitmap;
  TVM_DM::GetKorvaleImg(Path("a.bmp"), bitmap);
  gr32::TBitmap32 got;
  got.Assign(&bitmap);
  EXPECT_EQ(vmtest::PixelsOf(got), vmtest::PixelsOf(pattern));
  vmtest::WriteFile(dir + "b.psd", "no layers here");
  EXPECT_THROW(TVM_DM::GetKorvaleImg(Path("b.psd"), bitmap), rtl::Exception);
  EXPECT_EQ(bitmap.Width(), 3) << "the bitmap keeps what it had";
}

// Windows metafiles and JPEG XR, which the picture decoder program reads: the image view shows
// them at their own size, the browser reads their size, the thumbnails draw them.
// JPEG XR also under its other names, .jxr and .hdp.
TEST_F(Loading, MetafilesAndJpegXrOpenInTheViewTheBrowserAndTheThumbnails) {
  // The real decoder program, however busy the machine: the test waits for it, not its limit.
  vcl::SetDecoderTimeLimit(600000);
  const struct Restore {
    ~Restore() { vcl::SetDecoderTimeLimit(0); }
  } restore;
  const std::string data = std::string(VM_TEST_DATA_DIR) + "/";
  const char* const files[][2] = {{"metafile/rects.wmf", "a.wmf"},
                                  {"metafile/rects.emf", "b.emf"},
                                  {"jxr/rects.wdp", "c.wdp"},
                                  {"jxr/rects.wdp", "d.jxr"},
                                  {"jxr/rects.wdp", "e.hdp"}};
  for (const auto& f : files) vmtest::WriteFile(dir + f[1], vmtest::ReadFile(data + f[0]));
  for (TMainFormSelect where : {mfsFull, mfsNor}) {
    Present(where);
    for (const auto& f : files) {
      SCOPED_TRACE(f[1]);
      if (where == mfsNor && !TVM_DM::EtcCheck(ectImage, Path(f[1]))) continue;
      VM_DM->OpenImage(Path(f[1]), nullptr, toOpen);
      EXPECT_EQ(VM_DM->FBitmap_Width, 64);
      EXPECT_EQ(VM_DM->FBitmap_Height, 48);
      if (where != mfsFull) continue;
      ASSERT_EQ(view.bitmap.Width(), 64);
      EXPECT_EQ(view.bitmap.Pixel(2, 2), 0xFFFF0000u);
      EXPECT_EQ(view.bitmap.Pixel(61, 45), 0xFF0000FFu);
      EXPECT_EQ(view.bitmap.Pixel(48, 8), 0xFFFFFFFFu);
    }
  }
  for (const auto& f : {files[0], files[1], files[2]}) {
    SCOPED_TRACE(f[1]);
    QImage thumb;
    ASSERT_TRUE(TVM_NorView_Form::ProvideThumbnail(Path(f[1]), 32, 24, thumb));
    EXPECT_EQ(thumb.pixel(1, 1), 0xFFFF0000u);
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
