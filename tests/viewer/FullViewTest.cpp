// The image view: zoom from the slider, fit modes, dragging, the rubber band and its crop,
// the navigator, keys, dropped files, TIFF pages and the path strip in full screen.
#include <tiffio.h>

#include <QClipboard>
#include <QMimeData>
#include <QUrl>

#include "ViewFormFixture.h"
#include "viewer/NewImageList.h"
#include "viewer/VM_Main_Unit.h"
#include "viewer/VM_TopFullPath_Unit.h"

using namespace viewer;
using Fixture = vmtest::ViewFormTest;

namespace {

// A drag that enters the widget and drops there, as the window system delivers it.
void DropOn(QWidget* w, QMimeData& mime) {
  QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &enter);
  QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w, &drop);
}

// A TIFF file with one page per colour, each w x h.
void WriteTiffPages(const QString& path, const std::vector<uint32_t>& colours, int w, int h) {
  TIFF* tif = TIFFOpen(path.toLocal8Bit().constData(), "w");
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

}  // namespace

TEST_F(Fixture, ZoomFollowsTheSliderValue) {
  Show(200, 100);
  struct Case {
    int value;
    bool tack;
    TViewScaleMode mode;
    double scale;
    TViewScaleMode after;
  } cases[] = {
      {800, true, smScale, 2.0, smScale},     {100, true, smStretch, 0.25, smScale},
      {3200, true, smScale, 8.0, smScale},    {1, true, smScale, 0.0025, smScale},
      {600, false, smScale, 0.0025, smScale},  // the first change is swallowed
  };
  for (const Case& c : cases) {
    VM_DM->FTackBool = c.tack;
    form->SetScaleMode(c.mode);
    bar->SetPosition(c.value);
    bar->Image_ScrollStopTracking();
    EXPECT_DOUBLE_EQ(form->Scale(), c.scale) << c.value;
    EXPECT_EQ(form->ScaleMode(), c.after) << c.value;
    EXPECT_TRUE(VM_DM->FTackBool);
  }
  // + and - step the slider by 50 and apply it.
  bar->SetPosition(400);
  bar->Image_ScrollStopTracking();
  QTest::keyClick(view, Qt::Key_Plus, Qt::NoModifier);
  EXPECT_EQ(bar->Position(), 450);
  EXPECT_DOUBLE_EQ(form->Scale(), 450 / 400.0);
  QTest::keyClick(view, Qt::Key_Minus, Qt::NoModifier);
  QTest::keyClick(view, Qt::Key_Minus, Qt::NoModifier);
  EXPECT_EQ(bar->Position(), 350);
  bar->SetPosition(20);
  QTest::keyClick(view, Qt::Key_Minus, Qt::NoModifier);
  EXPECT_EQ(bar->Position(), 1);
}

TEST_F(Fixture, FitModesOnAKnownViewSize) {
  struct Case {
    int w, h;
    TSetScaleType mode;
    int slider;
  } cases[] = {
      {800, 600, sstBigSize, 200}, {800, 600, sstNorSize, 200},  {800, 600, sstWidth, 200},
      {800, 600, sstHeight, 200},  {800, 600, sstOrijinal, 400}, {200, 100, sstBigSize, 400},
      {200, 100, sstNorSize, 800}, {200, 100, sstWidth, 800},    {200, 100, sstHeight, 1200},
  };
  for (const Case& c : cases) {
    vmtest::FillXY(form->Bitmap(), c.w, c.h);
    VM_DM->SetImage_Viewing_Op(c.mode);
    EXPECT_EQ(bar->Position(), c.slider) << c.w << " " << int(c.mode);
    EXPECT_DOUBLE_EQ(form->Scale(), c.slider / 400.0) << c.w << " " << int(c.mode);
  }
  // Fitted, the picture is centred: 200 x 100 at 3 is 600 x 300 in 400 x 300.
  EXPECT_EQ(view->GetBitmapRect(), rtl::Rect(-100, 0, 500, 300));
}

TEST_F(Fixture, DraggingScrollsWithTheGrabbingHand) {
  Show(1000, 800);
  form->SetDragType(dtDrag);
  EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
  view->SetScrollPos(100, 100);
  Press(QPoint(200, 150));
  EXPECT_EQ(form->DrawType(), dtDrag2);
  EXPECT_EQ(view->cursor().shape(), Qt::ClosedHandCursor);
  Drag(QPoint(170, 130));
  EXPECT_DOUBLE_EQ(view->HorzScrollPos(), 130);
  EXPECT_DOUBLE_EQ(view->VertScrollPos(), 120);
  Release(QPoint(170, 130));
  EXPECT_EQ(form->DrawType(), dtDefault);
  EXPECT_EQ(view->cursor().shape(), Qt::OpenHandCursor);
  EXPECT_EQ(UndoCount(), 0);
}

TEST_F(Fixture, ShiftDragSelectsAndCropsOnRelease) {
  Show(400, 300);  // scale 1, slider 400: bitmap x = control x - 1
  const int undo = UndoCount();
  Press(QPoint(50, 40), Qt::ShiftModifier);
  EXPECT_EQ(form->DrawType(), dtRect);
  Drag(QPoint(58, 47), Qt::ShiftModifier);
  EXPECT_FALSE(form->HasSelection()) << "inside the 10-pixel dead zone";
  Drag(QPoint(150, 140), Qt::ShiftModifier);
  ASSERT_TRUE(form->HasSelection());
  EXPECT_EQ(form->SelectionLocation(), QRectF(QPointF(49, 39), QPointF(149, 139)));
  Drag(QPoint(120, 20), Qt::ShiftModifier);  // the band follows the pointer, normalised
  EXPECT_EQ(form->SelectionLocation(), QRectF(QPointF(49, 19), QPointF(119, 39)));
  Release(QPoint(120, 20), Qt::ShiftModifier);
  EXPECT_FALSE(form->HasSelection());
  EXPECT_EQ(form->getImgWidth(), 70);
  EXPECT_EQ(form->getImgHeight(), 20);
  EXPECT_EQ(form->Bitmap().Pixel(0, 0), vmtest::PatternPixel(49, 19));
  EXPECT_EQ(UndoCount(), undo + 1);
  EXPECT_TRUE(form->CutState());
  EXPECT_EQ(form->DrawType(), dtDefault);

  // Beyond the view's edges the band stops at the edge, and never leaves the bitmap.
  Show(400, 300);
  Press(QPoint(300, 200), Qt::ShiftModifier);
  Drag(QPoint(900, 700), Qt::ShiftModifier);
  EXPECT_EQ(form->SelectionLocation(), QRectF(QPointF(299, 199), QPointF(399, 299)));
  Drag(QPoint(-50, -80), Qt::ShiftModifier);
  EXPECT_EQ(form->SelectionLocation(), QRectF(QPointF(0, 0), QPointF(299, 199)));
  form->RBLayerInit();
  Release(QPoint(-50, -80), Qt::ShiftModifier);
}

TEST_F(Fixture, ShiftClickWithoutBandCropsNothingButPushesUndo) {
  Show(400, 300);
  const int undo = UndoCount();
  Press(QPoint(50, 40), Qt::ShiftModifier);
  Release(QPoint(50, 40), Qt::ShiftModifier);
  EXPECT_EQ(form->getImgWidth(), 400);
  EXPECT_EQ(UndoCount(), undo + 1);
  EXPECT_FALSE(form->CutState()) << "nothing was cropped: no question before the next picture";
  // With the clipboard flag, the finished selection goes to the clipboard once.
  VM_DM->FSel_clip_Bool = true;
  Press(QPoint(10, 10), Qt::ShiftModifier);
  Drag(QPoint(40, 30), Qt::ShiftModifier);
  Release(QPoint(40, 30), Qt::ShiftModifier);
  EXPECT_FALSE(VM_DM->FSel_clip_Bool);
  EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(30, 20));
}

TEST_F(Fixture, NavigatorSizeFollowsThePicture) {
  struct Case {
    int w, h, nw, nh;
  } cases[] = {{120, 80, 100, 67},
               {1000, 600, 150, 90},
               {600, 1000, 90, 150},
               {150, 150, 150, 150},
               {90, 40, 100, 44}};
  for (const Case& c : cases) {
    vmtest::FillXY(form->Bitmap(), c.w, c.h);
    form->PreviewInit();
    ASSERT_NE(form->Preview(), nullptr);
    EXPECT_EQ(form->Preview()->Bitmap().Width(), c.nw) << c.w << "x" << c.h;
    EXPECT_EQ(form->Preview()->Bitmap().Height(), c.nh) << c.w << "x" << c.h;
    // 10 pixels from the right and the bottom.
    EXPECT_EQ(form->Preview()->Location(), gr32::FloatRect(390 - c.nw, 290 - c.nh, 390, 290));
  }
  form->Bitmap().SetSize(0, 0);
  form->PreviewInit();
  EXPECT_EQ(form->Preview(), nullptr);
  EXPECT_EQ(form->PreviewPosition(), nullptr);
}

TEST_F(Fixture, NavigatorShowsWhileThePictureDoesNotFit) {
  Show(1000, 600);
  ASSERT_NE(form->Preview(), nullptr);
  EXPECT_TRUE(form->Preview()->Visible());
  EXPECT_TRUE(form->PreviewPosition()->Visible());
  // The frame is the visible part: 400 x 300 of 1000 x 600, at 0.15.
  const gr32::TFloatRect frame = form->PreviewPosition()->Location();
  EXPECT_NEAR(frame.Width(), 60, 1e-4);
  EXPECT_NEAR(frame.Height(), 45, 1e-4);
  // Zoomed out until the whole picture fits: no navigator; zoomed in again: back.
  bar->SetPosition(100);
  bar->Image_ScrollStopTracking();
  EXPECT_FALSE(form->Preview()->Visible());
  EXPECT_FALSE(form->PreviewPosition()->Visible());
  bar->SetPosition(800);
  bar->Image_ScrollStopTracking();
  EXPECT_TRUE(form->Preview()->Visible());
}

TEST_F(Fixture, NavigatorFrameStaysInsideTheNavigator) {
  // Narrower than the view and taller (the view is 400 by 300), or wider and lower.
  for (QSize size : {QSize(300, 800), QSize(800, 200)}) {
    Show(size.width(), size.height());
    ASSERT_TRUE(form->PreviewPosition()->Visible()) << size.width();
    const gr32::TFloatRect nav = form->Preview()->Location();
    const gr32::TFloatRect frame = form->PreviewPosition()->Location();
    EXPECT_GE(frame.Left, nav.Left) << size.width();
    EXPECT_GE(frame.Top, nav.Top) << size.width();
    EXPECT_LE(frame.Right, nav.Right) << size.width();
    EXPECT_LE(frame.Bottom, nav.Bottom) << size.width();
  }
}

TEST_F(Fixture, NavigatorClickCentresAndFrameDragScrolls) {
  Show(1000, 600);
  // The navigator is (240, 200) - (390, 290) at 0.15: a click at (360, 260) is bitmap (800, 400).
  Press(QPoint(360, 260));
  Release(QPoint(360, 260));
  EXPECT_NEAR(view->HorzScrollPos(), 800 - 200, 1e-3);
  EXPECT_NEAR(view->VertScrollPos(), 400 - 150, 1e-3);
  EXPECT_NEAR(form->PreviewPosition()->Location().Left, 240 + 600 * 0.15, 1e-3);
  // Dragging the frame by 15 navigator pixels scrolls by 100 bitmap pixels, continuously.
  Press(QPoint(360, 260));
  Drag(QPoint(345, 260));
  EXPECT_NEAR(view->HorzScrollPos(), 500, 1e-3);
  Drag(QPoint(330, 260));
  EXPECT_NEAR(view->HorzScrollPos(), 400, 1e-3);
  // The frame stops at the navigator's edge.
  Drag(QPoint(0, 260));
  EXPECT_NEAR(form->PreviewPosition()->Location().Left, 240, 1e-3);
  EXPECT_NEAR(view->HorzScrollPos(), 0, 1e-3);
  Release(QPoint(0, 260));
  EXPECT_NEAR(view->VertScrollPos(), 250, 1e-3);
  EXPECT_EQ(UndoCount(), 0);
}

TEST_F(Fixture, ArrowKeysStepImagesOnRelease) {
  Show(100, 100);
  const QStringList abc = BrowseThree();
  QTest::keyRelease(view, Qt::Key_Left);
  QTest::keyRelease(view, Qt::Key_Right);
  EXPECT_EQ(steps.opened, (QStringList{abc[0], abc[2]}));
  // Held keys repeat, and nothing steps while an image is opening.
  steps.opened.clear();
  QKeyEvent repeat(QEvent::KeyRelease, Qt::Key_Right, Qt::NoModifier, QString(), true);
  QApplication::sendEvent(view, &repeat);
  VM_DM->FImageOpening = true;
  QTest::keyRelease(view, Qt::Key_Right);
  VM_DM->FImageOpening = false;
  EXPECT_TRUE(steps.opened.isEmpty()) << steps.opened.join(", ").toStdString();
}

TEST_F(Fixture, DroppedFilesOpenOnlyTheLast) {
  const std::string dir = vmtest::MakeTempDir("drop");
  QStringList files;
  for (int i = 1; i <= 3; ++i) {
    gr32::TBitmap32 b;
    vmtest::FillXY(b, 10 * i, 7 * i);
    const QString path = QString::fromStdString(dir + "p" + std::to_string(i) + ".bmp");
    b.SaveToFile(path.toStdString());
    files << path;
  }
  VM_Main_Form->SetMainView(mfsFull);
  QMimeData mime;
  QList<QUrl> urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(f);
  mime.setUrls(urls);
  DropOn(form->Client_Panel, mime);
  EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, files.last());
  EXPECT_EQ(form->getImgWidth(), 30);
  EXPECT_EQ(form->getImgHeight(), 21);
  EXPECT_EQ(VM_NorView_Form->ListPath(), QString::fromStdString(dir)) << "the browser shows its folder";

  // A file whose type cannot be told is left alone.
  const QString unknown = QString::fromStdString(vmtest::WriteFile(dir + "noextension", "just text"));
  mime.setUrls({QUrl::fromLocalFile(unknown)});
  DropOn(form->Client_Panel, mime);
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, files.last());
  EXPECT_TRUE(errors.isEmpty()) << errors.join(", ").toStdString();
}

TEST_F(Fixture, TiffPagesThroughTheBar) {
  const QString path = QString::fromStdString(vmtest::MakeTempDir("tif") + "pages.tif");
  WriteTiffPages(path, {0xFF0000, 0x00FF00, 0x0000FF}, 8, 6);
  form->setTifPath(path);
  form->setTifView(0);
  EXPECT_EQ(bar->pageNum1, 1);
  EXPECT_EQ(bar->pageNum2, 3);
  EXPECT_EQ(bar->pageInfo2->text(), "3");
  ASSERT_EQ(form->getImgWidth(), 8);
  EXPECT_EQ(form->Bitmap().Pixel(2, 2) & 0xFFFFFF, 0xFF0000u);
  auto click = [](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); };
  click(bar->Left_SmallImage);  // page 1: nothing
  EXPECT_EQ(bar->pageNum1, 1);
  click(bar->Right_SmallImage);
  click(bar->Right_SmallImage);
  EXPECT_EQ(bar->pageNum1, 3);
  EXPECT_EQ(bar->pageInfo1->text(), "3");
  EXPECT_EQ(form->Bitmap().Pixel(2, 2) & 0xFFFFFF, 0x0000FFu);
  click(bar->Right_SmallImage);  // the last page: nothing
  EXPECT_EQ(bar->pageNum1, 3);
  click(bar->Left_SmallImage);
  EXPECT_EQ(form->Bitmap().Pixel(2, 2) & 0xFFFFFF, 0x00FF00u);
  // A page that cannot be shown leaves the picture as it was.
  form->setTifView(7);
  EXPECT_EQ(form->Bitmap().Pixel(2, 2) & 0xFFFFFF, 0x00FF00u);
  EXPECT_TRUE(errors.isEmpty());
}

// Another page takes the place of the picture as opened only once the undo list holds a copy.
TEST_F(Fixture, APageChangeKeepsTheOpenedPageForUndo) {
  const QString path = QString::fromStdString(vmtest::MakeTempDir("tif") + "pages.tif");
  WriteTiffPages(path, {0xFF0000, 0x00FF00}, 8, 6);
  form->setTifPath(path);
  form->setTifView(0);
  struct Restore {
    viewer::IVM_ImageView* view = viewer::VM_DM->Views.ImageView;
    ~Restore() { viewer::VM_DM->Views.ImageView = view; }
  } restore;
  viewer::VM_DM->Views.ImageView = form;
  viewer::VM_DM->FUndoImgList->Clear();
  viewer::VM_DM->DeferUndoBase();
  form->setTifView(1);
  EXPECT_EQ(form->Bitmap().Pixel(2, 2) & 0xFFFFFF, 0x00FF00u);
  ASSERT_EQ(UndoCount(), 1);
  EXPECT_EQ(viewer::VM_DM->FUndoImgList->GetItem(0)->Image()->Bitmap()->Pixel(2, 2) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(Fixture, FullScreenPathStripInTheTopRowsOfTheMonitor) {
  // Full screen: the view is a window of its own over its monitor.
  host->hide();
  form->setParent(nullptr);
  const QRect monitor = QGuiApplication::primaryScreen()->geometry();
  form->setGeometry(monitor);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
  Show(100, 100);
  vmtest::CallLog().clear();
  VM_DM->FOrijinal_FilePath = QStringLiteral("/pictures/a.jpg");
  // The top 20 pixels of the monitor, wherever the view's own top is.
  const int top = monitor.top() - view->mapToGlobal(QPoint(0, 0)).y();
  TVm_TopFullPath_Form* strip = Vm_TopFullPath_Form;
  ASSERT_NE(strip, nullptr);
  VM_DM->FBGcolor_Op = 0x0099FF;
  VM_DM->FTextColor_Op = 0x800000;
  Mouse(QEvent::MouseMove, QPoint(50, top + 19), Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(strip->isVisible());
  EXPECT_TRUE(strip->top_panel->isVisible());
  EXPECT_EQ(strip->top_panel->text(), "/pictures/a.jpg");
  EXPECT_EQ(strip->top_panel->palette().color(QPalette::Window), QColor(0xFF, 0x99, 0x00));
  EXPECT_EQ(strip->top_panel->palette().color(QPalette::WindowText), QColor(0x00, 0x00, 0x80));
  EXPECT_EQ(strip->geometry(), QRect(monitor.left(), monitor.top(), monitor.width(), 29));
  // Text and background of one colour (both black by default): the path still shows.
  for (const auto& [colour, expected] :
       {std::pair{0x000000u, QColor(Qt::white)}, {0xFFFFFFu, QColor(Qt::black)}}) {
    VM_DM->FBGcolor_Op = colour;
    VM_DM->FTextColor_Op = colour;
    Mouse(QEvent::MouseMove, QPoint(51, top + 19), Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(strip->top_panel->palette().color(QPalette::WindowText), expected) << colour;
  }
  EXPECT_TRUE(VM_DM->Caption_Timer->Enabled());
  // The controller's timer hides it.
  VM_DM->Caption_Timer->OnTimer(VM_DM->Caption_Timer);
  EXPECT_FALSE(strip->isVisible());
  EXPECT_FALSE(VM_DM->Caption_Timer->Enabled());
  Mouse(QEvent::MouseMove, QPoint(50, top + 20), Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(strip->isVisible());
  EXPECT_FALSE(VM_DM->Caption_Timer->Enabled());
  // The mouse flag hides the cursor at the next movement; a real movement shows it again.
  form->SetMouseBool(true);
  Mouse(QEvent::MouseMove, QPoint(50, 100), Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(TVM_DM::MouseCursorShown());
  Mouse(QEvent::MouseMove, QPoint(50, 100), Qt::NoButton, Qt::NoButton);
  EXPECT_FALSE(TVM_DM::MouseCursorShown()) << "the pointer has not moved";
  Mouse(QEvent::MouseMove, QPoint(60, 100), Qt::NoButton, Qt::NoButton);
  EXPECT_TRUE(TVM_DM::MouseCursorShown());
  form->setParent(host.get());
}

// The navigator shows the picture on show however it came there: another picture put into the
// view without a word to it (an edit dialog's result), or the picture changed in place.
TEST_F(Fixture, NavigatorFollowsEveryChangeOfThePicture) {
  Show(1000, 600);
  ASSERT_TRUE(form->Preview()->Visible());
  const auto centre = [&] {
    const gr32::TBitmap32& nav = form->Preview()->Bitmap();
    return nav.Pixel(nav.Width() / 2, nav.Height() / 2) & 0xFFFFFFu;
  };
  struct Case {
    const char* what;
    int w, h;
    gr32::TColor32 colour;
  } cases[] = {{"another picture of another size", 600, 1000, 0xFF0000FFu},
               {"the same picture changed in place", 600, 1000, 0xFF00FF00u}};
  for (const Case& c : cases) {
    const bool resized = c.w != form->Bitmap().Width() || c.h != form->Bitmap().Height();
    gr32::TBitmap32 next;
    next.SetSize(c.w, c.h);
    next.Clear(c.colour);
    form->Bitmap().Assign(&next);
    if (resized) {
      EXPECT_FALSE(form->Preview()->Visible()) << c.what << ": the previous picture's navigator";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return centre() == (c.colour & 0xFFFFFFu); })) << c.what;
    EXPECT_TRUE(form->Preview()->Visible()) << c.what;
    EXPECT_EQ(form->Preview()->Bitmap().Width(), 90) << c.what;
    EXPECT_EQ(form->Preview()->Bitmap().Height(), 150) << c.what;
  }
}
