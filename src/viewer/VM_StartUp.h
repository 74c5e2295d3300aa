#pragma once
// The viewer's start-up after the application object exists, and its shutdown after the
// event loop. main() runs them around the loop; tests run them without one.
namespace viewer {

// The text domain, the controller, the application title, then the windows in their order.
void StartViewer();
// The GIF thread stops first; then the windows go in the reverse order of their creation
// and the controller last.
void ShutdownViewer();

}  // namespace viewer
