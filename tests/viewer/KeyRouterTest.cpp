/*
 * Tests TKeyRouter, which turns a key combination pressed in a widget into a QAction by searching
 * the popup menu of that widget, then the popup menus of its parents, and finally the main menu of
 * its window. The Fixture builds one such widget tree and registers its menus with the single
 * router instance. Some tests call Route directly to check the search order and which items count.
 * Others send real key events to check that a claimed key triggers its item and never reaches the
 * control, while unclaimed keys still do. NormalizedKey is checked on its own for how it treats
 * keypad keys.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include "viewer/KeyRouter.h"

using viewer::TKeyRouter;

namespace {

// Shorthand for a binding that includes modifiers (keypad, Ctrl, Shift), so the case tables stay
// on one line each.
QKeyCombination Key(Qt::KeyboardModifiers m, Qt::Key k) { return QKeyCombination(m, k); }

// A window W with a panel P holding an edit E. E's popup has F2; P's popup has a hidden Esc,
// a disabled Delete and another F2; W's main menu has Delete, Esc, keypad * and, in a
// submenu, Ctrl+Q.
struct Fixture {
  QWidget window;
  // The window is declared first so it exists before panel and edit take it as parent; the parent
  // chain window, panel, edit is what the router walks upward.
  QWidget* panel = new QWidget(&window);
  QLineEdit* edit = new QLineEdit(panel);
  // The menus are declared before the actions because members initialise in declaration order, and
  // each Add below needs its menu to exist already.
  QMenu editMenu, panelMenu, mainMenu;
  QAction* e1 = Add(editMenu, "e1", QKeyCombination(Qt::Key_F2));
  QAction* p1 = Add(panelMenu, "p1", QKeyCombination(Qt::Key_Escape));
  QAction* p2 = Add(panelMenu, "p2", QKeyCombination(Qt::Key_Delete));
  QAction* p3 = Add(panelMenu, "p3", QKeyCombination(Qt::Key_F2));
  // file must be declared before m1..m3 and sub before m4, for the same reason of declaration
  // order.
  QMenu* file = mainMenu.addMenu("File");
  QAction* m1 = Add(*file, "m1", QKeyCombination(Qt::Key_Delete));
  QAction* m2 = Add(*file, "m2", QKeyCombination(Qt::Key_Escape));
  QAction* m3 = Add(*file, "m3", Key(Qt::KeypadModifier, Qt::Key_Asterisk));
  QMenu* sub = file->addMenu("Sub");
  QAction* m4 = Add(*sub, "m4", Key(Qt::ControlModifier, Qt::Key_Q));

  // Static so that tests without a Fixture can build items the same way. The object name repeats
  // the caption. SetShortCut is where the router takes the binding from, and the third test shows
  // it also appends the key's native text to the item's text after a tab.
  static QAction* Add(QMenu& m, const char* name, QKeyCombination key) {
    QAction* a = m.addAction(QString::fromLatin1(name));
    a->setObjectName(QString::fromLatin1(name));
    viewer::SetShortCut(a, key);
    return a;
  }

  // Layouts give the tree its real geometry for the tests that show the window. Hiding p1 and
  // disabling p2 set up the two cases the first test distinguishes.
  Fixture() {
    auto* layout = new QVBoxLayout(panel);
    layout->addWidget(edit);
    (new QVBoxLayout(&window))->addWidget(panel);
    p1->setVisible(false);
    p2->setEnabled(false);
    // Popups are registered per control and the main menu per window, so the router can find both
    // from any widget in the tree.
    TKeyRouter& r = TKeyRouter::Instance();
    r.SetPopupMenu(edit, &editMenu);
    r.SetPopupMenu(panel, &panelMenu);
    r.SetMainMenu(&window, &mainMenu);
  }
};

}  // namespace

// Every case routes from the edit, so the search order is edit's popup, panel's popup, window's
// main menu. A null expectation means that no item in any of them claims the key.
TEST(KeyRouter, FocusChainPopupsFirstThenMainMenu) {
  Fixture f;
  const struct {
    QKeyCombination key;
    QAction* expected;
    const char* why;
  } cases[] = {
      {QKeyCombination(Qt::Key_F2), f.e1, "the focused control's popup comes first"},
      {QKeyCombination(Qt::Key_Escape), f.p1, "hidden items count"},
      {QKeyCombination(Qt::Key_Delete), f.m1, "a disabled item passes the key on"},
      {Key(Qt::KeypadModifier, Qt::Key_Asterisk), f.m3, "keypad operator"},
      {Key(Qt::ShiftModifier, Qt::Key_Asterisk), nullptr, "the main keyboard's * is another key"},
      {Key(Qt::ControlModifier, Qt::Key_Q), f.m4, "items of submenus"},
      {QKeyCombination(Qt::Key_F9), nullptr, "unbound"},
  };
  // The why text of each case is printed on failure, so a single loop can show which rule broke.
  for (const auto& c : cases) EXPECT_EQ(TKeyRouter::Instance().Route(f.edit, c.key), c.expected) << c.why;
  // With e1 disabled, F2 falls through to the panel's popup, and p3 is found before the main menu
  // is searched at all.
  f.e1->setEnabled(false);
  EXPECT_EQ(TKeyRouter::Instance().Route(f.edit, QKeyCombination(Qt::Key_F2)), f.p3);
  // From the panel the edit's menu is not in the chain.
  f.e1->setEnabled(true);
  // Routing from the panel starts one level higher, so an enabled e1 is still passed over.
  EXPECT_EQ(TKeyRouter::Instance().Route(f.panel, QKeyCombination(Qt::Key_F2)), f.p3);
}

// Keypad Enter becomes Return and keypad navigation keys such as Home lose the keypad flag, while
// other modifiers like Alt are kept. Operators and digits keep it, which is why keypad * and
// Shift+* on the main keyboard are different keys in the first test.
TEST(KeyRouter, KeysAreNormalised) {
  EXPECT_EQ(TKeyRouter::NormalizedKey(Qt::KeypadModifier, Qt::Key_Enter), QKeyCombination(Qt::Key_Return));
  EXPECT_EQ(TKeyRouter::NormalizedKey(Qt::KeypadModifier, Qt::Key_Home), QKeyCombination(Qt::Key_Home));
  EXPECT_EQ(TKeyRouter::NormalizedKey(Qt::KeypadModifier | Qt::AltModifier, Qt::Key_Enter),
            Key(Qt::AltModifier, Qt::Key_Return));
  EXPECT_EQ(TKeyRouter::NormalizedKey(Qt::KeypadModifier, Qt::Key_Minus),
            Key(Qt::KeypadModifier, Qt::Key_Minus));
  EXPECT_EQ(TKeyRouter::NormalizedKey(Qt::KeypadModifier, Qt::Key_5), Key(Qt::KeypadModifier, Qt::Key_5));
}

TEST(KeyRouter, PressedKeysFireTheItemInsteadOfReachingTheControl) {
  Fixture f;
  int fired = 0;
  QObject::connect(f.e1, &QAction::triggered, [&] { ++fired; });
  f.window.show();
  // The waits make sure the window is shown and the edit holds focus before any key is sent, so
  // the clicks arrive as keyboard input at the focused control.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
  f.window.activateWindow();
  f.edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == f.edit; }));
  // F2 is claimed by e1, so the click fires it once.
  QTest::keyClick(f.edit, Qt::Key_F2);
  EXPECT_EQ(fired, 1);
  // Plain letters are claimed by no item and must land in the edit's text.
  QTest::keyClicks(f.edit, "ab");
  EXPECT_EQ(f.edit->text(), "ab") << "keys no item claims reach the control";
  // The item's key is shown in the menu.
  EXPECT_EQ(f.e1->text(), "e1\t" + QKeySequence(Qt::Key_F2).toString(QKeySequence::NativeText));
  EXPECT_EQ(viewer::Caption(f.e1), "e1");
  // A disabled window (a tool dialog is open) fires nothing, whichever widget the key reaches.
  int menuFired = 0;
  QObject::connect(f.m1, &QAction::triggered, [&] { ++menuFired; });
  // Events are sent straight to both the edit and the window, for a key of the popup and a key of
  // the main menu. Neither counter may move while the window is disabled.
  f.window.setEnabled(false);
  for (QWidget* target : {static_cast<QWidget*>(f.edit), &f.window}) {
    for (Qt::Key key : {Qt::Key_F2, Qt::Key_Delete}) {
      QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
    }
  }
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(menuFired, 0);
}

TEST(KeyRouter, PopupMenuOpensOnContextRequest) {
  Fixture f;
  // Registering a popup switches the control to a custom context menu, so a context request opens
  // the registered menu.
  EXPECT_EQ(f.panel->contextMenuPolicy(), Qt::CustomContextMenu);
  EXPECT_EQ(TKeyRouter::Instance().PopupMenu(f.panel), &f.panelMenu);
  // Clearing the popup restores the default policy and drops the panel's menu from the chain.
  // Escape from the edit then skips the hidden p1 and reaches m2 in the main menu.
  TKeyRouter::Instance().SetPopupMenu(f.panel, nullptr);
  EXPECT_EQ(f.panel->contextMenuPolicy(), Qt::DefaultContextMenu);
  EXPECT_EQ(TKeyRouter::Instance().Route(f.edit, QKeyCombination(Qt::Key_Escape)), f.m2);
}

TEST(KeyRouter, AnEditorInsideAListKeepsItsKeys) {
  // Renaming in a list: the list's popup has Enter and Ctrl+A; its item editor has the focus.
  QWidget window;
  // The editor sits inside the list's viewport, so the list is one of its parents and the list's
  // popup lies on its routing chain.
  auto* list = new QListView(&window);
  QMenu listMenu;
  QAction* open = Fixture::Add(listMenu, "open", QKeyCombination(Qt::Key_Return));
  QAction* all = Fixture::Add(listMenu, "all", Key(Qt::ControlModifier, Qt::Key_A));
  TKeyRouter::Instance().SetPopupMenu(list, &listMenu);
  auto* editor = new QLineEdit(list->viewport());
  editor->setText("new name");
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  editor->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == editor; }));
  int fired = 0;
  QObject::connect(open, &QAction::triggered, [&] { ++fired; });
  QObject::connect(all, &QAction::triggered, [&] { ++fired; });
  // Deselecting first lets the check after Ctrl+A prove that the key reached the editor as
  // select-all.
  editor->deselect();
  QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(editor->selectedText(), "new name");
  // Return must end the edit in the editor and must not trigger open; fired counts both list
  // items.
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(fired, 0);
  // The list itself still routes its keys.
  EXPECT_EQ(TKeyRouter::Instance().Route(list, QKeyCombination(Qt::Key_Return)), open);
}

// A menu bar that took the keys (Alt, or Esc out of its menu) keeps the keys it moves with;
// any other key is routed from the control that had the keys before, which has them again.
TEST(KeyRouter, AMenuBarWithTheKeysPassesOtherKeysToTheControlBehindIt) {
  Fixture f;
  // The bar goes into the window's layout as its menu bar, so it belongs to the same window as the
  // edit.
  auto* bar = new QMenuBar(&f.window);
  bar->addMenu(QStringLiteral("&File"));
  f.window.layout()->setMenuBar(bar);
  int f2 = 0, left = 0;
  QObject::connect(f.e1, &QAction::triggered, [&] { ++f2; });
  QAction* arrow = Fixture::Add(f.editMenu, "left", QKeyCombination(Qt::Key_Left));
  QObject::connect(arrow, &QAction::triggered, [&] { ++left; });
  f.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.window));
  f.window.activateWindow();
  f.edit->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == f.edit; }));
  // Focus is given with MenuBarFocusReason, as when Alt is pressed, after the edit has held it.
  // That makes the edit the control the bar returns the keys to.
  bar->setFocus(Qt::MenuBarFocusReason);
  ASSERT_EQ(QApplication::focusWidget(), bar);
  // Left is bound in the edit's popup, but the bar moves with it, so the item must not fire.
  QTest::keyClick(bar, Qt::Key_Left);
  EXPECT_EQ(left, 0) << "the bar's own keys stay with it";
  // F2 is not one of the bar's keys. It is routed from the edit, fires e1 and returns focus to the
  // edit.
  QTest::keyClick(bar, Qt::Key_F2);
  EXPECT_EQ(f2, 1);
  EXPECT_EQ(QApplication::focusWidget(), f.edit);
}
