#pragma once
// The viewer with fake views registered in the controller, and small image files made here.
#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QString>
#include <QThread>
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "QtPrint.h"
#include "TestEnv.h"
#include "ViewerFixture.h"
#include "gr32/GR32.h"
#include "viewer/VM_Views.h"

namespace vmtest {

class FakeImageView : public viewer::IVM_ImageView {
public:
  gr32::TBitmap32& Bitmap() override { return bitmap; }
  int ViewWidth() const override { return width; }
  int ViewHeight() const override { return height; }
  viewer::TViewScaleMode ScaleMode() const override { return mode; }
  void SetScaleMode(viewer::TViewScaleMode m) override { mode = m; }
  double Scale() const override { return scale; }
  void SetScale(double s) override { scale = s; }
  void SetBackgroundColor(rtl::TColor c) override { background = c; }
  bool HasSelection() const override { return selected; }
  QRectF SelectionLocation() const override { return location; }
  void RBLayerInit() override { selected = false; }
  void PreviewInit() override { ++previewInits; }
  void PreviewEraser() override { ++previewErasers; }
  bool CutState() const override { return cutState; }
  void SetCutState(bool v) override { cutState = v; }
  void setTifPath(const QString& p) override { tifPath = p; }
  void setTifView(int page) override { tifPages.push_back(page); }
  QImage GrabViewport() override { return grab; }
  void CallAfterPaint(std::function<void()> f) override { afterPaint = std::move(f); }

  gr32::TBitmap32 bitmap;
  std::function<void()> afterPaint;  // what the next paint would call
  int width = 800, height = 600;
  viewer::TViewScaleMode mode = viewer::smNormal;
  double scale = 1;
  rtl::TColor background = -1;
  bool selected = false;
  QRectF location;
  bool cutState = false;
  QString tifPath;
  std::vector<int> tifPages;
  int previewInits = 0, previewErasers = 0;
  QImage grab;
};

// The control bar's slider and its stop-tracking step as that bar applies them.
class FakeZoomSlider : public viewer::IVM_ZoomSlider {
public:
  explicit FakeZoomSlider(FakeImageView& v) : view(v) {}
  int Position() const override { return position; }
  void SetPosition(int v) override { position = std::clamp(v, 1, 3200); }
  int Max() const override { return 3200; }
  void StopTracking() override;

  FakeImageView& view;
  int position = 400;
  int stops = 0;
};

class FakePreview : public viewer::IVM_BrowserPreview {
public:
  gr32::TBitmap32& Bitmap() override { return bitmap; }
  int ViewWidth() const override { return 300; }
  int ViewHeight() const override { return 200; }
  // A plain picture of the asked size marks a thumbnail.
  bool ShellThumbnail(const QString& path, int w, int h, gr32::TBitmap32& out) override {
    thumbnailsOf.push_back(path);
    out.SetSize(w, h);
    out.Clear(kThumbColor);
    return true;
  }
  static constexpr gr32::TColor32 kThumbColor = 0xFF123456u;
  gr32::TBitmap32 bitmap;
  std::vector<QString> thumbnailsOf;
};

// A started viewer whose controller draws into the fakes; Path() gives files in a fresh folder.
class ImageCoreTest : public ViewerTest {
protected:
  void SetUp() override;
  void TearDown() override;
  QString Path(const std::string& name) const { return QString::fromStdString(dir + name); }
  // Switches the main window's presentation (browser, image in the window).
  void Present(viewer::TMainFormSelect sel);
  // Runs the GUI thread's queue until done() holds or about two seconds passed.
  template <class F>
  bool ProcessUntil(F done, int ms = 2000) {
    for (int i = 0; i < ms / 5 && !done(); ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
      QThread::msleep(4);
    }
    return done();
  }
  // Runs the GUI thread's queue for a while (to see that nothing more happens).
  void ProcessFor(int ms) {
    ProcessUntil([] { return false; }, ms);
  }

  // The answer of the next message boxes; each box is noted as "MsgBox(text, option)".
  bool msgBoxAnswer = false;
  FakeImageView view;
  FakeZoomSlider slider{view};
  FakePreview preview;
  std::string dir;
};

// ---------------------------------------------------------------- pictures

// w x h pixels, each different (so that turns and crops show), opaque.
void FillPattern(gr32::TBitmap32& b, int w, int h);
// 32 x 16: two plain halves of one hue, which JPEG keeps almost exactly.
void FillBlocks(gr32::TBitmap32& b);
std::vector<uint32_t> PixelsOf(const gr32::TBitmap32& b);
// Every channel of a and b within tolerance (same size).
bool Near(const gr32::TBitmap32& a, const gr32::TBitmap32& b, int tolerance);

// Files of each kind holding the bitmap (JPEG with quality 100, compare with a tolerance).
void SaveBmp(const gr32::TBitmap32& b, const QString& path);
void SavePng(const gr32::TBitmap32& b, const QString& path);
void SaveJpeg(const gr32::TBitmap32& b, const QString& path);
void SaveTiff(const gr32::TBitmap32& b, const QString& path);
// A plain colour picture.
gr32::TBitmap32* Plain(gr32::TBitmap32& b, int w, int h, gr32::TColor32 c);

}  // namespace vmtest
