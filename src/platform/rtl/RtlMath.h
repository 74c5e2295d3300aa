#pragma once
// Rounding to the nearest integer, halves to the even neighbour: many rounded halves do not drift.
#include <cfenv>
#include <cmath>
#include <cstdint>

namespace rtl {

inline int64_t Round(double v) {
  // nearbyint honours the current rounding mode; the process keeps the default (to nearest, ties to even).
  return static_cast<int64_t>(std::nearbyint(v));
}
inline int64_t Round(long double v) { return static_cast<int64_t>(std::nearbyintl(v)); }
inline int64_t Round(float v) { return static_cast<int64_t>(std::nearbyintf(v)); }

inline int64_t Trunc(double v) { return static_cast<int64_t>(std::trunc(v)); }
inline int64_t Ceil(double v) { return static_cast<int64_t>(std::ceil(v)); }
inline int64_t Floor(double v) { return static_cast<int64_t>(std::floor(v)); }

template <class T>
constexpr T Min(T a, T b) {
  return b < a ? b : a;
}
template <class T>
constexpr T Max(T a, T b) {
  return a < b ? b : a;
}
template <class T>
constexpr T EnsureRange(T v, T lo, T hi) {
  return v < lo ? lo : (hi < v ? hi : v);
}

}  // namespace rtl
