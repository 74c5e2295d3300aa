#pragma once
// A started viewer with the image view inside a host widget of a known size, the control bar
// the start-up made, and mouse events with explicit buttons and keys.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>
#include <memory>

#include "TestEnv.h"
#include "ViewerFixture.h"
#include "gdiplus/GdiPlus.h"
#include "gr32/GR32_Image.h"
#include "shell/ShellLink.h"
#include "shell/ShellListView.h"
#include "vcl/Graphics.h"
#include "viewer/NewImageList.h"
#include "viewer/Slider.h"
#include "viewer/VM_BrowserHost.h"
#include "viewer/VM_FullView_Unit.h"
#include "viewer/VM_Main_Unit.h"
#include "viewer/VM_MenuBar_Unit.h"
#include "viewer/VM_NorView_Unit.h"

namespace vmtest {

// Pixel (x, y) of a pattern picture: red = x, green = y (both modulo 256).
inline gr32::TColor32 PatternPixel(int x, int y) { return gr32::Color32(uint8_t(x), uint8_t(y), 0x55); }

inline void FillXY(gr32::TBitmap32& b, int w, int h) {
  b.SetSize(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, PatternPixel(x, y));
}

// Notes the images the browser steps to instead of opening them.
class StepRecorder : public viewer::TBrowserHost {
public:
  QStringList opened;
  void OpenImage(const QString& path) override { opened << path; }
};

class ViewFormTest : public ViewerTest {
protected:
  void SetUp() override {
    ViewerTest::SetUp();
    vcl::RegisterStandardGraphicClasses();
    imaging::StartupGdiPlus();
    Store("Language", QStringLiteral("ko-KR"));
    Start();
    host = std::make_unique<QWidget>();
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    form = new viewer::TVM_FullView_Form(host.get());
    layout->addWidget(form);
    // The view under the 1-pixel top panel is 400 x 300.
    host->resize(400, 301);
    host->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    view = form->Custom_Image_Main;
    ASSERT_EQ(view->size(), QSize(400, 300));
    bar = viewer::VM_MenuBar_Form;
    ASSERT_NE(bar, nullptr);
    viewer::VM_DM->FTackBool = true;
    viewer::SetBrowserHost(&steps);
  }
  void TearDown() override {
    viewer::SetBrowserHost(nullptr);
    // Back to the browser first: the main window's own view may be full screen.
    if (viewer::VM_Main_Form && viewer::VM_Main_Form->SelectState() != viewer::mfsNor)
      viewer::VM_Main_Form->SetMainView(viewer::mfsNor);
    host.reset();
    ViewerTest::TearDown();
    imaging::ShutdownGdiPlus();
  }

  // A mouse event on the view with the buttons and keys held.
  void Mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QMouseEvent e(type, QPointF(p), view->mapToGlobal(QPointF(p)), button, buttons, mods);
    QApplication::sendEvent(view, &e);
  }
  void Press(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton, mods);
  }
  void Drag(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton, mods);
  }
  void Release(QPoint p, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    Mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton, mods);
  }
  // The picture on show, as the controller would put it there, at scale 1 in scale mode.
  void Show(int w, int h) {
    FillXY(form->Bitmap(), w, h);
    form->SetScaleMode(viewer::smScale);
    bar->SetPosition(400);
    bar->Image_ScrollStopTracking();
    form->PreviewInit();
  }
  // a.png, b.png and c.png in a folder the browser shows, b selected, the main window on the
  // image: the steps go from b.
  QStringList BrowseThree() {
    const QString dir = QString::fromStdString(MakeTempDir("three"));
    QStringList paths;
    for (const char* name : {"a.png", "b.png", "c.png"}) {
      QImage image(4, 4, QImage::Format_RGB32);
      image.fill(Qt::darkCyan);
      paths << dir + QLatin1String(name);
      EXPECT_TRUE(image.save(paths.last()));
    }
    EXPECT_TRUE(viewer::VM_NorView_Form->JamShellLink->setPath(dir));
    // Steps are taken in the image presentations only.
    viewer::VM_Main_Form->SetMainView(viewer::mfsFull);
    viewer::VM_NorView_Form->ShellList->setSelectedFileNames({paths[1]});
    steps.opened.clear();
    return paths;
  }
  int UndoCount() const { return viewer::VM_DM->FUndoImgList->Count(); }

  std::unique_ptr<QWidget> host;
  viewer::TVM_FullView_Form* form = nullptr;
  gr32::TImgView32* view = nullptr;
  viewer::TVM_MenuBar_Form* bar = nullptr;
  StepRecorder steps;
};

}  // namespace vmtest
