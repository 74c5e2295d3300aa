#pragma once
// How a drawn row of source pixels lands on the target: the source's draw mode, applied alike by
// the block transfer and by every resampler.
#include <cstring>

#include "GR32.h"

namespace gr32::detail {

struct Combiner {
  TDrawMode op;
  uint8_t master;
  TCombineMode mode;
  TColor32 key;
  const TPixelCombineEvent* callBack;

  // The source's draw mode, master alpha, combine mode and outer colour, with its callback.
  static Combiner Of(const TBitmap32& src, TDrawMode op, const TPixelCombineEvent& callBack) {
    return {op, src.MasterAlpha(), src.CombineMode(), src.OuterColor(), &callBack};
  }

  // n source pixels f onto n target pixels b.
  void Row(TColor32* b, const TColor32* f, int n) const {
    switch (op) {
      case dmOpaque:
        std::memcpy(b, f, size_t(n) * 4);
        break;
      case dmBlend:
        for (int x = 0; x < n; ++x) b[x] = BlendPixel(f[x], b[x], master, mode);
        break;
      case dmTransparent:
        for (int x = 0; x < n; ++x)
          if (f[x] != key) b[x] = f[x];
        break;
      case dmCustom:
        if (*callBack)
          for (int x = 0; x < n; ++x) (*callBack)(f[x], b[x], master);
        else
          std::memcpy(b, f, size_t(n) * 4);
        break;
    }
  }
};

}  // namespace gr32::detail
