/*
 * Neither routine confines anything: both just return 0.
 */
#include "DecoderSandbox.h"

namespace decoder {

unsigned EnterSandbox(int) { return 0; }
unsigned SandboxLayers() { return 0; }

}  // namespace decoder
