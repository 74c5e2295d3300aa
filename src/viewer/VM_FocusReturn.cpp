#include "VM_FocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace viewer {

namespace {

// Where the keyboard was when a window came up, and where it was in that window as it went.
struct TPlace {
  QPointer<QWidget> Window;
  QPointer<QWidget> Focus;
  QPointer<QWidget> Inner;  // the control that had the focus in the window that went
};

// Windows that take the keyboard: dialogs, tool windows and the full-screen view, not menus,
// tips, nor windows that never take the focus.
bool TakesKeyboard(const QWidget* w) {
  if (!w->isWindow() || w->testAttribute(Qt::WA_ShowWithoutActivating)) return false;
  if (w->windowFlags() & Qt::WindowDoesNotAcceptFocus) return false;
  switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop:
      return false;
    default:
      return true;
  }
}

// The control can take the keys there: on show in that window and not covered at its centre
// (a view behind the one in front of it).
bool CanTakeKeys(const QWidget* control, const QWidget* window) {
  if (!control || control->window() != window || !control->isVisible() || !control->isEnabled()) return false;
  const QWidget* top = window->childAt(control->mapTo(window, control->rect().center()));
  return top && (top == control || control->isAncestorOf(top));
}

void Activate(QWidget* window) {
  if (window->isActiveWindow()) return;
  // A window taken back into another (the full-screen view into the main window) hands the
  // system's focus window over to that one without telling its widgets; the system's own
  // activation then finds nothing to change, and no control would get the keys.
  if (QGuiApplication::focusWindow() && QGuiApplication::focusWindow() == window->windowHandle()) {
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
    QApplication::setActiveWindow(window);
#else
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    QApplication::setActiveWindow(window);
    QT_WARNING_POP
#endif
    return;
  }
  window->activateWindow();
}

// The window of ours that the system now gives the keys to.
QWidget* WidgetOf(const QWindow* window) {
  if (!window) return nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->windowHandle() == window) return w;
  return nullptr;
}

void Restore(const TPlace& place) {
  // Without a window recorded (none was active as it came up), the one the system gave the
  // keys to as it went.
  QWidget* window = place.Window ? place.Window.data() : WidgetOf(QGuiApplication::focusWindow());
  if (!window || !window->isVisible() || !window->isEnabled()) return;
  // Another window has taken the keyboard meanwhile: it keeps it.
  if (QWidget* active = QApplication::activeWindow(); active && active != window && active->isVisible())
    return;
  // The control that came along from the window that went (the picture back from full
  // screen), else the one that had the keys before, over whatever the window gave the focus
  // to as it came back (the first control that takes it, when it had lost its own).
  QWidget* focus = CanTakeKeys(place.Inner, window) ? place.Inner.data() : place.Focus.data();
  if (focus && focus->window() == window && focus->isVisible() && focus->isEnabled())
    focus->setFocus(Qt::ActiveWindowFocusReason);
  Activate(window);
}

class TFocusReturn : public QObject {
public:
  explicit TFocusReturn(QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
    // A control clicked in the window behind while the dialog is open (one that leaves it
    // enabled) is the one to go back to.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
      if (!now) return;
      for (TPlace& place : FPlaces)
        if (place.Window && now->window() == place.Window) place.Focus = now;
    });
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if ((type != QEvent::Show && type != QEvent::Hide && type != QEvent::WindowActivate) ||
        !watched->isWidgetType())
      return false;
    auto* w = static_cast<QWidget*>(watched);
    if (type == QEvent::WindowActivate) {
      if (TakesKeyboard(w)) FLastActive = w;
      return false;
    }
    // Shown or hidden by the program, not minimised or restored by the desktop.
    if (event->spontaneous() || !TakesKeyboard(w)) return false;
    if (type == QEvent::Show) {
      FPlaces.remove(w);  // a window made where a freed one was starts afresh
      QWidget* active = QApplication::activeWindow();
      if (active && active != w) FPlaces.insert(w, {active, active->focusWidget(), nullptr});
      return false;
    }
    TPlace place = FPlaces.take(w);
    // Only the window of ours that had the keyboard last hands it back (one whose message box
    // has just given it back counts), and only while the keyboard is with this program. The
    // window before it may still be disabled by it now: it is enabled again as the dialog hides.
    if (FLastActive == w && QGuiApplication::applicationState() == Qt::ApplicationActive) {
      if (place.Window) FLastActive = place.Window;
      place.Inner = w->focusWidget();
      QTimer::singleShot(0, this, [place] { Restore(place); });
    }
    return false;
  }

private:
  QHash<const QWidget*, TPlace> FPlaces;
  QPointer<QWidget> FLastActive;  // the last of our windows that was activated
};

}  // namespace

void TakeKeys(QWidget* control) {
  if (!control) return;
  control->setFocus(Qt::MouseFocusReason);
  if (QWidget* window = control->window(); window->isVisible()) Activate(window);
}

void InstallFocusReturn() {
  static QPointer<TFocusReturn> instance;
  if (!instance && qApp) instance = new TFocusReturn(qApp);
}

}  // namespace viewer
