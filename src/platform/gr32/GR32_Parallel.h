#pragma once
// Splits row-wise pixel work over a few threads; small jobs run on the calling thread. The
// pieces write disjoint rows, so the result does not depend on the split.
#include <cstdint>
#include <functional>

namespace gr32::detail {

// body(begin, end) over [0, count); `work` estimates the cost of the whole job in pixel
// operations. body must not throw.
void ParallelFor(int count, int64_t work, const std::function<void(int, int)>& body);

}  // namespace gr32::detail
