#pragma once
// Splits row-wise pixel work over a few threads; small jobs run on the calling thread. The
// pieces write disjoint rows, so the result does not depend on the split.
#include <cstdint>
#include <functional>

namespace rtl {

// body(begin, end) over [0, count); `work` estimates the cost of the whole job in pixel
// operations. At most as many threads as the processors this process may run on right now
// (taskset included). When a piece throws, the other pieces still run to their end and the
// first exception is raised again on the calling thread after all threads have been joined.
void ParallelFor(int count, int64_t work, const std::function<void(int, int)>& body);

}  // namespace rtl
