// Encoding and writing a 40-frame animation from 8-bit bitmaps, against giflib encoding the same
// indices with the same tables (a global one, then a table of its own for every later frame, as
// our writer lays the file out).
#include <gif_lib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "BenchCommon.h"
#include "GiflibMemory.h"
#include "imaging/vcl/GifAnim.h"

namespace {

constexpr int kW = 480, kH = 270, kFrames = 40;

std::vector<vcl::TPaletteEntry> Palette() {
  std::vector<vcl::TPaletteEntry> p(256);
  for (int i = 0; i < 256; ++i) p[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 7), 0};
  return p;
}

// Smooth areas and noise, like a reduced photograph.
std::vector<uint8_t> Picture(unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> px(size_t(kW) * kH);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x)
      px[size_t(y) * kW + x] = uint8_t((x / 8 + y / 6 + seed) * 3 + (rng() % 5 == 0 ? rng() % 16 : 0));
  return px;
}

size_t Ours(const std::vector<std::unique_ptr<vcl::TBitmap>>& bitmaps) {
  imaging::TGifAnimImage gif;
  for (const auto& b : bitmaps) {
    const int i = gif.AddFrame(b.get());
    gif.GetFrame(i).SetAnimateInterval(100);
  }
  gif.SetLooping(true);
  gif.SetRepeatCount(0);
  rtl::TMemoryStream s;
  gif.SaveToStream(s);
  return size_t(s.Size());
}

size_t Giflib(const std::vector<std::vector<uint8_t>>& frames) {
  // Room for the whole file, so that the reference spends no time growing it.
  std::string out;
  out.reserve(size_t(kW) * kH * kFrames * 3 / 2);
  int err = 0;
  GifFileType* g = vmbench::GifOpenStringWriter(out, err);
  std::vector<GifColorType> colors(256);
  const auto pal = Palette();
  for (int i = 0; i < 256; ++i) colors[i] = {pal[i].peRed, pal[i].peGreen, pal[i].peBlue};
  ColorMapObject* map = GifMakeMapObject(256, colors.data());
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, kW, kH, 8, 0, map);
  const unsigned char loop[3] = {1, 0, 0};
  EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
  EGifPutExtensionBlock(g, 11, "NETSCAPE2.0");
  EGifPutExtensionBlock(g, 3, loop);
  EGifPutExtensionTrailer(g);
  for (size_t i = 0; i < frames.size(); ++i) {
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 10, NO_TRANSPARENT_COLOR};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, 0, 0, kW, kH, false, i == 0 ? nullptr : map);
    for (int y = 0; y < kH; ++y)
      EGifPutLine(g, const_cast<GifPixelType*>(frames[i].data() + size_t(y) * kW), kW);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out.size();
}

}  // namespace

int main() {
  std::vector<std::vector<uint8_t>> frames;
  std::vector<std::unique_ptr<vcl::TBitmap>> bitmaps;
  const auto palette = Palette();
  for (unsigned i = 0; i < kFrames; ++i) {
    frames.push_back(Picture(i));
    auto b = std::make_unique<vcl::TBitmap>();
    b->SetPixelFormat(vcl::pf8bit);
    b->SetSize(kW, kH);
    b->SetPalette(palette);
    for (int y = 0; y < kH; ++y) std::memcpy(b->ScanLine(y), frames.back().data() + size_t(y) * kW, kW);
    bitmaps.push_back(std::move(b));
  }
  // The two alternate so that both see the same load on the machine; the fastest run of each counts.
  double ours = 1e9, reference = 1e9;
  size_t oursBytes = 0, referenceBytes = 0;
  for (int i = 0; i < 15; ++i) {
    ours = std::min(ours, vmbench::MedianMs(1, [&] { oursBytes = Ours(bitmaps); }));
    reference = std::min(reference, vmbench::MedianMs(1, [&] { referenceBytes = Giflib(frames); }));
  }
  vmbench::Report("GIF encode 480x270, 40 frames", ours, reference);
  std::printf("%-44s ours %9zu B   reference %9zu B\n", "  file size", oursBytes, referenceBytes);
  return 0;
}
