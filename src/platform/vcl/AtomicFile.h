#pragma once
// Writing a file so that a failure never destroys what the file held: the data go to a temporary
// file in the same folder, which replaces the target only after a complete write.
#include <cstddef>
#include <string>

namespace vcl {

// Raises rtl::EFCreateError "Cannot create file "<name>". <reason>" when the file cannot be written;
// the reason is the system's (see rtl/FileWrite.h).
void WriteFileAtomically(const std::string& fileName, const void* data, size_t size);

}  // namespace vcl
