// The DDS codec: headers of every pixel layout made field by field with their exact pixels,
// pitched and linear data, mip chains, cube maps and volumes, the DX10 extension, bounds on
// what a header may claim, and the writer's header, chains and round trips.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "ImageTestUtil.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingDds.h"

using namespace imaging;
using imgtest::B;
using imgtest::BytesOf;
using imgtest::Images;
using imgtest::Make;

namespace {

using Bytes = std::vector<uint8_t>;

// Writes v little-endian into the four bytes at off; b must already be long enough, since bytes
// are indexed, not appended.
void Put(Bytes& b, size_t off, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Reads a little-endian 32-bit value back from a file, the inverse of Put, for checking the
// writer's headers.
uint32_t At(const std::string& b, size_t off) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b[off + i])) << (8 * i);
  return v;
}
// Packs four characters in file byte order, so CC("DXT1") equals the value Dds writes at offset
// 84.
uint32_t CC(const char* s) { return At(std::string(s, 4), 0); }

// Header fields of one DDS picture; the defaults describe a 1 x 1, 32-bit picture with red, green
// and blue masks and no alpha mask.
struct DdsSpec {
  uint32_t flags = 0x1007, height = 1, width = 1, pitch = 0, depth = 0, mips = 0;
  uint32_t pfFlags = 0x40, fourCC = 0, bits = 32, r = 0xFF0000, g = 0xFF00, b = 0xFF, a = 0;
  uint32_t caps = 0x1000, caps2 = 0;
  // A non-negative dxgi makes Dds write "DX10" in place of fourCC and append a 20-byte extension
  // carrying this value.
  int64_t dxgi = -1;
};

// Lays out the 128-byte header at fixed offsets, then the optional extension, then the data as
// given, with no check that the data matches the sizes the header claims.
std::string Dds(const DdsSpec& s, const Bytes& data = {}) {
  Bytes h(128, 0);
  h[0] = 'D', h[1] = 'D', h[2] = 'S', h[3] = ' ';
  // Offsets not written below stay zero.
  Put(h, 4, 124);
  Put(h, 8, s.flags);
  Put(h, 12, s.height);
  Put(h, 16, s.width);
  Put(h, 20, s.pitch);
  Put(h, 24, s.depth);
  Put(h, 28, s.mips);
  Put(h, 76, 32);
  Put(h, 80, s.pfFlags);
  Put(h, 84, s.dxgi >= 0 ? CC("DX10") : s.fourCC);
  Put(h, 88, s.bits);
  Put(h, 92, s.r);
  Put(h, 96, s.g);
  Put(h, 100, s.b);
  Put(h, 104, s.a);
  Put(h, 108, s.caps);
  Put(h, 112, s.caps2);
  if (s.dxgi >= 0) {
    Bytes ext(20, 0);
    Put(ext, 0, static_cast<uint32_t>(s.dxgi));
    // The other extension fields are 3 at offset 4 and 1 at offset 12; the loads below expect
    // DdsArraySize 1.
    Put(ext, 4, 3);
    Put(ext, 12, 1);
    h.insert(h.end(), ext.begin(), ext.end());
  }
  h.insert(h.end(), data.begin(), data.end());
  return std::string(h.begin(), h.end());
}

// n bytes counting up from start and wrapping at 256, so each byte's position shows in the loaded
// pixels; Seq(9, 13) is 13 to 21.
Bytes Seq(size_t n, int start = 1) {
  Bytes b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + i);
  return b;
}

// Each load also offers its exact bytes to MaybeWriteSeed, and LoadBytes frees and empties
// whatever the array held before.
struct DdsCodec : imgtest::CodecFixture {
  TDDSFileFormat& Codec() { return *FindImageFileFormatByClass<TDDSFileFormat>(); }
  bool Load(const std::string& bytes, Images& out) {
    imgtest::MaybeWriteSeed("dds", Bytes(bytes.begin(), bytes.end()));
    return imgtest::LoadBytes(Codec(), bytes, out);
  }
};

// Each case gives the header fields, the data after the header, and the format and bytes the codec
// must produce.
TEST_F(DdsCodec, PixelLayoutsGiveTheirFormats) {
  struct Case {
    const char* what;
    DdsSpec spec;
    Bytes data;
    TImageFormat format;
    Bytes pixels;
  };
  const std::vector<Case> cases = {
      {"DXT1 without pitch or linear flag reads linearly",
       {.height = 4, .width = 4, .pfFlags = 4, .fourCC = CC("DXT1")},
       Seq(8),
       ifDXT1,
       Seq(8)},
      {"DXT5 with a pitch flag still reads its blocks",
       {.flags = 0x100F, .height = 4, .width = 4, .pitch = 16, .pfFlags = 4, .fourCC = CC("DXT5")},
       Seq(16),
       ifDXT5,
       Seq(16)},
      {"ATI2", {.height = 4, .width = 4, .pfFlags = 4, .fourCC = CC("ATI2")}, Seq(16), ifATI2N, Seq(16)},
      {"numeric FourCC 113", {.pfFlags = 4, .fourCC = 113}, Seq(8), ifA16B16G16R16F, Seq(8)},
      {"32-bit RGB with blue mask 0xFF0000 is swapped",
       {.r = 0xFF, .b = 0xFF0000},
       B({1, 2, 3, 4}),
       ifX8R8G8B8,
       B({3, 2, 1, 255})},
      {"32-bit ARGB", {.pfFlags = 0x41, .a = 0xFF000000}, B({1, 2, 3, 4}), ifA8R8G8B8, B({1, 2, 3, 4})},
      {"24-bit RGB", {.bits = 24}, B({1, 2, 3}), ifR8G8B8, B({1, 2, 3})},
      {"A4R4G4B4",
       {.pfFlags = 0x41, .bits = 16, .r = 0xF00, .g = 0xF0, .b = 0xF, .a = 0xF000},
       B({1, 2}),
       ifA4R4G4B4,
       B({1, 2})},
      {"A1R5G5B5",
       {.pfFlags = 0x41, .bits = 16, .r = 0x7C00, .g = 0x3E0, .b = 0x1F, .a = 0x8000},
       B({1, 2}),
       ifA1R5G5B5,
       B({1, 2})},
      {"X1R5G5B5", {.bits = 16, .r = 0x7C00, .g = 0x3E0, .b = 0x1F}, B({1, 2}), ifX1R5G5B5, B({1, 2})},
      {"R5G6B5", {.bits = 16, .r = 0xF800, .g = 0x7E0, .b = 0x1F}, B({1, 2}), ifR5G6B5, B({1, 2})},
      {"R3G3B2", {.bits = 8, .r = 0xE0, .g = 0x1C, .b = 0x3}, B({7}), ifR3G3B2, B({7})},
      {"luminance 8", {.pfFlags = 0x20000, .bits = 8, .r = 0xFF}, B({7}), ifGray8, B({7})},
      {"luminance 16", {.pfFlags = 0x20000, .bits = 16, .r = 0xFFFF}, B({7, 8}), ifGray16, B({7, 8})},
      {"luminance with alpha",
       {.pfFlags = 0x20001, .bits = 16, .r = 0xFF, .a = 0xFF00},
       B({7, 8}),
       ifA8Gray8,
       B({7, 8})},
      {"bump 64-bit", {.pfFlags = 0x80000, .bits = 64}, Seq(8), ifA16B16G16R16, Seq(8)},
      {"bump 32-bit with alpha is swapped",
       {.pfFlags = 0x80000, .bits = 32, .a = 0xFF000000},
       B({1, 2, 3, 4}),
       ifA8R8G8B8,
       B({3, 2, 1, 4})},
      {"DX10 format 28 is swapped", {.pfFlags = 4, .dxgi = 28}, B({1, 2, 3, 4}), ifA8R8G8B8, B({3, 2, 1, 4})},
      {"DX10 format 87 is not", {.pfFlags = 4, .dxgi = 87}, B({1, 2, 3, 4}), ifA8R8G8B8, B({1, 2, 3, 4})},
      {"DX10 format 71", {.height = 4, .width = 4, .pfFlags = 4, .dxgi = 71}, Seq(8), ifDXT1, Seq(8)},
      {"pitched rows drop their padding",
       {.flags = 0x100F, .height = 2, .width = 3, .pitch = 12, .bits = 24},
       Seq(24),
       ifR8G8B8,
       [] {
         // Pitch 12 is three bytes past a 9-byte row, so the second row starts at byte 13 and
         // bytes 10 to 12 are dropped.
         Bytes b = Seq(9);
         Bytes c = Seq(9, 13);
         b.insert(b.end(), c.begin(), c.end());
         return b;
       }()},
      {"a pitch smaller than a row reads unpadded rows",
       {.flags = 0x100F, .height = 2, .width = 2, .pitch = 1, .bits = 24},
       Seq(12),
       ifR8G8B8,
       Seq(12)},
      {"short data leaves the rest zero",
       {.height = 2, .bits = 24},
       B({1, 2, 3, 4}),
       ifR8G8B8,
       B({1, 2, 3, 4, 0, 0})},
  };
  // Every case must give exactly one surface.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Images imgs;
    ASSERT_TRUE(Load(Dds(c.spec, c.data), imgs));
    ASSERT_EQ(imgs.size(), 1u);
    EXPECT_EQ(imgs[0].Format, c.format);
    EXPECT_EQ(BytesOf(imgs[0]), c.pixels);
  }
  // Metadata is read from the codec after a load, so this load of DX10 format 28 sets the values
  // checked next.
  Images imgs;
  ASSERT_TRUE(Load(Dds({.pfFlags = 4, .dxgi = 28}, B({1, 2, 3, 4})), imgs));
  EXPECT_EQ(std::get<int64_t>(Codec().Metadata().GetMetaById("DdsDxgiFormat")), 28);
  EXPECT_EQ(std::get<int64_t>(Codec().Metadata().GetMetaById("DdsArraySize")), 1);
}

TEST_F(DdsCodec, LayoutsWithoutAFormatAreNotLoaded) {
  // Each header names a layout with no matching format; the load returns false and leaves the
  // array empty.
  for (const DdsSpec& s : {DdsSpec{.pfFlags = 4, .fourCC = CC("DXT2")}, DdsSpec{.pfFlags = 4, .dxgi = 3},
                           DdsSpec{.bits = 16, .r = 0xF, .g = 0xF0, .b = 0xF00},
                           DdsSpec{.pfFlags = 0x20000, .bits = 32}, DdsSpec{.pfFlags = 0}}) {
    Images imgs;
    EXPECT_FALSE(Load(Dds(s, Seq(16)), imgs));
    EXPECT_EQ(imgs.size(), 0u);
  }
  // The content test refuses caps 0x8 and a header one byte short of 128, and accepts the default
  // header with no pixel data.
  EXPECT_FALSE(imgtest::TestBytes(Codec(), Dds({.caps = 0x8})));
  EXPECT_FALSE(imgtest::TestBytes(Codec(), Dds({}).substr(0, 127)));
  EXPECT_TRUE(imgtest::TestBytes(Codec(), Dds({})));
}

TEST_F(DdsCodec, MipChainsCubeMapsAndVolumes) {
  // 4 x 4 grey with 3 levels: 16 + 4 + 1 bytes.
  Images imgs;
  // Level sizes 16, 4 and 1 over Seq(21) make level 1 the bytes 17 to 20 and level 2 the byte 21.
  ASSERT_TRUE(Load(
      Dds({.flags = 0x21007, .height = 4, .width = 4, .mips = 3, .pfFlags = 0x20000, .bits = 8}, Seq(21)),
      imgs));
  ASSERT_EQ(imgs.size(), 3u);
  EXPECT_EQ(BytesOf(imgs[1]), Seq(4, 17));
  EXPECT_EQ(BytesOf(imgs[2]), Seq(1, 21));
  // The loaded counts are published both as options and as codec metadata.
  EXPECT_EQ(GetOption(OptDDSLoadedMipMapCount), 3);
  EXPECT_EQ(std::get<int32_t>(Codec().Metadata().GetMetaById("DdsMipMapCount")), 3);

  // A cube map with six faces and 3 levels: 18 surfaces, face by face.
  ASSERT_TRUE(Load(
      Dds({.height = 4, .width = 4, .mips = 3, .pfFlags = 0x20000, .bits = 8, .caps2 = 0xFE00}, Seq(6 * 21)),
      imgs));
  ASSERT_EQ(imgs.size(), 18u);
  for (int i = 0; i < 18; ++i) EXPECT_EQ(imgs[i].Width, 4 >> (i % 3));
  EXPECT_EQ(BytesOf(imgs[3]), Seq(16, 22));
  // A cube map reports its face count as the loaded depth.
  EXPECT_EQ(GetOption(OptDDSLoadedCubeMap), 1);
  EXPECT_EQ(GetOption(OptDDSLoadedDepth), 6);
  EXPECT_EQ(GetOption(OptDDSLoadedVolume), 0);

  // Faces are counted by their bits.
  ASSERT_TRUE(Load(Dds({.pfFlags = 0x20000, .bits = 8, .caps2 = 0x200 | 0x400 | 0x4000}, Seq(2)), imgs));
  EXPECT_EQ(imgs.size(), 2u);
  EXPECT_EQ(GetOption(OptDDSLoadedDepth), 2);

  // A volume of depth 4 with 3 levels: 4 + 2 + 1 slices.
  ASSERT_TRUE(Load(Dds({.flags = 0x801007,
                        .height = 4,
                        .width = 4,
                        .depth = 4,
                        .mips = 3,
                        .pfFlags = 0x20000,
                        .bits = 8,
                        .caps2 = 0x200000},
                       Seq(4 * 16 + 2 * 4 + 1)),
                   imgs));
  ASSERT_EQ(imgs.size(), 7u);
  const int widths[] = {4, 4, 4, 4, 2, 2, 1};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(imgs[i].Width, widths[i]);
  EXPECT_EQ(GetOption(OptDDSLoadedVolume), 1);
  EXPECT_EQ(GetOption(OptDDSLoadedDepth), 4);

  // The volume flag without the depth flag is a plain texture.
  ASSERT_TRUE(Load(Dds({.depth = 4, .pfFlags = 0x20000, .bits = 8, .caps2 = 0x200000}, Seq(4)), imgs));
  // Depth 4 is ignored and one 1 x 1 surface loads.
  EXPECT_EQ(imgs.size(), 1u);
}

TEST_F(DdsCodec, BlockMipLevelsKeepWholeBlocks) {
  // 8 x 8 DXT1 with 4 levels: 32, 8, 8, 8 bytes (levels below 4 x 4 still take one block).
  Images imgs;
  // Blocks are 8 bytes: 8 x 8 takes 4 (32 bytes), then 4 x 4, 2 x 2 and 1 x 1 take one each, so
  // level 1 starts at byte 33 and level 3 at byte 49.
  ASSERT_TRUE(
      Load(Dds({.height = 8, .width = 8, .mips = 4, .pfFlags = 4, .fourCC = CC("DXT1")}, Seq(56)), imgs));
  ASSERT_EQ(imgs.size(), 4u);
  EXPECT_EQ(BytesOf(imgs[1]), Seq(8, 33));
  EXPECT_EQ(BytesOf(imgs[3]), Seq(8, 49));
}

TEST_F(DdsCodec, BlockSurfacesOfOddSizesKeepTheirRealSize) {
  // 6 x 5 DXT1 with 3 levels (6 x 5, 3 x 2, 1 x 1): 4 + 1 + 1 solid red blocks.
  Bytes red;
  // Each block has both colour words 0xF800, pure red in 5:6:5, and all-zero indices, so every
  // decoded pixel is red; 6 x 5 needs 4 blocks and each smaller level one.
  for (int b = 0; b < 6; ++b) red.insert(red.end(), {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0});
  Images imgs;
  ASSERT_TRUE(Load(Dds({.height = 5, .width = 6, .mips = 3, .pfFlags = 4, .fourCC = CC("DXT1")}, red), imgs));
  ASSERT_EQ(imgs.size(), 3u);
  const int sizes[3][2] = {{6, 5}, {3, 2}, {1, 1}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(imgs[i].Width, sizes[i][0]);
    EXPECT_EQ(imgs[i].Height, sizes[i][1]);
    // These odd sizes come back decoded to A8R8G8B8, whereas the 4-multiple sizes above keep their
    // DXT format; the corner pixel shows the whole real size was filled.
    ASSERT_EQ(imgs[i].Format, ifA8R8G8B8);
    EXPECT_EQ(imgtest::ArgbAt(imgs[i], sizes[i][0] - 1, sizes[i][1] - 1), 0xFFFF0000u);
  }
}

TEST_F(DdsCodec, ClaimsBeyondTheDataAreBounded) {
  Images imgs;
  // A stated linear size beyond the level is skipped: the next level starts after it.
  ASSERT_TRUE(Load(
      Dds({.flags = 0xA1007, .height = 2, .width = 2, .pitch = 6, .mips = 2, .pfFlags = 0x20000, .bits = 8},
          B({1, 2, 3, 4, 0xEE, 0xEE, 9})),
      imgs));
  EXPECT_EQ(BytesOf(imgs[0]), B({1, 2, 3, 4}));
  EXPECT_EQ(BytesOf(imgs[1]), B({9}));
  // More levels than a 4 x 4 surface has are not made.
  ASSERT_TRUE(
      Load(Dds({.height = 4, .width = 4, .mips = 1000, .pfFlags = 0x20000, .bits = 8}, Seq(21)), imgs));
  EXPECT_EQ(imgs.size(), 3u);
  EXPECT_EQ(GetOption(OptDDSLoadedMipMapCount), 3);
  // Headers that cannot hold a picture are refused before anything is made, saying why.
  const struct {
    const char* what;
    DdsSpec spec;
    std::string message;
  } refused[] = {
      {"billions of volume slices in a tiny file",
       {.flags = 0x801007, .depth = 0x80000000u, .pfFlags = 0x20000, .bits = 8, .caps2 = 0x200000},
       "The DDS volume of depth 2147483648 has 2147483648 surfaces, more than the limit of 1048576."},
      {"more slices than bytes",
       {.flags = 0x801007, .depth = 1000, .pfFlags = 0x20000, .bits = 8, .caps2 = 0x200000},
       "The file holds too little data for 1000 DDS surfaces."},
      {"a cube map without faces",
       {.pfFlags = 0x20000, .bits = 8, .caps2 = 0x200},
       "The DDS cube map has no faces."},
      {"no width",
       {.width = 0, .pfFlags = 0x20000, .bits = 8},
       "The DDS picture has a size of 0 x 1 pixels."},
      {"over the pixel limit",
       {.height = 0x7FFFFFFF, .width = 0x7FFFFFFF, .bits = 32},
       "The picture of 2147483647 x 2147483647 pixels is larger than the limit"},
  };
  // Each refused header is followed by 64 bytes; the load must throw with the expected text, and
  // imgs, emptied by LoadBytes beforehand, must stay empty.
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    try {
      Load(Dds(c.spec, Seq(64)), imgs);
      ADD_FAILURE() << "loaded";
    } catch (const EImagingError& e) {
      EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
    }
    EXPECT_EQ(imgs.size(), 0u);
  }
}

// Saves through the shared memory-stream helper and returns the file bytes; ok, when given,
// receives the codec's result.
std::string Save(TDDSFileFormat& codec, Images& imgs, bool* ok = nullptr) {
  return imgtest::SaveBytes(codec, imgs.a, ok);
}

TEST_F(DdsCodec, WriterHeaders) {
  Images one;
  one.a.push_back(Make(256, 256, ifA8R8G8B8));
  // One 256 x 256 ARGB image has no mip count at offset 28 and a linear size of 256 x 256 x 4 =
  // 262144 bytes at offset 20; the file is that plus the 128-byte header.
  std::string f = Save(Codec(), one);
  EXPECT_EQ(At(f, 8), 0x81007u);
  EXPECT_EQ(At(f, 20), 256u * 256u * 4u);
  EXPECT_EQ(At(f, 28), 0u);
  EXPECT_EQ(At(f, 80), 0x41u);
  EXPECT_EQ(At(f, 104), 0xFF000000u);
  EXPECT_EQ(At(f, 92), 0xFF0000u);
  EXPECT_EQ(At(f, 108), 0x1000u);
  EXPECT_EQ(f.size(), 128u + 256u * 256u * 4u);

  // Nine images of the right sizes as a plain texture: all nine levels.
  Images chain;
  // Sizes 256, 128 down to 1 halve exactly, so all nine count as mip levels.
  for (int s = 256; s >= 1; s /= 2) chain.a.push_back(Make(s, s, ifGray8));
  f = Save(Codec(), chain);
  EXPECT_EQ(At(f, 8), 0xA1007u);
  EXPECT_EQ(At(f, 28), 9u);
  EXPECT_EQ(At(f, 108), 0x401008u);
  EXPECT_EQ(At(f, 80), 0x20000u);
  EXPECT_EQ(At(f, 92), 0xFFu);

  // Cube map and volume both asked for: a cube map.
  Images faces;
  for (int i = 0; i < 6; ++i) faces.a.push_back(Make(4, 4, ifR32F));
  // The save options are global and carry over to every later save in this test.
  SetOption(OptDDSSaveCubeMap, 1);
  SetOption(OptDDSSaveVolume, 1);
  SetOption(OptDDSSaveDepth, 6);
  f = Save(Codec(), faces);
  EXPECT_EQ(At(f, 112), 0xFE00u);
  EXPECT_EQ(At(f, 80), 4u);
  // R32F is stored under the numeric FourCC 114 rather than through masks.
  EXPECT_EQ(At(f, 84), 114u);
  // SaveVolume reads false after the save, although its option was set to 1, since the cube map
  // wins.
  EXPECT_EQ(Codec().SaveVolume(), false);
  // Seven faces asked for: six, and no volume bit.
  SetOption(OptDDSSaveDepth, 7);
  faces.a.push_back(Make(4, 4, ifR32F));
  f = Save(Codec(), faces);
  EXPECT_EQ(At(f, 112), 0xFE00u);
  // Too few images for the cube: a plain texture with its mip levels.
  SetOption(OptDDSSaveDepth, 6);
  Images three;
  for (int s : {4, 2, 1}) three.a.push_back(Make(s, s, ifR32F));
  f = Save(Codec(), three);
  // Three images fall short of six faces, so no cube bits are written and they become a 3-level
  // chain.
  EXPECT_EQ(At(f, 112), 0u);
  EXPECT_EQ(At(f, 28), 3u);

  // A volume of depth 2 with 2 levels: 2 + 1 slices.
  SetOption(OptDDSSaveCubeMap, 0);
  SetOption(OptDDSSaveVolume, 1);
  SetOption(OptDDSSaveDepth, 2);
  // Depth 2 with 2 levels needs 2 + 1 slices, which the three images supply: two 4 x 4 slices and
  // one 2 x 2.
  SetOption(OptDDSSaveMipMapCount, 2);
  Images slices;
  for (int s : {4, 4, 2}) slices.a.push_back(Make(s, s, ifGray8, Seq(static_cast<size_t>(s * s))));
  f = Save(Codec(), slices);
  // The depth flag 0x800000 is added to the chain flags 0xA1007 seen above.
  EXPECT_EQ(At(f, 8), 0x8A1007u);
  EXPECT_EQ(At(f, 24), 2u);
  EXPECT_EQ(At(f, 112), 0x200000u);
  Images back;
  ASSERT_TRUE(Load(f, back));
  ASSERT_EQ(back.size(), 3u);
  // The last slice is the 2 x 2 level, read back as Seq(4).
  EXPECT_EQ(BytesOf(back[2]), Seq(4));
}

TEST_F(DdsCodec, FollowingImagesAreFittedToTheChain) {
  // Level 1 has the wrong size and level 2 the wrong format: both are made to fit.
  Images src;
  src.a.push_back(Make(8, 8, ifA8R8G8B8));
  src.a.push_back(Make(8, 8, ifA8R8G8B8));
  src.a.push_back(Make(2, 2, ifGray8, B({10, 20, 30, 40})));
  bool ok = false;
  // The first image sets the chain: level 1 must be 4 x 4 and level 2 must be A8R8G8B8, so the 8 x
  // 8 image is resized and the grey one converted.
  const std::string f = Save(Codec(), src, &ok);
  ASSERT_TRUE(ok);
  Images back;
  ASSERT_TRUE(Load(f, back));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[1].Width, 4);
  EXPECT_EQ(back[2].Format, ifA8R8G8B8);
  // Grey 40 at (1, 1) becomes 0xFF282828, since 0x28 is 40.
  EXPECT_EQ(imgtest::ArgbAt(back[2], 1, 1), 0xFF282828u);
  EXPECT_EQ(src[1].Width, 8);  // the caller's images are not touched
}

TEST_F(DdsCodec, EverySavableFormatRoundTrips) {
  // Each format is saved as a 4-level chain and must load back with the same format and bytes.
  for (TImageFormat format :
       {ifGray8,        ifA8Gray8,  ifGray16,        ifR3G3B2, ifR5G6B5,        ifA1R5G5B5,
        ifA4R4G4B4,     ifX1R5G5B5, ifX4R4G4B4,      ifR8G8B8, ifA8R8G8B8,      ifX8R8G8B8,
        ifA16B16G16R16, ifR32F,     ifA32B32G32R32F, ifR16F,   ifA16B16G16R16F, ifDXT1,
        ifDXT3,         ifDXT5,     ifATI1N,         ifATI2N}) {
    SCOPED_TRACE(GetFormatName(format));
    Images src;
    for (int s : {8, 4, 2, 1}) {
      src.a.push_back(Make(s, s, format));
      auto* p = static_cast<uint8_t*>(src.a.back().Bits);
      // The fill differs per byte and per level, so any misplaced or misread byte shows.
      for (int32_t i = 0; i < src.a.back().Size; ++i) p[i] = static_cast<uint8_t>(i * 29 + s);
    }
    bool ok = false;
    const std::string f = Save(Codec(), src, &ok);
    ASSERT_TRUE(ok);
    // The saved file is offered as a seed, like every loaded one.
    imgtest::MaybeWriteSeed("dds", Bytes(f.begin(), f.end()));
    Images back;
    ASSERT_TRUE(Load(f, back));
    ASSERT_EQ(back.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(back[i].Format, format);
      EXPECT_EQ(BytesOf(back[i]), BytesOf(src[i]));
    }
  }
}

TEST_F(DdsCodec, UnsavableFormatsAreConverted) {
  struct Case {
    TImageFormat from, to;
  };
  // Formats the writer cannot store are converted first; each case names the format the file loads
  // back as.
  for (const Case& c : std::vector<Case>{{ifIndex8, ifA8R8G8B8},
                                         {ifBTC, ifA8R8G8B8},
                                         {ifA16R16G16B16F, ifA16B16G16R16F},
                                         {ifR32G32B32F, ifA32B32G32R32F},
                                         {ifA16Gray16, ifA8Gray8},
                                         {ifGray32, ifGray16},
                                         {ifR16G16B16, ifA16B16G16R16}}) {
    SCOPED_TRACE(GetFormatName(c.from));
    Images src;
    src.a.push_back(Make(4, 4, c.from));
    Images back;
    ASSERT_TRUE(Load(Save(Codec(), src), back));
    EXPECT_EQ(back[0].Format, c.to);
  }
}

}  // namespace
