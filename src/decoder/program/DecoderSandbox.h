#pragma once
// What the decoder program gives up once it has its input, its output and the libraries made
// ready: the file system and the system calls the decoding does not need.

namespace decoder {

enum TSandboxLayer : unsigned {
  sbFiles = 1,  // Landlock: nothing written, only the libraries' own files read
  sbCalls = 2,  // seccomp: only the system calls decoding makes; no process, no socket
};

// Enters what the kernel offers of both; `reply` is the descriptor a refused system call is
// reported on. The layers now in force (none on a kernel without them: the limits the caller
// set still hold).
unsigned EnterSandbox(int reply);
// The layers entered (0 before).
unsigned SandboxLayers();

}  // namespace decoder
