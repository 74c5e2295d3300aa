/*
 * Shows one picture in a TImgView32 inside a drop panel, both inside the main window and as the
 * full-screen window. The mouse drags the picture by hand or, with Shift and the left button,
 * draws a rubber-band selection in bitmap coordinates; view points map to the bitmap by
 * subtracting the offset and slider zoom and dividing by the scale. A navigator of three layers, a
 * reduced bitmap in the lower right corner, a positioned layer painting a red frame of the visible
 * part and a rubber band that moves that frame, is made again 100 ms after the bitmap changes,
 * once no load is under way, and hidden when the whole picture is in view. Each constructor
 * registers the newest view in VM_FullView_Form and VM_DM->Views.ImageView; its destructor clears
 * them.
 */
#include "VM_FullView_Unit.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtDebug>
#include <algorithm>
#include <cmath>

#include "KeyRouter.h"
#include "NewImageList.h"
#include "VM_Application.h"
#include "VM_DM_Unit.h"
#include "VM_FocusReturn.h"
#include "VM_LoadPump.h"
#include "VM_Main_Unit.h"
#include "VM_MenuBar_Unit.h"
#include "VM_Navigation.h"
#include "VM_TopFullPath_Unit.h"
#include "gdiplus/GdiPlus.h"
#include "gr32/GR32_Resamplers.h"
#include "rtl/RtlMath.h"
#include "rtl/Streams.h"
#include "rtl/SysUtils.h"
#include "vcl/Graphics.h"

namespace viewer {

// Set by each constructor and cleared only by that same view's destructor.
TVM_FullView_Form* VM_FullView_Form = nullptr;

using gr32::TFloatRect;
using gr32::TPoint;

namespace {

// The zoom on the control bar's slider (value / 400); 1 without a bar.
double SliderZoom() {
  // Position 400 gives 1.0, 200 gives 0.5.
  if (VM_DM && VM_DM->Views.ZoomSlider) return VM_DM->Views.ZoomSlider->Position() / 400.0;
  return 1.0;
}

// A changed picture's navigator is made again this long after the change, when the open that
// changed it has not made it already: a picture's first paint comes first.
constexpr int kNavigatorDelayMs = 100;

// The hands of the drag modes: screen cursors 1 and 2.
QCursor HandCursor(int index) { return QCursor(index == 1 ? Qt::OpenHandCursor : Qt::ClosedHandCursor); }

QRect ToQRect(const TFloatRect& r) {
  const gr32::TRect i = gr32::MakeRect(r);
  return QRect(i.Left, i.Top, i.Width(), i.Height());
}

// Half-open: a point on the right or bottom edge is outside.
bool Inside(const TFloatRect& r, int X, int Y) {
  return X >= r.Left && X < r.Right && Y >= r.Top && Y < r.Bottom;
}

// The browser's preview draws its bitmap fitted into itself: a picture larger than the preview
// goes there reduced once, so that the preview holds no second full-size copy (nor its QImage).
void ShowInPreview(IVM_BrowserPreview& preview, const gr32::TBitmap32& picture) {
  gr32::TBitmap32& target = preview.Bitmap();
  // The box is at least 320 on each side, so a small or not yet laid out preview still gets a
  // usable reduction; a 200×150 preview gives a 320×320 box.
  const int boxW = std::max(preview.ViewWidth(), 320), boxH = std::max(preview.ViewHeight(), 320);
  const int pw = picture.Width(), ph = picture.Height();
  // A picture that fits is copied as it is, never enlarged.
  if (pw <= boxW && ph <= boxH) {
    target.Assign(&picture);
    return;
  }
  // One factor for both sides keeps the proportions: 4000×3000 into 320×320 gives s = min(0.08,
  // 0.1067) = 0.08, so 320×240.
  const double s = std::min(double(boxW) / pw, double(boxH) / ph);
  target.BeginUpdate();
  target.SetSize(0, 0);
  // At least one pixel, for a thin picture whose reduced side rounds to zero.
  target.SetSize(std::max(1, int(std::lround(pw * s))), std::max(1, int(std::lround(ph * s))));
  gr32::TDraftResampler draft;
  gr32::StretchTransfer(target, target.BoundsRect(), target.BoundsRect(), picture, picture.BoundsRect(),
                        draft, gr32::dmOpaque);
  target.EndUpdate();
}

}  // namespace

// ---------------------------------------------------------------- TDropPanel

TDropPanel::TDropPanel(QWidget* parent) : QFrame(parent) {}

void TDropPanel::dragEnterEvent(QDragEnterEvent* event) {
  // Only drags carrying URLs are accepted, so text or image drags show no drop.
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TDropPanel::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TDropPanel::dropEvent(QDropEvent* event) {
  QStringList files;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) files << url.toLocalFile();
  // The drop is accepted even when no local file remains, and the callback then gets an empty
  // list.
  event->acceptProposedAction();
  if (OnDropFiles) Guarded([&] { OnDropFiles(files); });
}

// ---------------------------------------------------------------- creation

TVM_FullView_Form::TVM_FullView_Form(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("VM_FullView_Form"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  Top_Panel = new QWidget(this);
  Top_Panel->setObjectName(QStringLiteral("Top_Panel"));
  // A one-pixel strip above the picture.
  Top_Panel->setFixedHeight(1);
  layout->addWidget(Top_Panel);

  Client_Panel = new TDropPanel(this);
  Client_Panel->setObjectName(QStringLiteral("Client_Panel"));
  Client_Panel->setFrameShape(QFrame::NoFrame);
  Client_Panel->setAutoFillBackground(true);
  layout->addWidget(Client_Panel, 1);
  auto* inner = new QVBoxLayout(Client_Panel);
  inner->setContentsMargins(0, 0, 0, 0);

  Custom_Image_Main = new gr32::TImgView32(Client_Panel);
  Custom_Image_Main->setObjectName(QStringLiteral("Custom_Image_Main"));
  Custom_Image_Main->SetColor(rtl::clWhite);
  Custom_Image_Main->SetScaleMode(gr32::smNormal);
  Custom_Image_Main->SetScrollBarVisibility(gr32::svHidden);
  // Nearest-neighbour resampling: a zoomed picture shows sharp pixels.
  Custom_Image_Main->Bitmap().SetResampler<gr32::TNearestResampler>();
  inner->addWidget(Custom_Image_Main);
  // Focusing the form focuses the picture, which takes the keys.
  setFocusProxy(Custom_Image_Main);

  Custom_Image_Main->OnMouseDown = [this](gr32::TCustomImage32*, gr32::TMouseButton b, gr32::TShiftState s,
                                          int X, int Y,
                                          gr32::TCustomLayer*) { Custom_Image_MainMouseDown(b, s, X, Y); };
  Custom_Image_Main->OnMouseMove = [this](gr32::TCustomImage32*, gr32::TShiftState s, int X, int Y,
                                          gr32::TCustomLayer*) { Custom_Image_MainMouseMove(s, X, Y); };
  Custom_Image_Main->OnMouseUp = [this](gr32::TCustomImage32*, gr32::TMouseButton b, gr32::TShiftState, int,
                                        int, gr32::TCustomLayer*) { Custom_Image_MainMouseUp(b); };
  Custom_Image_Main->OnDblClick = [this](gr32::TCustomImage32*) { Custom_Image_MainDblClick(); };
  Custom_Image_Main->OnResize = [this](gr32::TCustomImage32*) { Custom_Image_MainResize(); };
  FNavigatorTimer = new QTimer(this);
  // Single-shot and started only when idle (NavigatorOutOfDate), so a burst of bitmap changes
  // makes the navigator once per delay.
  FNavigatorTimer->setSingleShot(true);
  FNavigatorTimer->setInterval(kNavigatorDelayMs);
  connect(FNavigatorTimer, &QTimer::timeout, this,
          [this] { Guarded([this] { RemakeOutOfDateNavigator(); }); });
  Custom_Image_Main->OnBitmapChange = [this](gr32::TCustomImage32*) { NavigatorOutOfDate(); };
  Custom_Image_Main->OnPainted = [this](gr32::TCustomImage32*) {
    if (!FAfterPaint) return;
    // The callback is moved out and cleared before it runs, so a callback that calls
    // CallAfterPaint again keeps the new one for the next paint.
    std::function<void()> callback = std::move(FAfterPaint);
    FAfterPaint = {};
    callback();
  };
  // The wheel steps through the images here too: the main window watches the wheel over this
  // view and takes it before the view sees it.
  Client_Panel->OnDropFiles = [this](const QStringList& files) { WMDropFiles(files); };

  // Without the data module the view runs without translation, shortcut menus or registration.
  if (VM_DM) {
    VM_DM->TranslateComponent(this);
    TKeyRouter::Instance().SetPopupMenu(this, VM_DM->ShortCutPopupMenu);
    TKeyRouter::Instance().SetPopupMenu(Custom_Image_Main, VM_DM->ShortCutPopupMenu);
    VM_DM->Views.ImageView = this;
  }
  // The newest view is the application's (there is one; tests may add their own).
  VM_FullView_Form = this;
}

TVM_FullView_Form::~TVM_FullView_Form() {
  // Drops are switched off first so none reaches a view in destruction.
  Client_Panel->setAcceptDrops(false);
  if (VM_DM && VM_DM->Views.ImageView == this) VM_DM->Views.ImageView = nullptr;
  if (VM_FullView_Form == this) VM_FullView_Form = nullptr;
  // The layers go before the view's callbacks that point back here.
  Custom_Image_Main->OnResize = nullptr;
  Custom_Image_Main->OnPainted = nullptr;
  Custom_Image_Main->OnBitmapChange = nullptr;
  Custom_Image_Main->Layers().Clear();
}

void TVM_FullView_Form::showEvent(QShowEvent*) {
  // Drops are accepted only once on show; each show goes back to hand dragging, which also drops
  // the selection unless select-all is set.
  Client_Panel->setAcceptDrops(true);
  SetDragType(dtDrag);
}

namespace {
// Leaves full screen as Esc does, once the presentation switch under way (if any) is over.
void LeaveFullScreenWhenIdle() {
  // Nothing happens unless the main window is in full view; a presentation switch still under way
  // reschedules this on the next turn of the event loop until it ends.
  if (!VM_DM || !VM_Main_Form || VM_Main_Form->ViewState() != ssFullView) return;
  if (VM_Main_Form->FormChangeBool()) {
    QTimer::singleShot(0, VM_DM, [] { LeaveFullScreenWhenIdle(); });
    return;
  }
  VM_DM->Esc2Click(nullptr);
}
}  // namespace

void TVM_FullView_Form::closeEvent(QCloseEvent* event) {
  // The window manager closes the full-screen window (Alt+F4 on most desktops): the view comes
  // home as with Esc; a hidden view would leave the program out of the user's reach.
  if (!isWindow() || !VM_DM) {
    QWidget::closeEvent(event);
    return;
  }
  // The close is refused; leaving full screen is queued so that it runs outside the close event.
  event->ignore();
  QTimer::singleShot(0, VM_DM, [] { Guarded([] { LeaveFullScreenWhenIdle(); }); });
}

// ---------------------------------------------------------------- modes and the selection

void TVM_FullView_Form::SetDragType(TDrawType Atype) {
  // The selection layer goes unless select-all is on, so a select-all rectangle outlives the mode
  // change.
  if (!VM_DM || !VM_DM->FSelectAll_Bool) RBLayerInit();
  FDrawType = Atype;
  SetDragCursor();
}

void TVM_FullView_Form::SetDragCursor() {
  switch (FDrawType) {
    case dtDrag:
      Custom_Image_Main->setCursor(HandCursor(1));
      break;
    case dtDrag2:
      Custom_Image_Main->setCursor(HandCursor(2));
      break;
    case dtRect:
      Custom_Image_Main->setCursor(Qt::CrossCursor);
      break;
    case dtstretch:
      Custom_Image_Main->setCursor(Qt::SizeAllCursor);
      break;
    case dtDefault:
      Custom_Image_Main->unsetCursor();
      break;
  }
}

void TVM_FullView_Form::RBLayerInit() {
  Custom_Image_Main->Layers().Delete(FRBLayer);
  FRBLayer = nullptr;
}

void TVM_FullView_Form::SetImageFullRect() { SetImageRect(getImgWidth(), getImgHeight()); }

// Selects 0,0 to width,height; UpdateSelection clips it, and an empty picture shows nothing.
void TVM_FullView_Form::SetImageRect(int imgWidth, int imgHeight) {
  FDrawPoint.StrPt = rtl::Point(0, 0);
  FDrawPoint.EndPt = rtl::Point(imgWidth, imgHeight);
  Fxorg = Fyorg = 0;
  Fxmov = imgWidth;
  Fymov = imgHeight;
  FDrawType = dtRect;
  UpdateSelection();
}

int TVM_FullView_Form::getImgWidth() const { return Custom_Image_Main->Bitmap().Width(); }
int TVM_FullView_Form::getImgHeight() const { return Custom_Image_Main->Bitmap().Height(); }

void TVM_FullView_Form::convertabsolutepos(int X, int Y, TPoint& APt) const {
  APt.X = GetViewRect(X, vrtWidth);
  APt.Y = GetViewRect(Y, vrtHeight);
}

int TVM_FullView_Form::GetViewRect(int Avalue, TViewRectType Atype) const {
  const double offset = Atype == vrtWidth ? Custom_Image_Main->OffsetHorz() : Custom_Image_Main->OffsetVert();
  const double s = Custom_Image_Main->Scale();
  // X 501, offset 100, slider 1.0 and scale 2 give (501 - 100 - 1) / 2 = 200 in bitmap pixels.
  return int(rtl::Round((Avalue - offset - SliderZoom()) / s));
}

void TVM_FullView_Form::UpdateSelection() {
  // NormalizeRect orders the corners, so a drag up and left works: (300,200,100,50) becomes
  // (100,50,300,200), then clipped to the bitmap.
  gr32::TRect r = rtl::NormalizeRect(rtl::Rect(Fxorg, Fyorg, Fxmov, Fymov));
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, getImgWidth());
  r.Bottom = std::min(r.Bottom, getImgHeight());
  // A selection wholly outside the picture leaves the previous layer as it was.
  if (r.Width() > 0 && r.Height() > 0) ShowSelectionLayer(r);
}

void TVM_FullView_Form::ShowSelectionLayer(const gr32::TRect& r) {
  if (!FRBLayer) {
    FRBLayer = Custom_Image_Main->Layers().Add<gr32::TRubberbandLayer>();
    FRBLayer->SetLayerOptions(gr32::LOB_VISIBLE | gr32::LOB_MOUSE_EVENTS | gr32::LOB_NO_UPDATE);
  }
  // Scaled with the picture: its location is in bitmap pixels and follows zoom and scrolling.
  FRBLayer->SetScaled(true);
  FRBLayer->SetLocation(gr32::FloatRect(r));
  FRBLayer->SetVisible(true);
  FRBLayer->BringToFront();
}

QRectF TVM_FullView_Form::SelectionLocation() const {
  // An empty rectangle when there is no selection layer.
  if (!FRBLayer) return {};
  const TFloatRect r = FRBLayer->Location();
  return QRectF(QPointF(r.Left, r.Top), QPointF(r.Right, r.Bottom));
}

// ---------------------------------------------------------------- mouse

void TVM_FullView_Form::Custom_Image_MainMouseDown(gr32::TMouseButton Button, gr32::TShiftState Shift, int X,
                                                   int Y) {
  // After a double click presses are ignored until the mouse moves, which clears FDBClick.
  if (FDBClick) return;
  if (Button == gr32::mbRight && Shift == gr32::ssRight) TVM_DM::MouseCursor(true);
  // Every press gives the picture the keys and activates its window, so the arrow keys work after
  // a click.
  TakeKeys(Custom_Image_Main);
  // Shift and the left button exactly; Shift with Ctrl does not select.
  const bool shiftLeft = Shift == (gr32::ssShift | gr32::ssLeft);
  // Outside rectangle mode a plain press starts hand dragging.
  if (FDrawType != dtRect && !shiftLeft) FDrawType = dtDrag2;
  if (shiftLeft) {
    FKeyDown = true;
    FDrawType = dtRect;
  }
  if (FDrawType == dtRect) convertabsolutepos(X, Y, FDrawPoint.StrPt);

  // With the navigator frame on show, a press in the navigator bitmap centres the view on that
  // spot: 30 px right of its left edge at scale 0.1 centres bitmap x 300.
  if (Fpreviewposition && Fpreviewposition->Visible()) {
    Fpreviewmousedown = Inside(Fpreviewposition->GetAdjustedLocation(), X, Y);
    FPreViewMousedown2 = Fpreview && Inside(Fpreview->GetAdjustedLocation(), X, Y);
    if (FPreViewMousedown2) {
      // A click in the navigator brings that spot to the middle of the view.
      FDrawType = dtDrag2;
      const TFloatRect nav = Fpreview->GetAdjustedLocation();
      Custom_Image_Main->ScrollToCenter((X - nav.Left) / Fpreviewscale, (Y - nav.Top) / Fpreviewscale);
      UpdateNavigator();
      return;
    }
  } else {
    Fpreviewmousedown = false;
    FPreViewMousedown2 = false;
    if (VM_DM) VM_DM->FSelectAll_Bool = true;
    // A press on a visible navigator bitmap does nothing more.
    if (Fpreview && Fpreview->Visible() && Inside(Fpreview->GetAdjustedLocation(), X, Y)) return;
  }

  // Hand dragging remembers the press in view pixels; rectangle mode anchors the selection at its
  // bitmap point.
  if (FDrawType == dtDrag2) {
    FOldMousePos = rtl::Point(X, Y);
    SetDragCursor();
    FMouseDragging = true;
  } else if (FDrawType == dtRect) {
    Fxorg = FDrawPoint.StrPt.X;
    Fyorg = FDrawPoint.StrPt.Y;
    Fselectionenabled = true;
  }
}

bool TVM_FullView_Form::ShowPathStrip(int X, int Y) {
  const QPoint global = Custom_Image_Main->mapToGlobal(QPoint(X, Y));
  const QScreen* monitor = QGuiApplication::screenAt(global);
  if (!monitor) monitor = screen();
  // Only within 20 pixels of the top of the screen under the pointer (the view's screen when none
  // is found); true stops MouseMove there.
  if (!monitor || global.y() >= monitor->geometry().top() + 20) return false;
  if (VM_DM) {
    if (Vm_TopFullPath_Form) Vm_TopFullPath_Form->ShowPath(VM_DM->FOrijinal_FilePath, true);
    VM_DM->Caption_Timer->SetEnabled(true);
  }
  return true;
}

void TVM_FullView_Form::Custom_Image_MainMouseMove(gr32::TShiftState Shift, int X, int Y) {
  FDBClick = false;
  if (VM_DM && VM_MenuBar_Form && VM_MenuBar_Form->isVisible() && !VM_DM->FToolbar_Visible_Op)
    VM_MenuBar_Form->BarHide_Timer->SetEnabled(true);

  const bool fullScreen = isWindow();
  if (fullScreen) {
    // The first move after FMouseBool only records the point and hides the cursor; later moves
    // show it only when the bitmap point changed, so sub-pixel jitter keeps it hidden.
    if (FMouseBool) {
      convertabsolutepos(X, Y, FPreMousePt);
      TVM_DM::MouseCursor(false);
      FMouseBool = false;
    } else {
      convertabsolutepos(X, Y, FMoveMousePt);
      if (FMoveMousePt != FPreMousePt) TVM_DM::MouseCursor(true);
      FPreMousePt = FMoveMousePt;
    }
    if (ShowPathStrip(X, Y)) return;
  }

  // While the navigator frame is dragged the view follows the frame's centre.
  if (Fpreviewmousedown) {
    FDrawType = dtDrag2;
    SetDragCursor();
    ScrollToNavigatorPoint();
    return;
  }

  if (VM_DM && !Custom_Image_Main->Bitmap().Empty()) {
    TPoint at;
    convertabsolutepos(X, Y, at);
    // The bitmap point under the pointer goes to the status bar on every move over a picture.
    VM_DM->SetStatusBarInfo(sbtRgbInfo, QString(), QPoint(at.X, at.Y));
  }
  // Only the left button, alone or with Shift, drags or selects.
  if (Shift != gr32::ssLeft && Shift != (gr32::ssShift | gr32::ssLeft)) return;
  convertabsolutepos(X, Y, FDrawPoint.EndPt);
  if (FDrawType == dtDrag2 && FMouseDragging) {
    SetDragCursor();
    // Scrolled by the pointer's movement reversed: 10 pixels to the right scrolls by -10, so the
    // picture follows the hand.
    Custom_Image_Main->Scroll(FOldMousePos.X - X, FOldMousePos.Y - Y);
    FOldMousePos = rtl::Point(X, Y);
    UpdateNavigator();
  } else if (FDrawType == dtRect && Fselectionenabled) {
    TPoint& e = FDrawPoint.EndPt;
    // Beyond an edge of the view the selection stops at that edge.
    if (X > Custom_Image_Main->width()) e.X = GetViewRect(Custom_Image_Main->width(), vrtWidth);
    if (X < 0) e.X = GetViewRect(0, vrtWidth);
    if (Y > Custom_Image_Main->height()) e.Y = GetViewRect(Custom_Image_Main->height(), vrtHeight);
    if (Y < 0) e.Y = GetViewRect(0, vrtHeight);
    // Less than 10 bitmap pixels from the anchor both ways changes nothing, so a click makes no
    // tiny crop: anchor (100,100) and end (105,108) keeps the old selection.
    if (std::abs(e.X - Fxorg) < 10 && std::abs(e.Y - Fyorg) < 10) return;
    Fxmov = e.X;
    Fymov = e.Y;
    UpdateSelection();
  }
}

void TVM_FullView_Form::Custom_Image_MainMouseUp(gr32::TMouseButton) {
  // Any button's release ends both navigator drags and the key state.
  FPreViewMousedown2 = false;
  Fpreviewmousedown = false;
  FKeyDown = false;
  FKeyEvent = keNone;
  if (FDrawType == dtDrag2) {
    Custom_Image_Main->setCursor(HandCursor(1));
    FMouseDragging = false;
    FDrawType = dtDefault;
  } else if (FDrawType == dtRect) {
    if (VM_DM) {
      // The bitmap before the crop becomes the undo base, and the bitmap is added to the undo list
      // even when no rectangle was made.
      VM_DM->KeepUndoBase(Custom_Image_Main->Bitmap());
      // Only a crop that was made is worth the question before the next picture.
      if (FRBLayer) {
        VM_DM->SetRectCut(ctRectCut);
        FCutState = true;
      }
      VM_DM->FUndoImgList->AddItem(&Custom_Image_Main->Bitmap(), QString(), 0, 0);
      if (VM_Main_Form) VM_Main_Form->EnableUndoButton();
    }
    FDrawType = dtDefault;
    Fselectionenabled = false;
    if (VM_DM && VM_DM->FSel_clip_Bool) {
      // The whole current bitmap goes to the clipboard once, and the flag is reset.
      QGuiApplication::clipboard()->setImage(Custom_Image_Main->Bitmap().ToQImage());
      VM_DM->FSel_clip_Bool = false;
    }
  }
}

void TVM_FullView_Form::Custom_Image_MainDblClick() {
  if (VM_DM) VM_DM->N156Click(nullptr);
  // Set after the handler runs, so the next press is ignored until the mouse moves.
  FDBClick = true;
}

void TVM_FullView_Form::Custom_Image_MainResize() {
  // Keeps the navigator in the lower right corner at the new size.
  AnchorNavigator();
  if (VM_DM) VM_DM->SetViewing_Select();
}

// ---------------------------------------------------------------- keys

void TVM_FullView_Form::keyPressEvent(QKeyEvent* event) {
  const QString text = event->text();
  if (VM_DM && (text == QLatin1String("+") || text == QLatin1String("-"))) {
    // Matched on the typed text, so both the main and keypad "+" and "-" zoom, in steps of 50.
    VM_DM->ZoomStep(text == QLatin1String("+") ? 50 : -50);
    return;
  }
  QWidget::keyPressEvent(event);
}

void TVM_FullView_Form::keyReleaseEvent(QKeyEvent* event) {
  // A held key repeats as release and press pairs; only the real release counts.
  if (VM_DM && !event->isAutoRepeat() && !VM_DM->FImageOpening) {
    if (event->key() == Qt::Key_Left) {
      VM_DM->PreImage_ShortCutClick(nullptr);
      return;
    }
    if (event->key() == Qt::Key_Right) {
      VM_DM->NextImage_ShortCutClick(nullptr);
      return;
    }
  }
  QWidget::keyReleaseEvent(event);
}

// ---------------------------------------------------------------- navigator

void TVM_FullView_Form::PreviewInit() { CreateNavigator(); }

void TVM_FullView_Form::SetStartPreview() {
  if (VM_FullView_Form) VM_FullView_Form->PreviewInit();
}

void TVM_FullView_Form::PreviewEraser() {
  if (Fpreview) Fpreview->SetVisible(false);
  if (Fpreviewposition) Fpreviewposition->SetVisible(false);
  if (Fpreviewselect) Fpreviewselect->SetVisible(false);
  // Lets the hidden layers repaint now without handling clicks or keys meanwhile.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TVM_FullView_Form::PreviewResizeing() { AnchorNavigator(); }
void TVM_FullView_Form::OutSideProviewSelect() { UpdateNavigator(); }

void TVM_FullView_Form::FreeNavigator() {
  gr32::TLayerCollection& layers = Custom_Image_Main->Layers();
  layers.Delete(Fpreviewselect);
  layers.Delete(Fpreviewposition);
  layers.Delete(Fpreview);
  Fpreviewselect = nullptr;
  Fpreviewposition = nullptr;
  Fpreview = nullptr;
}

void TVM_FullView_Form::NavigatorOutOfDate() {
  FNavigatorOutOfDate = true;
  const gr32::TBitmap32& picture = Custom_Image_Main->Bitmap();
  // Hidden only when the size changed; a picture of the same size keeps its navigator on show
  // until it is made again.
  if (Fpreview && QSize(picture.Width(), picture.Height()) != FNavigatorPictureSize) {
    Fpreview->SetVisible(false);
    Fpreviewposition->SetVisible(false);
    if (Fpreviewselect) Fpreviewselect->SetVisible(false);
  }
  // Started only when not running, so further changes do not push the remake back.
  if (!FNavigatorTimer->isActive()) FNavigatorTimer->start();
}

void TVM_FullView_Form::RemakeOutOfDateNavigator() {
  if (!FNavigatorOutOfDate) return;
  // Not while a picture is still being read into the view: it is made once the read is over.
  if (TLoadPump::Active()) {
    // Retried every 100 ms until the load is over.
    FNavigatorTimer->start();
    return;
  }
  CreateNavigator();
}

void TVM_FullView_Form::CreateNavigator() {
  const gr32::TBitmap32& picture = Custom_Image_Main->Bitmap();
  FNavigatorOutOfDate = false;
  FNavigatorPictureSize = QSize(picture.Width(), picture.Height());
  if (picture.Empty()) {
    // An emptied picture removes the navigator layers.
    FreeNavigator();
    return;
  }
  gr32::TLayerCollection& layers = Custom_Image_Main->Layers();
  if (!Fpreview) Fpreview = layers.Add<gr32::TBitmapLayer>();

  // 150 pixels on the long side, or 100 for a picture smaller than that.
  const float W = float(picture.Width()), H = float(picture.Height());
  int w = 0, h = 0;
  float scale = 1;
  // 3000×2000 gives 150×100 at scale 0.05; 120×80 at 150 would need scale 1.25, so 100 gives
  // 100×67 at 0.833; a picture under 100 on its long side keeps the 100 try, scale above 1.
  for (float side : {150.0f, 100.0f}) {
    if (H >= W) {
      h = int(side);
      scale = side / H;
      w = int(rtl::Round(W * scale));
    } else {
      w = int(side);
      scale = side / W;
      h = int(rtl::Round(H * scale));
    }
    if (scale <= 1) break;
  }
  Fpreviewscale = scale;
  w = std::max(w, 1);
  h = std::max(h, 1);

  // The browser's preview shows the picture as it is now; the navigator is reduced from that
  // reduction when it is larger than the navigator, so that a large picture is read once.
  const gr32::TBitmap32* source = &picture;
  if (VM_DM && VM_DM->Views.Preview) {
    ShowInPreview(*VM_DM->Views.Preview, picture);
    const gr32::TBitmap32& reduced = VM_DM->Views.Preview->Bitmap();
    // The preview's reduction is used only when at least as large as the navigator both ways;
    // otherwise the navigator reads the full picture.
    if (reduced.Width() >= w && reduced.Height() >= h) source = &reduced;
  }

  // The navigator keeps the picture at its own size only: five raised frames, then translucent.
  gr32::TBitmap32& nav = Fpreview->Bitmap();
  nav.BeginUpdate();
  nav.SetSize(w, h);
  gr32::TDraftResampler draft;
  gr32::StretchTransfer(nav, nav.BoundsRect(), nav.BoundsRect(), *source, source->BoundsRect(), draft,
                        gr32::dmOpaque);
  nav.SetMasterAlpha(255);
  int inset = 0;
  // Five frames, each one pixel further in, contrast falling from 35 to 3; alpha 150 and blending
  // then make the navigator translucent over the picture.
  for (int contrast : {35, 27, 19, 11, 3}) {
    nav.RaiseRectTS(inset, inset, w - inset, h - inset, contrast);
    ++inset;
  }
  nav.SetMasterAlpha(150);
  nav.SetDrawMode(gr32::dmBlend);
  nav.EndUpdate();
  Fpreview->SetScaled(false);
  const int vw = Custom_Image_Main->width(), vh = Custom_Image_Main->height();
  // 10 view pixels from the right and bottom edges, unscaled.
  Fpreview->SetLocation(gr32::FloatRect(vw - w - 10, vh - h - 10, vw - 10, vh - 10));

  if (!Fpreviewposition) {
    Fpreviewposition = layers.Add<gr32::TPositionedLayer>();
    Fpreviewposition->SetLocation(gr32::FloatRect(0, 0, 0, 0));
    Fpreviewposition->OnPaint = [this](gr32::TPositionedLayer* sender, QPainter& p) {
      PaintNavigatorFrame(sender, p);
    };
  }
  if (!Fpreviewselect) {
    Fpreviewselect = layers.Add<gr32::TRubberbandLayer>();
    Fpreviewselect->SetChildLayer(Fpreviewposition);
    // The frame is moved by its centre handle and kept inside the navigator by
    // ClampNavigatorFrame.
    Fpreviewselect->OnConstrain = [this](gr32::TRubberbandLayer*, gr32::TRBDragState, TFloatRect& r) {
      ClampNavigatorFrame(r);
    };
    Fpreviewselect->SetHandles(gr32::rhCenter);
    Fpreviewselect->SetLayerOptions(gr32::LOB_VISIBLE | gr32::LOB_MOUSE_EVENTS | gr32::LOB_NO_UPDATE);
    Fpreviewselect->SetLocation(gr32::FloatRect(0, 0, 0, 0));
    Fpreviewselect->SetVisible(true);
    Fpreviewselect->BringToFront();
  }
  // The selection stays above the navigator.
  if (FRBLayer) FRBLayer->BringToFront();

  // All hidden here; UpdateNavigator shows them only when part of the picture is out of view.
  Fpreviewposition->SetVisible(false);
  Fpreview->SetVisible(false);
  Fpreviewselect->SetVisible(false);
  UpdateNavigator();
}

void TVM_FullView_Form::AnchorNavigator() {
  if (!Fpreview) return;
  const TFloatRect r = Fpreview->Location();
  const double w = r.Width(), h = r.Height();
  const int vw = Custom_Image_Main->width(), vh = Custom_Image_Main->height();
  // Same size, moved to the view's new corner.
  Fpreview->SetLocation(gr32::FloatRect(vw - w - 10, vh - h - 10, vw - 10, vh - 10));
  UpdateNavigator();
}

void TVM_FullView_Form::UpdateNavigator() {
  if (!Fpreview || !Fpreviewposition) return;
  // Another picture's navigator stays hidden until it is made for this one.
  const gr32::TBitmap32& picture = Custom_Image_Main->Bitmap();
  if (QSize(picture.Width(), picture.Height()) != FNavigatorPictureSize) return;
  const TFloatRect nav = Fpreview->Location();
  const gr32::TRect vp = Custom_Image_Main->GetViewportRect();
  gr32::TFloatPoint tl = Custom_Image_Main->ControlToBitmap(gr32::FloatPoint(vp.Left, vp.Top));
  gr32::TFloatPoint br = Custom_Image_Main->ControlToBitmap(gr32::FloatPoint(vp.Right, vp.Bottom));
  // Viewport corners in bitmap pixels times the navigator scale: viewing bitmap x 1000 to 2000 at
  // 0.05 gives a frame from 50 to 100 past the navigator's left. A picture smaller than the view
  // gives negative corners, clamped at 0.
  tl.X = std::max(0.0, tl.X) * Fpreviewscale;
  tl.Y = std::max(0.0, tl.Y) * Fpreviewscale;
  br.X *= Fpreviewscale;
  br.Y *= Fpreviewscale;
  // A viewport wholly left of or above the picture shows no frame change.
  if (br.X <= 0 || br.Y <= 0) return;
  TFloatRect f = gr32::FloatRect(nav.Left + tl.X, nav.Top + tl.Y, nav.Left + br.X, nav.Top + br.Y);
  if (f.Width() == 0 || f.Height() == 0) return;

  // At least one navigator pixel across, keeping the frame's proportions.
  // Only a side so enlarged moves back inside; a frame wider than the navigator (the picture
  // narrower than the view) is clamped below, never moved out of its left or top edge.
  const double fw = f.Width(), fh = f.Height();
  // fw 0.5 and fh 0.25 become 1 by 0.5.
  if (fw > fh && fw < 1) {
    f.Right = f.Left + 1;
    f.Bottom = f.Top + fh / fw;
    if (f.Right > nav.Right) f = gr32::OffsetRect(f, nav.Right - f.Right, 0);
  } else if (fh < 1) {
    f.Bottom = f.Top + 1;
    f.Right = f.Left + fw / fh;
    if (f.Bottom > nav.Bottom) f = gr32::OffsetRect(f, 0, nav.Bottom - f.Bottom);
  }
  f.Right = std::min(f.Right, nav.Right);
  f.Bottom = std::min(f.Bottom, nav.Bottom);
  Fpreviewposition->SetLocation(f);
  if (Fpreviewselect) Fpreviewselect->SetLocation(f);

  // The whole picture in view: no navigator.
  const bool whole =
      f.Left - nav.Left < 2 && f.Top - nav.Top < 2 && nav.Right - f.Right < 2 && nav.Bottom - f.Bottom < 2;
  Fpreview->SetVisible(!whole);
  Fpreviewposition->SetVisible(!whole);
  if (Fpreviewselect) Fpreviewselect->SetVisible(!whole);
}

void TVM_FullView_Form::PaintNavigatorFrame(gr32::TPositionedLayer* Sender, QPainter& painter) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(QColor(255, 0, 0), 2));
  painter.drawRect(ToQRect(Sender->GetAdjustedLocation()));
  painter.restore();
}

void TVM_FullView_Form::ClampNavigatorFrame(TFloatRect& r) const {
  if (!Fpreview) return;
  const TFloatRect nav = Fpreview->Location();
  // Moves, never resizes: a frame at Left 5 in a navigator at Left 10 shifts right by 5. A frame
  // larger than the navigator ends at its right or bottom edge.
  if (r.Left < nav.Left) r = gr32::OffsetRect(r, nav.Left - r.Left, 0);
  if (r.Right > nav.Right) r = gr32::OffsetRect(r, nav.Right - r.Right, 0);
  if (r.Top < nav.Top) r = gr32::OffsetRect(r, 0, nav.Top - r.Top);
  if (r.Bottom > nav.Bottom) r = gr32::OffsetRect(r, 0, nav.Bottom - r.Bottom);
}

void TVM_FullView_Form::ScrollToNavigatorPoint() {
  if (!Fpreview || !Fpreviewposition) return;
  const TFloatRect nav = Fpreview->Location();
  const TFloatRect f = Fpreviewposition->Location();
  // The frame's centre back in bitmap pixels, divided by the navigator scale.
  Custom_Image_Main->ScrollToCenter(((f.Left + f.Right) / 2 - nav.Left) / Fpreviewscale,
                                    ((f.Top + f.Bottom) / 2 - nav.Top) / Fpreviewscale);
}

// ---------------------------------------------------------------- TIFF pages, drops

void TVM_FullView_Form::setTifPath(const QString& ptifPath) { tifPath = ptifPath; }

void TVM_FullView_Form::setTifView(int pageInfo) {
  // A file or page that cannot be read leaves the picture on show as it was: the page is
  // decoded into memory of its own, which the view then takes without a copy.
  gr32::TBitmap32 page;
  int pages = 0;
  const bool read = TVM_DM::ReadTifPage(tifPath, pageInfo, page, &pages);
  // The page count reaches the menu bar only when the first page is read.
  if (pageInfo == 0 && pages > 0 && VM_MenuBar_Form) VM_MenuBar_Form->setPageInfo(pages);
  if (!read) return;
  // Kept before the exchange, so undo returns to the previous page.
  if (VM_DM) VM_DM->KeepUndoBase(Custom_Image_Main->Bitmap());
  // The old pixels end up in `page` and are freed at return.
  Custom_Image_Main->Bitmap().ExchangePixels(page);
}

void TVM_FullView_Form::CallAfterPaint(std::function<void()> callback) {
  FAfterPaint = std::move(callback);
  // The callback runs after the next paint; a second call before that paint replaces the first.
  Custom_Image_Main->update();
}

void TVM_FullView_Form::WMDropFiles(const QStringList& files) {
  if (files.isEmpty() || !VM_DM) return;
  // Only the last dropped file is opened, and only when its extension starts with a dot; its
  // folder is then searched for the browser.
  const QString name = files.last();
  if (!TVM_DM::GetExt(name).startsWith(QLatin1Char('.'))) return;
  VM_DM->OpenImage(name, nullptr, toOpen);
  FolderSearch_Path(fstOpen, name);
}

// ---------------------------------------------------------------- the rest

TViewScaleMode TVM_FullView_Form::ScaleMode() const {
  switch (Custom_Image_Main->ScaleMode()) {
    case gr32::smStretch:
      return smStretch;
    case gr32::smScale:
      return smScale;
    default:
      return smNormal;
  }
}

void TVM_FullView_Form::SetScaleMode(TViewScaleMode mode) {
  // Any other mode is shown as normal.
  Custom_Image_Main->SetScaleMode(mode == smStretch ? gr32::smStretch
                                  : mode == smScale ? gr32::smScale
                                                    : gr32::smNormal);
}

QImage TVM_FullView_Form::GrabViewport() { return Custom_Image_Main->GrabViewport(); }

void TVM_FullView_Form::CloseFullScreen() {
  // The full-screen window stays on show until the main window, on show again, takes the view
  // back into its panel (SetMainView): hidden first, it would leave no window of ours to take
  // the focus.
}

void TVM_FullView_Form::ClearBitmap() {
  // Empties the picture and removes the navigator and selection layers.
  Custom_Image_Main->Bitmap().SetSize(0, 0);
  FreeNavigator();
  RBLayerInit();
}

}  // namespace viewer
