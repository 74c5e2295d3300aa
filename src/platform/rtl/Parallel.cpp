#include "rtl/Parallel.h"

#include <sched.h>

#include <algorithm>
#include <exception>
#include <mutex>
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
  // A body that throws stops only its own piece; the first exception is raised again here once
  // every thread has been joined.
  std::exception_ptr failure;
  std::mutex failureMutex;
  auto run = [&](int begin, int end) noexcept {
    try {
      body(begin, end);
    } catch (...) {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(size_t(threads - 1));
  auto chunk = [&](int t) { return int(int64_t(count) * t / threads); };
  int started = 1;
  try {
    for (; started < threads; ++started) pool.emplace_back([&, t = started] { run(chunk(t), chunk(t + 1)); });
  } catch (...) {
    // No more threads to be had: the rest runs here.
  }
  run(0, chunk(1));
  if (started < threads) run(chunk(started), count);
  for (std::thread& th : pool) th.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace rtl
