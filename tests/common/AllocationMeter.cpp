// Replaces the global operator new and delete, and stands between the libraries and the shared
// allocator (the link wraps rtl::AllocBlock and rtl::FreeBlock), counting the bytes each block
// takes.
#include "AllocationMeter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "rtl/Memory.h"

namespace {

// Bytes held now by all counted blocks, and the most held since the last meter started; any thread
// may allocate, so both are atomic.
std::atomic<int64_t> gHeld{0}, gPeak{0};

// fetch_add returns the old total, so now is the new one; the loop raises the peak only while now
// exceeds it, reloading peak after each lost race: 100 held plus 50 with a peak of 120 leaves the
// peak at 150.
void Count(int64_t bytes) {
  const int64_t now = gHeld.fetch_add(bytes, std::memory_order_relaxed) + bytes;
  int64_t peak = gPeak.load(std::memory_order_relaxed);
  while (now > peak && !gPeak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
}

void* Allocate(size_t size, size_t alignment = 0) {
  // A request for zero bytes still gets a block of its own, as operator new must return one.
  if (size == 0) size = 1;
  void* p = nullptr;
  // Alignments above the default need posix_memalign; its failure leaves p null, so the caller's
  // throwing or nothrow path applies.
  if (alignment > alignof(std::max_align_t)) {
    if (posix_memalign(&p, alignment, size) != 0) p = nullptr;
  } else {
    p = std::malloc(size);
  }
  // Counts the usable size rather than the request, the same figure Release subtracts for that
  // block, so an allocation and its release cancel exactly.
  if (p) Count(static_cast<int64_t>(malloc_usable_size(p)));
  return p;
}

void Release(void* p) noexcept {
  if (!p) return;
  Count(-static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

namespace vmtest {

// Resets the global peak to what is held now, so Peak reports only what is reached after this
// meter began.
TAllocationMeter::TAllocationMeter() : FStart(gHeld.load()) { gPeak.store(FStart); }
int64_t TAllocationMeter::Held() const { return gHeld.load() - FStart; }
int64_t TAllocationMeter::Peak() const { return gPeak.load() - FStart; }

}  // namespace vmtest

extern "C" {
void* __real__ZN3rtl10AllocBlockEmb(size_t size, bool zeroed) noexcept;
void __real__ZN3rtl9FreeBlockEPv(void* block) noexcept;

void* __wrap__ZN3rtl10AllocBlockEmb(size_t size, bool zeroed) noexcept {
  void* block = __real__ZN3rtl10AllocBlockEmb(size, zeroed);
  // Counted only after the real call returns a block; a null result counts nothing.
  if (block) Count(static_cast<int64_t>(rtl::BlockCapacity(block)));
  return block;
}

void __wrap__ZN3rtl9FreeBlockEPv(void* block) noexcept {
  // The capacity is read before the real free, since the block cannot be inspected once it has
  // been released.
  if (block) Count(-static_cast<int64_t>(rtl::BlockCapacity(block)));
  __real__ZN3rtl9FreeBlockEPv(block);
}
}

// The throwing forms turn a null from Allocate into std::bad_alloc; the nothrow forms below return
// the null.
void* operator new(size_t size) {
  if (void* p = Allocate(size)) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new(size_t size, std::align_val_t a) {
  if (void* p = Allocate(size, static_cast<size_t>(a))) return p;
  throw std::bad_alloc();
}
void* operator new[](size_t size, std::align_val_t a) { return operator new(size, a); }
void* operator new(size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<size_t>(a));
}
void* operator new[](size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<size_t>(a));
}
// Every delete form ignores its size and alignment arguments, because Release measures the block
// itself.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { Release(p); }
