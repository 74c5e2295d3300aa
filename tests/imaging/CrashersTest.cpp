// Files that once crashed or hung a codec (tests/crashers/<extension>/) load or fail with the
// library's error, both through their codec and through the registry by content.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "TestEnv.h"
#include "imaging/Imaging.h"
#include "imaging/ImagingInit.h"
#include "imaging/ImagingLimits.h"

using namespace imaging;

namespace {

namespace fs = std::filesystem;

// Only the message text is checked here; the caller's catch clause has already limited the type to
// EImagingError.
void ExpectCleanRefusal(const rtl::Exception& e) {
  // A failed precondition would mean a decoder passed file data on unchecked.
  EXPECT_EQ(e.Message().find(".cpp, line "), std::string::npos) << e.Message();
}

// Each registered codec is paired with a folder named by its default extension; codecs without
// such a folder are passed over, and names starting with a dot are ignored.
TEST(ImagingCrashers, LoadOrFailCleanly) {
  InitializeImaging();
  // The crashers folder sits beside the test data folder, under the same parent.
  const fs::path root = fs::path(VM_TEST_DATA_DIR).parent_path() / "crashers";
  int files = 0;
  for (int32_t i = 0; i < GetFileFormatCount(); ++i) {
    TImageFileFormat* codec = GetFileFormatAtIndex(i);
    const fs::path dir = root / codec->DefaultExtension();
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) continue;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
      ++files;
      SCOPED_TRACE(entry.path().string());
      std::string bytes = vmtest::ReadFile(entry.path().string());
      TDynImageDataArray images;
      try {
        // A successful load must also give images that pass TestImagesInArray; a false return
        // without an exception is accepted too.
        if (codec->LoadFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), images)) {
          EXPECT_TRUE(TestImagesInArray(images));
        }
      } catch (const EImagingError& e) {
        ExpectCleanRefusal(e);
      }
      // The array is freed whether or not the load succeeded, before the same file goes through
      // the registry path.
      FreeImagesInArray(images);
      TImageData img;
      try {
        // The return value is ignored; only a crash, a hang or an exception other than
        // EImagingError fails here.
        LoadImageFromFile(entry.path().string(), img);
      } catch (const EImagingError& e) {
        ExpectCleanRefusal(e);
      }
      FreeImage(img);
    }
  }
  FinalizeImaging();
  // Counting files lets the test report a skip rather than a pass when no crasher file exists,
  // after the library has been finalized.
  if (files == 0) GTEST_SKIP() << "no crashers yet";
}

// The error a load raised, "" when it raised none.
std::string LoadError(const std::string& path, bool allPages, TDynImageDataArray& images) {
  // Only EImagingError is caught; any other exception reaches the test and fails it.
  try {
    TImageData img;
    if (allPages) {
      LoadMultiImageFromFile(path, images);
    } else if (LoadImageFromFile(path, img)) {
      images.push_back(img);
    }
  } catch (const EImagingError& e) {
    return e.Message();
  }
  return {};
}

// Each crafted file claims a size, count or value beyond a limit; the load must throw with a
// message naming that claim and keep no image.
TEST(ImagingCrashers, HugeClaimsAreRefusedBeforeAnythingIsMade) {
  InitializeImaging();
  const std::string root = std::string(VM_TEST_DATA_DIR) + "/../crashers/";
  // Shared tail of the over-limit messages, appended to each picture size below.
  const std::string overLimit = "pixels is larger than the limit of 268435456 pixels.";
  const struct {
    const char* file;
    bool allPages;
    std::string message;
  } cases[] = {
      {"tga/huge-rle-23-bytes.tga", false, "The picture of 23170 x 23170 " + overLimit},
      {"tga/rle-beyond-data.tga", false,
       "The file holds too little data for a picture of 16000 x 16000 pixels."},
      {"pgm/huge-83-bytes.pgm", false, "The picture of 60000 x 60000 " + overLimit},
      {"pgm/beyond-data.pgm", false, "The file holds too little data for a picture of 16000 x 16000 pixels."},
      {"png/tall-1x2147483647.png", false, "The picture of 1 x 2147483647 " + overLimit},
      {"gif/frame-20000-square.gif", false, "The picture of 20000 x 20000 " + overLimit},
      {"gif/frame-beyond-data.gif", false,
       "The file holds too little data for a picture of 16000 x 16000 pixels."},
      {"gif/huge-screen-54-bytes.gif", false,
       "The file holds too little data for a picture of 54059 x 1238 pixels."},
      {"gif/huge-screen-151-bytes.gif", false,
       "The file holds too little data for a picture of 17926 x 14648 pixels."},
      {"jpg/baseline-16384-beyond-data.jpg", false,
       "The file holds too little data for a picture of 16384 x 16384 pixels."},
      {"jpg/progressive-610-scans.jpg", false, "The JPEG file has more than 500 scans."},
      {"jp2/codestream-2147483647-square.j2k", false, "The picture of 2147483647 x 2147483647 " + overLimit},
      {"tif/17-pages-sharing-one-strip.tif", true,
       "The pictures of the file hold 285212672 pixels together, more than the limit of 268435456 pixels."},
      {"jp2/16384-components.j2k", false,
       "The JPEG 2000 picture has 16384 components, more than the 4 a picture can show."},
      {"png/itxt-claims-1300000000-bytes.png", false,
       "The image data of a PNG frame is missing or corrupted."},
      {"jp2/17092-tiles-in-182-bytes.j2k", false,
       "The file holds too little data for a picture of 12 x 68361 pixels."},
      {"dds/volume-depth-2147483648.dds", true,
       "The DDS volume of depth 2147483648 has 2147483648 surfaces, more than the limit of 1048576."},
      {"xpm/1000000-characters-per-pixel.xpm", false,
       "The XPM picture has 1000000 characters per pixel; it may have 1 to 8."},
      {"pgm/maxval-0.pgm", false, "The portable map's maximum sample value 0 is outside 1 to 65535."},
      {"png/apng-canvas-16777236x10-in-709-bytes.png", false,
       "The file holds too little data for a picture of 16777236 x 10 pixels."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TDynImageDataArray images;
    const std::string error = LoadError(root + c.file, c.allPages, images);
    // Messages are matched as substrings, so a longer message that contains the expected text
    // passes.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
    EXPECT_TRUE(images.empty());  // a refused load holds no copy
    FreeImagesInArray(images);
  }
  // The first page alone is within every limit.
  TImageData page;
  // A single-page load succeeding shows that the refusal above comes from the total over all
  // pages.
  ASSERT_TRUE(LoadImageFromFile(root + "tif/17-pages-sharing-one-strip.tif", page));
  EXPECT_EQ(page.Width, 4096);
  FreeImage(page);
  FinalizeImaging();
}

// The pixel limit is global, so every change made here is undone before the test ends.
TEST(ImagingCrashers, ThePixelLimitIsASetting) {
  InitializeImaging();
  EXPECT_EQ(GetMaxImagePixels(), kDefaultMaxImagePixels);
  // A 4 x 4 picture has 16 pixels, one over this limit of 15, so the load below must fail; at 16
  // it fits exactly.
  SetMaxImagePixels(15);
  TImageData img;
  ASSERT_TRUE(NewImage(4, 4, ifGray8, img));
  rtl::TMemoryStream ms;
  // The picture is written as PGM into memory and read back from the start of the stream.
  ASSERT_TRUE(SaveImageToStream("pgm", ms, img));
  ms.SetPosition(0);
  try {
    LoadImageFromStream(ms, img);
    ADD_FAILURE() << "loaded";
  } catch (const EImagingError& e) {
    EXPECT_NE(e.Message().find("The picture of 4 x 4 pixels is larger than the limit of 15 pixels."),
              std::string::npos)
        << e.Message();
  }
  SetMaxImagePixels(16);
  ms.SetPosition(0);
  EXPECT_TRUE(LoadImageFromStream(ms, img));
  SetMaxImagePixels(0);  // back to the default
  EXPECT_EQ(GetMaxImagePixels(), kDefaultMaxImagePixels);
  FreeImage(img);
  FinalizeImaging();
}

}  // namespace
