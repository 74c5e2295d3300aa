// The controller's services: message box, cursors, status panels, printing, window shapes,
// the control bar's switch and place, the clipboard.
#include <QApplication>
#include <QClipboard>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintPreviewDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "MainWindowFixture.h"
#include "gr32/GR32.h"

using namespace viewer;
using vmtest::MainWindowTest;

namespace {

// Presses a button of the next message box once it is up; records its caption and text.
struct TBoxAnswer {
  // Filled only if a QMessageBox is the active modal widget when the queued lambda runs. Otherwise
  // caption and text stay empty and the checks on them fail.
  QString caption, text;
  // Holds one entry per button of the box, each its StandardButton value in hex. The tests compare
  // only how many there are.
  QStringList buttons;
  // Call this before the code that opens the box. singleShot(0) queues the lambda, and it runs
  // once the box's own event loop processes events. So the caller's blocking MsgBox call returns
  // only after the click.
  void Press(QMessageBox::StandardButton which) {
    QTimer::singleShot(0, [this, which] {
      // If another dialog or no dialog is active, the cast yields null. The lambda then returns
      // without clicking, and the box stays open.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box) return;
      caption = box->windowTitle();
      text = box->text();
      for (QAbstractButton* b : box->buttons()) buttons << QString::number(int(box->standardButton(b)), 16);
      // Every case in the table presses a button that its option provides, so button(which) finds
      // one to click.
      box->button(which)->click();
    });
  }
};

// MsgBox returns true only when Ok or Yes is pressed; No and Cancel give false for every option.
// The box shows the message, titled with Application_Title, but never the path passed with it.
TEST_F(MainWindowTest, MessageBoxButtonsAndAnswers) {
  Start();
  const struct {
    TMsgOption option;
    QMessageBox::StandardButton press;
    bool result;
    // Gives the number of buttons the option must offer: 1 for moOK, 2 for the ok/cancel and
    // yes/no options, 3 for yes/no/cancel.
    int buttons;
  } cases[] = {
      {moOK, QMessageBox::Ok, true, 1},
      {moOkcancel, QMessageBox::Ok, true, 2},
      {moOkcancel, QMessageBox::Cancel, false, 2},
      {moYesnocancel, QMessageBox::Yes, true, 3},
      {moYesnocancel, QMessageBox::No, false, 3},
      {moYesnocancel, QMessageBox::Cancel, false, 3},
      {moYesno, QMessageBox::Yes, true, 2},
      {moYesno, QMessageBox::No, false, 2},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh answer, so a caption or button list left from the previous box cannot
    // pass this case's checks.
    TBoxAnswer answer;
    answer.Press(c.press);
    // MsgBox blocks until the click queued by Press closes the box, so the answer's fields are
    // filled by the time the checks below run.
    EXPECT_EQ(VM_DM->MsgBox("파일이 이미 존재합니다.", "/p/secret.jpg", c.option), c.result) << c.option;
    EXPECT_EQ(answer.caption, Application_Title);
    EXPECT_EQ(answer.text, "파일이 이미 존재합니다.") << "the path is not shown";
    EXPECT_EQ(answer.buttons.size(), c.buttons) << c.option;
  }
}

TEST_F(MainWindowTest, StatusPanels) {
  Start();
  // Panel 1 receives the size set here. SetStatusBarInfo with sbtNorInfo puts only the file name
  // of the path into panel 0, e.g. "/photos/2019/beach.jpg" gives "beach.jpg".
  VM_DM->SetStatusBarWidthHeight(640, 480);
  VM_DM->SetStatusBarInfo(sbtNorInfo, "/photos/2019/beach.jpg");
  EXPECT_EQ(Main()->StatusPanel(0)->text(), "beach.jpg");
  EXPECT_EQ(Main()->StatusPanel(1)->text(), "이미지 크기:640 x 480") << "no blank after the colon";

  gr32::TBitmap32 bitmap;
  // A 4x3 picture whose one odd pixel sits at (3,2), the last column and row. Reading it proves
  // that width-1 and height-1 still count as inside.
  bitmap.SetSize(4, 3);
  bitmap.Clear(gr32::Color32(10, 20, 30));
  bitmap.SetPixelS(3, 2, gr32::Color32(255, 153, 0));
  VM_DM->SetStatusBarRgb(bitmap, QPoint(3, 2));
  // Panel 5 shows the channels as decimals. RgbColorPanel's window colour is set to the same
  // colour as a swatch.
  EXPECT_EQ(Main()->StatusPanel(5)->text(), "R:255 G:153 B:0");
  EXPECT_EQ(Main()->RgbColorPanel()->palette().color(QPalette::Window), QColor(255, 153, 0));
  // Outside the picture nothing changes.
  for (QPoint outside : {QPoint(-1, 0), QPoint(0, -1), QPoint(4, 0), QPoint(0, 3)}) {
    // A point with x or y below 0, or equal to the width (4) or height (3), is ignored. The panel
    // keeps the last colour it showed.
    VM_DM->SetStatusBarRgb(bitmap, outside);
    EXPECT_EQ(Main()->StatusPanel(5)->text(), "R:255 G:153 B:0");
  }
  VM_DM->SetStatusBarRgb(bitmap, QPoint(0, 0));
  EXPECT_EQ(Main()->StatusPanel(5)->text(), "R:10 G:20 B:30");
}

TEST_F(MainWindowTest, MouseCursorHidesAndShowsOnce) {
  Start();
  ASSERT_EQ(QGuiApplication::overrideCursor(), nullptr);
  // The cursor is hidden twice on purpose. The check after MouseCursor(true) proves that one show
  // clears every override pushed by the hides, not just one of them.
  TVM_DM::MouseCursor(false);
  TVM_DM::MouseCursor(false);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  // Hiding is done with an application-wide override cursor of shape Qt::BlankCursor.
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::BlankCursor);
  TVM_DM::MouseCursor(true);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "one show undoes any number of hides";
  EXPECT_TRUE(TVM_DM::MouseCursorShown());
  // Showing a shown cursor leaves another override (a busy cursor) alone.
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  TVM_DM::MouseCursor(true);
  ASSERT_NE(QGuiApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
  // Pops the wait cursor so that later tests start with no override.
  QGuiApplication::restoreOverrideCursor();
}

TEST_F(MainWindowTest, HandCursorsComeFromTheProgramsPictures) {
  Start();  // the controller loads them
  for (int i : {1, 2}) {
    // Indices 1 and 2 are the two hand cursors. Each must be a 32x32 bitmap cursor with its hot
    // spot in the centre.
    const QCursor c = TVM_DM::ScreenCursor(i);
    EXPECT_EQ(c.shape(), Qt::BitmapCursor) << i;
    EXPECT_EQ(c.pixmap().size(), QSize(32, 32)) << i;
    EXPECT_EQ(c.hotSpot(), QPoint(16, 16)) << i;
  }
  // Compares the two cursors by image, so the same picture loaded for both would fail here.
  EXPECT_NE(TVM_DM::ScreenCursor(1).pixmap().toImage(), TVM_DM::ScreenCursor(2).pixmap().toImage());
}

TEST_F(MainWindowTest, ClipboardPictures) {
  Start();
  gr32::TBitmap32 source;
  source.SetSize(5, 4);
  source.Clear(gr32::Color32(1, 2, 3));
  source.SetPixelS(4, 3, gr32::Color32(200, 100, 50));
  // Copy then paste must keep the size and each pixel's colour. The corner (4,3) differs from the
  // origin, so a flipped or shifted paste would show.
  TVM_DM::CopyBitmapToClipboard(source);
  gr32::TBitmap32 pasted;
  ASSERT_TRUE(TVM_DM::PasteClipboardBitmap(pasted));
  EXPECT_EQ(pasted.Width(), 5);
  EXPECT_EQ(pasted.Height(), 4);
  EXPECT_EQ(pasted.PixelS(4, 3), gr32::Color32(200, 100, 50));
  EXPECT_EQ(pasted.PixelS(0, 0), gr32::Color32(1, 2, 3));
  // An empty picture leaves the clipboard as it was; text on it pastes nothing.
  TVM_DM::CopyBitmapToClipboard(gr32::TBitmap32());
  ASSERT_TRUE(TVM_DM::PasteClipboardBitmap(pasted));
  EXPECT_EQ(pasted.Width(), 5);
  QGuiApplication::clipboard()->setText("words");
  // Paste returns false when the clipboard holds no image, and it leaves the target bitmap as it
  // was.
  EXPECT_FALSE(TVM_DM::PasteClipboardBitmap(pasted));
  EXPECT_EQ(pasted.Width(), 5) << "unchanged";
}

TEST_F(MainWindowTest, PrintingShowsThePictureInThePreview) {
  Start();
  gr32::TBitmap32 bitmap;
  bitmap.SetSize(300, 200);
  bitmap.Clear(gr32::Color32(0, 0, 255));
  QSize shown;
  bool preview = false;
  // OnPreview takes the place of the report's preview step. It records whether the widget is a
  // QPrintPreviewDialog and the size of Picture1 while the preview is up. It then queues a reject,
  // which lets PrintBitmap return.
  VM_DM->frxReport1.OnPreview = [&](QWidget* w) {
    preview = qobject_cast<QPrintPreviewDialog*>(w) != nullptr;
    shown = VM_DM->frxReport1.FindObject("Picture1")->Picture.size();
    // Using w as context drops the queued reject if the dialog is destroyed first.
    QTimer::singleShot(0, w, [w] { static_cast<QDialog*>(w)->reject(); });
  };
  VM_DM->PrintBitmap(bitmap);
  EXPECT_TRUE(preview);
  EXPECT_EQ(shown, QSize(300, 200));
  EXPECT_TRUE(VM_DM->frxReport1.FindObject("Picture1")->Picture.isNull()) << "released after the preview";
  // Without a selected image the commands print nothing.
  preview = false;
  // With FSelImage false, ImagePrint reaches no preview in either the normal or the full-size
  // state.
  VM_DM->FSelImage = false;
  VM_DM->ImagePrint(mfsNor);
  VM_DM->ImagePrint(mfsFull);
  EXPECT_FALSE(preview);
}

TEST_F(MainWindowTest, RoundWindowShape) {
  Start();
  QWidget w;
  w.resize(100, 40);
  // Masks the widget with rounded corners. The corner pixels (0,0) and (99,39) fall outside; the
  // middles of the top, left and right edges fall inside.
  TVM_DM::MakeRoundForm(100, 40, &w, true);
  const QRegion round = w.mask();
  EXPECT_FALSE(round.contains(QPoint(0, 0))) << "corners cut";
  EXPECT_FALSE(round.contains(QPoint(99, 39)));
  EXPECT_TRUE(round.contains(QPoint(50, 0)));
  EXPECT_TRUE(round.contains(QPoint(0, 20)));
  EXPECT_TRUE(round.contains(QPoint(99, 20)));
  TVM_DM::MakeRoundForm(100, 40, &w, false);
  // With false, the mask becomes the whole w x h rectangle.
  EXPECT_EQ(w.mask(), QRegion(0, 0, 100, 40));
  TVM_DM::MakeRoundForm(10, 10, nullptr, true);  // no window: nothing
}

// ---------------------------------------------------------------- control bar

class ControlBar : public MainWindowTest {
protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    Start();
    bar = VM_MenuBar_Form;
    ASSERT_NE(bar, nullptr) << "the start-up makes it";
    // Runs the Timer1 handler once by hand instead of waiting for the timer. The tests below rely
    // on the state after that tick.
    Main()->findChild<TTimer*>("Timer1")->OnTimer(nullptr);  // the timer's one tick
  }
  TVM_MenuBar_Form* bar = nullptr;
};

TEST_F(ControlBar, HiddenInTheBrowserPlacedOverTheImageView) {
  EXPECT_FALSE(bar->isVisible()) << "the browser hides it again after the first show";
  // N23Click switches to the image view, and the bar is shown there.
  VM_DM->N23Click(nullptr);
  ASSERT_TRUE(bar->isVisible());
  QWidget* view = Main()->FullView_Form();
  // The bar is centred horizontally over the view, and its top sits bar height minus 50 above the
  // view's bottom. For example, a view 600 high and a bar 80 high give y = 570. The point is
  // mapped to global coordinates through the central widget.
  const QPoint inWindow = Main()->centralWidget()->mapToGlobal(
      QPoint((view->width() - bar->width()) / 2, view->height() - bar->height() + 50));
  EXPECT_EQ(bar->pos(), inWindow);
  EXPECT_EQ(QPoint(Main()->MenuBar_Left(), Main()->MenuBar_Top()), inWindow);
  EXPECT_FALSE(bar->mask().contains(QPoint(0, 0))) << "rounded";
  EXPECT_EQ(bar->pageNum1, 1);
  ASSERT_NE(bar->windowHandle(), nullptr);
  // Making the main window the transient parent keeps the bar tied to it.
  EXPECT_EQ(bar->windowHandle()->transientParent(), Main()->windowHandle()) << "owned by the main window";

  // Full screen: over the bottom of the view on its monitor.
  VM_DM->FullSize_ShortCutClick(nullptr);
  const QRect v = view->geometry();
  // In full screen, a bar 400x80 over a view at (0,0) sized 1920x1080 goes to (760, 980): centred,
  // with its bottom 20 pixels above the view's bottom.
  EXPECT_EQ(bar->pos(),
            QPoint(v.left() + (v.width() - bar->width()) / 2, v.top() + v.height() - bar->height() - 20));
  EXPECT_EQ(bar->windowHandle()->transientParent(), view->windowHandle()) << "owned by the full-screen view";
  // A resize of the main window while full screen leaves the bar where it is.
  const QPoint placed = bar->pos();
  Main()->resize(Main()->width() + 10, Main()->height());
  EXPECT_EQ(bar->pos(), placed);
  // Esc2Click leaves full screen and N73Click returns to the browser, where the bar is hidden.
  VM_DM->Esc2Click(nullptr);
  VM_DM->N73Click(nullptr);
  EXPECT_FALSE(bar->isVisible());
}

TEST_F(ControlBar, TheToolbarOptionKeepsItHidden) {
  VM_DM->SetToolBar_Check_Op(true);
  VM_DM->N23Click(nullptr);
  EXPECT_FALSE(bar->isVisible());
  // Clearing the option while in the image view both shows the bar and moves it to
  // MenuBar_Left/Top. The check against (0,0) catches a bar that was never placed.
  VM_DM->SetToolBar_Check_Op(false);  // Set_MenuBar shows and places it
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->pos(), QPoint(Main()->MenuBar_Left(), Main()->MenuBar_Top()));
  EXPECT_NE(bar->pos(), QPoint(0, 0));
  VM_DM->SetToolBar_Check_Op(true);
  EXPECT_FALSE(bar->isVisible());
  // In the browser the option's switch shows nothing.
  VM_DM->N73Click(nullptr);
  // The browser state wins over the option, so the bar stays hidden.
  VM_DM->SetToolBar_Check_Op(false);
  EXPECT_FALSE(bar->isVisible());
}

TEST_F(ControlBar, MinimisingTakesTheBarAlong) {
  VM_DM->N23Click(nullptr);
  ASSERT_TRUE(bar->isVisible());
  // Minimising the main window hides the bar with it.
  Main()->setWindowState(Qt::WindowMinimized);
  EXPECT_FALSE(bar->isVisible());
  Main()->setWindowState(Qt::WindowNoState);
  // Back after a short wait for the window to settle.
  for (int i = 0; i < 100 && !bar->isVisible(); ++i) QTest::qWait(20);
  EXPECT_TRUE(bar->isVisible());
}

}  // namespace

namespace {

TEST_F(MainWindowTest, PastingReplacesThePictureOnly) {
  const QString file = ImageFile();
  Start();
  VM_DM->FOrijinal_FilePath = file;
  VM_DM->N23Click(nullptr);
  ASSERT_EQ(ViewBitmap().Width(), 4);
  const QString caption = Main()->windowTitle();
  const QString name = Main()->StatusPanel(0)->text();
  // The undo count is recorded to show that a paste adds no undo step.
  const int undo = VM_DM->FUndoImgList->Count();
  // Copy at its own size, then a screenshot of another size comes in.
  Item("N64")->trigger();
  gr32::TBitmap32 copied;
  ASSERT_TRUE(TVM_DM::PasteClipboardBitmap(copied));
  EXPECT_EQ(copied.Width(), 4);
  QImage shot(7, 5, QImage::Format_RGB32);
  shot.fill(Qt::green);
  QGuiApplication::clipboard()->setImage(shot);
  // N66 pastes the 7x5 green image. The view takes the new pixels, but the title, panel 0, the
  // original path and the undo list all stay unchanged.
  Item("N66")->trigger();
  EXPECT_EQ(ViewBitmap().Width(), 7);
  EXPECT_EQ(ViewBitmap().PixelS(0, 0), gr32::Color32(0, 255, 0));
  EXPECT_EQ(Main()->windowTitle(), caption);
  EXPECT_EQ(Main()->StatusPanel(0)->text(), name);
  EXPECT_EQ(VM_DM->FOrijinal_FilePath, file);
  EXPECT_EQ(VM_DM->FUndoImgList->Count(), undo);
  // Text on the clipboard: nothing happens.
  QGuiApplication::clipboard()->setText("words");
  // With text on the clipboard, the paste leaves the 7-wide picture in place.
  Item("N66")->trigger();
  EXPECT_EQ(ViewBitmap().Width(), 7);
}

TEST_F(MainWindowTest, PrintingFromTheBrowserPrintsThePreview) {
  const QString file = ImageFile();
  Start();
  VM_DM->FOrijinal_FilePath = file;
  VM_DM->N23Click(nullptr);  // the image view holds the picture at its own size
  VM_DM->N73Click(nullptr);  // the browser's preview
  // The preview bitmap is set to 3x3 so that it differs from the image view's picture (4x2). This
  // makes the checks tell which bitmap was printed.
  VM_DM->Views.Preview->Bitmap().SetSize(3, 3);
  VM_DM->FSelImage = true;
  QSize printed;
  VM_DM->frxReport1.OnPreview = [&](QWidget* w) {
    printed = VM_DM->frxReport1.FindObject("Picture1")->Picture.size();
    QTimer::singleShot(0, w, [w] { static_cast<QDialog*>(w)->reject(); });
  };
  Item("N185")->setEnabled(true);
  // From the browser, N185 prints the preview's bitmap. From the image view, N186 prints the
  // view's picture.
  Item("N185")->trigger();
  EXPECT_EQ(printed, QSize(3, 3)) << "the preview, not the image";
  VM_DM->N23Click(nullptr);
  printed = QSize();
  Item("N186")->setEnabled(true);
  Item("N186")->trigger();
  EXPECT_EQ(printed, QSize(4, 2));
}

}  // namespace
