// The bitmap's and the PNG class's data as the image library's codecs read and write them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "rtl/Streams.h"
#include "vcl/Graphics.h"

using namespace vcl;

namespace {

std::vector<uint8_t> SaveOf(TGraphic& g) {
  rtl::TMemoryStream s;
  g.SaveToStream(s);
  return s.Bytes();
}

void LoadInto(TGraphic& g, const std::vector<uint8_t>& bytes) {
  rtl::TMemoryStream s;
  s.WriteBuffer(bytes.data(), int64_t(bytes.size()));
  s.SetPosition(0);
  g.LoadFromStream(s);
}

uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
  return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24;
}

}  // namespace

TEST(BmpData, AnEmptyBitmapIsWrittenAsItsHeadersAndReadBackEmpty) {
  const struct {
    TPixelFormat pf, back;
    uint32_t bits;
  } cases[] = {{pfDevice, pf32bit, 32},
               {pf1bit, pf1bit, 1},
               {pf8bit, pf8bit, 8},
               {pf16bit, pf16bit, 16},
               {pf24bit, pf24bit, 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pf);
    TBitmap b;
    b.SetPixelFormat(c.pf);
    const std::vector<uint8_t> file = SaveOf(b);
    ASSERT_GE(file.size(), 54u);
    EXPECT_EQ(file[0], 'B');
    EXPECT_EQ(Le32(file, 2), file.size()) << "the file size field";
    EXPECT_EQ(Le32(file, 18), 0u) << "width";
    EXPECT_EQ(Le32(file, 22), 0u) << "height";
    EXPECT_EQ(file[28], c.bits);
    TBitmap back(3, 3);
    LoadInto(back, file);
    EXPECT_TRUE(back.Empty());
    EXPECT_EQ(back.PixelFormat(), c.back);

    TClipboardFormat format = 0;
    std::vector<uint8_t> dib;
    b.SaveToClipboardFormat(format, dib);
    ASSERT_GE(dib.size(), 40u);
    EXPECT_EQ(Le32(dib, 0), 40u) << "a packed DIB";
    TBitmap pasted(2, 2);
    pasted.LoadFromClipboardFormat(format, dib);
    EXPECT_TRUE(pasted.Empty());
  }
}
