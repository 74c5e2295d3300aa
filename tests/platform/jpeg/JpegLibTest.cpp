// The JPEG module: encoding and decoding round trips, scaled decoding into a caller's rows,
// the error rules (libjpeg's errors, a caller's exceptions, early ends) and lossless turns.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "jpeg/JpegLib.h"

using namespace platform::jpeg;

namespace {

using Bytes = std::vector<uint8_t>;

// BGRX rows of one colour with a distinct left half, so that turns and scales are told apart.
Bytes Halves(uint32_t w, uint32_t h) {
  Bytes p(size_t(w) * h * 4);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t(y) * w + x) * 4];
      const bool left = x < w / 2;
      q[0] = left ? 200 : 30;  // blue
      q[1] = 90;
      q[2] = left ? 20 : 220;  // red
      q[3] = 0;
    }
  return p;
}

Bytes Encode(uint32_t w, uint32_t h, const Bytes& bgrx, const TEncodeOptions& o = {}) {
  Bytes out;
  TEncoder e(out);
  e.Start(w, h, TPixelLayout::BGRX, o);
  e.WriteRows(bgrx.data(), ptrdiff_t(w) * 4, h);
  e.Finish();
  return out;
}

struct Thrown : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace

TEST(JpegLib, ScaledDecodesWriteStraightIntoTheCallersRows) {
  const uint32_t w = 64, h = 40;
  const Bytes file = Encode(w, h, Halves(w, h), {.Quality = 95});
  struct Case {
    unsigned num, denom;
    uint32_t width, height;
  } cases[] = {{1, 1, 64, 40}, {1, 2, 32, 20}, {1, 4, 16, 10}, {1, 8, 8, 5}, {3, 8, 24, 15}};
  for (const Case& c : cases) {
    TDecoder d(file.data(), file.size());
    const THeader& header = d.ReadHeader();
    EXPECT_EQ(header.Width, w);
    EXPECT_EQ(header.Space, TColorSpace::YCbCr);
    EXPECT_EQ(header.NaturalOutput, TPixelLayout::RGB);
    d.SetOutput(TPixelLayout::BGRX);
    d.SetScale(c.num, c.denom);
    const TSize size = d.OutputSize();
    ASSERT_EQ(size.Width, c.width) << c.denom;
    ASSERT_EQ(size.Height, c.height) << c.denom;
    // Rows with a gap after each: the gap is never written.
    const ptrdiff_t stride = ptrdiff_t(size.Width) * 4 + 12;
    Bytes rows(size_t(stride) * size.Height, 0xAB);
    d.Start();
    EXPECT_EQ(d.ReadRows(rows.data(), stride, 3), 3u);
    EXPECT_EQ(d.ReadRows(rows.data(), stride), size.Height - 3);
    d.Finish();
    EXPECT_EQ(d.Warnings(), 0);
    for (uint32_t y = 0; y < size.Height; ++y) {
      const uint8_t* row = rows.data() + ptrdiff_t(y) * stride;
      EXPECT_NEAR(row[0], 200, 6) << c.denom;                         // blue of the left half
      EXPECT_NEAR(row[(size.Width - 1) * 4 + 2], 220, 6) << c.denom;  // red of the right half
      EXPECT_EQ(row[3], 255);                                         // the X byte is opaque
      EXPECT_EQ(row[size.Width * 4], 0xAB);
      EXPECT_EQ(row[stride - 1], 0xAB);
    }
  }
}

TEST(JpegLib, EncoderOptionsReachTheFile) {
  const Bytes pixels = Halves(16, 16);
  const Bytes plain = Encode(16, 16, pixels);
  TEncodeOptions o;
  o.Progressive = true;
  o.DensityUnit = 1;
  o.XDensity = 300;
  o.YDensity = 150;
  o.HSampling = 1;
  o.VSampling = 1;
  const Bytes tuned = Encode(16, 16, pixels, o);
  TDecoder d(tuned.data(), tuned.size());
  const THeader& h = d.ReadHeader();
  EXPECT_TRUE(h.Progressive);
  EXPECT_TRUE(h.Jfif);
  EXPECT_EQ(h.DensityUnit, 1);
  EXPECT_EQ(h.XDensity, 300);
  EXPECT_EQ(h.YDensity, 150);
  EXPECT_EQ(h.HSampling, 1);
  EXPECT_EQ(h.VSampling, 1);
  TDecoder p(plain.data(), plain.size());
  EXPECT_EQ(p.ReadHeader().HSampling, 2);
  EXPECT_FALSE(p.Header().Progressive);

  // A segment written after the header comes right after the JFIF marker.
  Bytes out;
  TEncoder e(out);
  e.Start(16, 16, TPixelLayout::BGRX, {});
  const uint8_t note[] = {'h', 'i'};
  e.WriteMarker(0xE1, note, sizeof note);
  e.WriteRows(pixels.data(), 64, 16);
  e.Finish();
  const Bytes app1 = {0xFF, 0xE1, 0x00, 0x04, 'h', 'i'};
  EXPECT_NE(std::search(out.begin(), out.end(), app1.begin(), app1.end()), out.end());

  // A grey file from colour rows.
  o = {};
  o.GrayFile = true;
  const Bytes grey = Encode(16, 16, pixels, o);
  TDecoder g(grey.data(), grey.size());
  EXPECT_EQ(g.ReadHeader().Space, TColorSpace::Gray);
  EXPECT_EQ(g.Header().Components, 1);
}

TEST(JpegLib, CmykFilesDecodeToColoursOrToTheirInks) {
  // Inks of cyan and of black, 8 x 8 each, as libjpeg stores them (Adobe: 255 - ink).
  Bytes inks;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const bool cyan = x < 8;
      const uint8_t pixel[4] = {uint8_t(cyan ? 0 : 255), 255, 255, uint8_t(cyan ? 255 : 0)};
      inks.insert(inks.end(), pixel, pixel + 4);
    }
  Bytes file;
  TEncoder e(file);
  e.Start(16, 8, TPixelLayout::CMYK, {.Quality = 100, .HSampling = 1, .VSampling = 1});
  e.WriteRows(inks.data(), 64, 8);
  e.Finish();

  TDecoder d(file.data(), file.size());
  const THeader& h = d.ReadHeader();
  EXPECT_TRUE(h.Space == TColorSpace::CMYK || h.Space == TColorSpace::YCCK);
  EXPECT_TRUE(h.Adobe);
  d.SetOutput(TPixelLayout::BGR);
  d.Start();
  Bytes bgr(16 * 3 * 8);
  d.ReadRows(bgr.data(), 16 * 3);
  d.Finish();
  // Cyan: no red; black: nothing.
  EXPECT_NEAR(bgr[0], 255, 3);
  EXPECT_NEAR(bgr[1], 255, 3);
  EXPECT_NEAR(bgr[2], 0, 3);
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(bgr[15 * 3 + c], 0, 3);

  TDecoder raw(file.data(), file.size());
  raw.ReadHeader();
  raw.SetOutput(TPixelLayout::CMYK);
  raw.Start();
  Bytes back(16 * 4 * 8);
  raw.ReadRows(back.data(), 64);
  EXPECT_NEAR(back[0], 0, 3);
  EXPECT_NEAR(back[3], 255, 3);
}

TEST(JpegLib, ErrorsComeOutAfterTheLibraryCall) {
  // libjpeg's own error, with its code and text.
  const uint8_t junk[] = {0x89, 'P', 'N', 'G', 0, 0, 0, 0};
  TDecoder bad(junk, sizeof junk);
  try {
    bad.ReadHeader();
    FAIL() << "no error";
  } catch (const EJpegError& e) {
    EXPECT_EQ(e.Kind(), TErrorKind::Library);
    EXPECT_NE(e.Code(), 0);
    EXPECT_EQ(e.Message().rfind("JPEG Error ", 0), 0u) << e.Message();
    EXPECT_NE(e.Text().find("Not a JPEG file"), std::string::npos) << e.Text();
  }
  // Once failed, the decoder refuses further calls instead of going on with a broken state.
  EXPECT_THROW(bad.Start(), EJpegError);

  // A reader's and a writer's exception come out as they were thrown.
  const Bytes file = Encode(16, 16, Halves(16, 16));
  size_t at = 0;
  bool gone = false;
  TReader reader{[&](uint8_t* buf, size_t size) -> int64_t {
                   if (gone) throw Thrown("disk gone");
                   const size_t n = std::min(size, file.size() - at);
                   std::copy_n(file.data() + at, n, buf);
                   at += n;
                   return int64_t(n);
                 },
                 nullptr, 64};
  TDecoder d(std::move(reader));
  d.ReadHeader();
  gone = true;
  d.SetOutput(TPixelLayout::BGRX);
  Bytes rows(16 * 16 * 4);
  EXPECT_THROW(
      {
        d.Start();
        d.ReadRows(rows.data(), 64);
      },
      Thrown);

  TEncoder e(TWriter{[](const uint8_t*, size_t) { throw Thrown("full"); }, 64});
  EXPECT_THROW(
      {
        const Bytes px = Halves(16, 16);
        e.Start(16, 16, TPixelLayout::BGRX, {});
        e.WriteRows(px.data(), 64, 16);
        e.Finish();
      },
      Thrown);

  // A file that cannot be opened.
  EXPECT_THROW(TDecoder("/nonexistent/a.jpg"), rtl::EFOpenError);
}

TEST(JpegLib, TheEndRuleJudgesDataThatEndEarly) {
  // Busy pixels, so that the scan data outweigh the header.
  const uint32_t w = 128, h = 128;
  Bytes busy(size_t(w) * h * 4);
  for (size_t i = 0; i < busy.size(); ++i) busy[i] = uint8_t(i * 7 ^ i / 512 * 13);
  const Bytes file = Encode(w, h, busy);
  struct Case {
    size_t keep;  // bytes kept of the file
    TEndRule rule;
    bool fails;
  } cases[] = {
      {file.size() - 2, TEndRule::NeedOneRow, false},  // only the end marker missing
      {file.size() * 2 / 3, TEndRule::NeedOneRow, false},
      {file.size() * 2 / 3, TEndRule::Complete, false},
      {100, TEndRule::NeedOneRow, true},  // within the header
  };
  for (const Case& c : cases) {
    TDecoder d(file.data(), c.keep);
    d.SetEndRule(c.rule);
    Bytes rows(size_t(w) * h * 4);
    bool failed = false;
    try {
      d.ReadHeader();
      d.SetOutput(TPixelLayout::BGRX);
      d.Start();
      d.ReadRows(rows.data(), ptrdiff_t(w) * 4);
      d.Finish();
    } catch (const EJpegError& e) {
      failed = true;
      EXPECT_EQ(e.Kind(), TErrorKind::EarlyEnd) << c.keep;
    }
    EXPECT_EQ(failed, c.fails) << c.keep;
    if (!c.fails) {
      EXPECT_GT(d.Warnings(), 0) << c.keep;
      EXPECT_EQ(d.RowsRead(), h) << c.keep;
    }
  }
}

TEST(JpegLib, LosslessTurnsOnlyWhereTheSizeAllows) {
  const Bytes square = Encode(32, 16, Halves(32, 16));
  const std::optional<Bytes> turned = TurnLossless(square.data(), square.size(), TTurn::Rotate90);
  ASSERT_TRUE(turned.has_value());
  TDecoder d(turned->data(), turned->size());
  d.ReadHeader();
  EXPECT_EQ(d.Header().Width, 16u);
  EXPECT_EQ(d.Header().Height, 32u);
  d.SetOutput(TPixelLayout::BGRX);
  d.Start();
  Bytes rows(16 * 32 * 4);
  d.ReadRows(rows.data(), 16 * 4);
  // Turned clockwise: the left half is now on top.
  EXPECT_NEAR(rows[0], 200, 6);
  EXPECT_NEAR(rows[31 * 64 + 2], 220, 6);

  const Bytes odd = Encode(20, 12, Halves(20, 12));
  EXPECT_FALSE(TurnLossless(odd.data(), odd.size(), TTurn::Rotate90).has_value());
  const uint8_t junk[] = "not a picture";
  EXPECT_THROW(TurnLossless(junk, sizeof junk, TTurn::FlipHorz), EJpegError);
}
