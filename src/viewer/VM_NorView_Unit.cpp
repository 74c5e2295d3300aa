// The browser form: its controls and their layout, the pictures of its buttons, first show.
#include "VM_NorView_Unit.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "KeyRouter.h"
#include "VM_Application.h"
#include "VM_BrowserHost.h"
#include "VM_DM_Unit.h"
#include "VM_PictureHeader.h"
#include "common/ZT_ShellAPI.h"
#include "shell/ShellAddressBox.h"
#include "shell/ShellLink.h"
#include "shell/ShellListModel.h"
#include "shell/ShellListView.h"
#include "shell/ShellTreeView.h"
#include "shell/ThumbnailService.h"

namespace viewer {

// Set by the constructor and cleared by the destructor only while it still points at that same
// form, so a newer form keeps its own registration.
TVM_NorView_Form* VM_NorView_Form = nullptr;

namespace {

// Passed to GetSpecialFolderPath in FormShow; the folder it gives is the second choice for the
// first folder shown, after the data module's start path.
constexpr int kPicturesFolder = 39;

// The library-format thumbnails (the picture classes' readers give the stored rows) turned
// upright; a turned photo is drawn into the box with its sides swapped first.
bool UprightThumbnail(const QString& path, int width, int height, QImage& image) {
  // Example: a photo whose orientation swaps sides, shown in a 100×70 box, is asked for at 70×100,
  // then turned upright so that it fills the 100×70 box.
  const int orientation = image::FileOrientation(path);
  const bool swap = image::SwapsSides(orientation);
  if (!TVM_NorView_Form::ProvideThumbnail(path, swap ? height : width, swap ? width : height, image))
    return false;
  // A turn that yields a null image counts as failure, so the provider never reports success with
  // an empty picture.
  image = image::Oriented(image, orientation);
  return !image.isNull();
}

}  // namespace

// The channels are read from ColorToRGB's result rather than from the raw colour value.
QColor ToQColor(rtl::TColor c) {
  const rtl::TColor rgb = rtl::ColorToRGB(c);
  return QColor(rtl::GetRValue(rgb), rtl::GetGValue(rgb), rtl::GetBValue(rgb));
}

// Alpha is dropped; for an opaque colour, ToQColor(ToTColor(c)) gives back the same red, green and
// blue.
rtl::TColor ToTColor(const QColor& c) {
  return rtl::RGB(uint8_t(c.red()), uint8_t(c.green()), uint8_t(c.blue()));
}

namespace {

QFont ListFont() {
  // Function-local static: the substitutions are registered once per process, however often the
  // tree and list ask for the font.
  static bool substituted = false;
  if (!substituted) {
    // Where the named family is missing, Qt falls back to the listed families in order.
    QFont::insertSubstitutions(QStringLiteral("맑은 고딕"),
                               {QStringLiteral("NanumGothic"), QStringLiteral("Noto Sans CJK KR")});
    substituted = true;
  }
  return QFont(QStringLiteral("맑은 고딕"), 9);
}

// ---- the pictures of the buttons and squares (drawn here; sizes as the form has them)

QPixmap Canvas(int w, int h) {
  QPixmap pm(w, h);
  // Transparent, so the corners outside a rounded button and any pixel a picture leaves undrawn
  // show the panel behind.
  pm.fill(Qt::transparent);
  return pm;
}

// The symbol callback is drawn last, with the dark 1.6-pixel pen already set, so each symbol only
// adds its lines.
QPixmap RoundButton(int side, bool pressed, const std::function<void(QPainter&, QRectF)>& symbol) {
  QPixmap pm = Canvas(side, side);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by half a pixel so the 1-pixel outline falls on pixel centres; at side 14 the rectangle
  // spans 0.5 to 13.5.
  const QRectF r(0.5, 0.5, side - 1, side - 1);
  QLinearGradient g(r.topLeft(), r.bottomLeft());
  // Pressed buttons get a darker, bluer gradient from top to bottom; unpressed ones run from near
  // white to light grey.
  g.setColorAt(0, pressed ? QColor(0x9A, 0xA8, 0xB8) : QColor(0xFA, 0xFA, 0xFA));
  g.setColorAt(1, pressed ? QColor(0xC8, 0xD2, 0xDC) : QColor(0xD8, 0xDC, 0xE0));
  p.setBrush(g);
  p.setPen(QColor(0x80, 0x88, 0x90));
  p.drawRoundedRect(r, 3, 3);
  p.setPen(QPen(QColor(0x30, 0x38, 0x40), 1.6));
  symbol(p, r);
  return pm;
}

QPixmap MinusPicture(bool pressed) {
  return RoundButton(14, pressed, [](QPainter& p, QRectF r) {
    // At side 14 the bar runs from x 4 to x 10 along the centre line, y 7.
    p.drawLine(QPointF(r.left() + 3.5, r.center().y()), QPointF(r.right() - 3.5, r.center().y()));
  });
}

QPixmap PlusPicture(bool pressed) {
  return RoundButton(14, pressed, [](QPainter& p, QRectF r) {
    p.drawLine(QPointF(r.left() + 3.5, r.center().y()), QPointF(r.right() - 3.5, r.center().y()));
    // The vertical stroke uses the same 3.5 inset, giving a plus with equal arms.
    p.drawLine(QPointF(r.center().x(), r.top() + 3.5), QPointF(r.center().x(), r.bottom() - 3.5));
  });
}

// A seven-point arrow given as fractions of the side, so any side scales it; the right arrow
// mirrors the left about the middle, with a 0.03 shift.
QPixmap ArrowPicture(int side, bool left, QColor colour) {
  QPixmap pm = Canvas(side, side);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = side;
  QPainterPath path;
  if (left) {
    // At side 18 the tip sits at (3.24, 9), the head spans y 2.7 to 15.3 and the shaft y 6.48 to
    // 11.52.
    path.moveTo(s * 0.18, s * 0.5);
    path.lineTo(s * 0.55, s * 0.15);
    path.lineTo(s * 0.55, s * 0.36);
    path.lineTo(s * 0.85, s * 0.36);
    path.lineTo(s * 0.85, s * 0.64);
    path.lineTo(s * 0.55, s * 0.64);
    path.lineTo(s * 0.55, s * 0.85);
  } else {
    path.moveTo(s * 0.82, s * 0.5);
    path.lineTo(s * 0.45, s * 0.15);
    path.lineTo(s * 0.45, s * 0.36);
    path.lineTo(s * 0.15, s * 0.36);
    path.lineTo(s * 0.15, s * 0.64);
    path.lineTo(s * 0.45, s * 0.64);
    path.lineTo(s * 0.45, s * 0.85);
  }
  path.closeSubpath();
  // The outline is the fill colour darkened by a factor of 140, so each arrow keeps its own hue.
  p.setPen(QPen(colour.darker(140), 1));
  p.setBrush(colour);
  p.drawPath(path);
  return pm;
}

QPixmap Square(const QColor& colour, bool custom) {
  QPixmap pm = Canvas(14, 14);
  QPainter p(&pm);
  // The custom square shows four coloured 6×6 quarters in place of a single colour.
  if (custom) {
    p.fillRect(1, 1, 6, 6, QColor(0xE0, 0x40, 0x40));
    p.fillRect(7, 1, 6, 6, QColor(0x40, 0xB0, 0x40));
    p.fillRect(1, 7, 6, 6, QColor(0x40, 0x60, 0xE0));
    p.fillRect(7, 7, 6, 6, QColor(0xF0, 0xC0, 0x30));
  } else {
    p.fillRect(1, 1, 12, 12, colour);
  }
  p.setPen(QColor(0x70, 0x70, 0x70));
  // With the 1-pixel pen, drawRect(0, 0, 13, 13) covers the outer pixel ring of the 14×14 canvas,
  // framing the 12×12 fill inside it.
  p.drawRect(0, 0, 13, 13);
  return pm;
}

// A 10×10 upward triangle; it is the marker under the chosen background square.
QPixmap MarkerPicture() {
  QPixmap pm = Canvas(10, 10);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x20, 0x50, 0xA0));
  p.drawPolygon(QPolygonF({QPointF(5, 1), QPointF(9.5, 8), QPointF(0.5, 8)}));
  return pm;
}

// The theme's icon is used only for the normal state; the hover state, and a theme without the
// icon, get the drawn arrow, in blue when hovered.
QIcon ToolIcon(const char* themeName, bool left, bool hot) {
  const QIcon themed = QIcon::fromTheme(QString::fromLatin1(themeName));
  if (!themed.isNull() && !hot) return themed;
  return QIcon(ArrowPicture(18, left, hot ? QColor(0x3C, 0x8C, 0xE6) : QColor(0x50, 0x70, 0x90)));
}

// Tool buttons change their picture while the pointer is over them.
class THoverIcons : public QObject {
public:
  // Parented to the button, so Qt deletes it with the button; the bare new expressions in
  // BuildTopPanel rely on that.
  THoverIcons(QToolButton* button, QIcon normal, QIcon hot)
      : QObject(button), FButton(button), FNormal(std::move(normal)), FHot(std::move(hot)) {
    button->setIcon(FNormal);
    button->installEventFilter(this);
  }

protected:
  // Returns false so Enter and Leave still reach the button itself; only the icon is swapped.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Enter) FButton->setIcon(FHot);
    if (e->type() == QEvent::Leave) FButton->setIcon(FNormal);
    return false;
  }

private:
  QToolButton* FButton;
  QIcon FNormal, FHot;
};

QWidget* Panel(const QString& name, QWidget* parent) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  return w;
}

}  // namespace

// The two splitter sides are added explicitly after both are built, fixing their order: left panel
// first, right column second.
TVM_NorView_Form::TVM_NorView_Form(QWidget* parent) : QWidget(parent) {
  VM_NorView_Form = this;
  setObjectName(QStringLiteral("VM_NorView_Form"));
  setWindowFlag(Qt::FramelessWindowHint);
  FPathIndex = 0;

  Splitter2 = new QSplitter(Qt::Horizontal, this);
  Splitter2->setObjectName(QStringLiteral("Splitter2"));
  Splitter2->setHandleWidth(6);
  Splitter2->setChildrenCollapsible(false);
  auto* root = new QHBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->addWidget(Splitter2);

  BuildLeftPanel();
  auto* right = new QWidget(Splitter2);
  auto* rightLayout = new QVBoxLayout(right);
  rightLayout->setContentsMargins(0, 0, 0, 0);
  rightLayout->setSpacing(0);
  Top_Panel = Panel(QStringLiteral("Top_Panel"), right);
  Top_Panel->setFixedHeight(28);
  rightLayout->addWidget(Top_Panel);
  // Top_Panel must exist before BuildTopPanel fills it, and BuildList creates ShellList before it
  // is laid out.
  BuildTopPanel();
  BuildList();
  rightLayout->addWidget(ShellList, 1);
  Splitter2->addWidget(Left_Panel);
  Splitter2->addWidget(right);
  // Only the right column takes extra width when the form grows; 273 and 700 are its first split.
  Splitter2->setStretchFactor(1, 1);
  Splitter2->setSizes({273, 700});

  // Made after all three Build calls because it ties together the tree, the list and the address
  // box built there.
  JamShellLink = new shell::ShellLink(ShellTree, ShellList, JamShellCombo1, this);
  JamShellLink->setObjectName(QStringLiteral("JamShellLink"));

  // Returns a default, invalid QColor when there is no data module or the dialog returns false, so
  // callers can tell a cancel from a choice with isValid.
  OnChooseColor = [](const QColor& initial) {
    rtl::TColor colour = ToTColor(initial);
    return VM_DM && VM_DM->ColorDialog1Execute(colour, BrowserHost().MainWindow()) ? ToQColor(colour)
                                                                                   : QColor();
  };

  // The preview becomes the data module's preview view; the destructor takes it back only if it is
  // still this one.
  if (VM_DM) {
    VM_DM->Views.Preview = Nor_ImgView;
    VM_DM->TranslateComponent(this);
  }
  setFont(QApplication::font("QMenu"));
  ShellTree->setFont(ListFont());
  ShellList->setFont(ListFont());
}

TVM_NorView_Form::~TVM_NorView_Form() {
  // Removes the provider FormShow installs, so the next FormShow finds none and refreshes the list
  // in full.
  shell::ThumbnailService::setProvider({});
  if (VM_DM && VM_DM->Views.Preview == Nor_ImgView) VM_DM->Views.Preview = nullptr;
  if (VM_NorView_Form == this) VM_NorView_Form = nullptr;
}

void TVM_NorView_Form::BuildLeftPanel() {
  Left_Panel = Panel(QStringLiteral("Left_Panel"), Splitter2);
  Left_Panel->setMinimumWidth(120);
  auto* layout = new QVBoxLayout(Left_Panel);
  layout->setContentsMargins(0, 0, 0, 0);
  Splitter1 = new QSplitter(Qt::Vertical, Left_Panel);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  Splitter1->setHandleWidth(6);
  layout->addWidget(Splitter1);

  ShellTree = new shell::ShellTreeView(Splitter1);
  ShellTree->setObjectName(QStringLiteral("ShellTree"));
  TreeViewPopup = new QMenu(ShellTree);
  TreeViewPopup->setObjectName(QStringLiteral("TreeViewPopup"));
  TreeViewPopup->addAction(QStringLiteral("&Expand two Levels"), ShellTree,
                           &shell::ShellTreeView::expandTwoLevels);
  TreeViewPopup->addAction(QStringLiteral("Full &Collapse"), ShellTree, &shell::ShellTreeView::fullCollapse);
  TreeViewPopup->setProperty("vmNoTranslate", true);
  ShellTree->setContextMenuPolicy(Qt::CustomContextMenu);
  // The position is mapped through the viewport, in whose coordinates a scroll area reports custom
  // context menu requests.
  connect(ShellTree, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { TreeViewPopup->popup(ShellTree->viewport()->mapToGlobal(pos)); });

  Back_Image = Panel(QStringLiteral("Back_Image"), Splitter1);
  // Auto-filled with the window colour so the 4-pixel margins around the preview show this shade.
  Back_Image->setAutoFillBackground(true);
  QPalette pal = Back_Image->palette();
  pal.setColor(QPalette::Window, QColor(0xE8, 0xEC, 0xF0));
  Back_Image->setPalette(pal);
  auto* backLayout = new QVBoxLayout(Back_Image);
  backLayout->setContentsMargins(4, 4, 4, 4);
  Nor_ImgView = new TPreviewImgView(Back_Image);
  backLayout->addWidget(Nor_ImgView);
  Splitter1->addWidget(ShellTree);
  Splitter1->addWidget(Back_Image);
  // The tree takes extra height; the preview keeps its 172 pixels unless the splitter is dragged.
  Splitter1->setStretchFactor(0, 1);
  Splitter1->setSizes({400, 172});
}

void TVM_NorView_Form::BuildTopPanel() {
  auto* row = new QHBoxLayout(Top_Panel);
  row->setContentsMargins(4, 2, 4, 2);
  row->setSpacing(4);
  Label1 = new QLabel(QStringLiteral("주소(D)"), Top_Panel);
  Label1->setObjectName(QStringLiteral("Label1"));
  row->addWidget(Label1);
  JamShellCombo1 = new shell::ShellAddressBox(Top_Panel);
  JamShellCombo1->setObjectName(QStringLiteral("JamShellCombo1"));
  Label1->setBuddy(JamShellCombo1);
  JamShellCombo1->setMinimumWidth(160);
  row->addWidget(JamShellCombo1, 1);

  ToolBar1 = new QToolBar(Top_Panel);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
  ToolBar1->setIconSize(QSize(18, 18));
  ToolBar1->setFloatable(false);
  ToolBar1->setMovable(false);
  // Squeezed, a tool bar hides its buttons behind an extension arrow; these two always show.
  ToolBar1->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  ToolButton2 = new QToolButton(ToolBar1);
  ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
  // The wider button holds the menu arrow of MenuButtonPopup mode.
  ToolButton2->setFixedSize(25, 24);
  new THoverIcons(ToolButton2, ToolIcon("go-previous", true, false), ToolIcon("go-previous", true, true));
  ToolButton1 = new QToolButton(ToolBar1);
  ToolButton1->setObjectName(QStringLiteral("ToolButton1"));
  ToolButton1->setFixedSize(37, 24);
  new THoverIcons(ToolButton1, ToolIcon("go-next", false, false), ToolIcon("go-next", false, true));
  pathPopupMenu = new QMenu(ToolButton1);
  pathPopupMenu->setObjectName(QStringLiteral("pathPopupMenu"));
  pathPopupMenu->setProperty("vmNoTranslate", true);
  ToolButton1->setMenu(pathPopupMenu);
  // A click on the main part emits clicked; the arrow opens pathPopupMenu, whose aboutToShow fills
  // it just before it appears.
  ToolButton1->setPopupMode(QToolButton::MenuButtonPopup);
  ToolBar1->addWidget(ToolButton2);
  ToolBar1->addWidget(ToolButton1);
  row->addWidget(ToolBar1);
  connect(ToolButton2, &QToolButton::clicked, this, [this] { Guarded([this] { ToolButton2Click(); }); });
  connect(ToolButton1, &QToolButton::clicked, this, [this] { Guarded([this] { ToolButton1Click(); }); });
  connect(pathPopupMenu, &QMenu::aboutToShow, this, [this] { Guarded([this] { pathPopupMenuPopup(); }); });

  Image5 = new TImageButton(QStringLiteral("Image5"), ArrowPicture(18, true, QColor(0x50, 0x70, 0x90)),
                            ArrowPicture(18, true, QColor(0x20, 0x40, 0x70)), Top_Panel);
  row->addWidget(Image5);
  // Only Image5 shows its pressed picture through this connection; its release goes to
  // Image5MouseUp.
  connect(Image5, &TImageButton::pressed, Image5, &TImageButton::ShowPressed);
  connect(Image5, &TImageButton::released, this, &TVM_NorView_Form::Image5MouseUp);

  Panel1 = Panel(QStringLiteral("Panel1"), Top_Panel);
  // At most its designed width; in a narrow window it gives way to the address box.
  Panel1->setMaximumWidth(516);
  row->addWidget(Panel1);
  auto* tools = new QHBoxLayout(Panel1);
  tools->setContentsMargins(0, 0, 0, 0);
  tools->setSpacing(5);
  CheckBox1 = new QCheckBox(QStringLiteral("이미지 미리보기"), Panel1);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  // Checked at start, so the preview pane shows; each toggle shows or hides Back_Image through
  // CheckBox1Click.
  CheckBox1->setChecked(true);
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { Guarded([this] { CheckBox1Click(); }); });
  tools->addWidget(CheckBox1);
  tools->addStretch(1);

  Minus_Image =
      new TImageButton(QStringLiteral("Minus_Image"), MinusPicture(false), MinusPicture(true), Panel1);
  Image_Scroll = new TThumbSizeSlider(Panel1);
  Plus_Image = new TImageButton(QStringLiteral("Plus_Image"), PlusPicture(false), PlusPicture(true), Panel1);
  tools->addWidget(Minus_Image);
  tools->addWidget(Image_Scroll);
  tools->addWidget(Plus_Image);
  // Minus and plus act on press; their release only puts back the normal picture.
  connect(Minus_Image, &TImageButton::pressed, this, [this] { Minus_ImageMouseDown(); });
  connect(Minus_Image, &TImageButton::released, Minus_Image, &TImageButton::ShowNormal);
  connect(Plus_Image, &TImageButton::pressed, this, [this] { Plus_ImageMouseDown(); });
  connect(Plus_Image, &TImageButton::released, Plus_Image, &TImageButton::ShowNormal);
  // Emitted when the slider is released and after a click on it, so the size is applied when a
  // move ends.
  connect(Image_Scroll, &TThumbSizeSlider::stopTracking, this,
          [this] { Guarded([this] { Image_ScrollStopTracking(); }); });
  tools->addSpacing(8);

  // Each colour square stacks above a small panel that can hold the marker; the invalid colour of
  // Image11 selects the four-quarter picture.
  struct SquareDef {
    TImageButton** button;
    QWidget** panel;
    const char* name;
    const char* panelName;
    QColor colour;
  } squares[] = {
      {&Image8, &White_Panel, "Image8", "White_Panel", Qt::white},
      {&Image9, &Gray_Panel, "Image9", "Gray_Panel", QColor(0xE6, 0xE7, 0xEA)},
      {&Image10, &Black_Panel, "Image10", "Black_Panel", Qt::black},
      {&Image11, &Custom_Panel, "Image11", "Custom_Panel", QColor()},
  };
  for (const SquareDef& d : squares) {
    auto* column = new QWidget(Panel1);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    const QPixmap pm = Square(d.colour, !d.colour.isValid());
    *d.button = new TImageButton(QString::fromLatin1(d.name), pm, pm, column);
    *d.panel = Panel(QString::fromLatin1(d.panelName), column);
    (*d.panel)->setFixedSize(14, 10);
    auto* holder = new QHBoxLayout(*d.panel);
    holder->setContentsMargins(2, 0, 2, 0);
    v->addWidget(*d.button);
    v->addWidget(*d.panel);
    tools->addWidget(column);
  }
  // Colour squares act on release.
  connect(Image8, &TImageButton::released, this, [this] { Image8Click(); });
  connect(Image9, &TImageButton::released, this, [this] { Image9Click(); });
  connect(Image10, &TImageButton::released, this, [this] { Image10Click(); });
  connect(Image11, &TImageButton::released, this, [this] { Image11Click(); });
  ShellList_Sel_Image = new QLabel(White_Panel);
  ShellList_Sel_Image->setObjectName(QStringLiteral("ShellList_Sel_Image"));
  ShellList_Sel_Image->setPixmap(MarkerPicture());
  // The marker starts under the white square, matching the white list background set in BuildList.
  MoveMarker(White_Panel);
}

void TVM_NorView_Form::BuildList() {
  ShellList = new shell::ShellListView(this);
  ShellList->setObjectName(QStringLiteral("ShellList"));
  // Kept off until FormShow has refreshed the list, and turned on there.
  ShellList->setShellContextMenuEnabled(false);
  ShellList->setIconSpacing(40);
  ShellList->setNameFilters(QStringLiteral("*"));
  ShellList->setThumbnailSize(QSize(70, 70));
  ShellList->setThumbnailBorderColor(Qt::white);
  ShellList->setBackgroundColor(Qt::white);
  ShellList->setTextColor(Qt::black);
  ShellList->setViewStyle(shell::ViewStyle::Icon);
  if (VM_DM) {
    ShellList->setPopupMenus(VM_DM->Shell_PopupMenu, VM_DM->FileSel_PopupMenu);
    // The list's keys (Enter, F2, Delete, ...) are the items of its popup menu.
    TKeyRouter::Instance().SetPopupMenu(ShellList, VM_DM->FileSel_PopupMenu);
  }
  ShellList->setCustomDraw(
      [this](QPainter& p, const QRect& r, int row, bool current) { DrawFocusFrame(p, r, row, current); });
  // Wraps a handler so each signal's call runs inside Guarded; the handler is copied into the
  // wrapper and its arguments are used only during the call.
  auto guard = [](auto f) { return [f](auto&&... args) { Guarded([&] { f(args...); }); }; };
  connect(ShellList, &shell::ShellListView::mouseReleased, this,
          guard([this](Qt::MouseButton b, const QPoint&) { ShellListMouseUp(b); }));
  connect(ShellList, &shell::ShellListView::keyReleased, this,
          guard([this](int key) { ShellListKeyUp(key); }));
  connect(ShellList, &shell::ShellListView::editStarted, this, guard([this](int) { ShellListEditing(); }));
  connect(ShellList, &shell::ShellListView::clicked, this, guard([this](int) { ShellListClick(); }));
  connect(ShellList, &shell::ShellListView::doubleClicked, this, guard([this](int) { ShellListDblClick(); }));
  connect(ShellList, &shell::ShellListView::contextPopup, this,
          guard([this](int) { ShellListContextPopup(); }));
  connect(ShellList, &shell::ShellListView::selectionChanged, this, guard([this] { ShellListSelectItem(); }));
  connect(ShellList, &shell::ShellListView::countChanged, this, guard([this] { ShellListChange(); }));
  connect(ShellList, &shell::ShellListView::pathChanged, this,
          guard([this](const QString& p) { ShellListPathChange(p); }));
  connect(ShellList->model(), &shell::ShellListModel::renamed, this,
          guard([this](int, const QString& from, const QString& to) { ShellListRenamed(from, to); }));
}

void TVM_NorView_Form::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The base show runs first, then FormShow's work inside Guarded.
  Guarded([this] { FormShow(); });
}

void TVM_NorView_Form::FormShow() {
  if (ShellList->isVisible()) ShellList->setFocus();
  Minus_Image->ShowNormal();
  Plus_Image->ShowNormal();
  Image5->ShowNormal();
  FScrool_Bool = true;
  // The folder is chosen on the first show; later shows (back from the image view) keep the
  // folder the browser has followed since.
  if (!FShownOnce) {
    FShownOnce = true;
    // Falls back in order: the data module's start path, then the special folder, then the home
    // folder; each is skipped when empty or not a directory.
    QString start = VM_DM ? VM_DM->FFolderSearch_StartPath : QString();
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = GetSpecialFolderPath(kPicturesFolder);
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QDir::homePath();
    JamShellLink->setPath(start);
  }
  // Read before setProvider, which would otherwise always make it report a provider.
  const bool providerNew = !shell::ThumbnailService::hasProvider();
  shell::ThumbnailService::setProvider(&UprightThumbnail, &TVM_NorView_Form::ThumbnailClaims);
  // Border and text colours are reread from the user's options on every show.
  if (VM_DM) ShellList->setThumbnailBorderColor(ToQColor(VM_DM->FBGColorUser_Color_Op));
  // The list fills again with the provider in place; the selection is kept. Thumbnails made
  // before the provider was there are made anew; those made with it are kept (a return from
  // the image view makes none again).
  if (providerNew)
    ShellList->refresh();
  else
    ShellList->smartRefresh();
  ShellList->setShellContextMenuEnabled(true);
  if (VM_DM) ShellList->setTextColor(ToQColor(VM_DM->FTextColor_Op));
}

void TVM_NorView_Form::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A tree squeezed below 40 pixels takes its height back from the preview.
  if (Back_Image->isVisible() && ShellTree->height() < 40) {
    QList<int> sizes = Splitter1->sizes();
    if (sizes.size() == 2) {
      const int tree = ShellTree->height();
      sizes[1] = qMax(0, sizes[1] - tree);
      sizes[0] += tree;
      Splitter1->setSizes(sizes);
    }
  }
}

// The preview pane follows the check box directly.
void TVM_NorView_Form::CheckBox1Click() { Back_Image->setVisible(CheckBox1->isChecked()); }

void TVM_NorView_Form::MoveMarker(QWidget* panel) {
  // The marker sits in the chosen colour's panel and fills it.
  ShellList_Sel_Image->setParent(panel);
  if (QLayout* l = panel->layout()) l->addWidget(ShellList_Sel_Image);
  ShellList_Sel_Image->show();
}

}  // namespace viewer
