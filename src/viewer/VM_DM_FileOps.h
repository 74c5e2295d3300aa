#pragma once
// What the program's own deletes and moves do to the picture on show.
#include <functional>

namespace viewer {

// For a command that may delete or move away the file on show: run after it, the call lets the
// picture give way to the next one of the folder when the file went, or to the browser when none
// is left, so that nothing names the file that is gone.
std::function<void()> WhenShownFileGoes();

}  // namespace viewer
