#pragma once
// Shortcut keys, dispatched so that a key bound in several menus fires exactly one item, the
// one nearest to the focused control. Menu items carry their key as data, not as a Qt
// shortcut (two live Qt shortcuts on one key fire neither, and the menus here bind many keys
// twice). A key pressed in a window goes to the popup menus of the
// focused control and of its parents, innermost first, hidden items included, then to the
// window's main menu; the first item with that key in a menu wins and fires when enabled
// (a disabled one passes the key on to the next menu). Unclaimed keys reach the control.
// A menu bar that holds the keys (after Alt, or Esc out of its menu) keeps those it moves
// with; the others are routed from the control that had the focus before it.
#include <QHash>
#include <QKeyCombination>
#include <QObject>
#include <QPointer>
#include <QSet>

class QAction;
class QKeyEvent;
class QMenu;
class QWidget;

namespace viewer {

class TKeyRouter : public QObject {
  Q_OBJECT
public:
  // The router of the application, installed as its event filter on first use.
  static TKeyRouter& Instance();

  // A control's popup menu (its PopupMenu property): pops up on right click, and its items'
  // keys work while the control or one of its children has the focus. nullptr removes it.
  void SetPopupMenu(QWidget* control, QMenu* menu);
  QMenu* PopupMenu(const QWidget* control) const;
  // A window's main menu: a menu whose submenus are the menu bar's menus.
  void SetMainMenu(QWidget* window, QMenu* menu);
  QMenu* MainMenu(const QWidget* window) const;

  // The item that a key pressed with `focus` focused would fire, or nullptr.
  QAction* Route(const QWidget* focus, QKeyCombination key) const;
  // The first item of `menu` (depth first, hidden ones included) with that key, or nullptr.
  static QAction* FindShortCut(const QMenu* menu, QKeyCombination key);
  // The first item with the key, or a hidden enabled one of the same menu behind a disabled
  // first item.
  static QAction* FindEnabledShortCut(const QMenu* menu, QKeyCombination key);

  // The key of a key event as menu items store it: the keypad flag is kept only for the
  // keypad's operators and digits, Enter of the keypad counts as Return.
  static QKeyCombination KeyOf(const QKeyEvent* event);
  static QKeyCombination NormalizedKey(Qt::KeyboardModifiers modifiers, int key);

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  TKeyRouter();
  void Watch(const QWidget* w);
  struct Popup {
    QPointer<QMenu> Menu;
    QMetaObject::Connection Request;
  };
  QHash<const QWidget*, Popup> FPopups;
  QHash<const QWidget*, QPointer<QMenu>> FMainMenus;
  QSet<const QWidget*> FWatched;
  QPointer<QWidget> FBehindMenuBar;  // the focus before a menu bar took it
};

// Whether an item may fire. Hidden items count as enabled unless the program disabled them.
bool IsItemEnabled(const QAction* item);
// False for "no key" (an empty combination or Key_unknown).
bool IsKey(QKeyCombination key);
// The key of a menu item (none: the combination 0). Setting it also puts the key's text
// after a tab in the item's text, where menus show it.
void SetShortCut(QAction* item, QKeyCombination key);
QKeyCombination ShortCut(const QAction* item);
// The item's caption without the key text.
QString Caption(const QAction* item);
void SetCaption(QAction* item, const QString& caption);

}  // namespace viewer
