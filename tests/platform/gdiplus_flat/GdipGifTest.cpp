// GIF through the GDI+ layer: the frames' delays and the loop count as property items.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "gdiplus_flat/GdiPlusFlat.h"

using namespace gdip;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends giflib's output to the Bytes given as UserData to EGifOpen.
int Write(GifFileType* g, const GifByteType* b, int n) {
  static_cast<Bytes*>(g->UserData)->insert(static_cast<Bytes*>(g->UserData)->end(), b, b + n);
  return n;
}

// Frames of 2 x 2 with those delays (hundredths of a second; -1: no control block), and a
// NETSCAPE loop count when loops >= 0.
Bytes MakeGif(const std::vector<int>& delays, int loops) {
  Bytes out;
  int err = 0;
  GifFileType* g = EGifOpen(&out, Write, &err);
  GifColorType colours[2] = {{0, 0, 0}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(2, colours);
  EGifSetGifVersion(g, true);
  // A 2 x 2 screen with 1-bit colour resolution and the two-entry map.
  EGifPutScreenDesc(g, 2, 2, 1, 0, map);
  if (loops >= 0) {
    const GifByteType app[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
    // Sub-block id 1, then the loop count low byte first: loops 3 gives {1, 3, 0}. 0 is the "for
    // ever" case.
    const GifByteType sub[] = {1, GifByteType(loops & 0xFF), GifByteType(loops >> 8)};
    // The NETSCAPE block is written once, before the first frame.
    EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(g, sizeof app, app);
    EGifPutExtensionBlock(g, sizeof sub, sub);
    EGifPutExtensionTrailer(g);
  }
  for (int delay : delays) {
    if (delay >= 0) {
      // No transparent colour, so only the delay matters.
      GraphicsControlBlock gcb{DISPOSE_DO_NOT, false, delay, NO_TRANSPARENT_COLOR};
      GifByteType ext[4];
      const size_t n = EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, int(n), ext);
    }
    EGifPutImageDesc(g, 0, 0, 2, 2, false, nullptr);
    // Every row is black then white.
    GifPixelType line[2] = {0, 1};
    for (int y = 0; y < 2; ++y) EGifPutLine(g, line, 2);
  }
  EGifCloseFile(g, &err);
  GifFreeMapObject(map);
  return out;
}

class FlatGif : public ::testing::Test {
protected:
  // Each test starts GDI+ and shuts it down in TearDown with the same token.
  void SetUp() override {
    GdiplusStartupInput in;
    ASSERT_EQ(GdiplusStartup(&token, &in, nullptr), Ok);
  }
  void TearDown() override { GdiplusShutdown(token); }
  uintptr_t token = 0;
};

// The item's type and values, or an empty list with PropertyNotFound.
std::pair<uint16_t, std::vector<uint32_t>> Item(GpImage* image, PROPID id, GpStatus& status) {
  uint32_t size = 0;
  // Two calls: the first gets the item's size, the second fills a buffer of that size. The item
  // header and its value live together, and buffer must stay alive while value is read.
  status = GdipGetPropertyItemSize(image, id, &size);
  if (status != Ok) return {};
  std::vector<uint8_t> buffer(size);
  auto* item = reinterpret_cast<PropertyItem*>(buffer.data());
  status = GdipGetPropertyItem(image, id, size, item);
  if (status != Ok) return {};
  std::vector<uint32_t> values;
  const auto* v = static_cast<const uint8_t*>(item->value);
  // Shorts are 2 bytes and everything else is read as 4. A Long delay item for 3 frames has length
  // 12, which gives 3 values.
  const uint32_t width = item->type == PropertyTagTypeShort ? 2 : 4;
  // A trailing partial value is dropped.
  for (uint32_t at = 0; at + width <= item->length; at += width) {
    uint32_t x = 0;
    // x starts at 0, so a 2-byte short fills only its low bytes.
    std::memcpy(&x, v + at, width);
    values.push_back(x);
  }
  return {item->type, values};
}

TEST_F(FlatGif, FrameDelaysAndTheLoopCountAreItsPropertyItems) {
  const struct {
    const char* name;
    Bytes file;
    std::vector<uint32_t> delays;
    int loops;  // -1: no item
  } cases[] = {
      {"three frames, three loops", MakeGif({10, 25, 0}, 3), {10, 25, 0}, 3},
      {"for ever", MakeGif({7, 7}, 0), {7, 7}, 0},
      {"a frame with no control block, no loop count", MakeGif({-1, 40}, -1), {0, 40}, -1},
  };
  const std::string dir = vmtest::MakeTempDir("gdipgif");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GpBitmap* b = nullptr;
    // Every case reuses a.gif, so the PropertyNotFound check below also catches a loop count left
    // over from the previous case.
    const std::string path = vmtest::WriteFile(dir + "a.gif", std::string(c.file.begin(), c.file.end()));
    ASSERT_EQ(GdipCreateBitmapFromFile(path.c_str(), &b), Ok);
    GpImage* image = reinterpret_cast<GpImage*>(b);
    uint32_t frames = 0;
    GdipImageGetFrameCount(image, &FrameDimensionTime, &frames);
    EXPECT_EQ(frames, c.delays.size());
    // Preset to a failure, so an Ok can only come from Item.
    GpStatus st = GenericError;
    auto [type, delays] = Item(image, PropertyTagFrameDelay, st);
    EXPECT_EQ(st, Ok);
    EXPECT_EQ(type, PropertyTagTypeLong);
    EXPECT_EQ(delays, c.delays);
    auto [loopType, loops] = Item(image, PropertyTagLoopCount, st);
    if (c.loops < 0) {
      EXPECT_EQ(st, PropertyNotFound) << "no loop count left from the file before";
    } else {
      EXPECT_EQ(loopType, PropertyTagTypeShort);
      EXPECT_EQ(loops, std::vector<uint32_t>{uint32_t(c.loops)});
    }
    // Selecting another frame and cloning keep them.
    EXPECT_EQ(GdipImageSelectActiveFrame(image, &FrameDimensionTime, 1), Ok);
    GpImage* clone = nullptr;
    ASSERT_EQ(GdipCloneImage(image, &clone), Ok);
    // A clone made after switching to frame 1 must still carry every frame's delay.
    EXPECT_EQ(Item(clone, PropertyTagFrameDelay, st).second, c.delays);
    GdipDisposeImage(clone);
    GdipDisposeImage(image);
  }
}

}  // namespace
