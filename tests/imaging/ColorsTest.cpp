/*
 * Checks the YCbCr and CMYK to RGB conversions against fixed expected values: 8-bit channels
 * through a table of cases, 16-bit channels through a few spot checks.
 */
#include <gtest/gtest.h>

#include <array>

#include "imaging/ImagingColors.h"

using namespace imaging;

TEST(ImagingColors, YCbCrToRgb) {
  struct Case {
    uint8_t y, cb, cr, r, g, b;
  } cases[] = {{128, 128, 128, 128, 128, 128}, {255, 128, 255, 255, 164, 255}, {0, 0, 0, 0, 135, 0}};
  for (const Case& c : cases) {
    uint8_t r, g, b;
    YCbCrToRGB(c.y, c.cb, c.cr, r, g, b);
    EXPECT_EQ((std::array{r, g, b}), (std::array{c.r, c.g, c.b}))
        << int(c.y) << "," << int(c.cb) << "," << int(c.cr);
  }
  // The 16-bit variant is checked only on red and blue for the bright input, while mid-grey input
  // must come back unchanged on all three channels.
  uint16_t r, g, b;
  YCbCrToRGB16(65535, 32768, 65535, r, g, b);
  EXPECT_EQ(r, 65535);
  EXPECT_EQ(b, 65535);
  YCbCrToRGB16(32768, 32768, 32768, r, g, b);
  EXPECT_EQ((std::array{r, g, b}), (std::array<uint16_t, 3>{32768, 32768, 32768}));
}

TEST(ImagingColors, CmykToRgb) {
  struct Case {
    uint8_t c, m, y, k, r, g, b;
  } cases[] = {{0, 0, 0, 0, 255, 255, 255},
               {0, 0, 0, 255, 0, 0, 0},
               {255, 0, 0, 0, 0, 255, 255},
               {100, 0, 0, 128, 77, 127, 127}};
  for (const Case& c : cases) {
    uint8_t r, g, b;
    CMYKToRGB(c.c, c.m, c.y, c.k, r, g, b);
    EXPECT_EQ((std::array{r, g, b}), (std::array{c.r, c.g, c.b}));
  }
  // A key of 32768 with no ink gives equal grey channels of 32767 each.
  uint16_t r, g, b;
  CMYKToRGB16(0, 0, 0, 32768, r, g, b);
  EXPECT_EQ((std::array{r, g, b}), (std::array<uint16_t, 3>{32767, 32767, 32767}));
}
