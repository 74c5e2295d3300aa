#pragma once
// A photograph-like A8R8G8B8 picture for the benchmarks: noise and fine detail on a few soft
// shapes, so filters and encoders see what a photograph gives them (gradients compress and
// filter far too easily).
#include <algorithm>
#include <cmath>
#include <random>

#include "imaging/Imaging.h"

namespace bench {

// Another seed gives other noise on the same shapes.
inline void MakePhoto(int w, int h, imaging::TImageData& img, unsigned seed = 7) {
  imaging::NewImage(w, h, imaging::ifA8R8G8B8, img);
  std::mt19937 rng(seed);
  auto* p = static_cast<uint8_t*>(img.Bits);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x, p += 4) {
      const double soft = 60 * std::sin(x * 0.0031) * std::cos(y * 0.0047);
      const double detail = 35 * std::sin(x * 0.37 + y * 0.11) * std::sin(y * 0.29 - x * 0.05);
      const int noise = static_cast<int>(rng() % 49) - 24;
      for (int c = 0; c < 3; ++c)
        p[c] = static_cast<uint8_t>(
            std::clamp(static_cast<int>(128 + soft * (c + 1) / 2 + detail * (3 - c) / 2) + noise, 0, 255));
      p[3] = 255;
    }
}

}  // namespace bench
