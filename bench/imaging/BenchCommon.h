#pragma once
// Tiny timing helpers: each case runs a few times and reports the median, next to a
// reference doing the same work in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace vmbench {

inline double MedianMs(int runs, const std::function<void()>& fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    fn();
    auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

inline void Report(const char* name, double ours, double reference) {
  std::printf("%-44s ours %9.2f ms  reference %9.2f ms  ratio %.2f\n", name, ours, reference, ours / reference);
}

// Keeps the optimiser from dropping results.
inline volatile unsigned gSink = 0;
inline void Consume(const void* p, size_t n) {
  const unsigned char* b = static_cast<const unsigned char*>(p);
  gSink = gSink + b[0] + b[n / 2] + b[n - 1];
}

}  // namespace vmbench
