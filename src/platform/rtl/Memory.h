#pragma once
// Memory for pixels and whole files: one allocator for every library that holds large blocks.
// A block of a few megabytes or more is a fresh mapping of its own, aligned to 2 MB and marked
// for huge pages before its first write: the kernel then clears 2 MB per fault instead of 4 KB,
// and walks across rows (turns, resampling) miss the address cache far less. A fresh mapping is
// already zero, so a cleared large block costs nothing to clear. Smaller blocks come from malloc.
#include <cstddef>

namespace rtl {

// size bytes (a block of 1 byte for 0), cleared when zeroed is set; null when no memory is left.
// The block is at least 16-byte aligned; large ones are 2 MB aligned.
void* AllocBlock(size_t size, bool zeroed) noexcept;
// Frees a block of AllocBlock; null is fine.
void FreeBlock(void* block) noexcept;
// How many bytes the block may use: its size rounded up to the pages it was given.
size_t BlockCapacity(const void* block) noexcept;

}  // namespace rtl
