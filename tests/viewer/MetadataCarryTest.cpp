// Camera metadata through the real save paths: a JPEG saved from a picture read from a JPEG
// (effects and crop saved over the file, the batch rotate dialog, the resize dialog's Save As,
// Save As after a turn, a lossless turn) keeps its Exif, IPTC, XMP and ICC profile, upright and without the
// old thumbnail; a JPEG saved from a PNG gets none.
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cstring>
#include <exiv2/exiv2.hpp>

#include "MainWindowFixture.h"
#include "OrientedPictures.h"
#include "viewer/Slider.h"
#include "viewer/VM_Cut_Unit.h"
#include "viewer/VM_ImageRotate_Unit.h"
#include "viewer/VM_ImageSize_Unit.h"
#include "viewer/VM_ImageTrans_Unit.h"
#include "viewer/VM_JpegLossless.h"

using namespace viewer;
using vmtest::MainWindowTest;

namespace {

// What `exiv2 -pa` would show of a file, the parts that matter here.
struct TFound {
  std::string Make;
  long Orientation = 0;
  bool Thumbnail = false;
  long PixelX = 0, PixelY = 0;
  std::string Keyword;  // IPTC
  std::string Subject;  // XMP
  std::string XmpOrientation;
  long IccSize = 0;
  bool Any = false;
};

TFound Read(const QString& path) {
  Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  image->readMetadata();
  TFound f;
  const Exiv2::ExifData& exif = image->exifData();
  const Exiv2::IptcData& iptc = image->iptcData();
  const Exiv2::XmpData& xmp = image->xmpData();
  auto text = [](const auto& data, const auto& key) {
    auto it = data.findKey(key);
    return it == data.end() ? std::string() : it->toString();
  };
  auto number = [](const Exiv2::ExifData& data, const char* key) {
    auto it = data.findKey(Exiv2::ExifKey(key));
    return it == data.end() ? 0L : it->toLong();
  };
  f.Make = text(exif, Exiv2::ExifKey("Exif.Image.Make"));
  f.Orientation = number(exif, "Exif.Image.Orientation");
  f.Thumbnail = Exiv2::ExifThumbC(exif).copy().size_ > 0;
  f.PixelX = number(exif, "Exif.Photo.PixelXDimension");
  f.PixelY = number(exif, "Exif.Photo.PixelYDimension");
  f.Keyword = text(iptc, Exiv2::IptcKey("Iptc.Application2.Keywords"));
  f.Subject = text(xmp, Exiv2::XmpKey("Xmp.dc.subject"));
  f.XmpOrientation = text(xmp, Exiv2::XmpKey("Xmp.tiff.Orientation"));
  f.IccSize = image->iccProfileDefined() ? image->iccProfile()->size_ : 0;
  f.Any = !exif.empty() || !iptc.empty() || !xmp.empty() || f.IccSize > 0;
  return f;
}

// A camera JPEG stored w x h and shown h x w (orientation 6), with a thumbnail, keywords, XMP and
// a profile. Its Exif pixel sizes are claimedW x claimedH (by default the stored size).
void MakeCameraJpeg(const QString& path, int w, int h, int claimedW = 0, int claimedH = 0) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(40 + x % 200, 90, 60 + y % 150));
  ASSERT_TRUE(image.save(path, "JPEG", 90));
  QByteArray thumb;
  {
    QImage small(16, 12, QImage::Format_RGB32);
    small.fill(Qt::red);
    QBuffer buffer(&thumb);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(small.save(&buffer, "JPEG"));
  }
  Exiv2::Image::AutoPtr file = Exiv2::ImageFactory::open(QFile::encodeName(path).toStdString());
  file->readMetadata();
  Exiv2::ExifData& exif = file->exifData();
  exif["Exif.Image.Make"] = "VemmixCam";
  exif["Exif.Image.Orientation"] = uint16_t(6);
  exif["Exif.Photo.PixelXDimension"] = uint32_t(claimedW ? claimedW : w);
  exif["Exif.Photo.PixelYDimension"] = uint32_t(claimedH ? claimedH : h);
  Exiv2::ExifThumb(exif).setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(thumb.constData()),
                                          long(thumb.size()));
  file->iptcData()["Iptc.Application2.Keywords"] = "hiking";
  file->xmpData()["Xmp.dc.subject"] = "mountain";
  file->xmpData()["Xmp.tiff.Orientation"] = "6";
  // The smallest profile exiv2 takes: a header whose first word is its size.
  Exiv2::DataBuf icc(132);
  std::memset(icc.pData_, 0, 132);
  icc.pData_[3] = 132;
  std::memcpy(icc.pData_ + 36, "acsp", 4);
  file->setIccProfile(icc);
  file->writeMetadata();
  const TFound made = Read(path);
  ASSERT_EQ(made.Orientation, 6);
  ASSERT_TRUE(made.Thumbnail);
  ASSERT_EQ(made.IccSize, 132);
}

// The metadata of the source, made to fit a w x h upright picture, and the file that picture.
void ExpectCarried(const QString& path, int w, int h) {
  SCOPED_TRACE(path.toStdString());
  const TFound f = Read(path);
  EXPECT_EQ(f.Make, "VemmixCam");
  EXPECT_EQ(f.Orientation, 1);
  EXPECT_EQ(f.XmpOrientation, "1");
  EXPECT_FALSE(f.Thumbnail) << "the old picture's thumbnail is dropped";
  EXPECT_EQ(f.PixelX, w);
  EXPECT_EQ(f.PixelY, h);
  EXPECT_EQ(f.Keyword, "hiking");
  EXPECT_EQ(f.Subject, "mountain");
  EXPECT_EQ(f.IccSize, 132);
  EXPECT_EQ(QImage(path).size(), QSize(w, h));
}

class CarriedMetadata : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Start();
    VM_DM->OnMsgBox = [](const QString&, TMsgOption) { return true; };
    folder = QString::fromStdString(vmtest::MakeTempDir("meta"));
  }
  void Show(const QString& path) {
    VM_DM->FOrijinal_FilePath = path;
    VM_DM->N23Click(nullptr);
  }
  // A camera JPEG stored 48 x 32 (shown 32 x 48) as the tool dialogs' only source, as the
  // tool dialogs list it.
  void ListCameraJpeg(const QString& path) {
    MakeCameraJpeg(path, 48, 32);
    VM_DM->FSubOrijinalImgList->Clear();
    VM_DM->OpenImage(path, nullptr, toTempImage);
    ASSERT_EQ(VM_DM->FSubOrijinalImgList->Count(), 1);
    ASSERT_EQ(VM_DM->FSubOrijinalImgList->GetItem(0)->Ori_Width(), 32);
  }
  QString folder;
};

TEST_F(CarriedMetadata, EffectsAndCropSavedOverTheFileKeepIt) {
  const QString path = folder + "photo.jpg";
  MakeCameraJpeg(path, 1500, 1000);
  Show(path);
  Main()->SubFormOpen(sftTrans, ssFullView);
  auto* effects = qobject_cast<TImageTrans_Form*>(Main()->ToolDialog(sftTrans));
  ASSERT_NE(effects, nullptr);
  effects->Slider(2)->SetValue(30);
  effects->SliderStopTracking(2);
  effects->Button5->click();
  effects->ok_Btn->click();
  ASSERT_FALSE(effects->isVisible());
  ExpectCarried(path, 1000, 1500);  // the picture as shown, no longer to be turned

  MakeCameraJpeg(path, 1500, 1000);
  Show(path);
  Main()->SubFormOpen(sftCut, ssFullView);
  auto* crop = qobject_cast<Tcut_Form*>(Main()->ToolDialog(sftCut));
  ASSERT_NE(crop, nullptr);
  emit crop->cutComboBox->activated(4);  // 800 x 600
  crop->btn_cut->click();
  crop->N1->trigger();
  ExpectCarried(path, 800, 600);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(CarriedMetadata, BatchRotateAndSaveAsAfterATurnKeepItAndAPngGivesNone) {
  const QString path = folder + "a.jpg";
  ListCameraJpeg(path);
  {
    TImageRotate_Form dialog;
    dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
    dialog.SelectRow(0);
    dialog.Button3->click();
    dialog.Button1->click();
  }
  ExpectCarried(folder + QStringLiteral("회전_a.jpg"), 48, 32);

  QString chosen = folder + "saved.jpg";
  VM_DM->ImageSave_Dialog.OnExecute = [&](TFileDialog& d) {
    d.FileName = chosen;
    return true;
  };
  Show(path);
  VM_DM->RotateBitmap(ViewBitmap(), toRotate90, true, true);
  ExpectCarried(chosen, 48, 32);

  // Read from a PNG: nothing to carry, whatever file was shown before.
  const QString png = folder + "plain.png";
  ASSERT_TRUE(QImage(path).save(png, "PNG"));
  Show(png);
  chosen = folder + "from-png.jpg";
  VM_DM->N61Click(nullptr);
  ASSERT_TRUE(QFile::exists(chosen));
  EXPECT_FALSE(Read(chosen).Any);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(CarriedMetadata, TheResizeDialogsSaveAsKeepsIt) {
  const QString path = folder + "r.jpg";
  ListCameraJpeg(path);
  const QString chosen = folder + "smaller.jpg";
  VM_DM->ImageSave_Dialog.OnExecute = [&](TFileDialog& d) {
    d.FileName = chosen;
    return true;
  };
  TImageSize_Change dialog;
  dialog.ShowImages(*VM_DM->FSubOrijinalImgList);
  dialog.SelectRow(0);
  dialog.Width_Value_edit->setText(QStringLiteral("24"));
  QTest::keyRelease(dialog.Width_Value_edit, Qt::Key_End);
  dialog.N1->trigger();
  ExpectCarried(chosen, 24, 36);
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

// The turn of the picture as shown (stored 32 x 16, shown 16 x 32): a quarter turn on from
// there, one lossless transform, tagged upright, with the Exif pixel sizes of the turned picture
// whatever the file said before.
TEST_F(CarriedMetadata, ALosslessTurnDropsTheThumbnailAndWritesThePicturesRealSize) {
  const QString path = folder + "turn.jpg";
  MakeCameraJpeg(path, 32, 16);
  EXPECT_TRUE(TurnJpegFile(path, toRotate90, 100));
  ExpectCarried(path, 32, 16);
  MakeCameraJpeg(path, 32, 16, 5184, 3456);
  EXPECT_TRUE(TurnJpegFile(path, toFlipHorz, 100));
  ExpectCarried(path, 16, 32);
}

// A photo tagged 1 to 8 is saved as shown: Save As to JPEG and PNG read back upright with no
// orientation left to apply, and a lossless turn turns the picture as shown.
TEST_F(CarriedMetadata, ATurnedPhotoIsSavedAsShownAndTaggedUpright) {
  QString chosen;
  VM_DM->ImageSave_Dialog.OnExecute = [&](TFileDialog& d) {
    d.FileName = chosen;
    return true;
  };
  // The corners after a quarter turn clockwise: top left from bottom left, and so on.
  const auto turned = [](const QString& c) { return QString(c[2]) + c[0] + c[3] + c[1]; };
  for (const vmtest::TUpright& u : vmtest::kUpright) {
    SCOPED_TRACE(u.orientation);
    const QString n = QString::number(u.orientation);
    const QString path = folder + "o" + n + ".jpg";
    {
      QFile file(path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(vmtest::Tagged(vmtest::JpegOf(vmtest::Quadrants()), u.orientation));
    }
    Show(path);
    for (const char* ext : {".jpg", ".png"}) {
      chosen = folder + "saved" + n + ext;
      VM_DM->N61Click(nullptr);
      QImageReader reader(chosen);
      reader.setAutoTransform(false);
      const QImage back = reader.read();
      EXPECT_EQ(back.size(), u.size) << ext;
      EXPECT_EQ(vmtest::Corners(back), u.corners) << ext;
      if (QLatin1String(ext) == QLatin1String(".jpg")) {
        EXPECT_LE(Read(chosen).Orientation, 1);
      }
    }
    // 32 x 16 moves in whole blocks; 20 x 12 is encoded again unless its blocks stay or are
    // transposed.
    for (const QSize stored : {QSize(32, 16), QSize(20, 12)}) {
      {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(vmtest::Tagged(vmtest::JpegOf(vmtest::Quadrants(stored.width(), stored.height())),
                                  u.orientation));
      }
      const bool lossless = TurnJpegFile(path, toRotate90, 100);
      if (stored.width() == 32) {
        EXPECT_TRUE(lossless);
      }
      QImageReader reader(path);
      reader.setAutoTransform(false);
      const QImage back = reader.read();
      EXPECT_EQ(back.size(), (u.size.width() > u.size.height()) == (stored.width() > stored.height())
                                 ? stored.transposed()
                                 : stored);
      EXPECT_EQ(vmtest::Corners(back), turned(QString::fromLatin1(u.corners)));
      EXPECT_LE(Read(path).Orientation, 1);
    }
  }
  EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

}  // namespace
