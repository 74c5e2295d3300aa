/*
 * Tests the picture registry that maps file extensions to graphic classes, and TPicture's loading
 * and saving through it. Three fake graphic classes each read and write a single byte as their
 * width, so every outcome can be read straight off the width. The registry is shared state: each
 * test registers the classes it needs, and the first test unregisters its classes to check that
 * lookups then come back empty.
 */
#include <gtest/gtest.h>

#include "TestEnv.h"
#include "rtl/Streams.h"
#include "vcl/Graphics.h"

using namespace vcl;

namespace {

// A graphic whose file holds one byte: its width; 0 fails to load.
class TFakeA : public TGraphic {
public:
  VCL_GRAPHIC_CLASS(TFakeA)
  void LoadFromStream(rtl::TStream& s) override {
    uint8_t w = 0;
    // The byte is read before any field changes, so a zero byte throws while the earlier width is
    // still in place; the test at 345 relies on this.
    s.ReadBuffer(&w, 1);
    if (!w) throw EInvalidGraphic("fake failure");
    FWidth = w;
  }
  void SaveToStream(rtl::TStream& s) override {
    // The width is narrowed to one byte, so a width of 7 saves as the single byte 7, as checked at
    // 360.
    auto w = uint8_t(FWidth);
    s.WriteBuffer(&w, 1);
  }
  int Width() const override { return FWidth; }
  int Height() const override { return 1; }
  void SetWidth(int v) override { FWidth = v; }
  void SetHeight(int) override {}
  bool Empty() const override { return FWidth == 0; }
  void Draw(TCanvas&, const TRect&) override {}
  void Assign(const rtl::TPersistent* source) override {
    // Copying between fakes takes the width directly; any other source goes to TGraphic::Assign.
    if (auto* f = dynamic_cast<const TFakeA*>(source)) {
      FWidth = f->FWidth;
      return;
    }
    TGraphic::Assign(source);
  }

private:
  int FWidth = 0;
};

// TFakeB and TFakeC only add their own class info, so the registry can tell the three apart.
class TFakeB : public TFakeA {
public:
  VCL_GRAPHIC_CLASS(TFakeB)
};

class TFakeC : public TFakeA {
public:
  VCL_GRAPHIC_CLASS(TFakeC)
};

// Each definition names its parent, and the InheritsFrom checks at 319 and 320 follow these
// parents.
VCL_DEFINE_GRAPHIC_CLASS(TFakeA, TGraphic)
VCL_DEFINE_GRAPHIC_CLASS(TFakeB, TFakeA)
VCL_DEFINE_GRAPHIC_CLASS(TFakeC, TFakeA)

}  // namespace

TEST(Picture, RegistryFindsTheNewestRegistrationIgnoringCase) {
  TPicture::RegisterFileFormat("fak", "Fake A", TFakeA::ClassInfo());
  // The same extension in another case: the lookup at 317 in mixed case finds this newer
  // registration.
  TPicture::RegisterFileFormat("FAK", "Fake B", TFakeB::ClassInfo());
  TPicture::RegisterFileFormat(".zzz", "Fake C", TFakeC::ClassInfo());
  EXPECT_EQ(TPicture::GraphicClassForExtension("Fak"), &TFakeB::ClassInfo());
  EXPECT_EQ(TPicture::GraphicClassForExtension(".zzz"), &TFakeC::ClassInfo());
  EXPECT_TRUE(TFakeB::ClassInfo().InheritsFrom(TGraphic::ClassInfo()));
  EXPECT_FALSE(TFakeA::ClassInfo().InheritsFrom(TFakeB::ClassInfo()));

  // Removing the newer class uncovers the older one for the same extension.
  TPicture::UnregisterGraphicClass(TFakeB::ClassInfo());
  EXPECT_EQ(TPicture::GraphicClassForExtension("fak"), &TFakeA::ClassInfo()) << "the older one shows again";
  TPicture::UnregisterGraphicClass(TFakeA::ClassInfo());
  EXPECT_EQ(TPicture::GraphicClassForExtension("fak"), nullptr);
  EXPECT_EQ(TPicture::GraphicClassForExtension("zzz"), nullptr) << "descendants go with their class";
}

TEST(Picture, LoadsByExtensionAndKeepsTheGraphicOnFailure) {
  TPicture::RegisterFileFormat("fak", "Fake", TFakeB::ClassInfo());
  std::string dir = vmtest::MakeTempDir();
  // The upper-case extension still matches the lower-case registration.
  std::string good = vmtest::WriteFile(dir + "a.FAK", std::string(1, '\x07'));
  std::string bad = vmtest::WriteFile(dir + "b.fak", std::string(1, '\0'));
  vmtest::WriteFile(dir + "c.xyz", "x");

  TPicture p;
  int changes = 0;
  // Only the successful load counts as a change.
  p.OnChange = [&](rtl::TObject*) { ++changes; };
  p.LoadFromFile(good);
  ASSERT_NE(p.Graphic(), nullptr);
  EXPECT_STREQ(p.Graphic()->ClassName(), "TFakeB");
  EXPECT_EQ(p.Width(), 7);
  EXPECT_EQ(changes, 1);

  EXPECT_THROW(p.LoadFromFile(bad), EInvalidGraphic);
  EXPECT_EQ(p.Width(), 7) << "a failed load leaves the picture";
  try {
    p.LoadFromFile(dir + "c.xyz");
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_EQ(e.Message(), "Unknown picture file extension (.xyz)");
  }
  // A missing file raises the stream's open error rather than EInvalidGraphic.
  EXPECT_THROW(p.LoadFromFile(dir + "missing.fak"), rtl::EFOpenError);

  TPicture copy;
  copy.Assign(&p);
  // Assign gives the copy a graphic object of its own.
  EXPECT_NE(copy.Graphic(), p.Graphic());
  EXPECT_EQ(copy.Width(), 7);
  copy.SaveToFile(dir + "copy.bin");
  EXPECT_EQ(vmtest::ReadFile(dir + "copy.bin"), std::string(1, '\x07'));
  // Asking for a bitmap replaces a graphic of another class.
  TBitmap& b = copy.Bitmap();
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(copy.Graphic(), &b);
}

TEST(Picture, StandardClassesLoadBitmaps) {
  RegisterStandardGraphicClasses();
  // A second registration must leave the lookup at 370 working.
  RegisterStandardGraphicClasses();
  EXPECT_EQ(TPicture::GraphicClassForExtension("BMP"), &TBitmap::ClassInfo());
  TBitmap b;
  b.SetPixelFormat(pf24bit);
  b.SetSize(3, 2);
  b.Canvas().SetPixel(2, 1, rtl::clAqua);
  std::string path = vmtest::MakeTempDir() + "x.bmp";
  b.SaveToFile(path);
  TPicture p;
  p.LoadFromFile(path);
  auto* loaded = dynamic_cast<TBitmap*>(p.Graphic());
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->Canvas().Pixel(2, 1), rtl::clAqua);
  UnregisterStandardGraphicClasses();
  EXPECT_EQ(TPicture::GraphicClassForExtension("bmp"), nullptr);
}
