#pragma once
// The bitmap's pixel loops share the run-time library's row splitter, with limits of their own
// on the pieces. A thread costs its start and its join, and on a busy machine the join waits
// until the last piece has been scheduled: a picture of a few megapixels reduced for a preview
// took 4 to 20 times as long over eight threads as on one on a loaded machine. So a job is split
// only into pieces of about 2 ms of work each, and into no more than the processors idle.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <limits>

#include "rtl/Parallel.h"

namespace gr32::detail {

// `work`: the job's cost in pixel operations of about a nanosecond each on one core.
constexpr int64_t kWorkPerPiece = 2'000'000;

// The processors no thread is waiting for right now, this one's included (the system's count of
// runnable threads); INT32_MAX when the system does not tell.
inline int IdleProcessors() {
  const int fd = ::open("/proc/loadavg", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::numeric_limits<int>::max();
  char text[128] = {};
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  // "0.50 0.40 0.30 3/512 4242": the fourth field counts the runnable threads, this one too.
  int runnable = 0;
  if (n <= 0 || std::sscanf(text, "%*f %*f %*f %d/", &runnable) != 1) return std::numeric_limits<int>::max();
  const long processors = ::sysconf(_SC_NPROCESSORS_ONLN);
  return int(std::max<long>(1, processors - runnable + 1));
}

// How many pieces a job of `work` over `count` rows is cut into (1: it runs on the caller): no
// more than there are processors idle, as a piece waiting for one holds up the whole job.
inline int PiecesFor(int count, int64_t work) {
  const int64_t pieces = std::clamp<int64_t>(work / kWorkPerPiece, 1, std::max(1, count));
  return pieces == 1 ? 1 : int(std::min<int64_t>(pieces, IdleProcessors()));
}

// body(begin, end) over [0, count) cut into `pieces` runs of about equal length, on as many
// threads as the splitter gives (at most one a piece); one piece runs on the caller.
inline void ParallelForPieces(int count, int pieces, const std::function<void(int, int)>& body) {
  if (count <= 0) return;
  pieces = std::clamp(pieces, 1, count);
  if (pieces == 1) {
    body(0, count);
    return;
  }
  // The splitter gives every thread a run of whole pieces; its own floor is not in the way.
  rtl::ParallelFor(pieces, std::numeric_limits<int64_t>::max(), [&](int p0, int p1) {
    body(int(int64_t(count) * p0 / pieces), int(int64_t(count) * p1 / pieces));
  });
}

// body(begin, end) over [0, count), as rtl::ParallelFor, in at most PiecesFor pieces.
inline void ParallelFor(int count, int64_t work, const std::function<void(int, int)>& body) {
  if (count > 0) ParallelForPieces(count, PiecesFor(count, work), body);
}

}  // namespace gr32::detail
