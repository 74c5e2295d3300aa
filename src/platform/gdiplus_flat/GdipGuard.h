#pragma once
// Every flat function runs its body through Guarded, so that no C++ exception leaves the
// interface: an allocation failure is OutOfMemory, anything else GenericError.
#include <new>

#include "GdipInternal.h"

namespace gdip::detail {

template <class F>
GpStatus Guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return OutOfMemory;
  } catch (...) {
    return GenericError;
  }
}

// The common checks of a function on an image.
#define GDIP_REQUIRE_INIT() \
  if (!::gdip::detail::Initialized()) return ::gdip::GdiplusNotInitialized
#define GDIP_REQUIRE(cond) \
  if (!(cond)) return ::gdip::InvalidParameter

}  // namespace gdip::detail
