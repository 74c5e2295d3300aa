// Any bytes open as a GDI+ bitmap or fail with a status: every frame that selects is decoded,
// read, locked, drawn into a bitmap's memory and saved as BMP, which must open again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "gdiplus_flat/GdiPlusFlat.h"
#include "rtl/Streams.h"

using namespace gdip;

namespace {

// The encoder class ID passed to GdipSaveImageToStream, picking the BMP encoder whose output the
// round trip below must reopen.
const CLSID kBmpEncoder = {0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}};

// Works on the frame currently selected: reading the bottom-right pixel makes the frame decode,
// then it locks the whole frame as 32-bit ARGB, draws it scaled into a 16×16 bitmap, saves it as
// BMP and reopens that, aborting when either of the last two fails.
void Exercise(GpImage* img) {
  auto* bmp = reinterpret_cast<GpBitmap*>(img);
  uint32_t w = 0, h = 0;
  if (GdipGetImageWidth(img, &w) != Ok || GdipGetImageHeight(img, &h) != Ok) return;
  ARGB c = 0;
  if (GdipBitmapGetPixel(bmp, int(w - 1), int(h - 1), &c) != Ok) return;  // decodes the frame
  Rect r{0, 0, int(w), int(h)};
  BitmapData d{};
  if (GdipBitmapLockBits(bmp, &r, ImageLockModeRead, PixelFormat32bppARGB, &d) == Ok) {
    // Reads the first byte of the bottom-right pixel: Stride*(h-1)+4*(w-1), for w=3, h=2 and a
    // stride of 12 that is 12+8=20. The volatile keeps the read from being dropped, so a short
    // buffer shows as an over-read.
    volatile uint8_t sink = static_cast<uint8_t*>(d.Scan0)[size_t(d.Stride) * (h - 1) + 4 * (w - 1)];
    (void)sink;
    GdipBitmapUnlockBits(bmp, &d);
  }
  // Drawn small, scaled, into a bitmap over memory of our own.
  std::vector<uint32_t> px(16 * 16);
  GpBitmap* target = nullptr;
  // A stride of 64 is 16 pixels of 4 bytes, and px holds 256 words, so the rows GDI+ writes stay
  // inside px. The target is disposed before px goes out of scope.
  if (GdipCreateBitmapFromScan0(16, 16, 64, PixelFormat32bppRGB, reinterpret_cast<uint8_t*>(px.data()),
                                &target) == Ok) {
    GpGraphics* g = nullptr;
    if (GdipGetImageGraphicsContext(reinterpret_cast<GpImage*>(target), &g) == Ok) {
      GdipDrawImageRectRectI(g, img, 0, 0, 16, 16, 0, 0, int(w), int(h), UnitPixel, nullptr, nullptr,
                             nullptr);
      GdipDeleteGraphics(g);
    }
    GdipDisposeImage(reinterpret_cast<GpImage*>(target));
  }
  rtl::TMemoryStream ms;
  if (GdipSaveImageToStream(img, &ms, &kBmpEncoder, nullptr) != Ok) {
    std::fprintf(stderr, "a decoded frame did not save as BMP\n");
    std::abort();
  }
  ms.SetPosition(0);
  GpBitmap* back = nullptr;
  if (GdipCreateBitmapFromStream(&ms, &back) != Ok) {
    std::fprintf(stderr, "the BMP written did not open\n");
    std::abort();
  }
  GdipDisposeImage(reinterpret_cast<GpImage*>(back));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // GDI+ is started on the first input only and stays up for the rest of the process.
  static uintptr_t token = [] {
    uintptr_t t = 0;
    GdiplusStartupInput in;
    GdiplusStartup(&t, &in, nullptr);
    return t;
  }();
  (void)token;
  rtl::TMemoryStream in;
  // Copied into a memory stream and rewound, so the bitmap reads from offset 0.
  in.WriteBuffer(data, int64_t(size));
  in.SetPosition(0);
  GpBitmap* bmp = nullptr;
  if (GdipCreateBitmapFromStream(&in, &bmp) != Ok) return 0;
  auto* img = reinterpret_cast<GpImage*>(bmp);
  GUID dim{};
  uint32_t frames = 0;
  // Only the first frame dimension is asked for. At most four frames are exercised, and a frame
  // whose selection fails is skipped.
  if (GdipImageGetFrameDimensionsList(img, &dim, 1) == Ok &&
      GdipImageGetFrameCount(img, &dim, &frames) == Ok) {
    for (uint32_t f = 0; f < frames && f < 4; ++f)
      if (GdipImageSelectActiveFrame(img, &dim, f) == Ok) Exercise(img);
  }
  GdipDisposeImage(img);
  return 0;
}
