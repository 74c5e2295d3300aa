#pragma once
// The decoder's error and its size check, free of the toolkit's headers (jxrlib's headers
// define macros that clash with them).
#include <cstdint>
#include <stdexcept>

#include "DecoderProtocol.h"

namespace decoder {

// Data that cannot be read, with the reason for the user.
struct EDecodeError : std::runtime_error {
  explicit EDecodeError(TReason reason) : std::runtime_error(ReasonText(reason)), Reason(reason) {}
  TReason Reason;
};

// Raises EDecodeError for a picture without size or of more than maxPixels pixels.
inline void CheckSize(int64_t width, int64_t height, int64_t maxPixels) {
  if (width < 1 || height < 1) throw EDecodeError(TReason::Damaged);
  if (width > 65535 || height > 65535 || width * height > maxPixels) throw EDecodeError(TReason::OverLimit);
}

}  // namespace decoder
