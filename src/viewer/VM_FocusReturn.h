#pragma once
// The keyboard goes back where it was when a dialog or tool window closes (its close button,
// Escape, the end of its command): the window that was active when it came up is active
// again, and the control that last had the focus there gets it back (a window disabled while
// the dialog was open has lost it, and would give it to its first control). Without this the
// shortcuts of a browser list stay dead until the list is clicked.

class QWidget;

namespace viewer {

// Watches every window of the application from now on; once is enough.
void InstallFocusReturn();

// The control gets the keys: the focus, and its window is the active one (a click on it).
void TakeKeys(QWidget* control);

}  // namespace viewer
