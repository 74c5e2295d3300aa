// Loading a GIF and decoding every frame, against giflib reading the same bytes from memory.
#include <gif_lib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "GiflibMemory.h"
#include "imaging/vcl/GifAnim.h"

namespace {

struct Frame {
  int w, h;
  std::vector<uint8_t> px;
};

// Builds a GIF in memory through giflib: one global 256-entry colour map, then each frame placed
// at 0,0 with no local map, written one row of indices at a time.
std::string Encode(int w, int h, const std::vector<Frame>& frames) {
  std::string out;
  int err = 0;
  GifFileType* g = vmbench::GifOpenStringWriter(out, err);
  std::vector<GifColorType> colors(256);
  // Entry i is (i, 255-i, i*7 cut to a byte); for i = 40 that gives (40, 215, 24), since 280 wraps
  // to 24.
  for (int i = 0; i < 256; ++i) colors[i] = {GifByteType(i), GifByteType(255 - i), GifByteType(i * 7)};
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  EGifPutScreenDesc(g, w, h, 8, 0, map);
  for (const Frame& f : frames) {
    EGifPutImageDesc(g, 0, 0, f.w, f.h, false, nullptr);
    for (int y = 0; y < f.h; ++y)
      EGifPutLine(g, const_cast<GifPixelType*>(f.px.data() + size_t(y) * f.w), f.w);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

// A picture with smooth areas and noise, like a reduced photograph.
Frame Picture(int w, int h, unsigned seed) {
  std::mt19937 rng(seed);
  // Each index is (x/8 + y/6)*3, plus 0 to 15 on about one pixel in five, cut to a byte; at x=16,
  // y=12 the base is (2+2)*3 = 12.
  Frame f{w, h, std::vector<uint8_t>(size_t(w) * h)};
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      f.px[size_t(y) * w + x] = uint8_t((x / 8 + y / 6) * 3 + (rng() % 5 == 0 ? rng() % 16 : 0));
  return f;
}

void Ours(const std::string& bytes) {
  {
    imaging::TGifAnimImage gif;
    rtl::TMemoryStream s;
    // The stream's position must go back to 0 before loading, because writing leaves it at the
    // end.
    s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
    s.SetPosition(0);
    gif.LoadFromStream(s);
    for (int i = 0; i < gif.Count(); ++i) {
      vcl::TBitmap& b = gif.GetFrame(i).Bitmap();
      // Reading the last row of every frame's bitmap makes each frame's decoded pixels get used.
      vmbench::Consume(b.ScanLine(b.Height() - 1), size_t(b.BytesPerLine()));
    }
  }
}

void Giflib(const std::string& bytes) {
  {
    vmbench::GifStringSource src{&bytes};
    int err = 0;
    GifFileType* g = vmbench::GifOpenStringReader(src, err);
    DGifSlurp(g);
    // giflib has already decoded every frame into SavedImages, so one byte per frame is enough to
    // use them.
    for (int i = 0; i < g->ImageCount; ++i) vmbench::Consume(g->SavedImages[i].RasterBits, 1);
    DGifCloseFile(g, &err);
  }
}

// The two alternate so that both see the same load on the machine; the fastest run of each counts.
void Compare(const char* name, const std::string& bytes) {
  // Both start far above any real time, so the first run of each sets the minimum.
  double ours = 1e9, reference = 1e9;
  for (int i = 0; i < 25; ++i) {
    ours = std::min(ours, vmbench::MedianMs(1, [&] { Ours(bytes); }));
    reference = std::min(reference, vmbench::MedianMs(1, [&] { Giflib(bytes); }));
  }
  vmbench::Report(name, ours, reference);
}

}  // namespace

int main() {
  const std::string still = Encode(1920, 1080, {Picture(1920, 1080, 1)});
  std::vector<Frame> frames;
  for (unsigned i = 0; i < 40; ++i) frames.push_back(Picture(480, 270, i));
  const std::string anim = Encode(480, 270, frames);
  Compare("GIF 1920x1080, one frame", still);
  Compare("GIF 480x270, 40 frames", anim);
  return 0;
}
