#pragma once
// Placement and ownership shared by the small stay-on-top dialogs.
class QWidget;

namespace viewer {

// Centres the window on the monitor nearest to its own top-left corner (integer halves).
void CenterOnNearestMonitor(QWidget* window);
// A tool dialog is its own top-level window, kept above the main window without being its
// child (a disabled main window must not disable it).
void SetTransientForMainWindow(QWidget* dialog);

}  // namespace viewer
