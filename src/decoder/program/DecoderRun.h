#pragma once
// The decoder program's run (vm_decoder's main): it reads the picture on standard input, makes
// ready what the libraries need, gives up what the decoding does not need (DecoderSandbox.h),
// decodes and writes the reply of DecoderProtocol.h on standard output.
#include <QImage>
#include <cstddef>
#include <cstdint>
#include <string>

#include "decoder/PictureDecoder.h"

namespace decoder {

using TDecodeFunction = QImage (*)(TPictureKind kind, const uint8_t* data, size_t size, int64_t maxPixels);

// `vm_decoder <wmf|emf|jxr> <max pixels>` with `decode` doing the decoding; the exit status.
int RunDecoder(int argc, char** argv, TDecodeFunction decode);

// The replies, on descriptor `fd`; false when they could not be written whole.
bool WriteErrorReply(int fd, const std::string& message);
bool WritePictureReply(int fd, const QImage& image);

}  // namespace decoder
