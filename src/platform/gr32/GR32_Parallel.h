#pragma once
// The bitmap's pixel loops share the run-time library's row splitter, with a floor of their own
// on the work a thread is given. A thread costs its start and its join, and on a busy machine
// the join waits until the last piece has been scheduled: a picture of a few megapixels reduced
// for a preview took 4 to 20 times as long over eight threads as on one on a loaded machine. So
// a job is split only into pieces of about 2 ms of work each.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>

#include "rtl/Parallel.h"

namespace gr32::detail {

// `work`: the job's cost in pixel operations of about a nanosecond each on one core.
constexpr int64_t kWorkPerPiece = 2'000'000;

// How many pieces a job of `work` over `count` rows is cut into (1: it runs on the caller).
inline int PiecesFor(int count, int64_t work) {
  return int(std::clamp<int64_t>(work / kWorkPerPiece, 1, std::max(1, count)));
}

// body(begin, end) over [0, count), as rtl::ParallelFor, in at most PiecesFor pieces.
inline void ParallelFor(int count, int64_t work, const std::function<void(int, int)>& body) {
  if (count <= 0) return;
  const int pieces = PiecesFor(count, work);
  if (pieces == 1) {
    body(0, count);
    return;
  }
  // The splitter gives every thread a run of whole pieces; its own floor is not in the way.
  rtl::ParallelFor(pieces, std::numeric_limits<int64_t>::max(), [&](int p0, int p1) {
    body(int(int64_t(count) * p0 / pieces), int(int64_t(count) * p1 / pieces));
  });
}

}  // namespace gr32::detail
