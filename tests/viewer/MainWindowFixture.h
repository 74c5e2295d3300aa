#pragma once
// The running viewer seen from its main window: its controls by name and a few fixtures.
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>

#include "TestEnv.h"
#include "ViewerFixture.h"
#include "gdiplus/GdiPlus.h"
#include "shell/ShellLink.h"
#include "shell/ShellListView.h"
#include "vcl/Graphics.h"
#include "viewer/NewImageList.h"

namespace vmtest {

class MainWindowTest : public ViewerTest {
protected:
  void SetUp() override {
    ViewerTest::SetUp();
    // As the program starts: the picture classes first; captions in their source language.
    vcl::RegisterStandardGraphicClasses();
    imaging::StartupGdiPlus();
    Store("Language", QStringLiteral("ko-KR"));
    SetArgument(QString());
  }
  void TearDown() override {
    ViewerTest::TearDown();
    viewer::TVM_Main_Form::SetParamStr1(nullptr);
    imaging::ShutdownGdiPlus();
  }
  // The command line's first argument for the next start.
  void SetArgument(const QString& a) { viewer::TVM_Main_Form::SetParamStr1(&a); }

  static viewer::TVM_Main_Form* Main() { return viewer::VM_Main_Form; }
  template <class T = QWidget>
  static T* Control(const char* name) {
    T* w = Main()->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  static QToolButton* Button(const char* name) { return Control<QToolButton>(name); }
  static bool Shown(const char* name) { return Control(name)->isVisibleTo(Main()); }
  // A 4 by 2 PNG picture, left half red, right half blue.
  static QString ImageFile(const char* name = "photo.png") {
    QImage image(4, 2, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 2; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    const QString path = QString::fromStdString(MakeTempDir("img") + name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
  }
  // Green pictures of that name in one new folder, in the format the name says.
  static QStringList PicturesInANewFolder(const QStringList& names, QSize size = QSize(4, 2)) {
    const std::string dir = MakeTempDir("pictures");
    QStringList paths;
    for (const QString& name : names) {
      QImage image(size, QImage::Format_RGB32);
      image.fill(Qt::green);
      paths << QString::fromStdString(dir) + name;
      EXPECT_TRUE(image.save(paths.last()));
    }
    return paths;
  }
  // The same, shown in the browser.
  static QStringList ImagesInOneFolder(const QStringList& names) {
    const QStringList paths = PicturesInANewFolder(names);
    Main()->NorView_Form()->JamShellLink->setPath(QFileInfo(paths.first()).path() + QLatin1Char('/'));
    return paths;
  }
  // A file that claims to be a picture and is not one.
  static QString BrokenFile() {
    return QString::fromStdString(WriteFile(MakeTempDir("img") + "broken.jpg", "not a picture"));
  }
  static gr32::TBitmap32& ViewBitmap() { return viewer::VM_DM->Views.ImageView->Bitmap(); }
};

}  // namespace vmtest
