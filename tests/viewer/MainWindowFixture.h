#pragma once
// The running viewer seen from its main window: its controls by name and a few fixtures.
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
  // Pictures of that name in one new folder, shown in the browser.
  static QStringList ImagesInOneFolder(const QStringList& names) {
    const std::string dir = MakeTempDir("pictures");
    QStringList paths;
    for (const QString& name : names) {
      QImage image(4, 2, QImage::Format_RGB32);
      image.fill(Qt::green);
      paths << QString::fromStdString(dir) + name;
      EXPECT_TRUE(image.save(paths.last()));
    }
    Main()->NorView_Form()->JamShellLink->setPath(QString::fromStdString(dir));
    return paths;
  }
  // A file that claims to be a picture and is not one.
  static QString BrokenFile() {
    return QString::fromStdString(WriteFile(MakeTempDir("img") + "broken.jpg", "not a picture"));
  }
  static gr32::TBitmap32& ViewBitmap() { return viewer::VM_DM->Views.ImageView->Bitmap(); }
};

}  // namespace vmtest
