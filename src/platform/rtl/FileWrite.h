#pragma once
// Writing a file so that a failure never destroys what the file held: the data go to a temporary
// file in the same folder, which replaces the target only after a complete write. Failures name
// the file and give the system's reason (strerror of the call that failed, in the language of
// the process's messages).
#include <cstddef>
#include <functional>
#include <string>

namespace rtl {

// Raises EFCreateError "Cannot create file "<name>". <reason>" ("No space left on device") when
// the file cannot be written. A target that is a symbolic link is written through the link; an
// existing target keeps its permissions, a new one gets those the process's umask leaves.
void WriteFileAtomically(const std::string& fileName, const void* data, size_t size);

// The same for data made piece by piece: the pieces `produce` hands its sink go to the temporary
// file in order, as they come, so no buffer grows with the file. The sink raises EFCreateError as
// above when a piece cannot be written; whatever `produce` raises ends the write, the target
// keeps what it held, and the exception passes on.
using TFileSink = std::function<void(const void* data, size_t size)>;
void WriteFileAtomically(const std::string& fileName,
                         const std::function<void(const TFileSink& sink)>& produce);

// Copies `source` to `fileName` the same way, block by block. Raises EFOpenError "Cannot open
// file "<source>". <reason>" or EReadError "Cannot read file "<source>". <reason>" for the
// source, and EFCreateError as above for the copy. A new copy gets the source's permissions.
void CopyFileAtomically(const std::string& source, const std::string& fileName);

}  // namespace rtl
