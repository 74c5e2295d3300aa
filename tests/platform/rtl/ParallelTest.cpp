// The row splitter with a body that throws.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include "rtl/Parallel.h"

namespace {

// Enough work for every thread there is; the throwing row is in the calling thread's piece (0),
// a worker's piece (40) and the last piece (63).
TEST(ParallelFor, TheFirstExceptionOfAPieceReachesTheCallerAfterEveryPieceHasRun) {
  for (int bad : {0, 40, 63}) {
    SCOPED_TRACE(bad);
    std::vector<std::atomic<int>> done(64);
    try {
      rtl::ParallelFor(64, int64_t(1) << 30, [&](int begin, int end) {
        for (int y = begin; y < end; ++y) {
          if (y == bad) throw std::runtime_error("row " + std::to_string(y));
          ++done[size_t(y)];
        }
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "row " + std::to_string(bad));
    }
    // No row ran twice, and the pieces without the bad row ran to their end: the first row
    // always (its piece runs first on one thread), the last one whenever there are threads.
    for (auto& d : done) EXPECT_LE(d.load(), 1);
    if (bad != 0) {
      EXPECT_EQ(done[0].load(), 1);
    }
    cpu_set_t set;
    if (bad == 0 && sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1) {
      EXPECT_EQ(done[63].load(), 1);
    }
  }
  // Small jobs run on the calling thread and throw straight through.
  EXPECT_THROW(rtl::ParallelFor(4, 4, [](int, int) { throw std::logic_error("small"); }), std::logic_error);
}

}  // namespace
