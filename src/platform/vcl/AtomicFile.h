#pragma once
// Writing a file so that a failure never destroys what the file held: the data go to a temporary
// file in the same folder, which replaces the target only after a complete write.
#include <cstddef>
#include <string>

namespace vcl {

// Raises rtl::EFCreateError "Cannot create file "<name>". <reason>" when the file cannot be written;
// the reason is the system's (strerror of the call that failed: "No space left on device").
// A target that is a symbolic link is written through the link; an existing target keeps its
// permissions.
void WriteFileAtomically(const std::string& fileName, const void* data, size_t size);

// Copies `source` to `fileName` the same way, block by block. Raises rtl::EFOpenError "Cannot open
// file "<source>". <reason>" or rtl::EReadError "Cannot read file "<source>". <reason>" for the
// source, and EFCreateError as above for the copy. A new copy gets the source's permissions.
void CopyFileAtomically(const std::string& source, const std::string& fileName);

}  // namespace vcl
