/*
 * Forwards the atomic write to the run-time library's implementation.
 */
#include "AtomicFile.h"

#include "rtl/FileWrite.h"

namespace vcl {

void WriteFileAtomically(const std::string& fileName, const void* data, size_t size) {
  rtl::WriteFileAtomically(fileName, data, size);
}

}  // namespace vcl
