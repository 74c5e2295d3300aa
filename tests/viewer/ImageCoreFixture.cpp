/*
 * Starts a viewer whose controller draws into fake views, and builds small test pictures and files
 * in several formats. SetUp sets up the picture classes and imaging before Start, then points
 * VM_DM->Views at this fixture's fakes and sends message boxes to the call log with a scripted
 * answer. TearDown undoes this in reverse order.
 */
#include "ImageCoreFixture.h"

#include <QThread>
#include <cstdlib>

#include "gdiplus/GdiPlus.h"
#include "imaging/ImagingInit.h"
#include "imaging/vcl/ImagingComponents.h"
#include "vcl/Jpeg.h"
#include "vcl/WICImage.h"

namespace vmtest {

using viewer::VM_DM;

// Stretch becomes scale and a zero position becomes 1. While FTackBool is false a stop only sets
// it; later stops set the scale to position / 400, so position 800 gives scale 2.
void FakeZoomSlider::StopTracking() {
  ++stops;
  if (view.mode == viewer::smStretch) view.mode = viewer::smScale;
  if (position == 0) position = 1;
  if (VM_DM->FTackBool)
    view.scale = position / 400.0;
  else
    VM_DM->FTackBool = true;
}

void ImageCoreTest::SetUp() {
  ViewerTest::SetUp();
  // As the program starts: the picture classes first; captions in their source language.
  vcl::RegisterStandardGraphicClasses();
  imaging::InitializeImaging();
  imaging::RegisterPictureFormats();
  imaging::StartupGdiPlus();
  Store("Language", QStringLiteral("ko-KR"));
  Start();
  VM_DM->Views = {&view, &slider, &preview};
  dir = MakeTempDir("images");
  VM_DM->OnMsgBox = [this](const QString& msg, viewer::TMsgOption option) {
    vmtest::NoteCall(QStringLiteral("MsgBox(%1, %2)").arg(msg, QString::number(int(option))));
    return msgBoxAnswer;
  };
}

void ImageCoreTest::TearDown() {
  if (VM_DM) {
    // The GIF thread is stopped and the views dropped before the base teardown, so nothing is left
    // drawing into or pointing at the fakes, which are members of this fixture.
    VM_DM->SetGifThread(false);
    VM_DM->Views = {};
  }
  ViewerTest::TearDown();
  // Imaging is shut down in the reverse order of SetUp's start-up.
  imaging::ShutdownGdiPlus();
  imaging::UnregisterPictureFormats();
  imaging::FinalizeImaging();
}

void ImageCoreTest::Present(viewer::TMainFormSelect sel) { viewer::VM_Main_Form->SetMainView(sel); }

void FillPattern(gr32::TBitmap32& b, int w, int h) {
  b.SetSize(w, h);
  // uint8_t wraps large values: at x = 7 red is 40 * 7 + 7 = 287, stored as 31.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      b.SetPixel(x, y, gr32::Color32(uint8_t(40 * x + 7), uint8_t(60 * y + 3), uint8_t(x * 17 + y * 29)));
}

void FillBlocks(gr32::TBitmap32& b) {
  b.SetSize(32, 16);
  // The same colour difference in every channel: only brightness changes at the edge.
  b.FillRectS(0, 0, 16, 16, gr32::Color32(200, 120, 80));
  b.FillRectS(16, 0, 32, 16, gr32::Color32(120, 40, 0));
}

std::vector<uint32_t> PixelsOf(const gr32::TBitmap32& b) {
  // Row by row, top row first; an empty bitmap gives an empty vector.
  std::vector<uint32_t> v;
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x) v.push_back(b.Pixel(x, y));
  return v;
}

bool Near(const gr32::TBitmap32& a, const gr32::TBitmap32& b, int tolerance) {
  if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
  for (int y = 0; y < a.Height(); ++y)
    for (int x = 0; x < a.Width(); ++x)
      for (int sh = 0; sh < 32; sh += 8)
        if (std::abs(int((a.Pixel(x, y) >> sh) & 0xFF) - int((b.Pixel(x, y) >> sh) & 0xFF)) > tolerance)
          return false;
  return true;
}

void SaveBmp(const gr32::TBitmap32& b, const QString& path) {
  b.SaveToFile(QFile::encodeName(path).toStdString());
}

void SavePng(const gr32::TBitmap32& b, const QString& path) {
  // A failed save ends only this helper; the test goes on. RGB32 drops the alpha.
  ASSERT_TRUE(b.ToQImage().convertToFormat(QImage::Format_RGB32).save(path, "PNG"));
}

void SaveJpeg(const gr32::TBitmap32& b, const QString& path) {
  vcl::TBitmap bmp;
  bmp.Assign(&b);
  // Set to 24 bits before encoding, so no alpha is written.
  bmp.SetPixelFormat(vcl::pf24bit);
  vcl::TJPEGImage jpeg;
  jpeg.SetCompressionQuality(100);
  jpeg.Assign(&bmp);
  jpeg.SaveToFile(QFile::encodeName(path).toStdString());
}

void SaveTiff(const gr32::TBitmap32& b, const QString& path) {
  vcl::TBitmap bmp;
  bmp.Assign(&b);
  bmp.SetPixelFormat(vcl::pf24bit);
  vcl::TWICImage tiff;
  tiff.Assign(&bmp);
  tiff.SaveToFile(QFile::encodeName(path).toStdString());
}

gr32::TBitmap32* Plain(gr32::TBitmap32& b, int w, int h, gr32::TColor32 c) {
  b.SetSize(w, h);
  b.Clear(c);
  // Returns its argument so it can be passed straight on, as in SaveBmp(*Plain(...)).
  return &b;
}

}  // namespace vmtest
