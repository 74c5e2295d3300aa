// Right-angle rotations and flips of the 32-bit bitmap.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "GR32.h"
#include "GR32_Memory.h"
#include "GR32_Parallel.h"
#include "rtl/Exceptions.h"
#include "rtl/Format.h"

namespace gr32 {

namespace {

// Side of the square tiles, in pixels, that the quarter turn copies one at a time; with 4-byte
// pixels a 64 x 64 tile is 16 KiB on each side.
constexpr int kTile = 64;

TColor32* NewPixels(int width, int height) { return detail::AllocatePixels(width, height, false); }

// A quarter turn of w x h pixels into h x w; clockwise or not. Tiles keep both sides in cache.
void Quarter(const TColor32* src, int w, int h, TColor32* dst, bool clockwise) {
  int dw = h;                              // target width
  // Each ParallelFor index is one band of kTile target rows. For example, w = 130 gives 3 bands of
  // 64, 64 and 2 rows. The pixel count w * h is passed along as the amount of work.
  int tileRows = (w + kTile - 1) / kTile;  // target rows are source columns
  detail::ParallelFor(tileRows, int64_t(w) * h, [&](int t0, int t1) {
    for (int ty = t0; ty < t1; ++ty) {
      // y1 clamps the last band, so a width that is not a multiple of kTile never runs past target
      // row w - 1.
      int y0 = ty * kTile, y1 = std::min(w, y0 + kTile);  // target rows
      for (int x0 = 0; x0 < dw; x0 += kTile) {
        int x1 = std::min(dw, x0 + kTile);  // target columns
        for (int y = y0; y < y1; ++y) {
          TColor32* out = dst + size_t(y) * dw;
          if (clockwise) {
            // target (x, y) = source (y, h - 1 - x)
            for (int x = x0; x < x1; ++x) out[x] = src[size_t(h - 1 - x) * w + y];
          } else {
            // target (x, y) = source (w - 1 - y, x)
            int sx = w - 1 - y;
            // Counter-clockwise, each target row reads one source column from top to bottom, so
            // the reads stride by w.
            for (int x = x0; x < x1; ++x) out[x] = src[size_t(x) * w + sx];
          }
        }
      }
    }
  });
}

}  // namespace

// A quarter turn swaps the sides, so it always fills a fresh FHeight x FWidth buffer. Turning a
// bitmap into itself is routed to the in-place overload, which does the same into its own pixels.
void TBitmap32::Rotate90(TBitmap32& dst) const {
  if (&dst == this) {
    const_cast<TBitmap32*>(this)->Rotate90();
    return;
  }
  TColor32* bits = NewPixels(FHeight, FWidth);
  FlushCanvas();
  Quarter(FBits, FWidth, FHeight, bits, true);
  // Adopt receives width FHeight and height FWidth, so dst ends up with the sides swapped.
  dst.Adopt(bits, FHeight, FWidth);
  dst.Changed();
}

void TBitmap32::Rotate270(TBitmap32& dst) const {
  if (&dst == this) {
    const_cast<TBitmap32*>(this)->Rotate270();
    return;
  }
  TColor32* bits = NewPixels(FHeight, FWidth);
  FlushCanvas();
  Quarter(FBits, FWidth, FHeight, bits, false);
  dst.Adopt(bits, FHeight, FWidth);
  dst.Changed();
}

void TBitmap32::Rotate90() {
  TColor32* bits = NewPixels(FHeight, FWidth);
  FlushCanvas();
  Quarter(FBits, FWidth, FHeight, bits, true);
  Adopt(bits, FHeight, FWidth);
  Changed();
}

void TBitmap32::Rotate270() {
  TColor32* bits = NewPixels(FHeight, FWidth);
  FlushCanvas();
  Quarter(FBits, FWidth, FHeight, bits, false);
  Adopt(bits, FHeight, FWidth);
  Changed();
}

void TBitmap32::Rotate180() {
  FlushCanvas();
  size_t n = size_t(FWidth) * FHeight;
  // Swap pixel i with pixel n - 1 - i, in bands.
  detail::ParallelFor(FHeight / 2 + 1, int64_t(n), [&](int b0, int b1) {
    size_t half = n / 2;
    size_t from = std::min(half, size_t(b0) * FWidth), to = std::min(half, size_t(b1) * FWidth);
    for (size_t i = from; i < to; ++i) std::swap(FBits[i], FBits[n - 1 - i]);
  });
  Changed();
}

void TBitmap32::Rotate180(TBitmap32& dst) const {
  if (&dst == this) {
    const_cast<TBitmap32*>(this)->Rotate180();
    return;
  }
  size_t n = size_t(FWidth) * FHeight;
  TColor32* bits = NewPixels(FWidth, FHeight);
  FlushCanvas();
  // Target row y is source row FHeight - 1 - y written backwards, which together turn the image
  // half a turn.
  detail::ParallelFor(FHeight, int64_t(n), [&](int r0, int r1) {
    for (int y = r0; y < r1; ++y) {
      const TColor32* s = FBits + size_t(FHeight - 1 - y) * FWidth;
      std::reverse_copy(s, s + FWidth, bits + size_t(y) * FWidth);
    }
  });
  dst.Adopt(bits, FWidth, FHeight);
  dst.Changed();
}

void TBitmap32::FlipHorz() {
  FlushCanvas();
  detail::ParallelFor(FHeight, int64_t(FWidth) * FHeight, [&](int r0, int r1) {
    // Rows are reversed independently of each other, so any split into bands gives the same
    // result.
    for (int y = r0; y < r1; ++y) std::reverse(FBits + size_t(y) * FWidth, FBits + size_t(y + 1) * FWidth);
  });
  Changed();
}

void TBitmap32::FlipHorz(TBitmap32& dst) const {
  if (&dst == this) {
    const_cast<TBitmap32*>(this)->FlipHorz();
    return;
  }
  TColor32* bits = NewPixels(FWidth, FHeight);
  FlushCanvas();
  detail::ParallelFor(FHeight, int64_t(FWidth) * FHeight, [&](int r0, int r1) {
    for (int y = r0; y < r1; ++y) {
      const TColor32* s = FBits + size_t(y) * FWidth;
      std::reverse_copy(s, s + FWidth, bits + size_t(y) * FWidth);
    }
  });
  dst.Adopt(bits, FWidth, FHeight);
  dst.Changed();
}

void TBitmap32::FlipVert() {
  FlushCanvas();
  // Only FHeight / 2 row pairs are swapped. An odd height leaves the middle row in place; height 5
  // swaps rows 0 with 4 and 1 with 3.
  detail::ParallelFor(FHeight / 2, int64_t(FWidth) * FHeight, [&](int r0, int r1) {
    for (int y = r0; y < r1; ++y)
      std::swap_ranges(FBits + size_t(y) * FWidth, FBits + size_t(y + 1) * FWidth,
                       FBits + size_t(FHeight - 1 - y) * FWidth);
  });
  Changed();
}

void TBitmap32::FlipVert(TBitmap32& dst) const {
  if (&dst == this) {
    const_cast<TBitmap32*>(this)->FlipVert();
    return;
  }
  TColor32* bits = NewPixels(FWidth, FHeight);
  FlushCanvas();
  detail::ParallelFor(FHeight, int64_t(FWidth) * FHeight, [&](int r0, int r1) {
    for (int y = r0; y < r1; ++y)
      std::memcpy(bits + size_t(y) * FWidth, FBits + size_t(FHeight - 1 - y) * FWidth, size_t(FWidth) * 4);
  });
  dst.Adopt(bits, FWidth, FHeight);
  dst.Changed();
}

}  // namespace gr32
