#pragma once
// What the test process holds on the heap: every operator new and every block of the shared
// allocator (rtl::AllocBlock), so that a test can bound what a piece of work holds at its peak and
// once it is done. Link vm_test_alloc_meter to use it; one meter at a time, on one thread.
#include <cstdint>

namespace vmtest {

class TAllocationMeter {
public:
  // Counts from now on.
  TAllocationMeter();
  // Bytes held now beyond those held when the meter started (negative when fewer).
  int64_t Held() const;
  // The most bytes held beyond those at the start, at any moment since then.
  int64_t Peak() const;

private:
  int64_t FStart;
};

}  // namespace vmtest
