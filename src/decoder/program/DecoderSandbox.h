#pragma once
// What the decoder program gives up once it has its input, its output and the libraries made
// ready: the file system and the system calls the decoding does not need.

namespace decoder {

enum TSandboxLayer : unsigned {
  sbFiles = 1,  // Landlock: nothing written, only the libraries' own files read
  sbCalls = 2,  // seccomp: only the system calls decoding makes; no process, no socket
};

// Enters what the kernel offers of both (SandboxLayers() tells which: none on a kernel without
// them, where the limits the caller set still hold); `reply` is the descriptor a refused system
// call is reported on. The file system is given up by the calling thread alone: a process that
// has another thread, or cannot tell, enters nothing and gets false, and must not decode.
bool EnterSandbox(int reply);
// The layers entered (0 before).
unsigned SandboxLayers();

}  // namespace decoder
