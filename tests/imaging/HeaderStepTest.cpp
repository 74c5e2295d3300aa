// The header step of every codec: what it reads without the pixels matches a full load, it
// needs no pixel data at all, and a damaged header or an oversized picture is refused.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "CodecTestUtil.h"
#include "ImageTestUtil.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingLimits.h"
#include "rtl/Streams.h"

using namespace imaging;

namespace {

using Bytes = std::vector<uint8_t>;

struct HeaderStep : imgtest::CodecFixture {};

// One image goes through the single-image save and several through the multi-image save. A failed
// save is recorded as a test failure naming the extension, but the stream's bytes are still copied
// out and returned.
Bytes Saved(const std::string& ext, const TDynImageDataArray& images) {
  rtl::TMemoryStream ms;
  EXPECT_TRUE(images.size() == 1 ? SaveImageToStream(ext, ms, images[0])
                                 : SaveMultiImageToStream(ext, ms, images))
      << ext;
  const auto* p = static_cast<const uint8_t*>(ms.Memory());
  return Bytes(p, p + ms.Size());
}

// Page i is (7 + i) x 5, so the third page of three is 9 wide. Pixels are drawn in 32-bit from x *
// 30 and y * 50 and then converted to the format asked for.
Bytes SavedPicture(const std::string& ext, TImageFormat format, int pages = 1) {
  imgtest::Images src;
  for (int i = 0; i < pages; ++i) {
    TImageData img = imgtest::Make(7 + i, 5, ifA8R8G8B8);
    for (int32_t y = 0; y < img.Height; ++y)
      for (int32_t x = 0; x < img.Width; ++x)
        SetImagePixel32(img, x, y, Color32(255, uint8_t(x * 30), uint8_t(y * 50), 90));
    ConvertImage(img, format);
    src.a.push_back(img);
  }
  return Saved(ext, src.a);
}

// A 16-colour PCX of w x h (no writer in the library).
Bytes Pcx(int w, int h, int bytesPerLine) {
  // A zeroed 128-byte header is followed by h * bytesPerLine bytes of 0x07. Pcx(7, 5, 8) is 128 +
  // 40 = 168 bytes.
  Bytes b(128, 0);
  b[0] = 0x0A, b[1] = 5, b[2] = 1, b[3] = 8;
  // The dimensions are stored as w - 1 and h - 1, low byte first: a width of 7 writes 6, 0.
  b[8] = uint8_t(w - 1), b[9] = uint8_t((w - 1) >> 8), b[10] = uint8_t(h - 1), b[11] = uint8_t((h - 1) >> 8);
  b[65] = 1, b[66] = uint8_t(bytesPerLine), b[68] = 1;
  for (int i = 0; i < h * bytesPerLine; ++i) b.push_back(0x07);
  return b;
}

// Reads the header straight from the bytes in memory, with no stream.
bool Header(const Bytes& b, TImageFileHeader& h) {
  return GetImageMemoryHeader(b.data(), static_cast<int32_t>(b.size()), h);
}

// Gives the offset of the first match at or after from, or b.size() when there is none.
size_t Find(const Bytes& b, const std::string& s, size_t from = 0) {
  const Bytes want(s.begin(), s.end());
  const auto it = std::search(b.begin() + static_cast<ptrdiff_t>(from), b.end(), want.begin(), want.end());
  return it == b.end() ? b.size() : size_t(it - b.begin());
}

struct Case {
  const char* name;
  std::function<Bytes()> make;
  int pages;  // what the header counts (0: not counted)
  // Where the header ends: a file cut there holds none of the pixel data.
  std::function<size_t(const Bytes&)> headerEnd;
};

// The table is built on the first call and kept. The PNG-family cuts step back 4 bytes from the
// chunk name so the chunk's length field is dropped too. A null headerEnd skips the cut check, and
// a page count of 0 skips the comparison with the number of images loaded.
const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"bmp", [] { return SavedPicture("bmp", ifR8G8B8); }, 1, [](const Bytes&) { return size_t{54}; }},
      {"png", [] { return SavedPicture("png", ifR8G8B8); }, 1,
       [](const Bytes& b) { return Find(b, "IDAT") - 4; }},
      {"apng", [] { return SavedPicture("png", ifA8R8G8B8, 3); }, 3,
       [](const Bytes& b) { return Find(b, "IDAT") - 4; }},
      {"mng", [] { return SavedPicture("mng", ifR8G8B8, 2); }, 0,
       [](const Bytes& b) { return Find(b, "IDAT") - 4; }},
      {"jng", [] { return SavedPicture("jng", ifR8G8B8); }, 1,
       [](const Bytes& b) { return Find(b, "JDAT") - 4; }},
      {"gif", [] { return SavedPicture("gif", ifIndex8, 2); }, 0, [](const Bytes&) { return size_t{13}; }},
      {"tif", [] { return SavedPicture("tif", ifR8G8B8, 2); }, 2, nullptr},  // libtiff needs its directories
      {"jpg", [] { return SavedPicture("jpg", ifR8G8B8); }, 1,
       [](const Bytes& b) { return Find(b, "\xFF\xDA"); }},
      {"jpg grey", [] { return SavedPicture("jpg", ifGray8); }, 1,
       [](const Bytes& b) { return Find(b, "\xFF\xDA"); }},
      // Up to the first tile-part header, without its data.
      {"jp2", [] { return SavedPicture("jp2", ifR8G8B8); }, 1,
       [](const Bytes& b) { return Find(b, "\xFF\x90") + 12; }},
      {"psd", [] { return SavedPicture("psd", ifA8R8G8B8); }, 1, [](const Bytes&) { return size_t{26}; }},
      {"tga", [] { return SavedPicture("tga", ifR8G8B8); }, 1, [](const Bytes&) { return size_t{18}; }},
      {"pcx", [] { return Pcx(7, 5, 8); }, 1, [](const Bytes&) { return size_t{128}; }},
      {"dds", [] { return SavedPicture("dds", ifA8R8G8B8); }, 1, [](const Bytes&) { return size_t{128}; }},
      {"xpm", [] { return SavedPicture("xpm", ifA8R8G8B8); }, 1,
       [](const Bytes& b) { return Find(b, "\n", Find(b, "\"")); }},
      {"ppm", [] { return SavedPicture("ppm", ifR8G8B8); }, 1,
       [](const Bytes& b) { return Find(b, "255\n") + 4; }},
      {"pgm", [] { return SavedPicture("pgm", ifGray8); }, 1,
       [](const Bytes& b) { return Find(b, "255\n") + 4; }},
      {"pfm", [] { return SavedPicture("pfm", ifR32G32B32F); }, 1,
       [](const Bytes& b) { return Find(b, "\n-1") + 11; }},
      {"hdr", [] { return SavedPicture("hdr", ifR32G32B32F); }, 1,
       [](const Bytes& b) { return Find(b, "\n", Find(b, "-Y ")) + 1; }},
  };
  return cases;
}

TEST_F(HeaderStep, GivesWhatALoadGivesAndNeedsNoPixelData) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    Bytes file = c.make();
    imgtest::Images loaded;
    rtl::TMemoryStream ms;
    ms.Bytes() = file;
    // The whole file is loaded first; its first image is the reference for the header.
    ASSERT_TRUE(LoadMultiImageFromStream(ms, loaded.a));
    TImageFileHeader h;
    ASSERT_TRUE(Header(file, h));
    EXPECT_EQ(h.Width, loaded[0].Width);
    EXPECT_EQ(h.Height, loaded[0].Height);
    EXPECT_EQ(GetFormatName(h.Format), GetFormatName(loaded[0].Format));
    // The count must match exactly, so formats whose header does not count pages must report 0.
    EXPECT_EQ(h.PageCount, c.pages);
    if (c.pages > 0) {
      EXPECT_EQ(h.PageCount, int32_t(loaded.size()));
    }
    // None of the files saved here carries an orientation, so every header reports 1.
    EXPECT_EQ(h.Orientation, 1);
    if (!c.headerEnd) continue;
    // Cut where the pixel data begin: the header is all there is.
    const size_t end = c.headerEnd(file);
    // The cut must drop at least one byte, or it would test nothing.
    ASSERT_LT(end, file.size());
    file.resize(end);
    TImageFileHeader cut;
    ASSERT_TRUE(Header(file, cut));
    EXPECT_EQ(cut.Width, h.Width);
    EXPECT_EQ(cut.Height, h.Height);
    EXPECT_EQ(cut.Format, h.Format);
  }
}

TEST_F(HeaderStep, FromAFileAndPagesOfATiff) {
  const Bytes tif = SavedPicture("tif", ifR8G8B8, 3);
  const std::string path = testing::TempDir() + "header-step.tif";
  {
    rtl::TMemoryStream ms;
    ms.Bytes() = tif;
    ms.SaveToFile(path);
  }
  TImageFileHeader h;
  // The page index counts from zero, so 2 asks for the third page.
  ASSERT_TRUE(GetImageFileHeader(path, h, 2));
  EXPECT_EQ(h.Width, 9);  // the third page is two pixels wider than the first
  EXPECT_EQ(h.PageCount, 3);
  EXPECT_FALSE(GetImageFileHeader(path, h, 3));  // no fourth page
  std::remove(path.c_str());
}

// A TIFF of one 3 x 2 grey strip with the given orientation tag, its directory first.
Bytes TiffWithOrientation(int orientation) {
  // Little-endian TIFF header whose first directory starts at byte 8.
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  const int entries = 8;
  auto put16 = [&](int v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
  auto put32 = [&](uint32_t v) { put16(int(v & 0xFFFF)), put16(int(v >> 16)); };
  auto entry = [&](int tag, int type, uint32_t value) {
    // Each entry is 12 bytes with a count of 1. Type 3 values are 16-bit, padded with two zero
    // bytes; the others are written as 32-bit.
    put16(tag), put16(type), put32(1), type == 3 ? (put16(int(value)), put16(0)) : put32(value);
  };
  put16(entries);
  // The pixels follow the 8-byte header, the 2-byte count, 8 entries of 12 bytes and the 4-byte
  // link: 8 + 2 + 96 + 4 = 110.
  const uint32_t data = 8 + 2 + entries * 12 + 4;
  entry(256, 3, 3), entry(257, 3, 2), entry(258, 3, 8), entry(262, 3, 1), entry(273, 4, data);
  entry(274, 3, uint32_t(orientation)), entry(278, 3, 2), entry(279, 4, 6);
  // A zero link ends the directory chain.
  put32(0);
  for (int i = 0; i < 6; ++i) b.push_back(uint8_t(i * 40));
  return b;
}

// A JPEG with an Exif block of the given orientation and a thumbnail directory.
Bytes JpegWithExif(int orientation, const Bytes& thumbnail) {
  Bytes jpeg = SavedPicture("jpg", ifR8G8B8);
  // Big-endian TIFF header; its offsets count from this header, not from the start of the JPEG.
  Bytes tiff = {'M', 'M', 0, 42, 0, 0, 0, 8};
  auto put16 = [&](int v) { tiff.push_back(uint8_t(v >> 8)), tiff.push_back(uint8_t(v)); };
  auto put32 = [&](uint32_t v) { put16(int(v >> 16)), put16(int(v & 0xFFFF)); };
  put16(1), put16(274), put16(3), put32(1), put16(orientation), put16(0);
  put32(8 + 18);  // the second directory follows the first
  // The second directory starts at 26, so the thumbnail begins at 26 + 2 + 24 + 4 = 56.
  const uint32_t thumbAt = uint32_t(tiff.size()) + 2 + 2 * 12 + 4;
  put16(2), put16(513), put16(4), put32(1), put32(thumbAt);
  put16(514), put16(4), put32(1), put32(uint32_t(thumbnail.size()));
  put32(0);
  tiff.insert(tiff.end(), thumbnail.begin(), thumbnail.end());
  Bytes app1 = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  app1.insert(app1.end(), tiff.begin(), tiff.end());
  // The segment length counts every byte after the two marker bytes, high byte first.
  app1[2] = uint8_t((app1.size() - 2) >> 8), app1[3] = uint8_t(app1.size() - 2);
  // The segment goes right after the first two bytes of the saved JPEG.
  jpeg.insert(jpeg.begin() + 2, app1.begin(), app1.end());
  return jpeg;
}

TEST_F(HeaderStep, OrientationOfJpegExifAndTiffTag) {
  for (int o : {1, 3, 6, 8}) {
    SCOPED_TRACE(o);
    TImageFileHeader h;
    ASSERT_TRUE(Header(TiffWithOrientation(o), h));
    EXPECT_EQ(h.Orientation, o);
    EXPECT_EQ(h.Width, 3);
    const Bytes thumb = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
    const Bytes jpeg = JpegWithExif(o, thumb);
    ASSERT_TRUE(Header(jpeg, h));
    EXPECT_EQ(h.Orientation, o);
    ASSERT_EQ(h.ThumbnailSize, thumb.size());
    // ThumbnailOffset counts from the start of the whole file, not from the Exif block.
    EXPECT_TRUE(std::equal(thumb.begin(), thumb.end(), jpeg.begin() + h.ThumbnailOffset));
  }
}

TEST_F(HeaderStep, RefusesDamagedHeadersAndOversizedPictures) {
  // b is taken by value, so each damaged case patches its own copy and the saved files stay
  // intact.
  auto patched = [](Bytes b, size_t at, Bytes with) {
    std::copy(with.begin(), with.end(), b.begin() + static_cast<ptrdiff_t>(at));
    return b;
  };
  const Bytes bmp = SavedPicture("bmp", ifR8G8B8), psd = SavedPicture("psd", ifA8R8G8B8);
  const Bytes dds = SavedPicture("dds", ifA8R8G8B8), tif = SavedPicture("tif", ifR8G8B8);
  // The PNG patch at 16 skips the 8-byte signature and the chunk's 4-byte length and 4-byte name.
  // There, as in the PSD case, it writes two big-endian 32-bit dimensions of 65536 each.
  const struct {
    const char* name;
    Bytes file;
    const char* says;  // part of the error
  } damaged[] = {
      {"bmp header size", patched(bmp, 14, {5, 0, 0, 0}), "information header size"},
      {"bmp bit count", patched(bmp, 28, {7, 0}), "Error while creating image data"},
      {"pcx lines too short", Pcx(40, 2, 4), "bytes per line"},
      {"dds no size", patched(dds, 12, {0, 0, 0, 0}), "size of"},
      {"jpeg no frame", {0xFF, 0xD8, 0xFF, 0xD9, 0, 0, 0, 0, 0, 0, 0, 0}, "JPEG"},
      {"tiff directory outside", patched(tif, 4, {0xF0, 0xFF, 0xFF, 0x0F}), ""},
      {"psd over the limit", patched(psd, 14, {0, 1, 0, 0, 0, 1, 0, 0}), "larger than the limit"},
      {"png over the limit", patched(SavedPicture("png", ifR8G8B8), 16, {0, 1, 0, 0, 0, 1, 0, 0}),
       "larger than the limit"},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.name);
    TImageFileHeader h;
    try {
      EXPECT_FALSE(Header(d.file, h));
      // Returning false without an error is accepted only where no message is expected.
      EXPECT_EQ(std::string(d.says), "") << "no error raised";
    } catch (const EImagingError& e) {
      // An empty expected text matches any message, so the TIFF case passes whether it throws or
      // returns false.
      EXPECT_NE(std::string(e.what()).find(d.says), std::string::npos) << e.what();
    }
    // Whichever way the refusal happens, the record must not be left with a width.
    EXPECT_EQ(h.Width, 0);
  }
  // Bytes no codec reads.
  TImageFileHeader h;
  // Sixty-four 'x' bytes match no codec, so the header step returns false.
  EXPECT_FALSE(Header(Bytes(64, 'x'), h));
}

}  // namespace
