/*
 * Exercises the GDI+ wrapper: error texts built from status codes, the need for startup before any
 * call, the cached list of image formats, TIFF pages saved as BMP, truncated files, the encoder
 * parameter buffer, and property items and palettes. Most tests use the Wrapper fixture, which
 * starts GDI+ before each test and shuts it down after, so each one gets a fresh start; the tests
 * declared with plain TEST run without startup. Input files come from helpers that build TIFF and
 * JPEG bytes in memory and write them to temporary paths.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "GdipFixtures.h"
#include "TestEnv.h"
#include "gdiplus/GdiPlus.h"
#include "gr32/GR32.h"
#include "rtl/Streams.h"

using namespace imaging;
using namespace gdiptest;

namespace {

class Wrapper : public ::testing::Test {
protected:
  // Startup must come before any wrapper call; TearDown pairs it with a shutdown so the next test
  // starts again.
  void SetUp() override { StartupGdiPlus(); }
  void TearDown() override { ShutdownGdiPlus(); }
};

}  // namespace

TEST(GdipError, MessagesAreTheStatusTextsAfterTheirPrefix) {
  struct Case {
    TGPStatus status;
    const char* text;
  } cases[] = {
      {TGPStatus::GenericError, "Generic Error"},
      {TGPStatus::InvalidParameter, "One of the arguments passed to the method was not valid"},
      {TGPStatus::OutOfMemory, "Out of Memory"},
      {TGPStatus::FileNotFound, "The specified image file or metafile cannot be found"},
      {TGPStatus::UnknownImageFormat, "The specified image file format is not known"},
      {TGPStatus::GdiplusNotInitialized, "GDI+ is not initialized"},
      {TGPStatus::PropertyNotSupported, "The specified property is not supported by the format of the image"},
      {TGPStatus(21), "Unknown error: 21"},
      {TGPStatus(200), "Unknown error: 200"},
  };
  // Every message is the fixed prefix followed by the status text; statuses without a text, such
  // as 21 and 200, read "Unknown error: " and the number.
  for (const Case& c : cases) {
    EGdipError e(c.status);
    EXPECT_EQ(e.Message(), std::string("(GDI+ Error) ") + c.text);
    EXPECT_EQ(e.Status(), c.status);
  }
  // The Win32 text comes from errno when the error is built, so errno is set first.
  errno = EACCES;
  EGdipError win(TGPStatus::Win32Error);
  EXPECT_EQ(win.Message(), std::string("(GDI+ Error) Win32 Error: ") + std::strerror(EACCES));
  // GdipCheck returns quietly on Ok and raises on any other status; the handler catches the
  // rtl::Exception base.
  EXPECT_NO_THROW(GdipCheck(gdip::Ok));
  try {
    GdipCheck(gdip::WrongState);
    FAIL();
  } catch (const rtl::Exception& e) {
    EXPECT_EQ(e.Message(), "(GDI+ Error) The object is in an invalid state");
  }
}

TEST_F(Wrapper, OpeningAMissingFileRaisesWithTheStatusKept) {
  std::string path = vmtest::MakeTempDir() + "missing.tif";
  try {
    // The missing file gives FileNotFound, and the error keeps that status for the caller to read.
    TGPBitmap::FromFile(path, false);
    FAIL() << "no error";
  } catch (const EGdipError& e) {
    EXPECT_EQ(e.Status(), TGPStatus::FileNotFound);
    // rfind from position 0 can match only at the start, so this checks that the message begins
    // with the prefix.
    EXPECT_EQ(e.Message().rfind("(GDI+ Error) ", 0), 0u);
  }
}

TEST(WrapperStartup, WithoutStartupEveryCallRaisesNotInitialized) {
  // The file exists and holds a valid TIFF, so the failure can only come from GDI+ not having been
  // started.
  std::string path = WriteTemp("a.tif", MakeTiff({{2, 2, [](int, int) { return 0xFF000000u; }}}));
  try {
    TGPBitmap::FromFile(path, false);
    FAIL();
  } catch (const EGdipError& e) {
    EXPECT_EQ(e.Status(), TGPStatus::GdiplusNotInitialized);
  }
}

TEST_F(Wrapper, TheFormatCacheIsBuiltOnceAndFindsFormatsById) {
  IGPImageFormat bmp = ImageFormatBmp();
  ASSERT_TRUE(bmp);
  // A second call returns the same object, so the format list is built once and reused.
  EXPECT_EQ(ImageFormatBmp(), bmp);
  EXPECT_EQ(bmp->Guid(), gdip::ImageFormatBMP);
  EXPECT_EQ(bmp->CodecId().Data1, 0x557CF400u);
  EXPECT_EQ(TGPImageFormat::FindByFormatId(gdip::ImageFormatPNG), ImageFormatPng());
  EXPECT_EQ(TGPImageFormat::FindByFormatId(gdip::ImageFormatTIFF)->CodecId().Data1, 0x557CF405u);
  // EMF is not among the cached formats, so the lookup gives null instead of raising.
  EXPECT_EQ(TGPImageFormat::FindByFormatId(gdip::ImageFormatEMF), nullptr);
}

// What the viewer does with a multi-page TIFF: count, select, save the page as BMP, load it.
TEST_F(Wrapper, ATiffPageSavedAsBmpLoadsIntoABitmap) {
  // Two pages of different sizes; the second encodes x × 40 in green and y × 50 in blue, so each
  // of its pixels can be told apart after the round trip.
  std::vector<TiffPage> pages = {
      {6, 4, [](int, int) { return 0xFFFF0000u; }},
      {3, 5, [](int x, int y) { return 0xFF000000u | uint32_t(x * 40) << 8 | uint32_t(y * 50); }}};
  IGPBitmap tif = TGPBitmap::FromFile(WriteTemp("two.tif", MakeTiff(pages)), false);
  ASSERT_EQ(tif->GetFrameCount(gdip::FrameDimensionPage), 2u);
  // Frames count from 0, so 1 selects the second page, and the size reported afterwards is that
  // page's 3 x 5.
  tif->SelectActiveFrame(gdip::FrameDimensionPage, 1);
  TGPSizeF size = tif->GetPhysicalDimension();
  EXPECT_EQ(size.Width, 3.0f);
  EXPECT_EQ(size.Height, 5.0f);
  rtl::TMemoryStream ms;
  tif->Save(ms, ImageFormatBmp(), nullptr);
  // A BMP has 14 bytes of file header and 40 of info header, so more than 54 bytes means pixel
  // data was written.
  ASSERT_GT(ms.Size(), 54);
  EXPECT_EQ(ms.Memory()[0], 'B');
  EXPECT_EQ(ms.Memory()[1], 'M');
  ms.SetPosition(0);
  gr32::TBitmap32 b;
  // The stream was rewound so the load starts at the signature.
  b.LoadFromStream(ms);
  ASSERT_EQ(b.Width(), 3);
  ASSERT_EQ(b.Height(), 5);
  // Only the low 24 bits are compared, leaving the fourth byte out of the check.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(b.Pixel(x, y) & 0xFFFFFFu, pages[1].pattern(x, y) & 0xFFFFFFu);
  // Index 2 is past the last page and raises a GDI+ error; a null format fails an assertion
  // instead.
  EXPECT_THROW(tif->SelectActiveFrame(gdip::FrameDimensionPage, 2), EGdipError);
  EXPECT_THROW(tif->Save(ms, IGPImageFormat(), nullptr), rtl::EAssertionFailed);
}

TEST_F(Wrapper, TruncatedTiffRaisesWhenItsPixelsAreNeededATruncatedJpegIsCompleted) {
  Bytes jpg = MakeJpeg(64, 64, PhotoLike);
  Bytes tif = MakeTiff({{64, 64, PhotoLike}});
  // The scan walks to the first 0xFF 0xDA pair; scanData then adds the two marker bytes and the
  // big-endian segment length that follows them, landing on the first byte of scan data.
  size_t sos = 0;
  while (sos + 1 < jpg.size() && !(jpg[sos] == 0xFF && jpg[sos + 1] == 0xDA)) ++sos;
  const size_t scanData = sos + 2 + size_t(jpg[sos + 2] << 8 | jpg[sos + 3]);
  // Saving as BMP makes GDI+ decode every pixel, which opening alone may not do.
  auto saveAsBmp = [](const std::string& path) {
    IGPBitmap b = TGPBitmap::FromFile(path, false);
    rtl::TMemoryStream ms;
    b->Save(ms, ImageFormatBmp(), nullptr);
    return ms.Size();
  };
  struct Case {
    const char* name;
    // The bytes are held by reference, so both buffers must outlive the case table.
    const Bytes& bytes;
    size_t keep;
    bool opens;
  } cases[] = {
      {"cut.tif", tif, tif.size() / 8, false},
      {"cut.tif", tif, tif.size() / 2, false},
      {"cut.tif", tif, tif.size() - 10, false},
      {"cut.jpg", jpg, sos / 2, false},   // within the tables
      {"cut.jpg", jpg, scanData, false},  // no row of scan data
      {"cut.jpg", jpg, (scanData + jpg.size()) / 2, true},
      {"cut.jpg", jpg, jpg.size() - 10, true},
  };
  // TIFFs cut anywhere and JPEGs cut before any scan data raise; JPEGs holding part of the scan
  // decode, and their BMP exceeds 64 × 64 × 3 = 12288 bytes, the 24-bit pixels alone.
  for (const Case& c : cases) {
    std::string path = WriteTemp(c.name, Bytes(c.bytes.begin(), c.bytes.begin() + long(c.keep)));
    if (c.opens)
      EXPECT_GT(saveAsBmp(path), 64 * 64 * 3) << c.name << " " << c.keep;
    else
      EXPECT_THROW(saveAsBmp(path), EGdipError) << c.name << " " << c.keep;
  }
}

TEST_F(Wrapper, EncoderParametersReachTheEncoderAfterTheBufferGrew) {
  IGPBitmap b = TGPBitmap::FromScan0(48, 48, gdip::PixelFormat24bppRGB);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 48; ++x) b->SetPixel(x, y, PhotoLike(x, y));
  auto sizeAt = [&](uint32_t quality) {
    auto params = std::make_shared<TGPEncoderParameters>();
    // The string goes in first and the native pointer is taken at one record; the 21 additions
    // after it make the buffer grow.
    params->Add(gdip::EncoderCompression, std::string("padding to move the buffer"));
    const gdip::EncoderParameters* before = params->NativeParams();
    EXPECT_EQ(before->Count, 1u);
    for (int i = 0; i < 20; ++i) params->AddRange(gdip::EncoderColorDepth, uint32_t(i), uint32_t(i + 1));
    params->Add(gdip::EncoderQuality, quality);
    const gdip::EncoderParameters* native = params->NativeParams();
    // 1 string + 20 ranges + quality = 22 records, all read from the grown buffer.
    EXPECT_EQ(native->Count, 22u);
    const auto* recs = native->Parameter;
    EXPECT_STREQ(static_cast<const char*>(recs[0].Value), "padding to move the buffer");
    // The string counts as its 26 characters plus the terminating null, 27 values.
    EXPECT_EQ(recs[0].NumberOfValues, 27u);
    // Record 20 is the last range, i = 19, holding 19 and 20.
    EXPECT_EQ(static_cast<const uint32_t*>(recs[20].Value)[1], 20u);
    EXPECT_EQ(*static_cast<const uint32_t*>(recs[21].Value), quality);
    rtl::TMemoryStream ms;
    b->Save(ms, ImageFormatJpeg(), params);
    return ms.Size();
  };
  // A smaller file at quality 5 than at 95 shows the quality record reached the encoder.
  EXPECT_LT(sizeAt(5), sizeAt(95));

  TGPEncoderParameters p;
  uint16_t shorts[] = {1, 2, 3};
  p.Add(gdip::EncoderQuality, std::span<const uint16_t>(shorts));
  // A single byte flagged true is stored with the undefined value type.
  p.Add(gdip::EncoderQuality, uint8_t(7), true);
  uint32_t n[] = {1, 2}, d[] = {3};
  // Two numerators against one denominator fail an assertion, as does an empty span; neither adds
  // a record, so two remain.
  EXPECT_THROW(p.AddRational(gdip::EncoderQuality, n, d), rtl::EAssertionFailed);
  EXPECT_THROW(p.Add(gdip::EncoderQuality, std::span<const uint32_t>()), rtl::EAssertionFailed);
  ASSERT_EQ(p.Count(), 2u);
  TGPEncoderParameterEnumerator e = p.GetEnumerator();
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(e.Current().ValueType, uint32_t(gdip::EncoderParameterValueTypeShort));
  EXPECT_EQ(static_cast<const uint16_t*>(e.Current().Value)[2], 3);
  ASSERT_TRUE(e.MoveNext());
  EXPECT_EQ(e.Current().ValueType, uint32_t(gdip::EncoderParameterValueTypeUndefined));
  EXPECT_FALSE(e.MoveNext());

  // The list the JPEG encoder reports here holds just the quality parameter.
  IGPEncoderParameters listed = b->GetEncoderParameterList(ImageFormatJpeg()->CodecId());
  ASSERT_EQ(listed->Count(), 1u);
  EXPECT_EQ(listed->Param(0).Guid, gdip::EncoderQuality);
}

TEST_F(Wrapper, PropertyItemsAndPalettesTravelThroughTheirObjects) {
  IGPBitmap b = TGPBitmap::FromScan0(4, 4, gdip::PixelFormat8bppIndexed);
  // Before anything is set the bitmap has no such property, and the lookup raises.
  EXPECT_THROW(b->GetPropertyItem(0x010F), EGdipError);
  char maker[] = "Vemmix";
  auto item = std::make_shared<TGPPropertyItem>();
  item->SetId(0x010F);
  item->SetValueType(2);
  // The length counts the terminating null, so the value read back is a full C string.
  item->SetLength(sizeof maker);
  item->SetValue(maker);
  b->SetPropertyItem(item);
  IGPPropertyItem got = b->GetPropertyItem(0x010F);
  EXPECT_STREQ(static_cast<const char*>(got->Value()), "Vemmix");
  IGPPropIdList ids = b->GetPropertyIdList();
  ASSERT_EQ(ids->Count(), 1u);
  EXPECT_EQ(ids->Item(0), 0x010Fu);
  EXPECT_EQ(b->GetAllPropertyItems()->Item(0)->Length(), sizeof maker);
  b->RemovePropertyItem(0x010F);
  // After removal the id is gone, so a second removal raises.
  EXPECT_THROW(b->RemovePropertyItem(0x010F), EGdipError);

  auto pal = std::make_shared<TGPColorPalette>(2);
  pal->SetEntry(0, 0xFF000000u);
  pal->SetEntry(1, 0xFFFFFFFFu);
  b->SetPalette(pal);
  IGPColorPalette back = b->GetPalette();
  ASSERT_EQ(back->Count(), 2u);
  EXPECT_EQ(back->Entry(1), 0xFFFFFFFFu);
  // The palette has two entries, so index 2 is out of range and fails an assertion.
  EXPECT_THROW(back->Entry(2), rtl::EAssertionFailed);

  IGPBitmap clone = b->Clone();
  EXPECT_EQ(clone->GetPixelFormat(), gdip::PixelFormat8bppIndexed);
  // Both calls are expected to raise a GDI+ error: a handle from this indexed bitmap, and
  // appending a null image as a frame.
  EXPECT_THROW(b->GetHBitmap(0), EGdipError);
  EXPECT_THROW(b->SaveAdd(IGPImage(), nullptr), EGdipError);
}
