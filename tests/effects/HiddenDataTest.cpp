// The bit scan and the hidden-data effects built on it.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "EffectsTestUtil.h"
#include "effects/Effects.h"
#include "rtl/Random.h"

using namespace effects;
using namespace efftest;

namespace {

std::unique_ptr<vcl::TBitmap> MakeFormat(vcl::TPixelFormat pf, int width, int height) {
  auto b = std::make_unique<vcl::TBitmap>();
  b->SetPixelFormat(pf);
  b->SetSize(width, height);
  return b;
}

// For an empty vector the copy is skipped, and the stream is only emptied.
void FillStream(rtl::TMemoryStream& s, const std::vector<uint8_t>& bytes) {
  s.SetSize(int64_t(bytes.size()));
  if (!bytes.empty()) std::memcpy(s.Memory(), bytes.data(), bytes.size());
}

// Copies the whole stream content from its memory start, whatever the stream position is.
std::vector<uint8_t> Bytes(rtl::TMemoryStream& s) { return {s.Memory(), s.Memory() + s.Size()}; }

// Random pixels in every byte of every row.
void Scramble(vcl::TBitmap& b) {
  // Walks BytesPerLine bytes per row, so padding bytes are scrambled too.
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.BytesPerLine(); ++x) b.ScanLine(y)[x] = static_cast<uint8_t>(rtl::Random(256));
}

}  // namespace

// Capacity is one hidden bit per pixel byte. At 100x100, 24 bits give 30000 / 8 = 3750 and 32 bits
// give 40000 / 8 = 5000, with the alpha bytes counted.
TEST(BitScan, Capacity) {
  struct Case {
    vcl::TPixelFormat pf;
    int capacity;
  } cases[] = {
      {vcl::pf24bit, 3750},
      {vcl::pf32bit, 5000},
      {vcl::pf16bit, 2500},
      {vcl::pf15bit, 2500},
      {vcl::pf8bit, 1250},
      // Counted as the 8 bits the bit scan turns them into.
      {vcl::pf1bit, 1250},
      {vcl::pf4bit, 1250},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TCustomEffects::GetBitmapCapacity(MakeFormat(c.pf, 100, 100).get()), c.capacity) << c.pf;
}

TEST(BitScan, EvenDistributionSpreadsOverTheRowBytesOnly) {
  // 10 x 100 at 8 bits: rows of 10 bytes (12 with their padding), 1000 usable bytes.
  auto b = MakeFormat(vcl::pf8bit, 10, 100);
  rtl::TMemoryStream s;
  FillStream(s, std::vector<uint8_t>(10, 0xA5));
  TEffects e;
  std::vector<int64_t> positions;
  std::vector<std::pair<int, int>> bits;
  // The position is mapped back at 10 bytes per row, so a carrier placed in the padding would show
  // up as a wrong position.
  e.SetOnImport([&](uint8_t& data, void* p, int index, int bit) {
    EXPECT_EQ(p, s.Memory());
    for (int y = 0; y < b->Height(); ++y) {
      const uint8_t* row = b->ScanLine(y);
      if (&data >= row && &data < row + b->BytesPerLine()) positions.push_back(y * 10 + (&data - row));
    }
    bits.push_back({index, bit});
  });
  e.ScanBitmap(s, b.get(), stImport, dtEven, 1, 0);
  ASSERT_EQ(positions.size(), 80u);
  for (int k = 0; k < 80; ++k) {
    // 80 bits over 1000 usable bytes gives one carrier every 1000 / 80 = 12.5 bytes, cut to 12.
    // The bits come byte by byte, 0 to 7.
    ASSERT_EQ(positions[k], 12 * k) << k;
    ASSERT_EQ(bits[k], std::make_pair(k / 8, k % 8)) << k;
  }
}

// A carrier falls every Factor bytes. With Start 25 the count begins at its row start, 20, so the
// first carrier at or after 25 is 26.
TEST(BitScan, CustomSpacingFromStart) {
  struct Case {
    int factor, start;
    std::vector<int64_t> first;
  } cases[] = {
      {3, 0, {0, 3, 6, 9, 12}},
      {3, 20, {20, 23, 26, 29, 32}},
      // The spacing counts from the start of Start's row.
      {3, 25, {26, 29, 32, 35, 38}},
      {25, 0, {0, 25, 50, 75, 100}},
  };
  for (const Case& c : cases) {
    // Each byte holds its position in the rows (mod 251), so a carrier's value tells where it is.
    auto b = MakeFormat(vcl::pf8bit, 10, 100);
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 10; ++x) b->ScanLine(y)[x] = static_cast<uint8_t>((y * 10 + x) % 251);
    rtl::TMemoryStream s;
    FillStream(s, {1});
    TEffects e;
    std::vector<int64_t> seen;
    e.SetOnExport([&](uint8_t data, void*, int, int) { seen.push_back(data); });
    e.ScanBitmap(s, b.get(), stExport, dtCustom, c.factor, c.start);
    // One data byte needs 8 carriers.
    ASSERT_EQ(seen.size(), 8u);
    for (size_t i = 0; i < c.first.size(); ++i)
      EXPECT_EQ(seen[i], c.first[i] % 251) << c.factor << "/" << c.start;
  }
}

// A 10-byte stream is 80 bits. An 8x8 bitmap at 8 bits offers 64 bytes, factor 2 needs 160 of 100,
// and Start 21 leaves 79. Each refusal comes before the device bitmap's format is changed.
TEST(BitScan, RefusedScansChangeNothing) {
  struct Case {
    const char* what;
    int streamSize;
    int width, height;
    TDistributionType dist;
    int factor, start;
    bool streamError;
  } cases[] = {
      {"empty stream", 0, 10, 10, dtEven, 1, 0, true},
      {"80 bits in 64 bytes", 10, 8, 8, dtEven, 1, 0, false},
      {"twice 80 bits in 100 bytes", 10, 10, 10, dtCustom, 2, 0, false},
      {"start leaves too few", 10, 10, 10, dtEven, 1, 21, false},
  };
  for (const Case& c : cases) {
    auto b = std::make_unique<vcl::TBitmap>();  // a device bitmap: would become 8 bits
    b->SetSize(c.width, c.height);
    rtl::TMemoryStream s;
    FillStream(s, std::vector<uint8_t>(c.streamSize, 7));
    TEffects e;
    try {
      e.Import(s, b.get(), c.dist, c.factor, c.start);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const EStreamError& err) {
      EXPECT_TRUE(c.streamError) << c.what;
      EXPECT_EQ(err.Message(), "The data size is zero");
    } catch (const EBitmapError& err) {
      EXPECT_FALSE(c.streamError) << c.what;
      EXPECT_EQ(err.Message(), "Out of bitmap space");
    }
    EXPECT_EQ(b->PixelFormat(), vcl::pfDevice) << c.what;
  }
  // Exactly enough room is enough.
  auto b = MakeFormat(vcl::pf8bit, 10, 10);
  rtl::TMemoryStream s;
  FillStream(s, std::vector<uint8_t>(10, 7));
  TEffects e;
  // Start 20 leaves exactly 80 bytes for the 80 bits.
  EXPECT_NO_THROW(e.Import(s, b.get(), dtEven, 1, 20));
  // A zero factor fails an assertion.
  EXPECT_THROW(e.Import(s, b.get(), dtCustom, 0, 0), rtl::EAssertionFailed);
}

TEST(HiddenData, ImportThenExportGivesTheDataBack) {
  struct Case {
    vcl::TPixelFormat pf;
    TDistributionType dist;
    int factor, start, size;
  } cases[] = {
      {vcl::pf24bit, dtEven, 1, 0, 100},   {vcl::pf24bit, dtCustom, 3, 7, 40},
      {vcl::pf32bit, dtCustom, 1, 0, 200}, {vcl::pf8bit, dtEven, 1, 123, 30},
      {vcl::pf16bit, dtCustom, 4, 1, 20},
  };
  // A fixed seed makes the scrambled pixels and the data repeat from run to run.
  rtl::SetRandSeed(12);
  for (const Case& c : cases) {
    auto b = MakeFormat(c.pf, 20, 20);
    Scramble(*b);
    std::vector<uint8_t> before;
    for (int y = 0; y < 20; ++y)
      before.insert(before.end(), b->ScanLine(y), b->ScanLine(y) + b->BytesPerLine());
    std::vector<uint8_t> data(c.size);
    for (auto& d : data) d = static_cast<uint8_t>(rtl::Random(256));
    rtl::TMemoryStream in;
    FillStream(in, data);
    TEffects e;
    int userCalls = 0;
    // These counting handlers must stay uncalled, because Import and Export run their own.
    e.SetOnImport([&](uint8_t&, void*, int, int) { ++userCalls; });
    e.SetOnExport([&](uint8_t, void*, int, int) { ++userCalls; });
    e.Import(in, b.get(), c.dist, c.factor, c.start);

    // Only the lowest bits change.
    std::vector<uint8_t> after;
    for (int y = 0; y < 20; ++y)
      after.insert(after.end(), b->ScanLine(y), b->ScanLine(y) + b->BytesPerLine());
    // Forcing bit 0 on both sides hides it, so any change above the lowest bit fails.
    for (size_t i = 0; i < before.size(); ++i) ASSERT_EQ(before[i] | 1, after[i] | 1) << i;

    rtl::TMemoryStream out;
    // The stream is prefilled so that the comparison shows Export replaces its content.
    FillStream(out, {9, 9, 9});
    e.Export(out, b.get(), c.dist, c.size, c.factor, c.start);
    EXPECT_EQ(Bytes(out), data) << c.pf << " " << c.dist;
    EXPECT_EQ(userCalls, 0);  // the user's handlers were set aside and are back
    ASSERT_TRUE(e.OnImport() && e.OnExport());
  }
}

TEST(HiddenData, ExportSizes) {
  auto b = MakeFormat(vcl::pf24bit, 100, 100);
  TEffects e;
  rtl::TMemoryStream out;
  // A size of -1 exports the full capacity, 100*100*3 / 8 bytes.
  e.Export(out, b.get(), dtCustom, -1, 1, 0);
  EXPECT_EQ(out.Size(), 3750);
  FillStream(out, {1, 2, 3});
  EXPECT_THROW(e.Export(out, b.get(), dtEven, 0, 1, 0), EStreamError);
  // 3751 is one more than the capacity.
  EXPECT_THROW(e.Export(out, b.get(), dtEven, 3751, 1, 0), EBitmapError);
  // A refused export leaves the stream alone.
  EXPECT_EQ(Bytes(out), (std::vector<uint8_t>{1, 2, 3}));
}
