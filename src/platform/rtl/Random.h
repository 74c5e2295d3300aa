#pragma once
// The process's pseudo-random generator: one linear congruential state, seeded once from the
// system's entropy on first use unless a seed was set before. Main thread only.
#include <cstdint>
#include <random>

namespace rtl {

namespace detail {
struct TRandState {
  uint32_t Seed = 0;
  bool Seeded = false;
};
inline TRandState gRandState;
inline void NextRand() {
  if (!gRandState.Seeded) {
    gRandState.Seed = std::random_device{}();
    gRandState.Seeded = true;
  }
  gRandState.Seed = gRandState.Seed * 134775813u + 1u;
}
}  // namespace detail

// A fixed seed makes the following numbers repeatable.
inline void SetRandSeed(uint32_t seed) {
  detail::gRandState.Seed = seed;
  detail::gRandState.Seeded = true;
}
inline uint32_t RandSeed() { return detail::gRandState.Seed; }
// A new seed from the system's entropy.
inline void Randomize() { SetRandSeed(std::random_device{}()); }

// Uniform in 0 .. range - 1; 0 when range is not positive.
inline int32_t Random(int32_t range) {
  detail::NextRand();
  if (range <= 0) return 0;
  return static_cast<int32_t>(
      (static_cast<uint64_t>(detail::gRandState.Seed) * static_cast<uint32_t>(range)) >> 32);
}
// Uniform in [0, 1).
inline double Random() {
  detail::NextRand();
  return detail::gRandState.Seed / 4294967296.0;
}

}  // namespace rtl
