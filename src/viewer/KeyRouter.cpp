#include "KeyRouter.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QSignalBlocker>
#include <QWidget>
#include <functional>

namespace viewer {

namespace {
constexpr char kShortCutProperty[] = "vmShortCut";
constexpr int kTextSeparator = '\t';

// The keys a menu bar with the keyboard moves and opens its menus with (mnemonics included).
bool IsMenuBarKey(const QKeyEvent* event) {
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
    case Qt::Key_Space:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
      return true;
    default:
      return !event->text().isEmpty() && event->text().at(0).isPrint();
  }
}

bool IsKeypadOperatorOrDigit(int key) {
  switch (key) {
    case Qt::Key_Asterisk:
    case Qt::Key_Slash:
    case Qt::Key_Plus:
    case Qt::Key_Minus:
      return true;
    default:
      return key >= Qt::Key_0 && key <= Qt::Key_9;
  }
}
}  // namespace

TKeyRouter::TKeyRouter() {
  qApp->installEventFilter(this);
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget* old, QWidget* now) {
    if (qobject_cast<QMenuBar*>(now) && old && !qobject_cast<QMenuBar*>(old) &&
        old->window() == now->window())
      FBehindMenuBar = old;
  });
}

TKeyRouter& TKeyRouter::Instance() {
  // Owned by the application object, so it goes with it.
  static QPointer<TKeyRouter> router;
  if (!router) {
    router = new TKeyRouter();
    router->setParent(qApp);
  }
  return *router;
}

void TKeyRouter::SetPopupMenu(QWidget* control, QMenu* menu) {
  if (!control) return;
  auto it = FPopups.find(control);
  if (it != FPopups.end()) {
    disconnect(it->Request);
    FPopups.erase(it);
  }
  if (!menu) {
    control->setContextMenuPolicy(Qt::DefaultContextMenu);
    return;
  }
  control->setContextMenuPolicy(Qt::CustomContextMenu);
  Popup p;
  p.Menu = menu;
  QPointer<QMenu> m = menu;
  p.Request = connect(control, &QWidget::customContextMenuRequested, menu, [control, m](const QPoint& pos) {
    if (m) m->popup(control->mapToGlobal(pos));
  });
  FPopups.insert(control, p);
  Watch(control);
}

void TKeyRouter::Watch(const QWidget* w) {
  if (FWatched.contains(w)) return;
  FWatched.insert(w);
  connect(w, &QObject::destroyed, this, [this, w] {
    FPopups.remove(w);
    FMainMenus.remove(w);
    FWatched.remove(w);
  });
}

QMenu* TKeyRouter::PopupMenu(const QWidget* control) const {
  auto it = FPopups.find(control);
  return it == FPopups.end() ? nullptr : it->Menu.data();
}

void TKeyRouter::SetMainMenu(QWidget* window, QMenu* menu) {
  if (!window) return;
  if (menu)
    FMainMenus.insert(window, menu);
  else
    FMainMenus.remove(window);
  Watch(window);
}

QMenu* TKeyRouter::MainMenu(const QWidget* window) const { return FMainMenus.value(window).data(); }

QAction* TKeyRouter::FindShortCut(const QMenu* menu, QKeyCombination key) {
  if (!menu) return nullptr;
  const auto items = menu->actions();
  for (QAction* item : items) {
    if (item->isSeparator()) continue;
    if (ShortCut(item) == key) return item;
    if (QAction* inner = FindShortCut(item->menu(), key)) return inner;
  }
  return nullptr;
}

bool IsItemEnabled(const QAction* item) {
  if (item->isVisible()) return item->isEnabled();
  // Qt reports every hidden action as disabled; what counts is the state the program gave it,
  // which shows once the action is visible. Signals stay quiet while we look.
  auto* a = const_cast<QAction*>(item);
  const QSignalBlocker quiet(a);
  a->setVisible(true);
  const bool enabled = a->isEnabled();
  a->setVisible(false);
  return enabled;
}

QAction* TKeyRouter::FindEnabledShortCut(const QMenu* menu, QKeyCombination key) {
  QAction* first = FindShortCut(menu, key);
  if (!first || IsItemEnabled(first)) return first;
  // A disabled item does not hide a hidden item of the same menu that exists only for this
  // key: full screen disables its "full screen" item, and the hidden toggle behind it brings
  // the view back.
  std::function<QAction*(const QMenu*)> hidden = [&](const QMenu* m) -> QAction* {
    for (QAction* item : m->actions()) {
      if (item->isSeparator()) continue;
      if (!item->isVisible() && ShortCut(item) == key && IsItemEnabled(item)) return item;
      if (item->menu())
        if (QAction* inner = hidden(item->menu())) return inner;
    }
    return nullptr;
  };
  if (QAction* item = hidden(menu)) return item;
  return first;
}

QAction* TKeyRouter::Route(const QWidget* focus, QKeyCombination key) const {
  if (!focus || !IsKey(key)) return nullptr;
  for (const QWidget* w = focus; w; w = w->parentWidget()) {
    if (QAction* item = FindEnabledShortCut(PopupMenu(w), key); item && IsItemEnabled(item)) return item;
    if (w->isWindow()) break;
  }
  if (QAction* item = FindEnabledShortCut(MainMenu(focus->window()), key); item && IsItemEnabled(item))
    return item;
  return nullptr;
}

QKeyCombination TKeyRouter::NormalizedKey(Qt::KeyboardModifiers modifiers, int key) {
  if (key == Qt::Key_Enter) {
    key = Qt::Key_Return;
    modifiers &= ~Qt::KeypadModifier;
  }
  Qt::KeyboardModifiers kept =
      modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if ((modifiers & Qt::KeypadModifier) && IsKeypadOperatorOrDigit(key)) kept |= Qt::KeypadModifier;
  return QKeyCombination(kept, static_cast<Qt::Key>(key));
}

QKeyCombination TKeyRouter::KeyOf(const QKeyEvent* event) {
  return NormalizedKey(event->modifiers(), event->key());
}

bool TKeyRouter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  // A key travels from the focused control to its parents; route it once, at its start,
  // and never while a menu or other popup has the keyboard.
  auto* target = static_cast<QWidget*>(watched);
  if (QApplication::activePopupWidget()) return false;
  // A disabled window (one with a tool dialog open) takes no commands, even when a key
  // reaches it without a window manager to hold it back.
  if (!target->isEnabled()) return false;
  QWidget* focus = QApplication::focusWidget();
  if (focus ? target != focus : !target->isWindow()) return false;
  // An editor inside a list (renaming an item) keeps every key: Enter commits the name and
  // Ctrl+A selects its text, instead of opening or selecting list items.
  for (const QWidget* w = target->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
    if (qobject_cast<const QAbstractItemView*>(w)) return false;
  auto* keyEvent = static_cast<QKeyEvent*>(event);
  switch (keyEvent->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_Meta:
    case Qt::Key_AltGr:
    case Qt::Key_unknown:
      return false;
    default:
      break;
  }
  QWidget* from = target;
  if (qobject_cast<QMenuBar*>(target)) {
    if (IsMenuBarKey(keyEvent)) return false;
    if (FBehindMenuBar && FBehindMenuBar->window() == target->window() && FBehindMenuBar->isVisible())
      from = FBehindMenuBar;
  }
  QAction* item = Route(from, KeyOf(keyEvent));
  if (!item) return false;
  keyEvent->accept();
  // The bar leaves its keyboard mode: the control it took the keys from has them again.
  if (from != target) from->setFocus(Qt::OtherFocusReason);
  item->trigger();
  return true;
}

bool IsKey(QKeyCombination key) { return key.key() != 0 && key.key() != Qt::Key_unknown; }

void SetShortCut(QAction* item, QKeyCombination key) {
  const QString caption = Caption(item);
  if (!IsKey(key))
    item->setProperty(kShortCutProperty, QVariant());
  else
    item->setProperty(kShortCutProperty, key.toCombined());
  SetCaption(item, caption);
}

QKeyCombination ShortCut(const QAction* item) {
  const QVariant v = item->property(kShortCutProperty);
  return QKeyCombination::fromCombined(v.isValid() ? v.toInt() : 0);
}

QString Caption(const QAction* item) {
  const QString text = item->text();
  const auto tab = text.indexOf(QChar(kTextSeparator));
  return tab < 0 ? text : text.left(tab);
}

void SetCaption(QAction* item, const QString& caption) {
  const QKeyCombination key = ShortCut(item);
  if (!IsKey(key))
    item->setText(caption);
  else
    item->setText(caption + QChar(kTextSeparator) + QKeySequence(key).toString(QKeySequence::NativeText));
}

}  // namespace viewer
