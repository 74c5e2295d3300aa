/*
 * Helpers for tool dialogs: one centres a window on a screen, the other keeps a dialog above the
 * main window without making it a child.
 */
#include "VM_DialogPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include "VM_BrowserHost.h"

namespace viewer {

void CenterOnNearestMonitor(QWidget* window) {
  QScreen* screen = QGuiApplication::screenAt(window->frameGeometry().topLeft());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect m = screen->geometry();
  const QSize size = window->frameGeometry().size();
  // For a window 500 wide on a screen 1920 wide starting at x 0, the left edge lands at 710.
  window->move(m.left() + (m.width() - size.width()) / 2, m.top() + (m.height() - size.height()) / 2);
}

void SetTransientForMainWindow(QWidget* dialog) {
  QWidget* main = BrowserHost().MainWindow();
  if (!main || main == dialog) return;
  dialog->winId();  // makes the native window
  if (main->windowHandle() && dialog->windowHandle())
    dialog->windowHandle()->setTransientParent(main->windowHandle());
}

}  // namespace viewer
