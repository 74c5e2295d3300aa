// The controller's menus, keys and commands.
#include <QMenuBar>
#include <QSet>
#include <QVBoxLayout>

#include "ViewerFixture.h"
#include "viewer/KeyRouter.h"
#include "viewer/VM_MenuBar_Unit.h"
#include "win/WindowLock.h"

using namespace viewer;

namespace {

// Every test here starts from the base fixture's SetUp, then stores the language and only then
// calls Start, so the viewer that starts already finds "ko-KR" stored and the captions below
// compare in that form.
class Controller : public vmtest::ViewerTest {
protected:
  void SetUp() override {
    ViewerTest::SetUp();
    vmtest::Store("Language", QStringLiteral("ko-KR"));  // the captions in their source form
    Start();
  }
  // The menu an item is shown in, up to its root menu.
  static QString RootOf(const QAction* item) {
    // Climbs from the item's parent while the next parent up is a menu, and stops at the outermost
    // menu in that chain; an item with no parent gives an empty name, which matches no entry of
    // the table.
    const QObject* o = item->parent();
    while (o && o->parent() && qobject_cast<const QMenu*>(o->parent())) o = o->parent();
    return o ? o->objectName() : QString();
  }
};

// Shorthands for the key tables below; kPad is needed because a keypad key, such as the keypad
// slash, is a different combination from the same key on the main block.
QKeyCombination K(Qt::KeyboardModifiers m, Qt::Key k) { return QKeyCombination(m, k); }
QKeyCombination K(Qt::Key k) { return QKeyCombination(k); }
constexpr auto kCtrl = Qt::ControlModifier;
constexpr auto kAlt = Qt::AltModifier;
constexpr auto kPad = Qt::KeypadModifier;

// Items other windows name, with their menu and caption.
const struct {
  // The object name RootOf must return for the item, not the menu it is directly placed in.
  const char* menu;
  const char* name;
  // Compared with Caption(item) in the Korean source form that the stored language selects.
  const char* caption;
} kNamedItems[] = {
    {"VM_MainMenu1", "N9", "다른 이름으로 저장"},
    {"VM_MainMenu1", "N11", "파일 정보"},
    {"VM_MainMenu1", "mnuExit1", "종료"},
    {"VM_MainMenu1", "N14", "잘라내기"},
    {"VM_MainMenu1", "N15", "복사"},
    {"VM_MainMenu1", "N17", "삭제"},
    {"VM_MainMenu1", "N18", "이름 바꾸기"},
    {"VM_MainMenu1", "N901", "시계 방향 90도 회전 후 저장"},
    {"VM_MainMenu1", "N20", "반시계 방향 90도 회전 후 저장"},
    {"VM_MainMenu1", "N23", "크게보기"},
    {"VM_MainMenu1", "N24", "연속보기"},
    {"VM_MainMenu1", "N25", "전체화면"},
    {"VM_MainMenu1", "N39", "파일 이동"},
    {"VM_MainMenu1", "N41", "칼라 / 필터효과"},
    {"VM_MainMenu1", "N42", "포맷 변환하기"},
    {"VM_MainMenu1", "N43", "크기 변경하기"},
    {"VM_MainMenu1", "N44", "회전하기"},
    {"VM_MainMenu1", "N49", "가운데"},
    {"VM_MainMenu1", "N50", "바둑판식"},
    {"VM_MainMenu1", "N51", "늘리기"},
    {"VM_MainMenu1", "N185", "인쇄하기"},
    {"VM_MainMenu1", "mnuLanguage1", "언어"},
    {"VM_MainMenu1", "mnuLangAuto1", "시스템의 기본 언어"},
    {"VM_MainMenu2", "N61", "다른 이름으로 저장"},
    {"VM_MainMenu2", "N63", "파일 정보"},
    {"VM_MainMenu2", "N64", "원본 크기로 복사"},
    {"VM_MainMenu2", "N65", "보이는 크기로 복사"},
    {"VM_MainMenu2", "N66", "붙여넣기"},
    {"VM_MainMenu2", "N68", "삭제"},
    {"VM_MainMenu2", "N69", "이름바꾸기"},
    {"VM_MainMenu2", "N902", "시계방향으로 90도 회전 후 저장(&W)"},
    {"VM_MainMenu2", "N903", "반시계 방향으로 -90도 회전 후 저장(&Q)"},
    {"VM_MainMenu2", "N71", "모두선택"},
    {"VM_MainMenu2", "N72", "선택영역 클립보드에 저장"},
    {"VM_MainMenu2", "N73", "목록보기"},
    {"VM_MainMenu2", "N76", "전체화면"},
    {"VM_MainMenu2", "N78", "큰 이미지만 화면 맞춤"},
    {"VM_MainMenu2", "N79", "화면에 맞춤"},
    {"VM_MainMenu2", "N80", "화면 너비에 맞춤"},
    {"VM_MainMenu2", "N81", "화면 높이에 맞춤"},
    {"VM_MainMenu2", "N82", "원본 크기로 보기"},
    {"VM_MainMenu2", "N90", "파일 이동"},
    {"VM_MainMenu2", "N92", "칼라 / 필터효과"},
    {"VM_MainMenu2", "N93", "포맷 변환하기"},
    {"VM_MainMenu2", "N94", "크기 변경하기"},
    {"VM_MainMenu2", "N95", "회전하기"},
    {"VM_MainMenu2", "N99", "가운데"},
    {"VM_MainMenu2", "N100", "바둑판식"},
    {"VM_MainMenu2", "N101", "늘리기"},
    {"VM_MainMenu2", "N186", "인쇄하기"},
    {"VM_MainMenu2", "N222", "2초"},
    {"VM_MainMenu2", "N410", "4초"},
    {"VM_MainMenu2", "N610", "6초"},
    {"VM_MainMenu2", "N810", "8초"},
    {"VM_MainMenu2", "mnuLanguage2", "언어"},
    {"VM_MainMenu2", "mnuLangAuto2", "시스템의 기본 언어"},
    {"ShortCutPopupMenu", "N156", "목록보기"},
    {"ShortCutPopupMenu", "N157", "크게보기"},
    {"ShortCutPopupMenu", "N158", "전체화면"},
    {"ShortCutPopupMenu", "N159", "연속보기"},
    {"ShortCutPopupMenu", "N200", "칼라/필터"},
    {"ShortCutPopupMenu", "N164", "회전하기"},
    {"ShortCutPopupMenu", "N165", "포맷 변환하기"},
    {"ShortCutPopupMenu", "N166", "크기 변경하기"},
    {"ShortCutPopupMenu", "N187", "인쇄하기"},
    {"ShortCutPopupMenu", "N161", "원본크기"},
    {"ShortCutPopupMenu", "N162", "기본보기"},
    {"ShortCutPopupMenu", "N107", "이미지 확대"},
    {"ShortCutPopupMenu", "N108", "이미지 축소"},
    {"ShortCutPopupMenu", "N116", "종료"},
    {"ShortCutPopupMenu", "N193", "도움말"},
    {"ShortCutPopupMenu", "N180", "파일이름 변경"},
    {"ShortCutPopupMenu", "N196", "화면전환"},
    {"ShortCutPopupMenu", "N197", "삭제"},
    {"ShortCutPopupMenu", "N198", "저장"},
    {"ShortCutPopupMenu", "N199", "복사"},
    {"ShortCutPopupMenu", "N204", "자른 선택 영역 저장"},
    {"ShortCutPopupMenu", "OpenFile_ShortCut", "파일열기"},
    {"ShortCutPopupMenu", "PreImage_ShortCut", ""},
    {"ShortCutPopupMenu", "NextImage_ShortCut", ""},
    {"ShortCutPopupMenu", "StartImage_ShortCut", ""},
    {"ShortCutPopupMenu", "EndImage_ShortCut", ""},
    {"ShortCutPopupMenu", "N191", ""},
    {"ShortCutPopupMenu", "N192", ""},
    {"ShortCutPopupMenu", "ESC1", ""},
    {"ShortCutPopupMenu", "enter1", ""},
    {"ShortCutPopupMenu", "N173", "바탕화면 지정"},
    {"ShortCutPopupMenu", "N174", "가운데"},
    {"ShortCutPopupMenu", "N175", "바둑판식"},
    {"ShortCutPopupMenu", "N176", "늘이기"},
    {"Main_ShortPopup", "FullSize_ShortCut", ""},
    {"Main_ShortPopup", "Esc2", ""},
    {"Main_ShortPopup", "Enter2", ""},
    {"FileSel_PopupMenu", "N133", "크게보기"},
    {"FileSel_PopupMenu", "N140", "잘라내기"},
    {"FileSel_PopupMenu", "N141", "복사"},
    {"FileSel_PopupMenu", "N143", "삭제"},
    {"FileSel_PopupMenu", "N144", "이름 바꾸기"},
    {"FileSel_PopupMenu", "N149", "파일 속성"},
    {"FileSel_PopupMenu", "N1110", "Enter"},
    {"Shell_PopupMenu", "N131", "숨겨진 파일 보여줌"},
    {"Shell_PopupMenu", "N132", "이미지 파일만 보기"},
    {"ViewOpPopupMenu", "NN28", "큰 이미지만 화면에 맞춤"},
    {"ViewOpPopupMenu", "N29", "화면에 맞춤"},
    {"ViewOpPopupMenu", "N30", "화면 너비에 맞춤"},
    {"ViewOpPopupMenu", "N31", "화면 높이에 맞춤"},
    {"FileListOpoupMenu", "N109", "미리보기"},
    {"FileListOpoupMenu", "N104", "아이콘"},
    {"FileListOpoupMenu", "N105", "간단히"},
    {"FileListOpoupMenu", "N106", "자세히"},
};

// Every item that has a key, and nothing else.
const struct {
  // One key may belong to several items, as Ctrl+E does for N200 and fsTrans; which one a key
  // press reaches is decided by the router, tested below.
  const char* name;
  QKeyCombination key;
} kKeys[] = {
    {"N158", K(kAlt, Qt::Key_Return)},
    {"N200", K(kCtrl, Qt::Key_E)},
    {"N164", K(kCtrl, Qt::Key_R)},
    {"N165", K(kCtrl, Qt::Key_F)},
    {"N166", K(kCtrl, Qt::Key_T)},
    {"N187", K(kCtrl, Qt::Key_P)},
    {"scOption", K(Qt::Key_F4)},
    {"PreImage_ShortCut", K(Qt::Key_PageUp)},
    {"N192", K(Qt::Key_Backspace)},
    {"NextImage_ShortCut", K(Qt::Key_PageDown)},
    {"N191", K(Qt::Key_Space)},
    {"StartImage_ShortCut", K(Qt::Key_Home)},
    {"EndImage_ShortCut", K(Qt::Key_End)},
    {"N161", K(kPad, Qt::Key_Slash)},
    {"N162", K(kPad, Qt::Key_Asterisk)},
    {"N107", K(kPad, Qt::Key_Plus)},
    {"N108", K(kPad, Qt::Key_Minus)},
    {"N116", K(kAlt, Qt::Key_F4)},
    {"N193", K(Qt::Key_F1)},
    {"N180", K(Qt::Key_F2)},
    {"N196", K(kAlt, Qt::Key_Return)},
    {"ESC1", K(Qt::Key_Escape)},
    {"enter1", K(Qt::Key_Return)},
    {"N197", K(Qt::Key_Delete)},
    {"N198", K(kCtrl, Qt::Key_S)},
    {"N199", K(kCtrl, Qt::Key_C)},
    {"N204", K(kAlt, Qt::Key_S)},
    {"N201", K(Qt::Key_Left)},
    {"N202", K(Qt::Key_Right)},
    {"N203", K(Qt::Key_Up)},
    {"FullSize_ShortCut", K(kAlt, Qt::Key_Return)},
    {"Esc2", K(Qt::Key_Escape)},
    {"Enter2", K(Qt::Key_Return)},
    {"fsTrans", K(kCtrl, Qt::Key_E)},
    {"fsRotate", K(kCtrl, Qt::Key_R)},
    {"fsFormat", K(kCtrl, Qt::Key_F)},
    {"fsSize", K(kCtrl, Qt::Key_T)},
    {"N140", K(kCtrl, Qt::Key_X)},
    {"N141", K(kCtrl, Qt::Key_C)},
    {"fsCopyOriginal", K(kCtrl, Qt::Key_W)},
    {"N143", K(Qt::Key_Delete)},
    {"N144", K(Qt::Key_F2)},
    {"fsPrint", K(kCtrl, Qt::Key_P)},
    {"fsOption", K(Qt::Key_F4)},
    {"fsSave", K(kCtrl, Qt::Key_S)},
    {"fsNewFolder", K(kCtrl, Qt::Key_N)},
    {"fsPaste", K(kCtrl, Qt::Key_V)},
    {"fsSelectAll", K(kCtrl, Qt::Key_A)},
    {"fsExit", K(kAlt, Qt::Key_F4)},
    {"fsAbout", K(Qt::Key_F1)},
    {"fsRefresh", K(Qt::Key_F5)},
    {"N1110", K(Qt::Key_Return)},
};

// Handlers other windows call, by the items that reach them.
const struct {
  // Several items may share one handler: N24 and N159 both reach N222Click, and the hidden N196
  // reaches the same handler as N25.
  const char* item;
  const char* handler;
} kHandlers[] = {
    {"N23", "N23Click"},
    {"N157", "N23Click"},
    {"N24", "N222Click"},
    {"N159", "N222Click"},
    {"N25", "FullSize_ShortCutClick"},
    {"N196", "FullSize_ShortCutClick"},
    {"FullSize_ShortCut", "FullSize_ShortCutClick"},
    {"N76", "N76Click"},
    {"N158", "N76Click"},
    {"N73", "N73Click"},
    {"N156", "N156Click"},
    {"N133", "N133Click"},
    {"ESC1", "Esc2Click"},
    {"Esc2", "Esc2Click"},
    {"enter1", "Enter2Click"},
    {"Enter2", "Enter2Click"},
    {"N222", "N222Click"},
    {"N410", "N410Click"},
    {"N610", "N610Click"},
    {"N810", "N810Click"},
    {"N78", "N78Click"},
    {"N79", "N79Click"},
    {"N80", "N80Click"},
    {"N81", "N81Click"},
    {"N82", "N82Click"},
    {"NN28", "NN28Click"},
    {"N29", "N29Click"},
    {"N30", "N30Click"},
    {"N31", "N31Click"},
    {"N104", "N104Click"},
    {"N105", "N105Click"},
    {"N106", "N106Click"},
    {"N109", "N109Click"},
    {"N131", "N131Click"},
    {"N132", "N132Click"},
    {"N92", "N92Click"},
    {"N94", "N94Click"},
    {"PreImage_ShortCut", "PreImage_ShortCutClick"},
    {"N192", "PreImage_ShortCutClick"},
    {"NextImage_ShortCut", "NextImage_ShortCutClick"},
    {"N191", "NextImage_ShortCutClick"},
    {"StartImage_ShortCut", "StartImage_ShortCutClick"},
    {"EndImage_ShortCut", "EndImage_ShortCutClick"},
    {"mnuLangAuto1", "mnuLangAuto1Click"},
    {"mnuLangAuto2", "mnuLangAuto1Click"},
    {"mnuExit1", "mnuExit1Click"},
    {"N116", "mnuExit1Click"},
    {"N1110", "mnuOpen1Click"},
};

}  // namespace

TEST_F(Controller, EveryNamedItemWithItsMenuAndCaption) {
  for (const auto& e : kNamedItems) {
    // FindItem returns null for an unknown name, so the ASSERT stops at the first missing item
    // before RootOf and Caption dereference it.
    QAction* item = VM_DM->FindItem(QString::fromUtf8(e.name));
    ASSERT_NE(item, nullptr) << e.name;
    EXPECT_EQ(RootOf(item), QString::fromUtf8(e.menu)) << e.name;
    EXPECT_EQ(Caption(item), QString::fromUtf8(e.caption)) << e.name;
  }
  // Item, unlike FindItem, throws rtl::EAssertionFailed on an unknown name instead of returning
  // null.
  EXPECT_THROW(VM_DM->Item("N9999"), rtl::EAssertionFailed);
  // Names are unique across the controller, so that findChild reaches each one.
  QSet<QString> names;
  for (QAction* a : VM_DM->Items()) {
    // Unnamed actions are skipped, since no lookup by name can reach them and any number of them
    // may share the empty name.
    if (a->objectName().isEmpty()) continue;
    EXPECT_FALSE(names.contains(a->objectName())) << a->objectName().toStdString();
    names << a->objectName();
  }
}

TEST_F(Controller, KeysAreTheOnesOfTheCommandTable) {
  QHash<QString, QKeyCombination> expected;
  // Only the table's names are keyed here; items are then looked up by their object name, so a
  // renamed item counts as having a stray key.
  for (const auto& k : kKeys) expected.insert(QString::fromLatin1(k.name), k.key);
  for (QAction* item : VM_DM->Items()) {
    const QKeyCombination key = ShortCut(item);
    if (expected.contains(item->objectName())) {
      EXPECT_EQ(key, expected.value(item->objectName())) << item->objectName().toStdString();
    } else {
      // An item missing from the table must carry no key at all, so the table stays the full list
      // of keyed items.
      EXPECT_FALSE(IsKey(key)) << item->objectName().toStdString() << " has a stray key";
    }
    if (IsKey(key)) {
      // A key is expected after a tab in the item's text, the column where a menu shows its
      // shortcut.
      EXPECT_TRUE(item->text().contains('\t')) << "the key shows in the menu";
    }
  }
  // The reverse check: a table name with no matching item would pass the loop above silently, so
  // each name must exist.
  for (const auto& k : kKeys) EXPECT_NE(VM_DM->FindItem(k.name), nullptr) << k.name;
}

TEST_F(Controller, HiddenAndDesignedStates) {
  for (const char* name : {"N26", "N41", "N92", "mnuActual2", "mnuRefit2", "OpenFile_ShortCut", "ESC1",
                           "N161", "FullSize_ShortCut", "fsSave", "N1110"})
    EXPECT_FALSE(Item(name)->isVisible()) << name;
  // N22 is both checked and disabled: a fixed mark that the user cannot change.
  EXPECT_TRUE(Item("N22")->isChecked());
  EXPECT_FALSE(Item("N22")->isEnabled());
  EXPECT_FALSE(Item("mnuNewFolder2")->isEnabled());
  EXPECT_TRUE(Item("mnuSlideNone2")->isChecked());
  // Triggering mnuSlideNone2 must not clear its check, even though no handler is reached.
  Item("mnuSlideNone2")->trigger();
  EXPECT_TRUE(Item("mnuSlideNone2")->isChecked()) << "an item without a command keeps its check";
  // Both timers keep their designed intervals, in milliseconds, but start disabled; the slideshow
  // test below turns one on.
  EXPECT_EQ(VM_DM->Caption_Timer->Interval(), 5000);
  EXPECT_FALSE(VM_DM->Caption_Timer->Enabled());
  EXPECT_EQ(VM_DM->AutoViewing_Timer->Interval(), 3000);
  EXPECT_FALSE(VM_DM->AutoViewing_Timer->Enabled());
  // The two dialogs differ only in letter case, and each is checked as it stands.
  EXPECT_EQ(VM_DM->ImageSave_Dialog.DefaultExt, "jpg");
  EXPECT_EQ(VM_DM->ImageOpen_Dialog.DefaultExt, "Jpg");
  // The filter alternates description and pattern, separated by '|'.
  EXPECT_EQ(VM_DM->ImageOpen_Dialog.Filter,
            "모든파일 |*.*|JPG|*.JPG|BMP|*.BMP|PNG|*.PNG|GIF|*.GIF|TIF|*.TIF|PSD|*.PSD");
  EXPECT_NE(VM_DM->frxReport1.FindObject("Picture1"), nullptr);
}

TEST_F(Controller, EveryItemReachesItsHandler) {
  QString reached;
  // Records which handler each trigger reaches, so the routing is checked without the command's
  // effect.
  VM_DM->OnCommand = [&](QAction*, const QString& handler) {
    reached = handler;
    return true;  // trace only
  };
  for (const auto& h : kHandlers) {
    reached.clear();
    QAction* item = Item(h.item);
    // Enabled first because a disabled QAction emits no triggered signal; N23, for one, is
    // disabled while no image is selected.
    item->setEnabled(true);
    item->trigger();
    EXPECT_EQ(reached, QString::fromLatin1(h.handler)) << h.item;
  }
  // Every other item with a command reaches it, and the items without one are those the
  // table gives no effect.
  const QSet<QString> inert = {"N22",  "mnuNewFolder2", "mnuSlideNone2", "mnuRefresh2",
                               "N201", "N202",          "N203"};
  for (QAction* item : VM_DM->Items()) {
    // Items that open a submenu have no command of their own.
    if (item->menu()) continue;
    reached.clear();
    item->setEnabled(true);
    item->trigger();
    if (inert.contains(item->objectName())) {
      EXPECT_TRUE(reached.isEmpty()) << item->objectName().toStdString();
    } else {
      // Every other leaf item must reach exactly the name TVM_DM::HandlerName gives it, and that
      // name must be non-empty.
      EXPECT_EQ(reached, TVM_DM::HandlerName(item)) << item->objectName().toStdString();
      EXPECT_FALSE(reached.isEmpty()) << item->objectName().toStdString() << " reaches nothing";
    }
  }
}

TEST_F(Controller, KeyRouterTriesTheFocusedControlsPopupMenusInnermostFirstThenTheMainMenu) {
  // The main window's views as the window parts will lay them out: the image view with the
  // context menu, the browser list with the selected-files menu, a folder tree with none.
  auto* panel = VM_Main_Form->centralWidget();
  // The list and the tree are both children of browser, so the cases show that a menu registered
  // for one sibling does not serve the other.
  auto* imageView = new QWidget(panel);
  auto* browser = new QWidget(panel);
  auto* list = new QWidget(browser);
  auto* tree = new QWidget(browser);
  TKeyRouter& router = TKeyRouter::Instance();
  router.SetPopupMenu(imageView, VM_DM->ShortCutPopupMenu);
  router.SetPopupMenu(list, VM_DM->FileSel_PopupMenu);
  // A top-level widget outside the main window, registered with the same menu as the image view,
  // so its keys resolve like the image view's.
  QWidget fullScreen;  // the image view as a window of its own
  router.SetPopupMenu(&fullScreen, VM_DM->ShortCutPopupMenu);

  const struct {
    QWidget* focus;
    QKeyCombination key;
    const char* expected;  // "" for none
  } cases[] = {
      {imageView, K(kAlt, Qt::Key_Return), "N158"},  // "전체화면" comes before the hidden N196
      {imageView, K(Qt::Key_Escape), "ESC1"},
      {imageView, K(Qt::Key_Return), "enter1"},
      {imageView, K(Qt::Key_Delete), "N197"},
      {imageView, K(kCtrl, Qt::Key_C), "N199"},
      {imageView, K(kPad, Qt::Key_Asterisk), "N162"},
      {imageView, K(kCtrl, Qt::Key_B), ""},  // its design key was replaced at creation
      {list, K(kAlt, Qt::Key_Return), "FullSize_ShortCut"},
      {list, K(Qt::Key_Escape), "Esc2"},
      {list, K(Qt::Key_Return), "N1110"},
      {list, K(Qt::Key_Delete), "N143"},
      {list, K(kCtrl, Qt::Key_C), "N141"},
      {tree, K(kAlt, Qt::Key_Return), "FullSize_ShortCut"},
      {tree, K(Qt::Key_Escape), "Esc2"},
      {tree, K(Qt::Key_Return), "Enter2"},
      {tree, K(Qt::Key_Delete), ""},
      {tree, K(kCtrl, Qt::Key_C), ""},
      {&fullScreen, K(Qt::Key_Escape), "ESC1"},
      {&fullScreen, K(kAlt, Qt::Key_Return), "N158"},
  };
  // Route returns the action the key reaches, or null; a null result is compared as an empty name,
  // matching the "" entries.
  for (const auto& c : cases) {
    QAction* item = router.Route(c.focus, c.key);
    EXPECT_EQ(item ? item->objectName() : QString(), QString::fromLatin1(c.expected))
        << c.expected << " / " << QKeySequence(c.key).toString().toStdString();
  }
  // A disabled first match passes the key to a hidden item of its menu with that key (full
  // screen disables "전체화면"; the hidden toggle N196 leaves it), else to the next menu.
  Item("N158")->setEnabled(false);
  EXPECT_EQ(router.Route(&fullScreen, K(kAlt, Qt::Key_Return)), Item("N196"));
  EXPECT_EQ(router.Route(imageView, K(kAlt, Qt::Key_Return)), Item("N196"));
  // With both items of the image view's menu disabled, Alt+Return falls through to
  // FullSize_ShortCut in the next menu.
  Item("N196")->setEnabled(false);
  EXPECT_EQ(router.Route(imageView, K(kAlt, Qt::Key_Return)), Item("FullSize_ShortCut"));
  // The same fall-through for Escape: ESC1 disabled, Esc2 from the next menu answers.
  Item("ESC1")->setEnabled(false);  // hidden items keep the state they are given
  EXPECT_EQ(router.Route(imageView, K(Qt::Key_Escape)), Item("Esc2"));
  // N143 is the list's only Delete item; disabled, the key reaches nothing, since no later menu
  // has Delete.
  Item("N143")->setEnabled(false);
  EXPECT_EQ(router.Route(list, K(Qt::Key_Delete)), nullptr);
  // In the browser state the main window's main menu is VM_MainMenu1; MainMenuSwaps below shows it
  // following the swap.
  EXPECT_EQ(router.MainMenu(VM_Main_Form), VM_DM->VM_MainMenu1);
}

TEST_F(Controller, RunningViewerCanBeFoundByItsWindowClass) {
  // The running viewer is found by its window class name; zero means no window with that class
  // exists.
  EXPECT_NE(win::FindWindow("TVM_Main_Form"), 0u);
  viewer::ShutdownViewer();
  // Clears the fixture's flag, since the viewer has already been shut down by hand.
  started = false;
  EXPECT_EQ(win::FindWindow("TVM_Main_Form"), 0u);
}

TEST_F(Controller, MainWindowSwapsTheMenusInOneBar) {
  QMenuBar* bar = VM_Main_Form->menuBar();
  // Five top-level menus, the first of them the file menu of the browser's set.
  ASSERT_EQ(bar->actions().size(), 5);
  EXPECT_EQ(bar->actions()[0]->menu()->objectName(), "mnuFile1");
  VM_DM->N23Click(nullptr);  // "크게보기" (disabled while no image is selected)
  // The same bar object stays; only its menus are swapped, from mnuFile1 to mnuFile2.
  EXPECT_EQ(VM_Main_Form->menuBar(), bar);
  EXPECT_EQ(bar->actions()[0]->menu()->objectName(), "mnuFile2");
  // The router's main menu follows the swap, so keys then fall back to VM_MainMenu2.
  EXPECT_EQ(TKeyRouter::Instance().MainMenu(VM_Main_Form), VM_DM->VM_MainMenu2);
  Item("N73")->trigger();  // "목록보기"
  EXPECT_EQ(bar->actions()[0]->menu()->objectName(), "mnuFile1");
  EXPECT_NE(VM_DM->FindMenu("mnuFile2"), nullptr) << "the swapped-out menus live on";
}

TEST_F(Controller, FullScreenToggleAndEsc) {
  VM_DM->N23Click(nullptr);  // image in the window
  Item("FullSize_ShortCut")->trigger();
  EXPECT_EQ(VM_Main_Form->ViewState(), ssFullView);
  EXPECT_EQ(VM_Main_Form->SelectState(), mfsFull);
  EXPECT_TRUE(VM_Main_Form->FullScr());
  // The controller mirrors the window's state in FMainFormState.
  EXPECT_EQ(VM_DM->FMainFormState, mfsFull);
  // In full screen "전체화면" shows checked and is disabled; the router test above relies on the
  // hidden N196 taking Alt+Return in this state.
  EXPECT_TRUE(Item("N158")->isChecked());
  EXPECT_FALSE(Item("N158")->isEnabled());
  // Esc from full screen goes back to the image in the window it came from.
  Item("ESC1")->trigger();
  // ViewState goes back to the window, while SelectState stays mfsFull, the image view it came
  // from, so Esc does not drop to the browser.
  EXPECT_EQ(VM_Main_Form->ViewState(), ssNorView);
  EXPECT_EQ(VM_Main_Form->SelectState(), mfsFull);
  // From the browser, full screen and Esc return to the browser.
  Item("N73")->trigger();
  VM_DM->FullSize_ShortCutClick(nullptr);  // "전체화면"
  EXPECT_EQ(VM_Main_Form->ViewState(), ssFullView);
  Item("Esc2")->trigger();
  EXPECT_EQ(VM_Main_Form->SelectState(), mfsNor);
  EXPECT_FALSE(VM_Main_Form->FullScr());
  // Nothing while the window is switching views.
  VM_DM->N23Click(nullptr);
  // While the form is switching views Esc is ignored; the flag is reset at the end so the window's
  // later commands work.
  VM_Main_Form->SetFormChangeBool(true);
  Item("Esc2")->trigger();
  EXPECT_EQ(VM_Main_Form->SelectState(), mfsFull);
  VM_Main_Form->SetFormChangeBool(false);
}

TEST_F(Controller, SlideshowCommands) {
  Item("N810")->trigger();  // "8초" from the browser
  // Starting from the browser, the slideshow first turns the screen full.
  EXPECT_EQ(VM_Main_Form->ViewState(), ssFullView) << "full screen first";
  ASSERT_NE(VM_MenuBar_Form, nullptr);
  EXPECT_TRUE(VM_MenuBar_Form->AutoViewBool()) << "the control bar starts it";
  // The interval is read from FAutoViewingSecond_Op3, not fixed at 8000.
  EXPECT_EQ(VM_DM->AutoViewing_Timer->Interval(), VM_DM->FAutoViewingSecond_Op3) << "the fourth interval";
  EXPECT_TRUE(VM_DM->AutoViewing_Timer->Enabled());
  // Of the three view items only the running one, N159, is checked and disabled; the others are
  // unchecked and enabled again.
  EXPECT_TRUE(Item("N159")->isChecked());
  EXPECT_FALSE(Item("N159")->isEnabled());
  for (const char* name : {"N157", "N158"}) {
    EXPECT_FALSE(Item(name)->isChecked()) << name;
    EXPECT_TRUE(Item(name)->isEnabled()) << name;
  }
  // Already full screen: the screen is not toggled again, and the bar's switch stops the
  // running slideshow and goes back to the image in the window.
  Item("N222")->trigger();
  EXPECT_FALSE(VM_MenuBar_Form->AutoViewBool());
  EXPECT_FALSE(VM_DM->AutoViewing_Timer->Enabled());
  EXPECT_EQ(VM_Main_Form->SelectState(), mfsFull);
  // "크게보기" stops a running slideshow.
  VM_DM->AutoViewing_Timer->SetInterval(2000);
  VM_DM->AutoViewing_Timer->SetEnabled(true);
  Item("N157")->trigger();
  EXPECT_FALSE(VM_DM->AutoViewing_Timer->Enabled());
  EXPECT_EQ(VM_Main_Form->SelectState(), mfsFull);
}

TEST_F(Controller, PopupHandlersAndToggles) {
  VM_DM->FSelImage = false;
  // Emitting aboutToShow runs the menu's enabling code without showing the menu.
  emit VM_DM->FileSel_PopupMenu->aboutToShow();
  for (const char* name :
       {"N133", "fsSlideShow", "fsTrans", "fsSize", "fsCopyOriginal", "fsWallTile", "fsPrint"})
    EXPECT_FALSE(Item(name)->isEnabled()) << name;
  // Delete stays enabled with no image selected, unlike the image commands listed above.
  EXPECT_TRUE(Item("N143")->isEnabled()) << "delete does not depend on an image";
  VM_DM->FSelImage = true;
  emit VM_DM->FileSel_PopupMenu->aboutToShow();
  EXPECT_TRUE(Item("fsPrint")->isEnabled());

  VM_DM->FOnlyImage_Op = true;
  VM_DM->FHideFIle_Op = false;
  // The popup's checks are set from FOnlyImage_Op and FHideFIle_Op each time it is about to show.
  emit VM_DM->Shell_PopupMenu->aboutToShow();
  EXPECT_TRUE(Item("N132")->isChecked());
  EXPECT_FALSE(Item("N131")->isChecked());

  Item("mnuHideTopBar2")->trigger();
  EXPECT_TRUE(Item("mnuHideTopBar2")->isChecked());
  // The toggle is stored as "toptoolbardisable", 1 when hidden.
  EXPECT_EQ(vmtest::StoredInt("toptoolbardisable"), 1);
  // isVisibleTo is used rather than isVisible, since the main window need not be on screen in this
  // test.
  EXPECT_FALSE(VM_Main_Form->findChild<QWidget*>("Top_Panel_Package")->isVisibleTo(VM_Main_Form));
  Item("mnuHideTopBar2")->trigger();
  EXPECT_FALSE(Item("mnuHideTopBar2")->isChecked());

  // A popup item changing shows the cursor.
  TVM_DM::MouseCursor(false);
  Item("N157")->setEnabled(!Item("N157")->isEnabled());
  EXPECT_TRUE(TVM_DM::MouseCursorShown());
}

TEST_F(Controller, CommandErrorsEndInTheErrorBox) {
  // Every command throws; the error must not escape trigger() but end in the error box the fixture
  // collects in errors.
  VM_DM->OnCommand = [](QAction*, const QString&) -> bool { throw rtl::EFOpenError("Cannot open file x"); };
  Item("N9")->setEnabled(true);
  Item("N9")->trigger();
  ASSERT_EQ(errors.size(), 1);
  // The box shows the exception's message with a full stop added.
  EXPECT_EQ(errors[0], "Cannot open file x.");
}
