// Small files that other programs wrote (tests/data/imaging/README.md says how), loaded through
// the registry by content: each once loaded as a wrong picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "CodecTestUtil.h"
#include "TestEnv.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"

using namespace imaging;

namespace {

struct ForeignFile {
  const char* name;
  TImageFormat format;
  int32_t width, height;
  int32_t x, y;   // a pixel to look at
  uint32_t argb;  // its expected colour
  int tolerance;  // per channel
};

int Distance(uint32_t a, uint32_t b) {
  int worst = 0;
  for (int k = 0; k < 32; k += 8)
    worst = std::max(worst, std::abs(static_cast<int>((a >> k) & 255) - static_cast<int>((b >> k) & 255)));
  return worst;
}

TEST(ImagingForeignFiles, LoadAsTheirWritersMeantThem) {
  const ForeignFile files[] = {
      // Unassociated alpha in tiles or separate planes keeps its colours exactly.
      {"tiled-unassoc.tif", ifA8R8G8B8, 16, 16, 15, 15, 0x80C86432, 0},
      {"planar-unassoc.tif", ifA8R8G8B8, 4, 2, 3, 1, 0x80C86432, 0},
      // Associated alpha is divided out again (the file holds 100, 50, 25).
      {"strip-assoc.tif", ifA8R8G8B8, 4, 2, 3, 1, 0x80C86432, 1},
      {"tiled-assoc.tif", ifA8R8G8B8, 16, 16, 7, 9, 0x80C86432, 1},
      {"float-rgb.tif", ifR32G32B32F, 2, 2, 1, 1, 0xFFFF8000, 0},
      {"red-over-blue.pfm", ifB32G32R32F, 1, 2, 0, 0, 0xFFFF0000, 0},
      {"red-over-blue.pfm", ifB32G32R32F, 1, 2, 0, 1, 0xFF0000FF, 0},
      {"rgba-4-planes.pcx", ifA8R8G8B8, 2, 2, 1, 1, 0x80C86432, 0},
      {"odd-size-dxt1.dds", ifA8R8G8B8, 6, 5, 5, 4, 0xFFFF0000, 0},
  };
  InitializeImaging();
  for (const ForeignFile& f : files) {
    SCOPED_TRACE(f.name);
    TImageData img;
    ASSERT_TRUE(LoadImageFromFile(std::string(VM_TEST_DATA_DIR) + "/imaging/" + f.name, img));
    EXPECT_EQ(img.Format, f.format);
    EXPECT_EQ(img.Width, f.width);
    EXPECT_EQ(img.Height, f.height);
    if (img.Width == f.width && img.Height == f.height) {
      const uint32_t got = GetImagePixel32(img, f.x, f.y).Color;
      EXPECT_LE(Distance(got, f.argb), f.tolerance) << std::hex << got;
    }
    FreeImage(img);
  }
  FinalizeImaging();
}

}  // namespace
