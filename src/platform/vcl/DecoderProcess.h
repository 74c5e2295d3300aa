#pragma once
// Pictures whose libraries were not written for hostile files (Windows metafiles, JPEG XR) are
// decoded by a program of our own, vm_decoder, in a separate process with memory, processor
// time and file limits and without the network. A crash or a hang there becomes a clear
// EInvalidGraphic here; this process only checks and copies the pixels it hands back.
#include <cstdint>
#include <string>
#include <vector>

#include "Graphics.h"

namespace vcl {

// `kind`: "wmf", "emf" or "jxr"; `what` starts the messages ("Metafile", "JPEG XR"). The picture
// goes into `out` (pf24bit, or pf32bit with afDefined when some pixel is not opaque); on any
// failure `out` is left as it was.
void DecodeInHelper(const char* kind, const char* what, const std::vector<uint8_t>& data, TBitmap& out);

// The check of the program's reply (DecoderProtocol.h), against the pixel limit.
void ParseDecoderReply(const uint8_t* reply, size_t size, const char* what, TBitmap& out);

// The program run: by default the vm_decoder beside the running program, else the build
// tree's when the program runs from the build tree, else the installed one. An empty path
// restores the default.
void SetDecoderProgram(const std::string& path);
std::string DecoderProgram();
// How long the program may run, in milliseconds (default 10000); <= 0 restores the default.
void SetDecoderTimeLimit(int milliseconds);

}  // namespace vcl
