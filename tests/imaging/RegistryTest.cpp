// The registry and the load/save flows, exercised through two small codecs defined here.
#include <gtest/gtest.h>

#include <filesystem>

#include "ImageTestUtil.h"
#include "TestEnv.h"
#include "imaging/ImagingIO.h"
#include "imaging/ImagingInit.h"
#include "rtl/SysUtils.h"

using namespace imaging;
using namespace imgtest;

namespace {

// Set only by FailedSaveKeepsTheOldFile and reset in each SetUp. When true, SaveImage throws after
// writing the signature and count but before any image, so the flow sees a failure partway through
// a file.
bool gFailSave = false;

// Layout: "FAKE", count, then per image width, height, format and the pixel bytes.
class FakeCodec : public TImageFileFormat {
public:
  // Reads up to four bytes and seeks back by the number actually read, not by four, so a file
  // shorter than the signature still leaves the position where it was.
  bool TestFormat(TImagingHandle h) override {
    TIOFunctions io = GetIOFunctions();
    char sig[4] = {};
    int32_t n = io.Read(h, sig, 4);
    io.Seek(h, -n, smFromCurrent);
    return n == 4 && std::memcmp(sig, "FAKE", 4) == 0;
  }
  // These expose the protected PrepareSave, called here with no handle, and the first and last
  // indices it chooses, so PrepareSaveIndexRules can check them directly.
  bool Prep(const TDynImageDataArray& a, int32_t& index) { return PrepareSave(nullptr, a, index); }
  int32_t First() const { return FFirstIdx; }
  int32_t Last() const { return FLastIdx; }

protected:
  // The count and each width, height and format are raw native-order int32 values, matching
  // FakeFile. Each image goes into the array before its pixels are read, so a "Truncated pixels"
  // error leaves a half-filled image that the calling flow has to dispose of. A count below one
  // throws; onlyFirstLevel cuts any count to one.
  bool LoadImages(TImagingHandle h, TDynImageDataArray& images, bool onlyFirstLevel) override {
    TIOFunctions io = GetIOFunctions();
    char sig[4];
    int32_t count = 0;
    io.Read(h, sig, 4);
    if (io.Read(h, &count, 4) != 4 || count < 1) throw EImagingError("Bad image count");
    if (onlyFirstLevel) count = 1;
    for (int32_t i = 0; i < count; ++i) {
      int32_t hdr[3];
      if (io.Read(h, hdr, 12) != 12) throw EImagingError("Truncated header");
      TImageData img;
      if (!NewImage(hdr[0], hdr[1], static_cast<TImageFormat>(hdr[2]), img)) return false;
      images.push_back(img);
      if (io.Read(h, img.Bits, img.Size) != img.Size) throw EImagingError("Truncated pixels");
    }
    return true;
  }
  // A multi-image codec writes the range PrepareSave stored in FFirstIdx..FLastIdx; a single-image
  // codec writes only the given index, so its count field is 1.
  bool SaveImage(TImagingHandle h, const TDynImageDataArray& images, int32_t index) override {
    TIOFunctions io = GetIOFunctions();
    const int32_t first = IsMultiImageFormat() ? FFirstIdx : index,
                  last = IsMultiImageFormat() ? FLastIdx : index;
    const int32_t count = last - first + 1;
    io.Write(h, "FAKE", 4);
    io.Write(h, &count, 4);
    for (int32_t i = first; i <= last; ++i) {
      if (gFailSave) throw EImagingError("disk exploded");
      TImageData img;
      bool free;
      // MakeCompatible may hand back a converted copy; free says whether that copy belongs to this
      // loop and must be released after writing.
      if (!MakeCompatible(images[static_cast<size_t>(i)], img, free)) return false;
      int32_t hdr[3] = {img.Width, img.Height, img.Format};
      io.Write(h, hdr, 12);
      io.Write(h, img.Bits, img.Size);
      if (free) FreeImage(img);
    }
    return true;
  }
  // Every unsupported format becomes A8R8G8B8, even for FakeA, which also lists Gray8. This is why
  // an R8G8B8 pixel 1,2,3 saved through FakeB loads back as 1,2,3,255.
  void ConvertToSupportedFormat(TImageData& image, const TImageFormatInfo&) override {
    ConvertImage(image, ifA8R8G8B8);
  }
};

// Multi-image codec with two masks; the first mask supplies the default extension "fka".
class FakeA : public FakeCodec {
protected:
  void DefineFormat() override {
    FName = "Fake A";
    FFeatures = ffLoad | ffSave | ffMultiImage;
    FSupportedFormats = MakeImageFormats({ifA8R8G8B8, ifGray8});
    AddMasks("*.fka, *.fkx");
  }
};

// Single-image codec accepting only A8R8G8B8, so the grey test image is converted when saved, and
// several images become numbered files or back-to-back streams.
class FakeB : public FakeCodec {
protected:
  void DefineFormat() override {
    FName = "Fake B";
    FFeatures = ffLoad | ffSave;
    FSupportedFormats = MakeImageFormats({ifA8R8G8B8});
    AddMasks("*.fkb");
  }
};

// Reads its header without putting the position back, and never claims the data.
class Greedy : public TImageFileFormat {
public:
  // Consumes six bytes and never claims the data. The detection tests still find FakeA afterwards,
  // so the registry must restore the position after each codec's content test.
  bool TestFormat(TImagingHandle h) override {
    char buf[6];
    GetIOFunctions().Read(h, buf, 6);
    return false;
  }

protected:
  void DefineFormat() override {
    FName = "Greedy";
    FFeatures = ffLoad;
    AddMasks("*.gre");
  }
  bool LoadImages(TImagingHandle, TDynImageDataArray&, bool) override { return false; }
};

// Claims files named *.hol and loads one good image and one empty one.
class Holey : public TImageFileFormat {
public:
  // Claims any content. LoadImages then fills only the first of two slots and reports success,
  // leaving an empty second image. The flows are expected to reject this and return an empty
  // array.
  bool TestFormat(TImagingHandle) override { return true; }

protected:
  void DefineFormat() override {
    FName = "Holey";
    FFeatures = ffLoad | ffMultiImage;
    AddMasks("*.hol");
  }
  bool LoadImages(TImagingHandle, TDynImageDataArray& images, bool) override {
    images.resize(2);
    return NewImage(4, 4, ifGray8, images[0]);
  }
};

// Builds a one-image file in FakeCodec's layout: a 16-byte block holding count 1, width, height
// and format, followed by the pixels. For red this is 4 + 16 + 8 = 28 bytes.
std::string FakeFile(const TImageData& img) {
  std::string s = "FAKE";
  int32_t v[4] = {1, img.Width, img.Height, img.Format};
  s.append(reinterpret_cast<const char*>(v), 16);
  s.append(static_cast<const char*>(img.Bits), static_cast<size_t>(img.Size));
  return s;
}

// Each test re-initializes the library, so only the codecs it registers itself sit after the
// built-in ones. red and grey are freed in TearDown, including after tests that load into red.
struct Registry : testing::Test {
  void SetUp() override {
    gFailSave = false;
    InitializeImaging();
    dir = vmtest::MakeTempDir("reg");
  }
  void TearDown() override {
    FreeImage(red);
    FreeImage(grey);
    FinalizeImaging();
  }
  // A is registered before B, and the content tests depend on that order.
  void RegisterAB() {
    RegisterImageFileFormat<FakeA>();
    RegisterImageFileFormat<FakeB>();
  }
  std::string dir;
  TImageData red = Make(2, 1, ifA8R8G8B8, Argb({0xFFFF0000, 0x80FF0000}));
  TImageData grey = Make(3, 1, ifGray8, B({1, 2, 3}));
};
using ImagingRegistry = Registry;

}  // namespace

TEST_F(ImagingRegistry, RegistrationOrderDecidesTheContentTest) {
  RegisterAB();
  const std::string content = FakeFile(red);
  // ".dat" matches no mask, so codecs are content-tested in registration order and FakeA wins.
  EXPECT_EQ(DetermineFileFormat(vmtest::WriteFile(dir + "x.dat", content)), "fka");
  // A name that matches a codec which also accepts the content wins in the first pass.
  EXPECT_EQ(DetermineFileFormat(vmtest::WriteFile(dir + "x.fkb", content)), "fkb");
  // Stream detection must leave the position unchanged; the final check proves it.
  rtl::TMemoryStream ms;
  ms.Write(content.data(), static_cast<int64_t>(content.size()));
  ms.SetPosition(0);
  EXPECT_EQ(DetermineStreamFormat(ms), "fka");
  EXPECT_EQ(ms.Position(), 0);
}

TEST_F(ImagingRegistry, TheOtherOrderPicksTheOtherCodec) {
  RegisterImageFileFormat<FakeB>();
  RegisterImageFileFormat<FakeA>();
  EXPECT_EQ(DetermineFileFormat(vmtest::WriteFile(dir + "x.dat", FakeFile(red))), "fkb");
  EXPECT_EQ(DetermineFileFormat(vmtest::WriteFile(dir + "x.fka", FakeFile(red))), "fka");
}

TEST_F(ImagingRegistry, AContentTestThatReadsOnHidesNoLaterCodec) {
  RegisterImageFileFormat<Greedy>();
  RegisterAB();
  const std::string path = vmtest::WriteFile(dir + "x.dat", FakeFile(red));
  EXPECT_EQ(DetermineFileFormat(path), "fka");
  TImageData img;
  ASSERT_TRUE(LoadImageFromFile(path, img));
  EXPECT_EQ(BytesOf(img), BytesOf(red));
  FreeImage(img);
  // A stream is tested from where it stands, not from its start.
  rtl::TMemoryStream ms;
  // Four junk bytes come before the real file, and detection starts from position 4.
  const std::string content = "junk" + FakeFile(red);
  ms.Write(content.data(), static_cast<int64_t>(content.size()));
  ms.SetPosition(4);
  EXPECT_EQ(DetermineStreamFormat(ms), "fka");
  EXPECT_EQ(ms.Position(), 4);
}

TEST_F(ImagingRegistry, AFailedMultiImageLoadHoldsNoImages) {
  RegisterImageFileFormat<Holey>();
  const std::string path = vmtest::WriteFile(dir + "x.hol", "anything");
  TDynImageDataArray images;
  // Holey's load reports success with an empty second image. The flow still returns false and
  // clears the array, both for files and for LoadFromStream.
  EXPECT_FALSE(LoadMultiImageFromFile(path, images));
  EXPECT_TRUE(images.empty());
  rtl::TMemoryStream ms;
  ms.Write("anything", 8);
  ms.SetPosition(0);
  EXPECT_FALSE(FindImageFileFormatByExt("hol")->LoadFromStream(ms, images, false));
  EXPECT_TRUE(images.empty());
}

TEST_F(ImagingRegistry, Lookups) {
  // This count is taken before registering, so FakeA lands at index base and FakeB at base + 1.
  const int32_t base = GetFileFormatCount();  // the library's own codecs come first
  RegisterAB();
  EXPECT_EQ(GetFileFormatCount(), base + 2);
  EXPECT_EQ(GetFileFormatAtIndex(base + 2), nullptr);
  EXPECT_EQ(GetFileFormatAtIndex(-1), nullptr);
  TImageFileFormat* a = GetFileFormatAtIndex(base);
  EXPECT_EQ(a->Name(), "Fake A");
  EXPECT_EQ(a->Extensions().Count(), 2);
  EXPECT_EQ(a->DefaultExtension(), "fka");
  // Extension lookup ignores case; an empty extension finds nothing.
  EXPECT_EQ(FindImageFileFormatByExt("FKX"), a);
  EXPECT_EQ(FindImageFileFormatByExt(""), nullptr);
  // Lookup by name uses the extension of the last path component, regardless of case.
  EXPECT_EQ(FindImageFileFormatByName("/p/q/Photo.FKB"), FindImageFileFormatByClass<FakeB>());
  EXPECT_EQ(FindImageFileFormatByName("/p/q/photo.qqq"), nullptr);
  EXPECT_EQ(FindImageFileFormatByClass<FakeCodec>(), a);  // derived classes count, first wins
  // Only the file name part is tested, so a directory named like a mask does not match.
  EXPECT_TRUE(a->TestFileName("dir.fkb/file.fka"));
  EXPECT_FALSE(a->TestFileName("file.fka/other"));
}

TEST_F(ImagingRegistry, UnclaimedAndMissingFiles) {
  RegisterAB();
  const std::string junk = vmtest::WriteFile(dir + "junk.fka", "JUNKJUNKJUNK");
  // A matching name is not enough; with junk content no codec claims the file and the result is
  // "".
  EXPECT_EQ(DetermineFileFormat(junk), "");
  TImageData img = Make(1, 1, ifGray8, B({42}));
  // A failed load leaves the destination image untouched, still holding 42.
  EXPECT_FALSE(LoadImageFromFile(junk, img));
  EXPECT_EQ(BytesOf(img), B({42}));
  FreeImage(img);
  EXPECT_THROW(DetermineFileFormat(dir + "missing.fka"), rtl::EFOpenError);
  EXPECT_THROW(LoadImageFromFile(dir + "missing.fka", img), rtl::EFOpenError);
}

TEST_F(ImagingRegistry, FileFlows) {
  RegisterAB();
  TDynImageDataArray two{red, grey};
  ASSERT_TRUE(SaveMultiImageToFile(dir + "a.fka", two));
  TDynImageDataArray back;
  ASSERT_TRUE(LoadMultiImageFromFile(dir + "a.fka", back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(BytesOf(back[0]), BytesOf(red));
  EXPECT_EQ(BytesOf(back[1]), BytesOf(grey));
  FreeImagesInArray(back);
  // A single-image codec given three images writes numbered files.
  TDynImageDataArray three{red, red, red};
  // The numbers are three digits placed before the extension, starting at 000, and no file takes
  // the plain name.
  ASSERT_TRUE(SaveMultiImageToFile(dir + "out.fkb", three));
  for (const char* n : {"out000.fkb", "out001.fkb", "out002.fkb"}) EXPECT_TRUE(rtl::FileExists(dir + n)) << n;
  EXPECT_FALSE(rtl::FileExists(dir + "out.fkb"));
  TImageData one;
  ASSERT_TRUE(LoadImageFromFile(dir + "out001.fkb", one));
  EXPECT_EQ(BytesOf(one), BytesOf(red));
  // Option 129 converts every loaded image.
  ASSERT_TRUE(SetOption(OptLoadOverrideFormat, ifGray8));
  ASSERT_TRUE(LoadImageFromFile(dir + "a.fka", one));
  EXPECT_EQ(one.Format, ifGray8);
  FreeImage(one);
}

TEST_F(ImagingRegistry, SavingConvertsACloneNotTheCallersImage) {
  RegisterAB();
  TImageData rgb = Make(1, 1, ifR8G8B8, B({1, 2, 3}));
  // The pointer and format are kept so the test can confirm that saving worked on a clone.
  void* bits = rgb.Bits;
  ASSERT_TRUE(SaveImageToFile(dir + "c.fkb", rgb));
  EXPECT_EQ(rgb.Bits, bits);
  EXPECT_EQ(rgb.Format, ifR8G8B8);
  TImageData back;
  ASSERT_TRUE(LoadImageFromFile(dir + "c.fkb", back));
  EXPECT_EQ(back.Format, ifA8R8G8B8);
  EXPECT_EQ(BytesOf(back), B({1, 2, 3, 255}));
  // Option 130 overrides the saved format.
  SetOption(OptSaveOverrideFormat, ifGray8);
  ASSERT_TRUE(SaveImageToFile(dir + "d.fka", rgb));
  // The override is reset here so the following load and later saves are not affected.
  SetOption(OptSaveOverrideFormat, 0);
  ASSERT_TRUE(LoadImageFromFile(dir + "d.fka", back));
  EXPECT_EQ(back.Format, ifGray8);
  FreeImage(back);
  FreeImage(rgb);
}

TEST_F(ImagingRegistry, FailedSaveKeepsTheOldFile) {
  RegisterAB();
  const std::string path = dir + "keep.fka";
  ASSERT_TRUE(SaveImageToFile(path, red));
  const std::string before = vmtest::ReadFile(path);
  gFailSave = true;
  try {
    SaveImageToFile(path, grey);
    ADD_FAILURE() << "no exception";
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message(), "Error while saving images to file \"" + path +
                               "\" (file format: fka). Exception Message: disk exploded");
  }
  EXPECT_EQ(vmtest::ReadFile(path), before);
  // Exactly one regular file must remain in the directory: the old file, with any temporary
  // removed.
  int files = 0;
  for (auto& entry : std::filesystem::directory_iterator(dir)) files += entry.is_regular_file();
  EXPECT_EQ(files, 1);  // no temporary left behind
}

TEST_F(ImagingRegistry, LoadErrorsCarryTheirCauseVerbatim) {
  RegisterAB();
  // The percent signs in the name check that the path appears literally in the message and is not
  // treated as a format string.
  const std::string path = vmtest::WriteFile(dir + "bad100%s%d.fka", "JUNKJUNK");
  TDynImageDataArray arr;
  try {
    FindImageFileFormatByExt("fka")->LoadFromFile(path, arr);
    ADD_FAILURE() << "no exception";
  } catch (const EImagingError& e) {
    EXPECT_EQ(e.Message(), "Error while loading images from file \"" + path +
                               "\" (file format: fka). Exception Message: File \"" + path +
                               "\" is not valid image in \"Fake A\" format.");
  }
  std::string truncated = FakeFile(red);
  // Cutting three bytes leaves the header intact but the pixels short, so the error comes from
  // LoadImages.
  truncated.resize(truncated.size() - 3);
  vmtest::WriteFile(dir + "cut.fka", truncated);
  try {
    LoadImageFromFile(dir + "cut.fka", red);
    ADD_FAILURE() << "no exception";
  } catch (const EImagingError& e) {
    EXPECT_NE(e.Message().find("(file format: fka). Exception Message: Truncated pixels"), std::string::npos);
  }
}

TEST_F(ImagingRegistry, StreamFlows) {
  RegisterAB();
  rtl::TMemoryStream ms;
  TDynImageDataArray three{red, grey, red};
  // A single-image codec writes each image as a complete one-image file, one after another. The
  // grey image is converted to A8R8G8B8, so the expected bytes use a converted clone.
  ASSERT_TRUE(SaveMultiImageToStream("fkb", ms, three));  // back to back
  const std::string all(reinterpret_cast<char*>(ms.Memory()), static_cast<size_t>(ms.Size()));
  TImageData g2;
  CloneImage(grey, g2);
  ConvertImage(g2, ifA8R8G8B8);
  EXPECT_EQ(all, FakeFile(red) + FakeFile(g2) + FakeFile(red));
  FreeImage(g2);
  EXPECT_THROW(
      {
        try {
          TImageData x;
          LoadImageFromStream(ms, x);  // positioned at the end
        } catch (const EImagingError& e) {
          EXPECT_EQ(e.Message(), "Input stream has no data. Check Position property.");
          throw;
        }
      },
      EImagingError);
  // Skipping exactly one FakeFile lands on the second file, the grey image, whose width is 3.
  ms.SetPosition(static_cast<int64_t>(FakeFile(red).size()));
  TImageData second;
  ASSERT_TRUE(LoadImageFromStream(ms, second));
  EXPECT_EQ(second.Width, 3);
  FreeImage(second);
  // A failed stream load puts the stream back where it was.
  rtl::TMemoryStream cut;
  std::string t = FakeFile(red);
  cut.Write(t.data(), static_cast<int64_t>(t.size() - 2));
  cut.SetPosition(0);
  TImageData x;
  EXPECT_THROW(LoadImageFromStream(cut, x), EImagingError);
  // A throwing stream load must restore the stream to its starting position.
  EXPECT_EQ(cut.Position(), 0);
}

TEST_F(ImagingRegistry, MemoryFlows) {
  RegisterAB();
  TImageFileFormat* a = FindImageFileFormatByExt("fka");
  std::vector<uint8_t> block(100);
  int32_t size = 100;
  TDynImageDataArray one{red};
  ASSERT_TRUE(a->SaveToMemory(block.data(), size, one));
  // On success, size is replaced by the number of bytes written: 28 for red.
  EXPECT_EQ(size, static_cast<int32_t>(FakeFile(red).size()));
  TDynImageDataArray back;
  ASSERT_TRUE(a->LoadFromMemory(block.data(), size, back));
  EXPECT_EQ(BytesOf(back[0]), BytesOf(red));
  FreeImagesInArray(back);
  // A block too small for the image: the save does not report success.
  int32_t small = 10;
  EXPECT_FALSE(a->SaveToMemory(block.data(), small, one));
  // A failed save leaves the caller's size value untouched.
  EXPECT_EQ(small, 10);
  try {
    a->LoadFromMemory(block.data(), 3, back);
    ADD_FAILURE();
  } catch (const EImagingError& e) {
    // The error message includes the block size, and the inner message says the block lacks a
    // valid image.
    EXPECT_NE(e.Message().find("(3 Bytes) (file format: fka). Exception Message: Memory "),
              std::string::npos);
    EXPECT_NE(e.Message().find("(3 Bytes) does not contain valid image in \"Fake A\" format."),
              std::string::npos);
  }
}

TEST_F(ImagingRegistry, PrepareSaveIndexRules) {
  RegisterAB();
  auto* a = static_cast<FakeA*>(FindImageFileFormatByExt("fka"));
  auto* b = static_cast<FakeB*>(FindImageFileFormatByExt("fkb"));
  TDynImageDataArray two{red, grey};
  int32_t index = -1;
  // With index -1, the multi-image codec selects the whole array, 0 through 1, and sets index to
  // 0.
  EXPECT_TRUE(a->Prep(two, index));
  EXPECT_EQ((std::array{index, a->First(), a->Last()}), (std::array{0, 0, 1}));
  index = 5;
  // An index past the end falls back to 0, and the range shrinks to that single image.
  EXPECT_TRUE(a->Prep(two, index));
  EXPECT_EQ((std::array{index, a->First(), a->Last()}), (std::array{0, 0, 0}));
  index = 7;
  EXPECT_TRUE(b->Prep(two, index));
  EXPECT_EQ(index, 0);
  // An empty image anywhere in the array makes the preparation fail.
  TDynImageDataArray bad{red, TImageData{}};
  index = -1;
  EXPECT_FALSE(a->Prep(bad, index));
}
