#include "rtl/Parallel.h"

#include <sched.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace rtl {

namespace {

// The processors this process may run on (taskset and container limits included).
int Processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
  return int(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

void ParallelFor(int count, int64_t work, const std::function<void(int, int)>& body) {
  if (count <= 0) return;
  constexpr int64_t kMinWorkPerThread = 1 << 18;
  const int processors = Processors();
  int threads = int(std::min<int64_t>(
      {int64_t(processors), 8, int64_t(count), std::max<int64_t>(1, work / kMinWorkPerThread)}));
  if (threads <= 1) {
    body(0, count);
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(size_t(threads - 1));
  auto chunk = [&](int t) { return int(int64_t(count) * t / threads); };
  int started = 1;
  try {
    for (; started < threads; ++started)
      pool.emplace_back([&, t = started] { body(chunk(t), chunk(t + 1)); });
  } catch (...) {
    // No more threads to be had: the rest runs here.
  }
  body(0, chunk(1));
  if (started < threads) body(chunk(started), count);
  for (std::thread& th : pool) th.join();
}

}  // namespace rtl
