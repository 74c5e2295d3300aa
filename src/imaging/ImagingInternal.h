#pragma once
// Internal helpers of the library: the core option variables, the two failure styles and
// scoped ownership of temporary images.
#include <exception>
#include <string>
#include <utility>

#include "imaging/ImagingTypes.h"
#include "rtl/Format.h"

namespace imaging {

// Variables behind the core options 128..132 (the option table points at them).
struct TCoreOptions {
  int32_t ColorReductionMask = 255;
  int32_t LoadOverrideFormat = 0;
  int32_t SaveOverrideFormat = 0;
  int32_t MipMapFilter = 1;
  int32_t BinaryThreshold = 128;
};
TCoreOptions& CoreOptions();

void FreeImage(TImageData& image);
// NewImage for a decoder that writes every pixel next: the pixels are not cleared (the palette is).
bool NewImageUncleared(int32_t width, int32_t height, TImageFormat format, TImageData& image);

// Own text first, then the caught exception's message verbatim: a "%" in a file name inside
// that message can never be taken for a format directive.
std::string ComposeMessage(const std::string& own, std::exception_ptr current);

// A new EImagingError with the formatted text, plus the message of the exception being handled.
template <class... A>
[[noreturn]] void RaiseImaging(std::string_view fmt, const A&... args) {
  throw EImagingError(ComposeMessage(rtl::Format(fmt, args...), std::current_exception()));
}

// Prepends the routine's text to the caught exception and rethrows it (same object for
// rtl exceptions; a foreign one becomes an rtl exception carrying the composed text).
[[noreturn]] void RethrowWithMessage(const std::string& own);
template <class... A>
[[noreturn]] void UpdateExceptMessage(std::string_view fmt, const A&... args) {
  std::string own;
  try {
    own = rtl::Format(fmt, args...);
  } catch (...) {
    own = std::string(fmt);
  }
  RethrowWithMessage(own);
}

// Frees a temporary image when the scope ends, unless released.
class ScopedImage {
public:
  ScopedImage() = default;
  explicit ScopedImage(const TImageData& img) : FImage(img) {}
  ~ScopedImage() { FreeImage(FImage); }
  ScopedImage(const ScopedImage&) = delete;
  ScopedImage& operator=(const ScopedImage&) = delete;
  TImageData& operator*() { return FImage; }
  TImageData* operator->() { return &FImage; }
  TImageData& get() { return FImage; }
  TImageData release() { return std::exchange(FImage, TImageData{}); }

private:
  TImageData FImage;
};

}  // namespace imaging
