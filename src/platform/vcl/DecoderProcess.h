#pragma once
// Pictures whose libraries were not written for hostile files (Windows metafiles, JPEG XR) are
// decoded by a program of our own, vm_decoder, in a separate process with memory, processor
// time and file limits and without the network. A crash or a hang there becomes a clear
// EInvalidGraphic here; this process only checks and copies the pixels it hands back.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Graphics.h"

namespace decoder {
enum class TReason : uint32_t;  // decoder/DecoderProtocol.h
}

namespace vcl {

// The wait for the decoder was given up (DecoderWaitHook).
RTL_DECLARE_EXCEPTION(EDecoderCancelled, rtl::Exception);

// `kind`: "wmf", "emf" or "jxr"; `what` starts the messages ("Windows metafile", "JPEG XR picture"), `path`
// (empty when there is none) names the file in them. The picture goes into `out` (pf24bit, or
// pf32bit with afDefined when some pixel is not opaque); on any failure `out` is left as it was.
// Every failure is EInvalidGraphic with one of the reasons of decoder/DecoderProtocol.h, or
// EDecoderCancelled.
void DecodeInHelper(const char* kind, const char* what, const std::string& path,
                    const std::vector<uint8_t>& data, TBitmap& out);

// The check of the program's reply (DecoderProtocol.h), against the pixel limit.
void ParseDecoderReply(const uint8_t* reply, size_t size, const char* what, TBitmap& out,
                       const std::string& path = {});

// The message of a picture that could not be read, for `reason` (a text of
// decoder/DecoderProtocol.h): `<what> "<path>" could not be read: <reason>.`, without the quoted
// path when there is none.
std::string UnreadableMessage(const char* what, const std::string& path, const std::string& reason);
// Raises that message as EInvalidGraphic.
[[noreturn]] void FailUnreadable(const char* what, const std::string& path, decoder::TReason reason);
// The rest of `stream`, for one of these pictures; EInvalidGraphic when there is none or too much.
std::vector<uint8_t> ReadPictureData(rtl::TStream& stream, const char* what, const std::string& path);

// The program run: by default the vm_decoder beside the running program, else the build
// tree's when the program runs from the build tree, else the installed one. An empty path
// restores the default.
void SetDecoderProgram(const std::string& path);
std::string DecoderProgram();
// How long the program may run, in milliseconds (default 10000); <= 0 restores the default.
void SetDecoderTimeLimit(int milliseconds);

// What the calling thread does while it waits for the program: `start` is called as each run
// begins and gives the check called over and over until the run ends (true gives up: the
// program is stopped and EDecoderCancelled raised); what the check holds is dropped with it at
// the run's end. For the thread that sets it only; empty: none.
using TDecoderWaitCheck = std::function<bool()>;
void SetDecoderWaitHook(std::function<TDecoderWaitCheck()> start);

}  // namespace vcl
