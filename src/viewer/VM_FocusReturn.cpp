#include "VM_FocusReturn.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace viewer {

namespace {

// Where the keyboard was when a window came up.
struct TPlace {
  QPointer<QWidget> Window;
  QPointer<QWidget> Focus;
};

// Windows that take the keyboard: dialogs and tool windows, not menus, tips, windows that never
// take the focus, nor a full-screen view (the main window's own presentation, whose way back
// gives the focus itself).
bool TakesKeyboard(const QWidget* w) {
  if (!w->isWindow() || w->testAttribute(Qt::WA_ShowWithoutActivating)) return false;
  if ((w->windowFlags() & Qt::WindowDoesNotAcceptFocus) || w->isFullScreen()) return false;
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

void Restore(const TPlace& place) {
  QWidget* window = place.Window;
  if (!window || !window->isVisible() || !window->isEnabled()) return;
  // Another window has taken the keyboard meanwhile: it keeps it.
  if (QWidget* active = QApplication::activeWindow(); active && active != window && active->isVisible())
    return;
  // Over whatever the window gave the focus to as it came back (the first control that takes
  // it, when it had lost its own).
  QWidget* focus = place.Focus;
  if (focus && focus->window() == window && focus->isVisible() && focus->isEnabled())
    focus->setFocus(Qt::ActiveWindowFocusReason);
  if (!window->isActiveWindow()) window->activateWindow();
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
      if (active && active != w) FPlaces.insert(w, {active, active->focusWidget()});
      return false;
    }
    const TPlace place = FPlaces.take(w);
    // Only the window of ours that had the keyboard last hands it back (one whose message box
    // has just given it back counts), and only while the keyboard is with this program. The
    // window before it may still be disabled by it now: it is enabled again as the dialog hides.
    if (place.Window && FLastActive == w && QGuiApplication::applicationState() == Qt::ApplicationActive) {
      FLastActive = place.Window;
      QTimer::singleShot(0, this, [place] { Restore(place); });
    }
    return false;
  }

private:
  QHash<const QWidget*, TPlace> FPlaces;
  QPointer<QWidget> FLastActive;  // the last of our windows that was activated
};

}  // namespace

void InstallFocusReturn() {
  static QPointer<TFocusReturn> instance;
  if (!instance && qApp) instance = new TFocusReturn(qApp);
}

}  // namespace viewer
