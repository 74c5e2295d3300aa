#pragma once
// Bounds on what a file may make the library allocate: a pixel limit for every picture a load
// creates (a process-wide setting with a sound default), and the check of what a header declares
// against what the data behind it can hold. Every codec calls these before it allocates.
#include <cstdint>

namespace imaging {

// 2^28 pixels (16384 x 16384): 1 GiB in 32 bits per pixel.
constexpr int64_t kDefaultMaxImagePixels = int64_t{1} << 28;

// The largest picture (width x height) a load may create; also the cap on all pages of one load.
int64_t GetMaxImagePixels();
// Sets it for the whole process (any thread); 0 or less restores the default.
void SetMaxImagePixels(int64_t pixels);
// The pixel memory one load of an animation may hold, whichever reader decodes it: the pixel
// limit in 32 bits per pixel, 1 GiB by default. Frames past it are left out.
int64_t GetMaxLoadBytes();
// What the frames of one load of an animation may spend on their bookkeeping beside their
// pixels (records, palettes, the headers of their pictures), 16 MiB by default: pixels scale with
// a picture, this is a fixed part of what a load takes. Millions of tiny frames end within it,
// while thousands of real frames fit it with room to spare.
constexpr int64_t kDefaultMaxFrameHoldingBytes = int64_t{16} << 20;
int64_t GetMaxFrameHoldingBytes();
// Sets it for the whole process; 0 or less restores the default.
void SetMaxFrameHoldingBytes(int64_t bytes);

// The frames one load of an animation keeps: a whole beginning whose pixel bytes (as the reader
// counts them) stay within the load budget and whose bookkeeping stays within
// GetMaxFrameHoldingBytes(). The first frame is always taken (the caller checks it against the
// pixel limit); once a frame is left out, so are all after it, and they are counted.
class TFrameBudget {
public:
  // What holding one frame costs the reader beside its pixel bytes: its records, measured.
  explicit TFrameBudget(int64_t holdingPerFrame);
  // Counts a frame of `bytes` when it fits, else leaves it out.
  bool Take(int64_t bytes);
  // A frame taken, dropped after all (its data could not be decoded).
  void Return(int64_t bytes);
  int64_t LeftOut() const { return FLeftOut; }

private:
  int64_t FHolding, FBudget, FHoldingBudget;
  int64_t FBytes = 0, FHeld = 0, FTaken = 0, FLeftOut = 0;
};

// Raises EImagingError "The picture of W x H pixels is larger than the limit of N pixels." when
// width x height (or a load's running total) is above the limit. Sizes of 0 or below pass (the
// codec's own creation error reports them).
void CheckImagePixels(int64_t width, int64_t height);
void CheckTotalPixels(int64_t totalPixels);

// Raises EImagingError "The file holds too little data for a picture of W x H pixels." when what
// the header declares (needed) is far beyond what the data can hold (canHold, in the same unit:
// bytes of stored samples, or pixels for run-length and compressed data). Truncated files within
// a factor of 8, and anything up to 64 Ki units, still load with the rest left zero.
void CheckDataHolds(int64_t needed, int64_t canHold, int64_t width, int64_t height);

// Whether data that can hold `canHold` units may stand for a picture that needs `needed`: the
// test of CheckDataHolds, for readers that report the refusal in their own words.
bool DataCanHold(int64_t needed, int64_t canHold);

// The most pixels `bytes` bytes of GIF image data can encode: an LZW code takes at least 3 bits
// and stands for at most 4096 pixels. Every GIF reader checks a screen or frame against it.
int64_t GifPixelsEncodable(int64_t bytes);

// a x b in 64 bits, INT64_MAX when it overflows (or for negative factors).
int64_t MulClamped(int64_t a, int64_t b);

}  // namespace imaging
